// MainWindow: results.
#include "mainwindow.h"

void MainWindow::writeDataToTxt() {}
