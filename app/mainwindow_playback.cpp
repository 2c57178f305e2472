// MainWindow: playback.
#include "mainwindow.h"

void MainWindow::pushButtonPractice_clicked() {}
void MainWindow::pushButtonExperiment_clicked() {}
void MainWindow::getReadyToGo() {}
void MainWindow::genRandomSequence() {}
void MainWindow::playWav() {}
void MainWindow::playOneSound() {}
void MainWindow::handleAudioStateChanged(QAudio::State) {}
void MainWindow::soundPlayedOut() {}
