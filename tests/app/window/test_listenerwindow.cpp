// The listener window as "Go" opens it, with two screens side by side: the
// primary on the left, 1440 x 875 px, and 1280 x 1024 px on its right. The
// warning at "Go" comes when the listener window would leave the experimenter
// window in view on their shared screen; keys answer as clicks do.

#include "mainwindow.h"
#include "newwindow.h"
#include "sessiondriver.h"
#include "sessionjournal.h"
#include "testsupport.h"
#include "windowprobe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QAudioDevice>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace sessiondriver;

namespace {

// The names are compared with QScreen::name(), both to find the screens at the start and to tell
// where the listener window opened, so they must match the display set-up of the test run letter
// for letter.
const QString kLeft = QStringLiteral("left-1440x875");
const QString kRight = QStringLiteral("right-1280x1024");
constexpr int kFrames = 2400; // 50 ms at 48 kHz

// Session journals on disk, held by a running session or not.
qsizetype journalFiles()
{
    // A folder that does not exist gives an empty list, so the count is 0 after init() has removed
    // it.
    return QDir(SessionJournal::folder()).entryList(QDir::Files).size();
}

QScreen *screenNamed(const QString &name)
{
    // With no screen of that name the result is null, which initTestCase() turns into a failure.
    for (QScreen *s : QGuiApplication::screens())
        if (s->name() == name)
            return s;
    return nullptr;
}

// The note that the chosen screen is not connected, when it is up.
QMessageBox *screenNote(const MainWindow &w)
{
    // The search goes by object name among the window's children. A note that has been closed but
    // not yet deleted is still found, so only a visible one counts.
    auto *note = w.findChild<QMessageBox *>(QStringLiteral("listenerScreenNote"));
    return note && note->isVisible() ? note : nullptr;
}

} // namespace

// Each test saves its settings, prepares a session, presses "Go" and closes the listener window
// again through its confirmation. The checks inside the helpers only return from the helper when
// they fail, so after prepare() the callers ask QTest::currentTestFailed() and stop there instead
// of going on with a half prepared window.
class TestListenerWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void warnedByWhereTheWindowsAre_data();
    void warnedByWhereTheWindowsAre();
    void cancelLeavesTheSessionUnstarted_data();
    void cancelLeavesTheSessionUnstarted();
    void keysAnswerAsClicksDo();

private:
    // An experimenter window with `settings` kept, moved to `at` (unless
    // empty), a session of one repetition prepared.
    std::unique_ptr<MainWindow> preparedWindow(const LabSettings &settings, const QRect &at);
    // Closes the listener window as the listener does, with Yes.
    void closeListener(MainWindow &w);

    // Written once in initTestCase() and used by every test. The folder lives as long as the test
    // object, and init() leaves it alone.
    QTemporaryDir m_stimuli;
};

// Qt Test runs none of the test functions when a check here fails, so a wrong display set-up or a
// missing audio output is reported once and not as a failure of every row.
void TestListenerWindow::initTestCase()
{
    QVERIFY(screenNamed(kLeft) && screenNamed(kRight));
    QVERIFY2(!QMediaDevices::defaultAudioOutput().isNull(),
             "no audio output device: run the tests under scripts/test.sh (PulseAudio null sink)");
    QVERIFY(writeStimuli(m_stimuli.path(), kFrames));
}

void TestListenerWindow::init()
{
    QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).removeRecursively();
    // The cancel test counts journals from nothing, 0 after "Cancel" and 1 after "Go on", so those
    // of an earlier test or row must be gone.
    QDir(SessionJournal::folder()).removeRecursively();
}

// Qt Test calls this after each test function and each data row, also after a failed one, which
// returned early and may have left a dialog open.
void TestListenerWindow::cleanup()
{
    dialogs::closeAll();
}

