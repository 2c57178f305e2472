// What the listener reads and presses: labels sized to their buttons, the
// lab's instruction, and answers by keyboard, through the window's own
// slots, signals and buttons.

#include "subjectwindow.h"

#include "responses.h"
#include "testsupport.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <memory>

namespace {

// Where the window is in a session when the key comes.
enum class State { Ready, Playing, Answer, Answered, AnsweredAutoPlay, Finished };

QPushButton *buttonOf(QWidget *w, const char *name)
{
    return w->findChild<QPushButton *>(QLatin1String(name));
}

} // namespace

Q_DECLARE_METATYPE(State)

class TestListenerInput : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void labelsFitTheirButtons_data();
    void labelsFitTheirButtons();
    void readyIsARealButton();
    void instructionAboveReady_data();
    void instructionAboveReady();
    void keys_data();
    void keys();
    void heldKeyAnswersOnce();
    void noButtonTakesTheFocus();

private:
    // The experimenter window's half of "Go", then the session up to `state`.
    void reach(State state, const LabSettings &settings);
    // A key as the window system brings it: to the window's focus.
    void type(Qt::Key key);

    std::unique_ptr<SubjectWindow> w;
};

void TestListenerInput::init()
{
    w = std::make_unique<SubjectWindow>();
}

void TestListenerInput::cleanup()
{
    dialogs::closeAll();
    w.reset();
}

void TestListenerInput::reach(State state, const LabSettings &settings)
{
    const bool autoPlay = state == State::AnsweredAutoPlay;
    w->receiveFeedBackStatus(true);
    w->receiveAutoPlayStatus(autoPlay);
    w->receiveSubCode(QStringLiteral("CHD001"));
    w->receiveLabSettings(settings);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    if (state == State::Ready)
        return;
    QTest::mouseClick(buttonOf(w.get(), "pushButtonIAmReady"), Qt::LeftButton);
    w->receiveWavFileName(QStringLiteral("MOV001_01.wav"));
    w->updateSubjectWindow(1);
    if (state == State::Playing)
        return;
    w->updateSubjectWindow(-1);
    if (state == State::Answer)
        return;
    QTest::mouseClick(buttonOf(w.get(), "pushButtonChoice2"), Qt::LeftButton);
    if (state == State::Finished)
        w->finishExperiment(0.0, 0.0, 0);
}

void TestListenerInput::type(Qt::Key key)
{
    QTest::keyClick(w->windowHandle(), key);
}

void TestListenerInput::labelsFitTheirButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<State>("state");
    QTest::newRow("Mother") << "pushButtonChoice2" << State::Answer;
    QTest::newRow("Stranger") << "pushButtonChoice4" << State::Answer;
    QTest::newRow("I am ready") << "pushButtonIAmReady" << State::Ready;
    QTest::newRow("Next") << "pushButtonNext" << State::Answered;
    QTest::newRow("Done") << "pushButtonDone" << State::Finished;
}

// The label grows with its button and always fits it; the window shrinks
// back however large the label was.
void TestListenerInput::labelsFitTheirButtons()
{
    QFETCH(QString, button);
    QFETCH(State, state);
    reach(state, LabSettings());
    QPushButton *b = buttonOf(w.get(), qPrintable(button));
    QVERIFY(b && b->isVisible());
    const int plainPx = QFontInfo(QApplication::font(b)).pixelSize();

    const auto fits = [b] {
        return QFontMetrics(b->font()).horizontalAdvance(b->text()) <= b->width()
               && QFontMetrics(b->font()).height() <= b->height();
    };
    // Sized to the button: the text takes much of its width or of its height.
    const auto fills = [b] {
        return QFontMetrics(b->font()).horizontalAdvance(b->text()) >= b->width() / 2
               || QFontInfo(b->font()).pixelSize() >= b->height() / 4;
    };
    const auto describe = [b] {
        return QStringLiteral("%1 px text on a %2 x %3 button")
            .arg(QFontInfo(b->font()).pixelSize())
            .arg(b->width())
            .arg(b->height());
    };
    int previousPx = 0;
    int previousHeight = 0;
    for (const QSize size : {QSize(300, 200), QSize(576, 350), QSize(1200, 800), QSize(1440, 875)}) {
        w->resize(size);
        QTRY_COMPARE(w->size(), size);
        QTRY_VERIFY2(fits() && fills(), qPrintable(describe()));
        const int px = QFontInfo(b->font()).pixelSize();
        QVERIFY2(px > plainPx, qPrintable(describe()));
        if (b->height() > previousHeight)
            QVERIFY2(px >= previousPx, qPrintable(QStringLiteral("%1 px after %2 px").arg(px).arg(previousPx)));
        previousPx = px;
        previousHeight = b->height();
    }

    w->resize(QSize(300, 200));
    QTRY_COMPARE(w->size(), QSize(300, 200));
    QTRY_VERIFY2(fits() && fills(), qPrintable(describe()));
    QVERIFY(QFontInfo(b->font()).pixelSize() <= previousPx);
}

