// MainWindow: stimuli.
#include "mainwindow.h"

void MainWindow::selectFolder() {}
void MainWindow::initDataEntries() {}
