// The listener window, driven through its own slots, signals and buttons.

#include "subjectwindow.h"
#include "windowgeometry.h"

#include "responses.h"
#include "dialoganswerer.h"
#include "testsupport.h"

#include <QDir>
#include <QGridLayout>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QResource>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// What happens to the window in one step of a session.
enum class Event { SoundStarts, SoundEnds, Ready, Mother, Stranger, Next, Finish };

// A widget's own state: shown or hidden, and its own enabled flag (apart from the window's).
enum class W { Hidden, HiddenOn, ShownOff, ShownOn };

// No table row expects Unmarked or Mixed. Unmarked is what paintedLook reports for a button it
// cannot point at, and Mixed serves as a result that matches no expectation.
enum class Look { None, Hover, Tick, Cross, Unmarked, Mixed };

// One row of a session walk: the event is applied first, and the other fields describe the window
// after it.
struct Step
{
    Event event;
    // The window's own enabled flag. It is kept apart from the buttons' flags because a disabled
    // window blocks its buttons without changing their own state.
    bool windowOn;
    // Shared by the Mother and Stranger buttons, which are expected to be shown and enabled
    // together.
    W choices;
    W ready;
    W next;
    W done;
    Look mother;
    Look stranger;
};

// Supplies the wording for failure messages, as does the overload for Look.
QString describe(W w)
{
    switch (w) {
    case W::Hidden: return QStringLiteral("hidden");
    case W::HiddenOn: return QStringLiteral("hidden, on");
    case W::ShownOff: return QStringLiteral("shown, off");
    case W::ShownOn: return QStringLiteral("shown, on");
    }
    return {};
}

QString describe(Look l)
{
    switch (l) {
    case Look::None: return QStringLiteral("no style");
    case Look::Hover: return QStringLiteral("hover only");
    case Look::Tick: return QStringLiteral("tick");
    case Look::Cross: return QStringLiteral("cross");
    case Look::Unmarked: return QStringLiteral("no mark, out of the pointer's reach");
    case Look::Mixed: return QStringLiteral("both marks, or not reached by the pointer");
    }
    return {};
}

// Pixels of `image` within `tolerance` (summed over red, green, blue) of `colour`.
int inkOf(const QImage &image, QColor colour, int tolerance = 30)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The comparison is evaluated before the addition, so each matching pixel adds 1. With
            // the default tolerance, (31, 239, 3) differs from (21, 249, 3) by 20 and counts,
            // while a red pixel is hundreds away.
            n += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green())
                     + std::abs(c.blue() - colour.blue())
                 <= tolerance;
        }
    return n;
}

// How a button is painted: a green tick or a red cross (the feedback images'
// inks), or no mark. Without a mark, a button the pointer can reach is
// pointed at, and it is Hover when that turns it cyan, else None; one the
// pointer cannot reach paints the same either way: Unmarked.
Look paintedLook(QPushButton *button)
{
    // grab() renders the widget itself rather than copying the screen, so windows in front do not
    // matter. The fixed 32-bit format drops any alpha before colours are compared.
    const QImage plain = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int area = plain.width() * plain.height();
    // One percent of the area is required so that a few stray pixels do not pass for a mark: a
    // button of 400 x 200 pixels needs more than 800 in the ink colour.
    const bool tick = inkOf(plain, QColor(21, 249, 3)) > area / 100;
    const bool cross = inkOf(plain, QColor(249, 3, 3)) > area / 100;
    if (tick || cross)
        return tick && cross ? Look::Mixed : tick ? Look::Tick : Look::Cross;
    // Both calls take the parents into account, so a button inside a disabled window ends here
    // even when its own flag is on.
    if (!button->isVisible() || !button->isEnabled())
        return Look::Unmarked;
    QTest::mouseMove(button, button->rect().center());
    // The enter event arrives through the event loop, so the button does not know about the
    // pointer immediately after the move.
    const bool hovered = QTest::qWaitFor([&] { return button->underMouse(); }, 2000);
    const QImage pointed = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Moves the pointer away before any return below, so that a later grab does not show a
    // leftover hover.
    QTest::mouseMove(button->window(), QPoint(1, 1));
    // The pointer never arrived, so nothing can be said about the hover style; Mixed makes the
    // caller's comparison fail.
    if (!hovered)
        return Look::Mixed;
    // Hovering is expected to colour the button's surface, hence a quarter of the area rather than
    // the one percent used for a mark.
    return inkOf(pointed, QColor(0, 255, 255)) > area / 4 ? Look::Hover : Look::None;
}

// A look painted as the one expected; hover shows only under the pointer.
bool paintedAs(Look painted, Look expected)
{
    // Lets a row state the style a button carries even while it cannot be pointed at. Unmarked is
    // accepted for None and Hover, which look alike then, but not for Tick or Cross, which would
    // have been visible.
    return painted == expected
           || (painted == Look::Unmarked && (expected == Look::None || expected == Look::Hover));
}

} // namespace

// Makes these types usable as table columns, which Qt Test identifies by their meta-type.
Q_DECLARE_METATYPE(Event)
Q_DECLARE_METATYPE(Look)
Q_DECLARE_METATYPE(QList<Event>)
Q_DECLARE_METATYPE(QList<Step>)

class TestSubjectWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void constructionBuildsTheReadyWindow();
    void sessionWalk_data();
    void sessionWalk();
    void buttonsSendTheirResponseCodes_data();
    void buttonsSendTheirResponseCodes();
    void feedbackImageOnTheChosenButton_data();
    void feedbackImageOnTheChosenButton();
    void resultLine_data();
    void resultLine();
    void closeAsksForConfirmation_data();
    void closeAsksForConfirmation();
    void geometryRule_data();
    void geometryRule();
    void geometryFollowsTheAvailableSize();
    void feedbackImagesAreCompiledIn_data();
    void feedbackImagesAreCompiledIn();

private:
    // The experimenter window's half of "Go": settings, then show.
    void startSession(bool feedBack, bool autoPlay, const QString &subCode = QStringLiteral("CHD001"));
    // Used where a click must be possible; tests that click a blocked or hidden button on purpose
    // call QTest::mouseClick directly.
    void click(QPushButton *button);
    void apply(Event event, const QString &wavFileName);
    // Drives the window into the Answer state of the first trial.
    void reachAnswer(bool feedBack, bool autoPlay, const QString &subCode, const QString &wavFileName);

    // Replaced for each test and each table row, so no answer, style or setting carries over.
    std::unique_ptr<SubjectWindow> w;
};

void TestSubjectWindow::init()
{
    w = std::make_unique<SubjectWindow>();
}

void TestSubjectWindow::cleanup()
{
    // Boxes are closed before the window is destroyed, so one left open by a failed test does not
    // outlive the window it asked about.
    dialogs::closeAll();
    w.reset();
}

// The settings go in before show(), and the wait ensures that the window is on screen before a
// test clicks or grabs it. A failed QVERIFY leaves only this helper, not the test that called it.
void TestSubjectWindow::startSession(bool feedBack, bool autoPlay, const QString &subCode)
{
    w->receiveFeedBackStatus(feedBack);
    w->receiveAutoPlayStatus(autoPlay);
    w->receiveSubCode(subCode);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
}

void TestSubjectWindow::click(QPushButton *button)
{
    // Without this check a click on a hidden or disabled button would have no effect, and the test
    // would fail later for a less obvious reason. The failure ends only this function, so a caller
    // that must stop has to ask QTest::currentTestFailed().
    QVERIFY2(button->isVisible() && button->isEnabled(),
             qPrintable(button->objectName() + " cannot be clicked"));
    QTest::mouseClick(button, Qt::LeftButton);
}

// Turns an event into the slot call or click that causes it in a session. The file name matters
// only when a sound starts; the other events ignore it.
void TestSubjectWindow::apply(Event event, const QString &wavFileName)
{
    switch (event) {
    case Event::SoundStarts:
        // The name goes in ahead of the start signal, so the window knows which voice it will
        // judge by the time an answer can be given. An argument of 1 reports the start of a sound
        // and -1 its end.
        w->receiveWavFileName(wavFileName);
        w->updateSubjectWindow(1);
        break;
    case Event::SoundEnds: w->updateSubjectWindow(-1); break;
    case Event::Ready: click(w->pushButtonIAmReady); break;
    case Event::Mother: click(w->pushButtonChoice2); break;
    case Event::Stranger: click(w->pushButtonChoice4); break;
    case Event::Next: click(w->pushButtonNext); break;
    // The results are zeros because the walks look at the buttons; resultLine covers the text made
    // from real values.
    case Event::Finish: w->finishExperiment(0.0, 0.0, 0); break;
    }
}

void TestSubjectWindow::reachAnswer(bool feedBack, bool autoPlay, const QString &subCode,
                                    const QString &wavFileName)
{
    // Goes through the same order as a real trial: settings, Ready, file name, sound start, sound
    // end. Only after the sound has ended are the answer buttons open to clicks.
    startSession(feedBack, autoPlay, subCode);
    click(w->pushButtonIAmReady);
    w->receiveWavFileName(wavFileName);
    w->updateSubjectWindow(1);
    w->updateSubjectWindow(-1);
}

