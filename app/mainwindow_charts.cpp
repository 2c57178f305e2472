// MainWindow: charts.
#include "mainwindow.h"

void MainWindow::displayEmptyWav() {}
void MainWindow::displayEmptyFFT() {}
void MainWindow::displayEmptyTrend() {}
void MainWindow::displayWav() {}
void MainWindow::displayFFT() {}
void MainWindow::updateTrend() {}
