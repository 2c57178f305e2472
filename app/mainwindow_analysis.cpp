// MainWindow: analysis.
#include "mainwindow.h"

void MainWindow::genWav() {}
void MainWindow::updateNPointsToPlot() {}
void MainWindow::genFFT() {}
