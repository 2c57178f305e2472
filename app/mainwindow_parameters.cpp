// MainWindow: parameters.
#include "mainwindow.h"

void MainWindow::initParameters() {}
void MainWindow::getParameters() {}
void MainWindow::updateOutputFilePath() {}
void MainWindow::updateOutputFileName() {}
void MainWindow::updateStatusString() {}
void MainWindow::updateWavTextFields() {}
void MainWindow::comboBoxSesType_currentIndexChanged(int) {}
void MainWindow::comboBoxSoundType_currentIndexChanged(int) {}
void MainWindow::comboBoxMainParameter_currentIndexChanged(int) {}
void MainWindow::lineEditSubCode_textChanged(QString) {}
void MainWindow::lineEditSesNum_textChanged(QString) {}
void MainWindow::checkBoxSaveData_stateChanged(int) {}
void MainWindow::checkBoxFeedBack_stateChanged(int) {}
void MainWindow::checkBoxAutoPlay_stateChanged(int) {}
void MainWindow::refreshMainWindow() {}
