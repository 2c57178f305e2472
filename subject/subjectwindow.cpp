#include "subjectwindow.h"

#include <QCloseEvent>

SubjectWindow::SubjectWindow(QWidget *parent) : QMainWindow(parent) {}
SubjectWindow::~SubjectWindow() = default;
void SubjectWindow::pushButtonIAmReady_clicked() {}
void SubjectWindow::receiveFeedBackStatus(bool) {}
void SubjectWindow::receiveAutoPlayStatus(bool) {}
void SubjectWindow::receiveSubCode(QString) {}
void SubjectWindow::receiveWavFileName(QString) {}
void SubjectWindow::pushButtonNext_clicked() {}
void SubjectWindow::updateSubjectWindow(int) {}
void SubjectWindow::pushButtonChoice2_clicked() {}
void SubjectWindow::pushButtonChoice4_clicked() {}
void SubjectWindow::finishExperiment(double, double, int) {}
void SubjectWindow::closeEvent(QCloseEvent *event) { QMainWindow::closeEvent(event); }
void SubjectWindow::setupGUISubjectWindow() {}
void SubjectWindow::centerAndResizeSubjectWindow(bool, double, double) {}
