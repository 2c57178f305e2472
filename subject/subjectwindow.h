#pragma once

#include "labsettings.h"
#include "windowgeometry.h"

#include <QMainWindow>
#include <QString>

class QCloseEvent;
class QGridLayout;
class QKeyEvent;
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

    // Where a new listener window goes with `settings`, the experimenter
    // window being on `experimenterScreen`: asked before the window is made.
    static ListenerPlacement placementFor(const LabSettings &settings, QScreen *experimenterScreen);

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
    // A break after an answer: the lab's break text and "I am ready", which
    // goes on to the next sound (code 0, as at the start).
    void showBreak();
    // threshold as a fraction (shown × 100 %), reactionTime in ms.
    void finishExperiment(double threshold, double reactionTime, int mainParameterIndex);

private slots:
    void pushButtonIAmReady_clicked();
    void pushButtonNext_clicked();
    void pushButtonChoice2_clicked();
    void pushButtonChoice4_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;
    // With keyboard answers on, the chosen keys press their buttons.
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    friend class TestSubjectWindow; // tests/subject: the geometry step, the layout and the settings held

    void setupGUISubjectWindow();
    // On the listener's screen (labSettings), not full screen.
    void centerAndResizeSubjectWindow(bool center, double widthFraction, double heightFraction);
    // The screen labSettings name, full screen when they say so.
    void placeOnListenerScreen();
    QScreen *experimenterScreen() const;
    // Shows both choices locked until the sound has played, then sends the code.
    void awaitSound(bool showNext, int response);
    // Locks both choices, arms "Next", shows the feedback on the chosen button, sends the code.
    void recordAnswer(QPushButton *chosen, bool right, int response);
    // Labels sized to their buttons, "I am ready" and "Done" of real height,
    // both answers the same width, the instruction's line.
    void setupReadableLabels();
    // No button takes the keyboard focus, so Space and Return answer nothing
    // unless they are chosen keys.
    void setupKeyboard();
    // The lab's instruction above "I am ready", when there is one.
    void showInstruction();
    // The button a chosen key stands for, when that button would take a click now.
    QPushButton *buttonForKey(const QKeyEvent *event) const;

    QPushButton *pushButtonChoice2 = nullptr;
    QPushButton *pushButtonChoice4 = nullptr;
    QPushButton *pushButtonIAmReady = nullptr;
    QPushButton *pushButtonNext = nullptr;
    QPushButton *pushButtonDone = nullptr;
    QLabel *labelResult = nullptr;
    QLabel *labelInstruction = nullptr;
    QLabel *labelBreak = nullptr;
    QGridLayout *gridLayout = nullptr;
    QWidget *centralWidget = nullptr;

    bool feedBackStatus = false;
    bool autoPlayStatus = false;
    QString subCode;
    QString wavFileName;
    LabSettings labSettings;
    bool closingWithoutAsking = false;
    static constexpr double kSizeFraction = 0.4; // of the screen's available width and height
    bool centerWindow = true;
    double widthFraction = kSizeFraction;
    double heightFraction = kSizeFraction;
};
