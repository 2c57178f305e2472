#include "subjectwindow.h"

#include "buttonlabel.h"
#include "responses.h"
#include "windowgeometry.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSizePolicy>
#include <QWidget>

namespace {

// Plain hover highlight on a choice button, with no feedback image.
const QString styleHoverOnly =
    QStringLiteral("QPushButton:hover {background-color: rgb(0, 255, 255); border: 1px solid blue;}");

// The tick or the cross, unscaled and centred behind the button's text.
const QString styleCorrect = QStringLiteral(
    "QPushButton {    background-image: url(:/imageFiles/correct.png);    background-repeat: no-repeat;"
    "    background-position: center;}QPushButton:hover {    background-color: rgb(0, 255, 255);"
    "    border: 1px solid blue;}");
const QString styleIncorrect = QStringLiteral(
    "QPushButton {    background-image: url(:/imageFiles/incorrect.png);    background-repeat: no-repeat;"
    "    background-position: center;}QPushButton:hover {    background-color: rgb(0, 255, 255);"
    "    border: 1px solid blue;}");

QPushButton *makeButton(const QString &text, const char *name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

} // namespace

SubjectWindow::SubjectWindow(QWidget *parent) : QMainWindow(parent)
{
    // Everything hangs from the central widget, which the window owns once it is
    // set as central widget; the layout below only arranges them.
    centralWidget = new QWidget(this);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    pushButtonChoice2 = makeButton(QStringLiteral("Mother"), "pushButtonChoice2", centralWidget);
    pushButtonChoice4 = makeButton(QStringLiteral("Stranger"), "pushButtonChoice4", centralWidget);
    pushButtonIAmReady = makeButton(QStringLiteral("I am ready"), "pushButtonIAmReady", centralWidget);
    pushButtonNext = makeButton(QStringLiteral("Next"), "pushButtonNext", centralWidget);
    pushButtonDone = makeButton(QStringLiteral("Done"), "pushButtonDone", centralWidget);
    labelResult = new QLabel(QStringLiteral("Threshold = "), centralWidget);
    labelResult->setObjectName(QStringLiteral("labelResult"));
    labelInstruction = new QLabel(centralWidget);
    labelInstruction->setObjectName(QStringLiteral("labelInstruction"));
    labelBreak = new QLabel(centralWidget);
    labelBreak->setObjectName(QStringLiteral("labelBreak"));
    gridLayout = new QGridLayout(centralWidget);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));

    connect(pushButtonIAmReady, &QPushButton::clicked, this, &SubjectWindow::pushButtonIAmReady_clicked);
    connect(pushButtonNext, &QPushButton::clicked, this, &SubjectWindow::pushButtonNext_clicked);
    connect(pushButtonDone, &QPushButton::clicked, this, &SubjectWindow::close);
    connect(pushButtonChoice2, &QPushButton::clicked, this, &SubjectWindow::pushButtonChoice2_clicked);
    connect(pushButtonChoice4, &QPushButton::clicked, this, &SubjectWindow::pushButtonChoice4_clicked);

    setupGUISubjectWindow();
}

// The widgets belong to the central widget, which belongs to the window.
SubjectWindow::~SubjectWindow() = default;

void SubjectWindow::setupGUISubjectWindow()
{
    centerAndResizeSubjectWindow(centerWindow, widthFraction, heightFraction);
    setWindowIcon(QIcon(QStringLiteral(":/TeskLab_icon/Tesk_logo_3D_original.ico")));
    setWindowTitle(QStringLiteral("Tesk Lab | Lullen (v014) | Subject Window"));

    gridLayout->addWidget(pushButtonChoice2, 0, 0, 1, 1);
    gridLayout->addWidget(pushButtonChoice4, 0, 1, 1, 1);
    gridLayout->addWidget(labelResult, 1, 0, 1, 4);
    // Above "I am ready", in the row of the result line, which stays hidden.
    gridLayout->addWidget(labelBreak, 1, 0, 1, 4);
    gridLayout->addWidget(pushButtonIAmReady, 2, 0, 1, 4);
    gridLayout->addWidget(pushButtonNext, 3, 0, 1, 4);
    gridLayout->addWidget(pushButtonDone, 4, 0, 1, 4);

    centralWidget->setLayout(gridLayout);
    setCentralWidget(centralWidget);

    pushButtonChoice2->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    pushButtonChoice4->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    pushButtonNext->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    pushButtonNext->setMinimumHeight(60);
    labelResult->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    labelResult->setAlignment(Qt::AlignHCenter);
    labelResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    labelBreak->setAlignment(Qt::AlignCenter);
    labelBreak->setWordWrap(true);

    setupReadableLabels();
    setupKeyboard();

    pushButtonChoice2->hide();
    pushButtonChoice4->hide();
    pushButtonNext->hide();
    pushButtonDone->hide();
    labelResult->hide();
    labelInstruction->hide();
    labelBreak->hide();
    pushButtonIAmReady->show();
}