// The settings are saved before the window is built, so they are on disk whenever it reads them.
// Null means that they could not be saved; a failure in prepare() still returns the window.
std::unique_ptr<MainWindow> TestListenerWindow::preparedWindow(const LabSettings &settings, const QRect &at)
{
    if (!settings.save())
        return nullptr;
    auto w = newWindow(QStringLiteral("1"));
    if (!at.isEmpty()) {
        // setGeometry() places the window without its frame, while the wait compares the frame, so
        // the two agree only where the window manager adds no frame. The outcome of the wait is
        // dropped here because warnedByWhereTheWindowsAre() compares the geometry again and
        // reports it.
        w->setGeometry(at);
        (void)QTest::qWaitFor([&] { return w->frameGeometry() == at; }, 5000);
    }
    prepare(*w, button(w.get(), "pushButtonPractice"), m_stimuli.path());
    return w;
}

void TestListenerWindow::closeListener(MainWindow &w)
{
    // The answerer has to exist before close(): done() is asked as soon as close() returns, so the
    // question must have come and been answered by then.
    dialogs::DialogAnswerer confirm({dialogs::press(QMessageBox::Yes)});
    listenerOf(w)->close();
    QVERIFY2(confirm.done(), qPrintable(confirm.failure()));
    QTRY_VERIFY(w.isEnabled());
}

void TestListenerWindow::warnedByWhereTheWindowsAre_data()
{
    QTest::addColumn<QRect>("experimenter"); // empty: where it opens, on the left screen
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<bool>("warned");
    QTest::addColumn<QString>("listenerOn");
    QTest::addColumn<bool>("noted"); // told that the chosen screen is not connected

    // The right screen begins at x = 1440, so this window spans x from 1540 to 2539 and lies
    // wholly on it.
    const QRect onRight(1540, 100, 1000, 800);
    // From x = 1000 to 1899: 440 px on the left screen and 460 px on the right one.
    const QRect acrossBoth(1000, 100, 900, 600); // its right part on the right screen
    QTest::newRow("one screen, as it opens: warned") << QRect() << QString() << false << true << kLeft << false;
    QTest::newRow("full screen over it: not warned") << QRect() << QString() << true << false << kLeft << false;
    QTest::newRow("listener on the other screen: not warned")
        << QRect() << kRight << false << false << kRight << false;
    QTest::newRow("full screen on the other screen: not warned")
        << QRect() << kRight << true << false << kRight << false;
    QTest::newRow("listener on the experimenter's screen, named: warned")
        << QRect() << kLeft << false << true << kLeft << false;
    // With no screen chosen the listener window follows the experimenter's, here to the right
    // screen, so this row would fail if it always opened on the primary one.
    QTest::newRow("both on the right: warned") << onRight << QString() << false << true << kRight << false;
    QTest::newRow("experimenter on the right, listener on the left: not warned")
        << onRight << kLeft << false << false << kLeft << false;
    // The left part of the experimenter window stays uncovered, but on a screen the listener
    // window is not on, and that does not count.
    QTest::newRow("experimenter across both, listener full screen over its right part: not warned")
        << acrossBoth << kRight << true << false << kRight << false;
    QTest::newRow("experimenter across both, listener beside its right part: warned")
        << acrossBoth << kRight << false << true << kRight << false;
    // No connected screen has this name, so the listener window falls back to the experimenter's
    // screen and the warning is decided there as if none had been chosen.
    QTest::newRow("chosen screen gone: warned, and told")
        << QRect() << QStringLiteral("HDMI-9") << false << true << kLeft << true;
    QTest::newRow("chosen screen gone, full screen: told, not warned")
        << QRect() << QStringLiteral("HDMI-9") << true << false << kLeft << true;
}