// "I am ready" fills the window it has to itself, and the answers share
// their row equally, label size too.
void TestListenerInput::readyIsARealButton()
{
    reach(State::Ready, LabSettings());
    QPushButton *ready = buttonOf(w.get(), "pushButtonIAmReady");
    QTRY_VERIFY2(ready->height() > w->height() / 2,
                 qPrintable(QStringLiteral("%1 px of %2").arg(ready->height()).arg(w->height())));

    QTest::mouseClick(ready, Qt::LeftButton);
    w->updateSubjectWindow(1);
    w->updateSubjectWindow(-1);
    QPushButton *mother = buttonOf(w.get(), "pushButtonChoice2");
    QPushButton *stranger = buttonOf(w.get(), "pushButtonChoice4");
    QTRY_COMPARE(mother->width(), stranger->width());
    QCOMPARE(mother->font().pixelSize(), stranger->font().pixelSize());
}

void TestListenerInput::instructionAboveReady_data()
{
    QTest::addColumn<QString>("instruction");
    QTest::newRow("none: nothing shown") << QString();
    QTest::newRow("a long one, wrapped")
        << QStringLiteral("You will hear short recordings of voices. After each one, press "
                          "\"Mother\" if it was your mother's voice and \"Stranger\" if it was "
                          "someone else's. Press \"I am ready\" to begin.");
}

void TestListenerInput::instructionAboveReady()
{
    QFETCH(QString, instruction);
    LabSettings settings;
    settings.instruction = instruction;
    reach(State::Ready, settings);
    auto *label = w->findChild<QLabel *>(QStringLiteral("labelInstruction"));
    QVERIFY(label);
    QPushButton *ready = buttonOf(w.get(), "pushButtonIAmReady");
    QCOMPARE(label->isVisible(), !instruction.isEmpty());
    if (instruction.isEmpty())
        return;

    QCOMPARE(label->text(), instruction);
    QTRY_VERIFY(label->geometry().bottom() <= ready->geometry().top());
    // All of it in view: wrapped within the window, not cut off.
    QVERIFY(label->wordWrap());
    QTRY_VERIFY(label->width() <= w->width());
    QVERIFY(label->height() >= label->heightForWidth(label->width()));
    QVERIFY(QFontInfo(label->font()).pixelSize() > QFontInfo(QApplication::font(label)).pixelSize());

    // It goes with "I am ready".
    QTest::mouseClick(ready, Qt::LeftButton);
    QVERIFY(!label->isVisible());
    w->updateSubjectWindow(1);
    w->updateSubjectWindow(-1);
    QVERIFY(!label->isVisible());
}

void TestListenerInput::keys_data()
{
    QTest::addColumn<bool>("keyboard");
    QTest::addColumn<QStringList>("chosen"); // Mother, Stranger, I am ready / Next; empty: the defaults
    QTest::addColumn<State>("state");
    QTest::addColumn<QList<Qt::Key>>("typed");
    QTest::addColumn<int>("response"); // -1: none

    const QStringList defaults;
    const QStringList others{QStringLiteral("A"), QStringLiteral("L"), QStringLiteral("B")};
    using K = QList<Qt::Key>;
    // Off: no key answers, and focus never does.
    QTest::newRow("off: F at the answer") << false << defaults << State::Answer << K{Qt::Key_F} << -1;
    QTest::newRow("off: Space at the answer") << false << defaults << State::Answer << K{Qt::Key_Space} << -1;
    QTest::newRow("off: Return at the answer") << false << defaults << State::Answer << K{Qt::Key_Return} << -1;
    QTest::newRow("off: Tab, Space at the answer")
        << false << defaults << State::Answer << K{Qt::Key_Tab, Qt::Key_Space} << -1;
    QTest::newRow("off: Space at ready") << false << defaults << State::Ready << K{Qt::Key_Space} << -1;
    QTest::newRow("off: Return at ready") << false << defaults << State::Ready << K{Qt::Key_Return} << -1;
    QTest::newRow("off: Space after an answer") << false << defaults << State::Answered << K{Qt::Key_Space} << -1;
    // On, with the default keys F, J and Space.
    QTest::newRow("on: F at the answer is Mother")
        << true << defaults << State::Answer << K{Qt::Key_F} << int(Response::Mother);
    QTest::newRow("on: J at the answer is Stranger")
        << true << defaults << State::Answer << K{Qt::Key_J} << int(Response::Stranger);
    QTest::newRow("on: Space at ready is I am ready")
        << true << defaults << State::Ready << K{Qt::Key_Space} << int(Response::Ready);
    QTest::newRow("on: Space after an answer is Next")
        << true << defaults << State::Answered << K{Qt::Key_Space} << int(Response::Next);
    QTest::newRow("on: F at ready: the answers are hidden") << true << defaults << State::Ready << K{Qt::Key_F} << -1;
    QTest::newRow("on: Space at the answer: Next is off") << true << defaults << State::Answer << K{Qt::Key_Space} << -1;
    QTest::newRow("on: F after the answer: the answers are off")
        << true << defaults << State::Answered << K{Qt::Key_F} << -1;
    QTest::newRow("on: Space with automatic play: Next is hidden")
        << true << defaults << State::AnsweredAutoPlay << K{Qt::Key_Space} << -1;
    QTest::newRow("on: Space at the end: Done takes no key") << true << defaults << State::Finished << K{Qt::Key_Space} << -1;
    QTest::newRow("on: Return at the answer") << true << defaults << State::Answer << K{Qt::Key_Return} << -1;
    QTest::newRow("on: Tab, then Space at ready: I am ready, as Space alone")
        << true << defaults << State::Ready << K{Qt::Key_Tab, Qt::Key_Space} << int(Response::Ready);
    // On, with other keys: Space and Return mean nothing.
    QTest::newRow("other keys: A is Mother") << true << others << State::Answer << K{Qt::Key_A} << int(Response::Mother);
    QTest::newRow("other keys: L is Stranger")
        << true << others << State::Answer << K{Qt::Key_L} << int(Response::Stranger);
    QTest::newRow("other keys: B is I am ready") << true << others << State::Ready << K{Qt::Key_B} << int(Response::Ready);
    QTest::newRow("other keys: B is Next") << true << others << State::Answered << K{Qt::Key_B} << int(Response::Next);
    QTest::newRow("other keys: Space at ready") << true << others << State::Ready << K{Qt::Key_Space} << -1;
    QTest::newRow("other keys: Return at ready") << true << others << State::Ready << K{Qt::Key_Return} << -1;
    QTest::newRow("other keys: Tab, Space at the answer")
        << true << others << State::Answer << K{Qt::Key_Tab, Qt::Key_Space} << -1;
    QTest::newRow("other keys: F at the answer") << true << others << State::Answer << K{Qt::Key_F} << -1;
    QTest::newRow("Space for Mother") << true << QStringList{"Space", "J", "Return"} << State::Answer
                                      << K{Qt::Key_Space} << int(Response::Mother);
}

