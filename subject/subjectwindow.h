#pragma once

#include "labsettings.h"

#include <QMainWindow>
#include <QString>

class QCloseEvent;
class QGridLayout;
class QLabel;
class QPushButton;
class QWidget;

// The listener's window. It holds no session logic: every press becomes a
// response code on subjectResponded(int), and the experimenter window drives
// its buttons through updateSubjectWindow(int) and finishExperiment().
class SubjectWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit SubjectWindow(QWidget *parent = nullptr);
    ~SubjectWindow() override;

    // Closes the window without the listener's question and without
    // subjectWindowClosed(): the experimenter window is going.
    void closeWithoutAsking();

signals:
    // 0 "I am ready", 2 "Mother", 4 "Stranger", 5 "Next".
    void subjectResponded(int response);
    // The listener confirmed closing the window.
    void subjectWindowClosed();
    // A question (any modal window of either window) came up over this
    // window, and went: the listener could not answer behind it. An answer
    // awaited stays locked until the trial has been presented again.
    void questionShown();
    void questionGone();

public slots:
    // What the experimenter window sends: the listener settings at "Go", each
    // sound's progress, the end of the session.
    void receiveFeedBackStatus(bool feedbackstatus);
    void receiveAutoPlayStatus(bool autoplaytatus);
    void receiveSubCode(QString subcode);
    void receiveWavFileName(QString wavfilename);
    // The lab's settings of the session, before the window is shown.
    void receiveLabSettings(const LabSettings &settings);
    // index: 1-based number of the sound starting, or -1 when the trial's sound has ended.
    void updateSubjectWindow(int index);
    // threshold as a fraction (shown × 100 %), reactionTime in ms.
    void finishExperiment(double threshold, double reactionTime, int mainParameterIndex);

private slots:
    void pushButtonIAmReady_clicked();
    void pushButtonNext_clicked();
    void pushButtonChoice2_clicked();
    void pushButtonChoice4_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    friend class TestSubjectWindow; // tests/subject: the geometry step, the layout and the settings held

    void setupGUISubjectWindow();
    void centerAndResizeSubjectWindow(bool center, double widthFraction, double heightFraction);
    // Shows both choices locked until the sound has played, then sends the code.
    void awaitSound(bool showNext, int response);
    // Locks both choices, arms "Next", shows the feedback on the chosen button, sends the code.
    void recordAnswer(QPushButton *chosen, bool right, int response);

    QPushButton *pushButtonChoice2 = nullptr;
    QPushButton *pushButtonChoice4 = nullptr;
    QPushButton *pushButtonIAmReady = nullptr;
    QPushButton *pushButtonNext = nullptr;
    QPushButton *pushButtonDone = nullptr;
    QLabel *labelResult = nullptr;
    QGridLayout *gridLayout = nullptr;
    QWidget *centralWidget = nullptr;

    bool feedBackStatus = false;
    bool autoPlayStatus = false;
    QString subCode;
    QString wavFileName;
    LabSettings labSettings;
    bool closingWithoutAsking = false;
    bool centerWindow = true;
    double widthFraction = 0.4;
    double heightFraction = 0.4;
};
