// MainWindow: entry.
#include "mainwindow.h"

#include "subjectwindow.h"

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent) {}
MainWindow::~MainWindow() = default;
void MainWindow::setupGUIMainWindow() {}
void MainWindow::centerAndResizeMainWindow(bool, double, double) {}