void TestListenerInput::keys()
{
    QFETCH(bool, keyboard);
    QFETCH(QStringList, chosen);
    QFETCH(State, state);
    QFETCH(QList<Qt::Key>, typed);
    QFETCH(int, response);

    LabSettings settings;
    settings.keyboardAnswers = keyboard;
    if (!chosen.isEmpty()) {
        settings.keyMother = chosen.at(0);
        settings.keyStranger = chosen.at(1);
        settings.keyReady = chosen.at(2);
    }
    reach(state, settings);
    if (QTest::currentTestFailed())
        return;
    QSignalSpy responded(w.get(), &SubjectWindow::subjectResponded);
    const QString mother = buttonOf(w.get(), "pushButtonChoice2")->styleSheet();
    for (Qt::Key key : typed)
        type(key);
    QCOMPARE(responded.count(), response < 0 ? 0 : 1);
    if (response < 0)
        return;
    QCOMPARE(responded.at(0).at(0).toInt(), response);
    // As a click does: the feedback on the chosen answer, the answers locked.
    if (response == Response::Mother)
        QVERIFY(buttonOf(w.get(), "pushButtonChoice2")->styleSheet() != mother);
    if (response == Response::Mother || response == Response::Stranger)
        QVERIFY(!buttonOf(w.get(), "pushButtonChoice2")->isEnabled()
                && !buttonOf(w.get(), "pushButtonChoice4")->isEnabled());
}

// A key held through the sound repeats when the answers come on: the
// repeats answer nothing, and a key held after an answer answers once.
void TestListenerInput::heldKeyAnswersOnce()
{
    LabSettings settings;
    settings.keyboardAnswers = true;
    reach(State::Answer, settings);
    QSignalSpy responded(w.get(), &SubjectWindow::subjectResponded);
    const auto repeat = [this] {
        QKeyEvent held(QEvent::KeyPress, Qt::Key_F, Qt::NoModifier, QStringLiteral("f"), true);
        QApplication::sendEvent(w.get(), &held);
    };
    repeat();
    repeat();
    QCOMPARE(responded.count(), 0);
    QVERIFY(buttonOf(w.get(), "pushButtonChoice2")->isEnabled());

    type(Qt::Key_F);
    repeat();
    repeat();
    QCOMPARE(responded.count(), 1);
    QCOMPARE(responded.at(0).at(0).toInt(), int(Response::Mother));
}

// Tab moves the focus to no button, so Space presses none.
void TestListenerInput::noButtonTakesTheFocus()
{
    reach(State::Answer, LabSettings());
    for (int i = 0; i < 6; ++i) {
        type(Qt::Key_Tab);
        auto *focused = qobject_cast<QPushButton *>(QApplication::focusWidget());
        QVERIFY2(!focused, qPrintable(focused ? focused->objectName() : QString()));
    }
    for (const char *name : {"pushButtonChoice2", "pushButtonChoice4", "pushButtonIAmReady",
                             "pushButtonNext", "pushButtonDone"}) {
        QPushButton *b = buttonOf(w.get(), name);
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);
        QVERIFY2(!b->isDefault() && !b->autoDefault(), name);
    }
}

LULLEN_TEST_MAIN(TestListenerInput)
#include "test_listenerinput.moc"