void TestSubjectWindow::constructionBuildsTheReadyWindow()
{
    QCOMPARE(w->windowTitle(), QStringLiteral("Tesk Lab | Lullen (v014) | Subject Window"));
    // Its own icon, the program's, whatever the application's icon is.
    QCOMPARE(w->windowIcon().availableSizes(),
             (QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {256, 256}}));
    // The qualified call is needed because the window has a member named centralWidget that hides
    // QMainWindow's function. The check ties the two together.
    QCOMPARE(w->QMainWindow::centralWidget(), w->centralWidget);
    QCOMPARE(w->centralWidget->layout(), w->gridLayout);

    // Describes one widget's name, text and grid cell, so that a single loop can compare them all.
    struct Placed { QWidget *widget; const char *name; QString text; int row, column, rowSpan, columnSpan; };
    const Placed placed[] = {
        {w->pushButtonChoice2, "pushButtonChoice2", "Mother", 0, 0, 1, 1},
        {w->pushButtonChoice4, "pushButtonChoice4", "Stranger", 0, 1, 1, 1},
        {w->labelResult, "labelResult", "Threshold = ", 1, 0, 1, 4},
        {w->pushButtonIAmReady, "pushButtonIAmReady", "I am ready", 2, 0, 1, 4},
        {w->pushButtonNext, "pushButtonNext", "Next", 3, 0, 1, 4},
        {w->pushButtonDone, "pushButtonDone", "Done", 4, 0, 1, 4},
    };
    for (const Placed &p : placed) {
        // The object names are part of the contract: subjectwindow_screenshot finds its buttons by
        // them.
        QCOMPARE(w->findChild<QWidget *>(QLatin1String(p.name)), p.widget);
        // Of the listed widgets only labelResult is not a button, so the other branch can cast to
        // QLabel without a check.
        if (auto *button = qobject_cast<QPushButton *>(p.widget))
            QCOMPARE(button->text(), p.text);
        else
            QCOMPARE(qobject_cast<QLabel *>(p.widget)->text(), p.text);
        const int index = w->gridLayout->indexOf(p.widget);
        // indexOf gives -1 for a widget outside the layout, and getItemPosition needs a valid
        // index, so this check comes first.
        QVERIFY2(index >= 0, p.name);
        // Starting at -1 makes a value that was never filled in fail, as no expected cell or span
        // is negative.
        int row = -1, column = -1, rowSpan = -1, columnSpan = -1;
        w->gridLayout->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        QCOMPARE(row, p.row);
        QCOMPARE(column, p.column);
        QCOMPARE(rowSpan, p.rowSpan);
        QCOMPARE(columnSpan, p.columnSpan);
        // No button is styled before the first trial, which is why the walks start with the "no
        // style" look.
        QVERIFY2(p.widget->styleSheet().isEmpty(), p.name);
    }
    QCOMPARE(w->findChild<QGridLayout *>(QStringLiteral("gridLayout")), w->gridLayout);
    QCOMPARE(w->findChild<QWidget *>(QStringLiteral("centralWidget")), w->centralWidget);

    const auto expanding = QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QCOMPARE(w->pushButtonChoice2->sizePolicy(), expanding);
    QCOMPARE(w->pushButtonChoice4->sizePolicy(), expanding);
    // Next may grow sideways but only prefers its height, with a floor of 60 pixels, while the two
    // choice buttons compete for space in both directions.
    QCOMPARE(w->pushButtonNext->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(w->pushButtonNext->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    QCOMPARE(w->pushButtonNext->minimumHeight(), 60);
    QCOMPARE(w->labelResult->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    QCOMPARE(w->labelResult->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QVERIFY(w->labelResult->alignment() & Qt::AlignHCenter);
    QVERIFY(w->labelResult->textInteractionFlags() & Qt::TextSelectableByMouse);

    // Feedback and automatic play stay off, and both texts empty, until the settings slots are
    // called.
    QCOMPARE(w->feedBackStatus, false);
    QCOMPARE(w->autoPlayStatus, false);
    QVERIFY(w->subCode.isEmpty());
    QVERIFY(w->wavFileName.isEmpty());

    // Children of a window that was never shown all report invisible, so the visibility checks
    // below mean something only after this.
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QVERIFY(w->isEnabled());
    QVERIFY(w->pushButtonIAmReady->isVisible());
    QVERIFY(w->pushButtonIAmReady->isEnabled());
    // The casts give the braced list a single element type, which the loop needs because it mixes
    // buttons and a label.
    for (QWidget *hidden : {static_cast<QWidget *>(w->pushButtonChoice2),
                            static_cast<QWidget *>(w->pushButtonChoice4),
                            static_cast<QWidget *>(w->pushButtonNext),
                            static_cast<QWidget *>(w->pushButtonDone),
                            static_cast<QWidget *>(w->labelResult)})
        QVERIFY2(!hidden->isVisible(), qPrintable(hidden->objectName()));
}

// Each row walks a two-trial session: the first trial is the mother's voice and is
// answered "Mother"; the second is a stranger's and is answered "Mother" too.
void TestSubjectWindow::sessionWalk_data()
{
    // The events drive the window and the remaining columns record its expected state. A mark from
    // one trial stays through Next and the following sound, and gives way to the hover style when
    // that sound ends.
    QTest::addColumn<bool>("feedBack");
    QTest::addColumn<bool>("autoPlay");
    QTest::addColumn<QList<Step>>("steps");

    using E = Event;
    using L = Look;
    // event, window on, choice buttons, "I am ready", "Next", "Done", Mother's look, Stranger's look
    QTest::newRow("feedback on, waits for Next") << true << false << QList<Step>{
        {E::Ready, false, W::ShownOff, W::Hidden, W::ShownOn, W::Hidden, L::None, L::None},
        {E::SoundStarts, false, W::ShownOff, W::Hidden, W::ShownOn, W::Hidden, L::None, L::None},
        {E::SoundEnds, true, W::ShownOn, W::Hidden, W::ShownOff, W::Hidden, L::Hover, L::Hover},
        {E::Mother, true, W::ShownOff, W::Hidden, W::ShownOn, W::Hidden, L::Tick, L::Hover},
        {E::Next, false, W::ShownOff, W::Hidden, W::ShownOn, W::Hidden, L::Tick, L::Hover},
        {E::SoundStarts, false, W::ShownOff, W::Hidden, W::ShownOn, W::Hidden, L::Tick, L::Hover},
        {E::SoundEnds, true, W::ShownOn, W::Hidden, W::ShownOff, W::Hidden, L::Hover, L::Hover},
        {E::Mother, true, W::ShownOff, W::Hidden, W::ShownOn, W::Hidden, L::Cross, L::Hover},
        {E::Finish, true, W::ShownOff, W::Hidden, W::Hidden, W::ShownOn, L::Cross, L::Hover},
    };
    // Next is still shown from Ready until the first sound ends, even with automatic play. After
    // that it stays hidden, and an answer only switches its own enabled flag on, which these rows
    // write as HiddenOn.
    QTest::newRow("feedback on, plays on by itself") << true << true << QList<Step>{
        {E::Ready, false, W::ShownOff, W::Hidden, W::ShownOn, W::Hidden, L::None, L::None},
        {E::SoundStarts, false, W::ShownOff, W::Hidden, W::ShownOn, W::Hidden, L::None, L::None},
        {E::SoundEnds, true, W::ShownOn, W::Hidden, W::Hidden, W::Hidden, L::Hover, L::Hover},
        {E::Mother, true, W::ShownOff, W::Hidden, W::HiddenOn, W::Hidden, L::Tick, L::Hover},
        {E::SoundStarts, false, W::ShownOff, W::Hidden, W::HiddenOn, W::Hidden, L::Tick, L::Hover},
        {E::SoundEnds, true, W::ShownOn, W::Hidden, W::Hidden, W::Hidden, L::Hover, L::Hover},
        {E::Mother, true, W::ShownOff, W::Hidden, W::HiddenOn, W::Hidden, L::Cross, L::Hover},
        {E::Finish, true, W::ShownOff, W::Hidden, W::Hidden, W::ShownOn, L::Cross, L::Hover},
    };
    // Answers leave the hover style in place because nothing is marked. At the end the choice
    // buttons disappear, whereas with feedback on they stay visible but disabled, keeping the last
    // mark in view.
    const QList<Step> withoutFeedback{
        {E::Ready, false, W::ShownOff, W::Hidden, W::Hidden, W::Hidden, L::None, L::None},
        {E::SoundStarts, false, W::ShownOff, W::Hidden, W::Hidden, W::Hidden, L::None, L::None},
        {E::SoundEnds, true, W::ShownOn, W::Hidden, W::Hidden, W::Hidden, L::Hover, L::Hover},
        {E::Mother, true, W::ShownOff, W::Hidden, W::HiddenOn, W::Hidden, L::Hover, L::Hover},
        {E::SoundStarts, false, W::ShownOff, W::Hidden, W::HiddenOn, W::Hidden, L::Hover, L::Hover},
        {E::SoundEnds, true, W::ShownOn, W::Hidden, W::Hidden, W::Hidden, L::Hover, L::Hover},
        {E::Mother, true, W::ShownOff, W::Hidden, W::HiddenOn, W::Hidden, L::Hover, L::Hover},
        {E::Finish, true, W::Hidden, W::Hidden, W::Hidden, W::ShownOn, L::Hover, L::Hover},
    };
    // Uses the same steps as the row below, so switching automatic play cannot change what the
    // listener sees while feedback is off.
    QTest::newRow("feedback off, plays on by itself") << false << true << withoutFeedback;
    // The experimenter window moves on by itself whenever feedback is off, so
    // "Next" must never appear then, whatever automatic play says.
    QTest::newRow("feedback off, automatic play off") << false << false << withoutFeedback;
}

void TestSubjectWindow::sessionWalk()
{
    QFETCH(bool, feedBack);
    QFETCH(bool, autoPlay);
    QFETCH(QList<Step>, steps);

    startSession(feedBack, autoPlay);
    // Watches the whole session, so that the last line can show that finishing a test does not
    // close the window.
    QSignalSpy closed(w.get(), &SubjectWindow::subjectWindowClosed);
    // With the subject code CHD001 set by startSession, MOV001 counts as the mother's voice and
    // MOV002 as a stranger's. Answering Mother twice therefore earns a tick and then a cross.
    const QStringList sounds{QStringLiteral("MOV001_01.wav"), QStringLiteral("MOV002_01.wav")};
    int sound = 0;

    // Asks for the state relative to the window, which leaves the window's own flag out. After
    // Ready, for example, the window is disabled while Next is still shown and on in its own
    // right.
    auto check = [this](QPushButton *button, W expected) {
        const bool shown = button->isVisibleTo(w.get());
        const bool on = button->isEnabledTo(w.get());
        const W actual = shown ? (on ? W::ShownOn : W::ShownOff) : (on ? W::HiddenOn : W::Hidden);
        // A hidden button's own enabled flag matters only where the row says "on".
        const bool same = actual == expected || (expected == W::Hidden && actual == W::HiddenOn);
        // An empty string means a match; otherwise the text goes into the failure message together
        // with the step number.
        return same ? QString()
                    : button->objectName() + " is " + describe(actual) + ", expected " + describe(expected);
    };

    for (int i = 0; i < steps.size(); ++i) {
        const Step &s = steps.at(i);
        // The counter moves only when a sound starts, so Ready and Next steps do not use up a file
        // name.
        apply(s.event, s.event == Event::SoundStarts ? sounds.value(sound++) : QString());
        // A failed check inside click() returns only from there. Without this test the walk would
        // go on and report a misleading later step.
        if (QTest::currentTestFailed())
            return;
        const QString at = QStringLiteral("step %1: ").arg(i + 1);
        QVERIFY2(w->isVisible(), qPrintable(at + "window hidden"));
        QVERIFY2(w->isEnabled() == s.windowOn, qPrintable(at + "window enabled is " + (w->isEnabled() ? "on" : "off")));
        for (const auto &[button, expected] :
             {std::pair{w->pushButtonChoice2, s.choices}, std::pair{w->pushButtonChoice4, s.choices},
              std::pair{w->pushButtonIAmReady, s.ready}, std::pair{w->pushButtonNext, s.next},
              std::pair{w->pushButtonDone, s.done}}) {
            const QString problem = check(button, expected);
            QVERIFY2(problem.isEmpty(), qPrintable(at + problem));
        }
        // Done after the state checks because paintedLook moves the pointer over a button that can
        // be reached; it moves it away again before the next button is looked at.
        const Look mother = paintedLook(w->pushButtonChoice2);
        QVERIFY2(paintedAs(mother, s.mother), qPrintable(at + "Mother shows " + describe(mother) + ", expected "
                                                + describe(s.mother)));
        const Look stranger = paintedLook(w->pushButtonChoice4);
        QVERIFY2(paintedAs(stranger, s.stranger), qPrintable(at + "Stranger shows " + describe(stranger)
                                                    + ", expected " + describe(s.stranger)));
        // The result line means nothing in this test, so it never shows.
        QVERIFY2(!w->labelResult->isVisible(), qPrintable(at + "result line shown"));
    }
    // Reaching Finish shows Done but must not close the window by itself.
    QCOMPARE(closed.count(), 0);
}

void TestSubjectWindow::buttonsSendTheirResponseCodes_data()
{
    // The first column brings the window to the state in which the tested button can be pressed,
    // the second is the press itself, and the third is the code it must send.
    QTest::addColumn<QList<Event>>("before");
    QTest::addColumn<Event>("press");
    QTest::addColumn<int>("code");

    QTest::newRow("I am ready sends 0") << QList<Event>{} << Event::Ready << Response::Ready;
    QTest::newRow("Mother sends 2")
        << QList<Event>{Event::Ready, Event::SoundStarts, Event::SoundEnds} << Event::Mother << Response::Mother;
    QTest::newRow("Stranger sends 4")
        << QList<Event>{Event::Ready, Event::SoundStarts, Event::SoundEnds} << Event::Stranger << Response::Stranger;
    QTest::newRow("Next sends 5")
        << QList<Event>{Event::Ready, Event::SoundStarts, Event::SoundEnds, Event::Stranger} << Event::Next
        << Response::Next;
}

void TestSubjectWindow::buttonsSendTheirResponseCodes()
{
    QFETCH(QList<Event>, before);
    QFETCH(Event, press);
    QFETCH(int, code);

    // Feedback on with automatic play off is the one combination that offers Next after an answer,
    // so all four buttons can be tested in the same setup.
    startSession(true, false);
    QSignalSpy responded(w.get(), &SubjectWindow::subjectResponded);
    for (Event e : before)
        apply(e, QStringLiteral("MOV001_01.wav"));
    // The clicks leading up to this point send codes as well; clearing them leaves only the tested
    // press to be counted.
    responded.clear();
    apply(press, QString());
    QCOMPARE(responded.count(), 1);
    // The first index selects the emission, the second its argument.
    QCOMPARE(responded.at(0).at(0).toInt(), code);

    // A second press cannot follow before the experimenter window answers.
    QPushButton *pressed = press == Event::Ready    ? w->pushButtonIAmReady
                           : press == Event::Mother ? w->pushButtonChoice2
                           : press == Event::Stranger ? w->pushButtonChoice4
                                                      : w->pushButtonNext;
    // Either being hidden or being disabled is enough, and the disabling may come from the button
    // or from the whole window.
    QVERIFY(!(pressed->isVisible() && pressed->isEnabled()));
    // Sent directly because click() would reject the button in this state. The count must stay at
    // 1.
    QTest::mouseClick(pressed, Qt::LeftButton);
    QCOMPARE(responded.count(), 1);
}

// The mark judges the answer, not the voice: a stranger's voice answered "Stranger" earns a tick
// as well. The last row repeats a correct answer without feedback, where the button keeps its
// hover style.
void TestSubjectWindow::feedbackImageOnTheChosenButton_data()
{
    QTest::addColumn<bool>("feedBack");
    QTest::addColumn<QString>("subCode");
    QTest::addColumn<QString>("wavFileName");
    QTest::addColumn<bool>("answerMother");
    QTest::addColumn<Look>("look");

    QTest::newRow("mother's voice, Mother: tick")
        << true << "CHD001" << "MOV001_01.wav" << true << Look::Tick;
    QTest::newRow("mother's voice, Stranger: cross")
        << true << "CHD001" << "MOV001_01.wav" << false << Look::Cross;
    QTest::newRow("stranger's voice, Mother: cross")
        << true << "CHD001" << "MOV002_01.wav" << true << Look::Cross;
    QTest::newRow("stranger's voice, Stranger: tick")
        << true << "CHD001" << "MOV002_01.wav" << false << Look::Tick;
    QTest::newRow("feedback off: no image")
        << false << "CHD001" << "MOV001_01.wav" << true << Look::Hover;
}

void TestSubjectWindow::feedbackImageOnTheChosenButton()
{
    QFETCH(bool, feedBack);
    QFETCH(QString, subCode);
    QFETCH(QString, wavFileName);
    QFETCH(bool, answerMother);
    QFETCH(Look, look);

    // Automatic play is set opposite to feedback. The answer is given before either setting
    // matters for what follows, so the rows differ only in the marking.
    reachAnswer(feedBack, !feedBack, subCode, wavFileName);
    QSignalSpy responded(w.get(), &SubjectWindow::subjectResponded);
    // The image must already be on the button when the answer is handed on.
    QPushButton *chosen = answerMother ? w->pushButtonChoice2 : w->pushButtonChoice4;
    QPushButton *other = answerMother ? w->pushButtonChoice4 : w->pushButtonChoice2;
    // Starts with a look that no row expects, so the test fails if the signal never comes.
    Look lookWhenSent = Look::Mixed;
    // Sender and receiver share a thread, so the lambda runs inside the emission, before click()
    // returns. It captures the button as the other receivers of the signal would find it.
    connect(w.get(), &SubjectWindow::subjectResponded, this,
            [&lookWhenSent, chosen] { lookWhenSent = paintedLook(chosen); });

    click(chosen);
    QCOMPARE(responded.count(), 1);
    QVERIFY2(paintedAs(paintedLook(chosen), look), qPrintable(describe(paintedLook(chosen))));
    QVERIFY2(paintedAs(lookWhenSent, look), qPrintable(describe(lookWhenSent)));
    // The button that was not chosen must carry no mark, whether it is reported as Hover or as
    // Unmarked.
    QVERIFY2(paintedAs(paintedLook(other), Look::Hover), qPrintable(describe(paintedLook(other))));
}

void TestSubjectWindow::resultLine_data()
{
    QTest::addColumn<double>("threshold");
    QTest::addColumn<double>("reactionTime");
    QTest::addColumn<int>("mainParameterIndex");
    QTest::addColumn<QString>("line");

    // The threshold is a fraction shown as a percentage, so 0.25 becomes 25, while the reaction
    // time is already in milliseconds. Index 0 and index 1 each choose a prefix; any other index
    // drops it.
    QTest::newRow("frequency difference")
        << 0.25 << 512.5 << 0 << "Frequency Difference = 25 %,   Reaction Time = 512.5 ms";
    QTest::newRow("modulation threshold")
        << 0.25 << 512.5 << 1 << "Modulation Threshold = 25 %,   Reaction Time = 512.5 ms";
    QTest::newRow("other parameter: no prefix") << 0.25 << 512.5 << 2 << "25 %,   Reaction Time = 512.5 ms";
    QTest::newRow("negative index: no prefix") << 0.25 << 0.0 << -1 << "25 %,   Reaction Time = 0 ms";
    // Both numbers are cut to six significant digits after scaling: 12.3456789 becomes 12.3457,
    // and 1234567 switches to exponent form.
    QTest::newRow("six significant digits")
        << 0.123456789 << 1234567.0 << 0 << "Frequency Difference = 12.3457 %,   Reaction Time = 1.23457e+06 ms";
    QTest::newRow("nothing measured") << 0.0 << 0.0 << 0 << "Frequency Difference = 0 %,   Reaction Time = 0 ms";
}

void TestSubjectWindow::resultLine()
{
    QFETCH(double, threshold);
    QFETCH(double, reactionTime);
    QFETCH(int, mainParameterIndex);
    QFETCH(QString, line);

    startSession(true, true);
    // Called straight after the start, without a trial, since the text depends only on these three
    // arguments.
    w->finishExperiment(threshold, reactionTime, mainParameterIndex);
    QCOMPARE(w->labelResult->text(), line);
    // The text is kept up to date even though the line stays hidden, so the label's content and
    // its visibility are checked separately.
    QVERIFY(!w->labelResult->isVisible());
    QVERIFY(w->pushButtonDone->isVisible());
}

void TestSubjectWindow::closeAsksForConfirmation_data()
{
    QTest::addColumn<QList<Event>>("before");
    QTest::addColumn<bool>("byDone");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("interrupts"); // an answer awaited is locked until presented again

    const QList<Event> finished{Event::Ready, Event::SoundStarts, Event::SoundEnds, Event::Mother, Event::Finish};
    const QList<Event> playing{Event::Ready, Event::SoundStarts};
    const QList<Event> answering{Event::Ready, Event::SoundStarts, Event::SoundEnds};
    QTest::newRow("Done, Yes") << finished << true << QMessageBox::Yes << true << false;
    QTest::newRow("Done, No") << finished << true << QMessageBox::No << false << false;
    QTest::newRow("Done, Cancel") << finished << true << QMessageBox::Cancel << false << false;
    QTest::newRow("before the test, Yes") << QList<Event>{} << false << QMessageBox::Yes << true << false;
    QTest::newRow("while a sound plays, Yes") << playing << false << QMessageBox::Yes << true << false;
    QTest::newRow("while a sound plays, No") << playing << false << QMessageBox::No << false << false;
    QTest::newRow("while an answer is awaited, Yes") << answering << false << QMessageBox::Yes << true << false;
    QTest::newRow("while an answer is awaited, No") << answering << false << QMessageBox::No << false << true;
    QTest::newRow("while an answer is awaited, Cancel")
        << answering << false << QMessageBox::Cancel << false << true;
}

void TestSubjectWindow::closeAsksForConfirmation()
{
    QFETCH(QList<Event>, before);
    QFETCH(bool, byDone);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, closes);
    QFETCH(bool, interrupts);

    startSession(true, true);
    for (Event e : before)
        apply(e, QStringLiteral("MOV001_01.wav"));
    const bool enabledBefore = w->isEnabled();
    QSignalSpy closed(w.get(), &SubjectWindow::subjectWindowClosed);
    QSignalSpy shown(w.get(), &SubjectWindow::questionShown);
    QSignalSpy gone(w.get(), &SubjectWindow::questionGone);

    dialogs::BoxSeen box;
    dialogs::DialogAnswerer answerer({dialogs::press(answer, &box)});
    if (byDone)
        QTest::mouseClick(w->pushButtonDone, Qt::LeftButton);
    else
        w->close();

    QVERIFY2(answerer.done(), qPrintable(answerer.failure()));
    QCOMPARE(box.title, QStringLiteral("Confirmation MessageBox"));
    QCOMPARE(box.text, QStringLiteral("Do you want to close this window?\n"));
    QCOMPARE(box.defaultButton, QMessageBox::Yes);
    QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QVERIFY2(box.enabled, "the listener cannot answer the box");
    QCOMPARE(closed.count(), closes ? 1 : 0);
    QCOMPARE(w->isVisible(), !closes);
    // The question was up over the window, whatever its answer.
    QCOMPARE(shown.count(), 1);
    QCOMPARE(gone.count(), 1);
    if (interrupts) {
        // The answer time ran on behind the question: no answer is taken until
        // the trial has been presented again.
        QVERIFY(!w->pushButtonChoice2->isEnabled() && !w->pushButtonChoice4->isEnabled());
        QVERIFY(w->pushButtonChoice2->isVisible());
    } else if (!closes) {
        // Otherwise closing is not a state of the session: No or Cancel leaves the window as it was.
        QCOMPARE(w->isEnabled(), enabledBefore);
    }
}

// The rule both windows place themselves by.
void TestSubjectWindow::geometryRule_data()
{
    // Sizes are fractions of the available area with decimals dropped, and centring halves what is
    // left. For 80 % x 90 % of 1440 x 875, the size is 1152 x 787 (from 787.5) and the corner is
    // (1440 - 1152) / 2 = 144 and (875 - 787) / 2 = 44.
    QTest::addColumn<QSize>("available");
    QTest::addColumn<bool>("centre");
    QTest::addColumn<double>("widthFraction");
    QTest::addColumn<double>("heightFraction");
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QRect>("expected");
    const QSize screen(1440, 875);
    // Centring must ignore the starting corner; if it did not, this odd position would show up in
    // the result.
    const QPoint any(7, 7);
    QTest::newRow("80 % x 90 %, centred") << screen << true << 0.8 << 0.9 << any << QRect(144, 44, 1152, 787);
    QTest::newRow("40 %, centred") << screen << true << 0.4 << 0.4 << any << QRect(432, 262, 576, 350);
    QTest::newRow("half and half, centred") << screen << true << 0.5 << 0.5 << any << QRect(360, 219, 720, 437);
    QTest::newRow("sizes truncate toward zero") << screen << true << 0.5 << 0.25 << any << QRect(360, 328, 720, 218);
    QTest::newRow("odd sizes truncate") << QSize(1001, 777) << true << 0.8 << 0.9 << any << QRect(100, 39, 800, 699);
    QTest::newRow("whole area") << screen << true << 1.0 << 1.0 << any << QRect(0, 0, 1440, 875);
    // Fractions are held between 0 and 1 in each direction on its own, so a width of 1.7 fills the
    // screen while the height remains 90 %.
    QTest::newRow("width above 1 is 1") << screen << true << 1.7 << 0.9 << any << QRect(0, 44, 1440, 787);
    QTest::newRow("height above 1 is 1") << screen << true << 0.8 << 3.0 << any << QRect(144, 0, 1152, 875);
    QTest::newRow("both above 1") << QSize(1920, 1050) << true << 1.01 << 9.0 << any << QRect(0, 0, 1920, 1050);
    // A zero width still gets centred, which puts the left edge at half the screen, 720.
    QTest::newRow("negative width is 0") << screen << true << -0.5 << 0.9 << any << QRect(720, 44, 0, 787);
    QTest::newRow("negative height is 0") << screen << true << 0.8 << -2.0 << any << QRect(144, 437, 1152, 0);
    QTest::newRow("not centred keeps its corner")
        << screen << false << 0.4 << 0.4 << QPoint(100, 200) << QRect(100, 200, 576, 350);
    // The corner is kept even where the window then runs past the right edge: 300 + 1152 = 1452 on
    // a screen of 1440.
    QTest::newRow("not centred keeps its corner, at any size")
        << screen << false << 0.8 << 0.9 << QPoint(300, 200) << QRect(300, 200, 1152, 787);
    // Each coordinate is raised to a minimum, 5 from the left and 40 from the top, so (0, 10)
    // becomes (5, 40). Larger values such as (100, 200) stay as they are.
    QTest::newRow("not centred stays off the top-left edge")
        << screen << false << 0.4 << 0.4 << QPoint(0, 10) << QRect(5, 40, 576, 350);
    QTest::newRow("not centred from the corner") << screen << false << 0.5 << 0.5 << QPoint(0, 0) << QRect(5, 40, 720, 437);
}

void TestSubjectWindow::geometryRule()
{
    QFETCH(QSize, available);
    QFETCH(bool, centre);
    QFETCH(double, widthFraction);
    QFETCH(double, heightFraction);
    QFETCH(QPoint, from);
    QFETCH(QRect, expected);
    QCOMPARE(fractionalWindowGeometry(available, centre, widthFraction, heightFraction, from), expected);
}

// The window placed by the rule on its screen, which offers 1440 x 875 px.
void TestSubjectWindow::geometryFollowsTheAvailableSize()
{
    // The pixel values below hold only for this screen size, so a different display is reported
    // here rather than as a wrong geometry.
    QCOMPARE(QGuiApplication::primaryScreen()->availableSize(), QSize(1440, 875));
    // The constructor already placed the window with the defaults.
    QCOMPARE(w->geometry(), QRect(432, 262, 576, 350));
    // Starts from a corner above and left of the minimum, so the next call has to move the window
    // as well as resize it.
    w->move(QPoint(0, 10));
    w->centerAndResizeSubjectWindow(false, 0.5, 0.25);
    QCOMPARE(w->geometry(), QRect(5, 40, 720, 218));
    // Placing it again with the same values leaves it where it is.
    w->centerAndResizeSubjectWindow(false, 0.5, 0.25);
    // The corner (5, 40) already meets the minimum and so must be kept; repeated calls may not
    // make the window creep.
    QCOMPARE(w->geometry(), QRect(5, 40, 720, 218));
}

void TestSubjectWindow::feedbackImagesAreCompiledIn_data()
{
    // These inks are the same colours that paintedLook searches for, so the two places have to
    // change together.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QColor>("ink");

    QTest::newRow("green tick") << ":/imageFiles/correct.png" << QColor(21, 249, 3);
    QTest::newRow("red cross") << ":/imageFiles/incorrect.png" << QColor(249, 3, 3);
}

void TestSubjectWindow::feedbackImagesAreCompiledIn()
{
    QFETCH(QString, path);
    QFETCH(QColor, ink);

    // Compares the whole directory listing, so an additional image fails the test just as a
    // missing one does.
    QCOMPARE(QDir(QStringLiteral(":/imageFiles")).entryList(),
             (QStringList{QStringLiteral("correct.png"), QStringLiteral("incorrect.png")}));
    QResource resource(path);
    QVERIFY(resource.isValid());
    // The raw bytes are examined next, and for a compressed resource data() would return the
    // packed form instead of the PNG.
    QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);
    // Stored as is, so the bytes in the program are the PNG file itself.
    const QByteArray png = QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()),
                                                   static_cast<qsizetype>(resource.size()));
    // None of the signature's bytes is zero, so the comparison with a C string covers all eight.
    QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
    // IHDR bit depth 8 and colour type 6: 8-bit RGBA.
    QCOMPARE(int(png.at(24)), 8);
    QCOMPARE(int(png.at(25)), 6);

    const QImage image(path);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), QSize(400, 225));
    QVERIFY(image.hasAlphaChannel());
    // This format stores colours without multiplying them by alpha, so the channel values read
    // below are the ink itself.
    QCOMPARE(image.format(), QImage::Format_ARGB32);

    // Transparent background, the mark in its colour, spread over most of the picture.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(399, 224)), 0);
    int inked = 0;
    // Starts as a null rectangle, so the first inked pixel becomes the whole area and later ones
    // extend it.
    QRect spread;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            // Skips the transparent background and the softened edges, so only nearly opaque
            // pixels have to show the ink colour.
            if (c.alpha() < 250)
                continue;
            // A difference of 2 per channel leaves room for rounding but not for another shade.
            QVERIFY2(qAbs(c.red() - ink.red()) <= 2 && qAbs(c.green() - ink.green()) <= 2
                         && qAbs(c.blue() - ink.blue()) <= 2,
                     qPrintable(QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y).arg(c.name())));
            ++inked;
            spread |= QRect(x, y, 1, 1);
        }
    // Amount and extent are checked separately: more than 9000 of the 90000 pixels must be inked,
    // and they must span more than 240 columns and 157 rows. A small blot or a thin line would
    // fail one of the three.
    QVERIFY2(inked > image.width() * image.height() / 10, qPrintable(QString::number(inked)));
    QVERIFY2(spread.width() > image.width() * 6 / 10, qPrintable(QString::number(spread.width())));
    QVERIFY2(spread.height() > image.height() * 7 / 10, qPrintable(QString::number(spread.height())));
}

LULLEN_TEST_MAIN(TestSubjectWindow)
#include "test_subjectwindow.moc"