void TestListenerWindow::warnedByWhereTheWindowsAre()
{
    QFETCH(QRect, experimenter);
    QFETCH(QString, chosen);
    QFETCH(bool, fullScreen);
    QFETCH(bool, warned);
    QFETCH(QString, listenerOn);
    QFETCH(bool, noted);

    LabSettings settings;
    settings.listenerScreen = chosen;
    settings.listenerFullScreen = fullScreen;
    auto w = preparedWindow(settings, experimenter);
    QVERIFY(w);
    if (QTest::currentTestFailed())
        return;
    if (!experimenter.isEmpty())
        QCOMPARE(w->frameGeometry(), experimenter);

    // Filled in while the warning is up, since the box is gone by the time pressGo() returns.
    dialogs::BoxSeen box;
    GoAnswers answers;
    answers.listenerView = warned ? QMessageBox::Ok : QMessageBox::NoButton;
    answers.listenerViewSeen = &box;
    const QString go = pressGo(w.get(), answers);
    QVERIFY2(go.isEmpty(), qPrintable(go));
    if (warned) {
        QCOMPARE(box.text, QStringLiteral("The listener window opens beside this window: the listener "
                                          "can see the file name and the waveform.\n\n"
                                          "In \"Settings…\" the listener window can go to another "
                                          "screen or fill its screen."));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QVERIFY(box.hasParent);
    }

    SubjectWindow *listener = listenerOf(*w);
    QVERIFY(listener);
    QVERIFY(QTest::qWaitForWindowExposed(listener));
    // Polled, because the window may be assigned to its final screen only after it is first
    // exposed.
    QTRY_COMPARE(listener->screen()->name(), listenerOn);
    QCOMPARE(listener->isFullScreen(), fullScreen);
    QVERIFY(sessionOf(*w).sessionRunning);
    // Compared in both directions: a note in a row whose screen is connected fails as well.
    QCOMPARE(screenNote(*w) != nullptr, noted);
    if (noted) {
        QCOMPARE(screenNote(*w)->text(),
                 QStringLiteral("The screen \"HDMI-9\" chosen for the listener is not connected: "
                                "the listener window is on this window's screen."));
        QCOMPARE(screenNote(*w)->windowModality(), Qt::NonModal);
        // Qt passes the disabling of a window on to its child dialogs, so being non-modal is not
        // enough: the note must itself be enabled to be dismissed during the session.
        QVERIFY(screenNote(*w)->isEnabled());
    }
    closeListener(*w);
}

void TestListenerWindow::cancelLeavesTheSessionUnstarted_data()
{
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("Cancel") << false;
    QTest::newRow("Escape") << true;
}

void TestListenerWindow::cancelLeavesTheSessionUnstarted()
{
    QFETCH(bool, byEscape);
    auto w = preparedWindow(LabSettings(), QRect());
    QVERIFY(w);
    if (QTest::currentTestFailed())
        return;
    const QString statusBefore = ui<QLineEdit>(*w, "lineEditStatus")->text();

    // Read as the experimenter reads it, then declined.
    QString goOnText;
    // NoButton is what the comparisons below would see if the box had never been read, so a
    // missing box cannot pass for one with Cancel as its default.
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::StandardButton escapeButton = QMessageBox::NoButton;
    // The step returns an empty string when all went well and otherwise the reason, which
    // failure() then reports. It looks at the window title first, so that another box coming up is
    // not declined in its place.
    dialogs::Step decline{QStringLiteral("the listener's screen box, declined"), [&](QWidget *modal) {
                              auto *box = qobject_cast<QMessageBox *>(modal);
                              if (!box || box->windowTitle() != QLatin1String("Listener's screen"))
                                  return QStringLiteral("not the listener's screen box");
                              if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                                  goOnText = ok->text();
                              defaultButton = box->standardButton(box->defaultButton());
                              escapeButton = box->standardButton(box->escapeButton());
                              return byEscape ? dialogs::pressKey(Qt::Key_Escape).answer(modal)
                                              : dialogs::press(QMessageBox::Cancel).answer(modal);
                          }};
    {
        // The block ends this answerer before pressGo() below deals with the same box.
        dialogs::DialogAnswerer answerer({decline});
        QTest::mouseClick(button(w.get(), "pushButtonGo"), Qt::LeftButton);
        QVERIFY2(answerer.done(), qPrintable(answerer.failure()));
    }
    QCOMPARE(goOnText, QStringLiteral("Go on"));
    // Cancel as the default means that Enter pressed out of habit declines as well.
    QCOMPARE(defaultButton, QMessageBox::Cancel);
    QCOMPARE(escapeButton, QMessageBox::Cancel);

    // As before "Go": no listener window, no session, no journal, Go still on.
    QVERIFY(!listenerOf(*w));
    QVERIFY(!sessionOf(*w).sessionRunning);
    QVERIFY(w->isEnabled());
    QVERIFY(button(w.get(), "pushButtonGo")->isEnabled());
    // The question has to come before the session opens its journal, or declining would leave a
    // file behind.
    QCOMPARE(journalFiles(), 0);
    QCOMPARE(ui<QLineEdit>(*w, "lineEditStatus")->text(), statusBefore);

    // And "Go on" then starts it.
    const QString go = pressGo(w.get());
    QVERIFY2(go.isEmpty(), qPrintable(go));
    QVERIFY(listenerOf(*w) && listenerOf(*w)->isVisible());
    QVERIFY(sessionOf(*w).sessionRunning);
    QCOMPARE(journalFiles(), 1);
    closeListener(*w);
}