void SubjectWindow::setupReadableLabels()
{
    // Row 1 is the listener's text: the instruction before the test, the
    // break text at a break, the result line after it (never shown); no two
    // are up together.
    gridLayout->addWidget(labelInstruction, 1, 0, 1, 4);
    labelInstruction->setWordWrap(true);
    labelInstruction->setAlignment(Qt::AlignCenter);
    QFont readable = labelInstruction->font();
    readable.setPointSizeF(readable.pointSizeF() * 1.5);
    labelInstruction->setFont(readable);
    labelBreak->setFont(readable);

    pushButtonIAmReady->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    pushButtonDone->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    pushButtonDone->setMinimumHeight(pushButtonNext->minimumHeight());
    // Neither answer is the bigger target.
    gridLayout->setColumnStretch(0, 1);
    gridLayout->setColumnStretch(1, 1);
    // The two answers in one size, so that neither stands out.
    sizeLabelsToButtons({pushButtonChoice2, pushButtonChoice4});
    for (QPushButton *button : {pushButtonIAmReady, pushButtonNext, pushButtonDone})
        sizeLabelsToButtons({button});
}

void SubjectWindow::setupKeyboard()
{
    for (QPushButton *button : {pushButtonChoice2, pushButtonChoice4, pushButtonIAmReady,
                                pushButtonNext, pushButtonDone}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

void SubjectWindow::showInstruction()
{
    labelInstruction->setText(labSettings.instruction);
    labelInstruction->setVisible(!labSettings.instruction.isEmpty()
                                 && pushButtonIAmReady->isVisibleTo(this));
}

QPushButton *SubjectWindow::buttonForKey(const QKeyEvent *event) const
{
    if (!labSettings.keyboardAnswers || event->isAutoRepeat())
        return nullptr;
    // A key of the number pad counts as the same key of the main block.
    const QKeySequence pressed(QKeyCombination(event->modifiers() & ~Qt::KeypadModifier,
                                               Qt::Key(event->key())));
    const auto is = [&pressed](const QString &chosen) {
        const QKeySequence key = QKeySequence::fromString(chosen, QKeySequence::PortableText);
        return !key.isEmpty() && key == pressed;
    };
    QList<QPushButton *> candidates;
    if (is(labSettings.keyMother))
        candidates << pushButtonChoice2;
    if (is(labSettings.keyStranger))
        candidates << pushButtonChoice4;
    if (is(labSettings.keyReady))
        candidates << pushButtonIAmReady << pushButtonNext;
    for (QPushButton *button : candidates)
        if (button->isVisible() && button->isEnabled())
            return button;
    return nullptr;
}

void SubjectWindow::keyPressEvent(QKeyEvent *event)
{
    // The click's own path, so the answer is timed as a click is. A held key
    // repeats, and answers once at most.
    if (QPushButton *button = buttonForKey(event)) {
        button->click();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void SubjectWindow::centerAndResizeSubjectWindow(bool center, double widthFraction,
                                                 double heightFraction)
{
    const ListenerPlacement placement = listenerPlacement(
        labSettings.listenerScreen, false, experimenterScreen(), widthFraction, heightFraction);
    if (!placement.screen)
        return;
    // The client-area corner, so that a window placed again does not creep down
    // by its frame height.
    setGeometry(center ? placement.geometry
                       : fractionalWindowGeometry(placement.screen->availableSize(), false,
                                                  widthFraction, heightFraction,
                                                  geometry().topLeft()));
}

ListenerPlacement SubjectWindow::placementFor(const LabSettings &settings, QScreen *experimenterScreen)
{
    return listenerPlacement(settings.listenerScreen, settings.listenerFullScreen,
                             experimenterScreen, kSizeFraction, kSizeFraction);
}

QScreen *SubjectWindow::experimenterScreen() const
{
    return parentWidget() ? parentWidget()->screen() : nullptr;
}

void SubjectWindow::placeOnListenerScreen()
{
    const ListenerPlacement placement = listenerPlacement(
        labSettings.listenerScreen, labSettings.listenerFullScreen, experimenterScreen(),
        widthFraction, heightFraction);
    if (!placement.screen)
        return;
    setScreen(placement.screen);
    if (placement.fullScreen) {
        // The whole screen even where no window manager takes the full-screen
        // request (a bare X session for a lab's booth).
        setGeometry(placement.geometry);
        setWindowState(windowState() | Qt::WindowFullScreen);
        return;
    }
    centerAndResizeSubjectWindow(centerWindow, widthFraction, heightFraction);
    setWindowState(windowState() & ~Qt::WindowFullScreen);
}

void SubjectWindow::pushButtonIAmReady_clicked()
{
    awaitSound(feedBackStatus, Response::Ready);
}

void SubjectWindow::awaitSound(bool showNext, int response)
{
    setEnabled(false);
    pushButtonChoice2->setEnabled(false);
    pushButtonChoice4->setEnabled(false);
    pushButtonChoice2->show();
    pushButtonChoice4->show();
    pushButtonIAmReady->hide();
    labelInstruction->hide();
    labelBreak->hide();
    pushButtonNext->setVisible(showNext);
    pushButtonDone->hide();
    emit subjectResponded(response);
}

void SubjectWindow::receiveFeedBackStatus(bool feedbackstatus)
{
    feedBackStatus = feedbackstatus;
}

void SubjectWindow::receiveAutoPlayStatus(bool autoplaytatus)
{
    autoPlayStatus = autoplaytatus;
}

void SubjectWindow::receiveSubCode(QString subcode)
{
    subCode = subcode;
}

void SubjectWindow::receiveWavFileName(QString wavfilename)
{
    wavFileName = wavfilename;
}

void SubjectWindow::receiveLabSettings(const LabSettings &settings)
{
    labSettings = settings;
    placeOnListenerScreen();
    showInstruction();
}

void SubjectWindow::pushButtonNext_clicked()
{
    awaitSound(true, Response::Next);
}

void SubjectWindow::updateSubjectWindow(int index)
{
    setEnabled(false);
    pushButtonChoice2->setEnabled(false);
    pushButtonChoice4->setEnabled(false);
    if (index != -1)
        return; // a sound is starting

    pushButtonChoice2->setStyleSheet(styleHoverOnly);
    pushButtonChoice4->setStyleSheet(styleHoverOnly);
    pushButtonChoice2->setEnabled(true);
    pushButtonChoice4->setEnabled(true);
    setEnabled(true);
    // The experimenter window waits for "Next" only with feedback on and automatic
    // play off; otherwise it moves on by itself and a "Next" would schedule a
    // second sound on top of the one already coming.
    if (feedBackStatus && !autoPlayStatus) {
        pushButtonNext->show();
        pushButtonNext->setEnabled(false);
    } else {
        pushButtonNext->hide();
    }
}

void SubjectWindow::pushButtonChoice2_clicked()
{
    recordAnswer(pushButtonChoice2, isMotherVoice(wavFileName, subCode), Response::Mother);
}

void SubjectWindow::pushButtonChoice4_clicked()
{
    recordAnswer(pushButtonChoice4, !isMotherVoice(wavFileName, subCode), Response::Stranger);
}

void SubjectWindow::recordAnswer(QPushButton *chosen, bool right, int response)
{
    pushButtonChoice2->setEnabled(false);
    pushButtonChoice4->setEnabled(false);
    pushButtonNext->setEnabled(true);
    // The image goes on before the code is sent: after the last answer the
    // end-of-session display follows within the emission.
    if (feedBackStatus)
        chosen->setStyleSheet(right ? styleCorrect : styleIncorrect);
    emit subjectResponded(response);
}

void SubjectWindow::showBreak()
{
    // The answer buttons stay as the answer left them, with its feedback; the
    // break's "I am ready" stands in for "Next".
    labelBreak->setText(labSettings.breakText);
    labelBreak->show();
    pushButtonNext->hide();
    pushButtonIAmReady->show();
    setEnabled(true);
}

void SubjectWindow::finishExperiment(double threshold, double reactionTime, int mainParameterIndex)
{
    pushButtonChoice2->setVisible(feedBackStatus);
    pushButtonChoice4->setVisible(feedBackStatus);
    pushButtonNext->hide();

    QString prefix;
    if (mainParameterIndex == 0)
        prefix = QStringLiteral("Frequency Difference = ");
    else if (mainParameterIndex == 1)
        prefix = QStringLiteral("Modulation Threshold = ");
    // threshold is a fraction, shown in percent; reactionTime in ms.
    labelResult->setText(prefix + QString::number(threshold * 100.0, 'g', 6)
                         + QStringLiteral(" %,   Reaction Time = ")
                         + QString::number(reactionTime, 'g', 6) + QStringLiteral(" ms"));
    // The line stays hidden: the session measures no threshold, so the listener
    // would read a number that means nothing. The text is kept for the record.

    pushButtonDone->show();
    setEnabled(true);
}

void SubjectWindow::closeWithoutAsking()
{
    closingWithoutAsking = true;
    close();
}

void SubjectWindow::closeEvent(QCloseEvent *event)
{
    if (closingWithoutAsking) {
        event->accept();
        return;
    }
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, QStringLiteral("Confirmation MessageBox"), tr("Do you want to close this window?\n"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    if (answer == QMessageBox::Yes) {
        emit subjectWindowClosed();
        event->accept();
        return;
    }
    event->ignore();
}

bool SubjectWindow::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::WindowBlocked:
        // Only the choices: the window itself holds the question when it is
        // the listener's own.
        pushButtonChoice2->setEnabled(false);
        pushButtonChoice4->setEnabled(false);
        emit questionShown();
        break;
    case QEvent::WindowUnblocked:
        emit questionGone();
        break;
    default:
        break;
    }
    return QMainWindow::event(event);
}
