// MainWindow: responses.
#include "mainwindow.h"

void MainWindow::pushButtonGo_clicked() {}
void MainWindow::updateMainwindow(int) {}
void MainWindow::finishIt() {}
void MainWindow::computeResults() {}