// A session of three trials answered by F, a click and J, started by Space:
// each answer is recorded as a click's is, and timed from the sound's end to
// the key.
void TestListenerWindow::keysAnswerAsClicksDo()
{
    LabSettings settings;
    settings.keyboardAnswers = true;
    QVERIFY(settings.save());
    // Built here and not by preparedWindow(), which leaves newWindow()'s second argument at its
    // default. The order is the same: settings first, then the window.
    auto w = newWindow(QStringLiteral("1"), false);
    prepare(*w, button(w.get(), "pushButtonPractice"), m_stimuli.path());
    if (QTest::currentTestFailed())
        return;
    const QString go = pressGo(w.get());
    QVERIFY2(go.isEmpty(), qPrintable(go));
    SubjectWindow *listener = listenerOf(*w);
    QVERIFY(listener && QTest::qWaitForWindowExposed(listener));

    struct Given { const char *by; bool mother; qint64 withinMs; };
    QList<Given> given;
    QElapsedTimer sinceReady;
    sinceReady.start();
    // Sent to the window and not to a widget, so the key takes the way a real key press does
    // through Qt's event delivery.
    QTest::keyClick(listener->windowHandle(), Qt::Key_Space);
    QVERIFY(!button(listener, "pushButtonIAmReady")->isVisible());
    for (const Given g : {Given{"F", true, 0}, Given{"click", true, 0}, Given{"J", false, 0}}) {
        // The reaction clock starts after this one: the sound plays out first.
        QElapsedTimer sinceScheduled;
        sinceScheduled.start();
        waitForAnswerState(listener);
        if (QTest::currentTestFailed())
            return;
        if (qstrcmp(g.by, "click") == 0)
            QTest::mouseClick(button(listener, "pushButtonChoice2"), Qt::LeftButton);
        else
            QTest::keyClick(listener->windowHandle(), g.mother ? Qt::Key_F : Qt::Key_J);
        // Read after the answer was given, so it covers the silent interval, the sound and the
        // reaction. If the buttons came on after 400 ms and the key followed 5 ms later, it is 405
        // ms, and the recorded reaction time must not exceed that.
        given << Given{g.by, g.mother, sinceScheduled.elapsed()};
        // The buttons must go off with the answer itself; otherwise the next waitForAnswerState()
        // could take the old state for the new trial's. The last answer ends the session and has
        // no next trial.
        if (given.size() < 3)
            QVERIFY2(!button(listener, "pushButtonChoice2")->isEnabled(), g.by);
    }
    QTRY_VERIFY(!sessionOf(*w).sessionRunning);
    const QList<Entry> &entries = sessionOf(*w).sessionData.entries;
    QCOMPARE(entries.size(), 3);
    for (int k = 0; k < 3; ++k) {
        const Entry &e = entries.at(k);
        const QString at = QStringLiteral("trial %1 (%2): ").arg(k + 1).arg(given.at(k).by);
        QCOMPARE(e.resp, given.at(k).mother ? QStringLiteral("mother") : QStringLiteral("stranger"));
        // The voice is worked out from the trial's own file name, so the check holds in whatever
        // order the sounds were played.
        QCOMPARE(e.stim, expectedVoice(e.fileName));
        QVERIFY2(e.rt >= 0 && e.rt <= given.at(k).withinMs,
                 qPrintable(at + QStringLiteral("%1 ms, within %2 ms").arg(e.rt).arg(given.at(k).withinMs)));
    }
    closeListener(*w);
}

LULLEN_TEST_MAIN(TestListenerWindow)
#include "test_listenerwindow.moc"
