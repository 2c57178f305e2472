// A question over the listener window while a trial awaits its answer, through
// the real windows, boxes and audio output: whichever window asks it, the trial
// is presented again after the pause from the question's end and timed afresh,
// and the timing file counts its presentations. A note that is not modal
// interrupts nothing, nor does a question gone before the sound starts, and a
// question that ends the session presents nothing again.
#include "faultshim.h"
#include "mainwindow.h"
#include "newwindow.h"
#include "playoutclock.h"
#include "session.h"
#include "sessiondriver.h"
#include "subjectwindow.h"
#include "windowprobe.h"

#include <QAudioDevice>
#include <QLineEdit>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTimer>

#include <cmath>
#include <memory>
#include <utility>

using namespace sessiondriver;

namespace {

constexpr int kFrames = 14400;          // 300 ms at 48 kHz: long enough to ask during it
constexpr double kPauseMs = 300 + 20;   // the sound plus newWindow's silent interval

// Who asks the question over the listener window.
enum class Asker {
    ExperimenterCloseBox, // the experimenter window's close box: "Quit"
    ListenerCloseBox,     // the listener window's close box: "Confirmation MessageBox"
    ExperimenterWarning,  // a warning box of the experimenter window, run modally
    WindowModalBox,       // a box opened window-modal over the experimenter window
};

// When the question comes in the trial.
enum class When {
    DuringTheSound,    // at its onset, and answered at once
    SoundEndsBehindIt, // at its onset, and answered once the sound has been rendered
    AfterTheSound,     // once the answer buttons are on
};

// What the question's answer step saw.
struct Asked
{
    QString title;
    bool soundUnderWay = false;
    bool answerButtonsOn = true;
    qint64 answeredNs = -1; // monotonic: the button was about to be pressed
    qsizetype soundsBefore = -1; // soundPlaying signals by then
};

// Asks the question; a modal one returns once it has been answered.
void ask(Asker asker, MainWindow &w)
{
    switch (asker) {
    case Asker::ExperimenterCloseBox:
        w.close();
        return;
    case Asker::ListenerCloseBox:
        listenerOf(w)->close();
        return;
    case Asker::ExperimenterWarning:
        QMessageBox::warning(&w, QStringLiteral("Warning"), QStringLiteral("Something went wrong."));
        return;
    case Asker::WindowModalBox: {
        auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Note"),
                                    QStringLiteral("Something to note."), QMessageBox::Ok, &w);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return;
    }
    }
}

QString titleOf(Asker asker)
{
    switch (asker) {
    case Asker::ExperimenterCloseBox: return QStringLiteral("Quit");
    case Asker::ListenerCloseBox: return QStringLiteral("Confirmation MessageBox");
    case Asker::ExperimenterWarning: return QStringLiteral("Warning");
    case Asker::WindowModalBox: return QStringLiteral("Note");
    }
    return {};
}

// ms from "I am ready", as the timing file writes moments.
double msFromReady(const MainWindow &w, qint64 ns)
{
    return double(ns - sessionOf(w).readyAtNs) / 1e6;
}

} // namespace

Q_DECLARE_METATYPE(Asker)
Q_DECLARE_METATYPE(When)

class TestInterruption : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void questionPresentsTheTrialAgain_data();
    void questionPresentsTheTrialAgain();
    void nothingPresentedAgain_data();
    void nothingPresentedAgain();
    void questionEndingTheSessionPresentsNothing_data();
    void questionEndingTheSessionPresentsNothing();

private:
    // A session of the three stimuli, once each, saving on; started and its
    // first `trials` trials answered "Mother".
    void startAndAnswer(MainWindow &w, const QString &stimuli, int trials);
    // Asks `asker`'s question `when` in the trial now presented and answers it
    // with `which`, then the dialogs `after`; returns once they have been
    // answered, with what the answer saw in `asked` (`playing` spies on the
    // experimenter window's soundPlaying).
    void interruptTheNext(MainWindow &w, Asker asker, When when, QMessageBox::StandardButton which,
                          const QList<dialogs::Step> &after, const QSignalSpy &playing, Asked &asked);
    // The timing file's lines, header first, split into fields.
    QList<QStringList> timingLines(const QString &recordsPath);
};

void TestInterruption::initTestCase()
{
    QVERIFY2(!QMediaDevices::defaultAudioOutput().isNull(),
             "no audio output device: run the tests under scripts/test.sh (PulseAudio null sink)");
}

void TestInterruption::cleanup()
{
    faultshim::reset();
    dialogs::closeAll();
}

void TestInterruption::startAndAnswer(MainWindow &w, const QString &stimuli, int trials)
{
    prepare(w, button(&w, "pushButtonPractice"), stimuli);
    if (QTest::currentTestFailed())
        return;
    const QString go = pressGo(&w);
    QVERIFY2(go.isEmpty(), qPrintable(go));
    SubjectWindow *sw = listenerOf(w);
    QVERIFY(sw && sw->isVisible());
    QTest::mouseClick(button(sw, "pushButtonIAmReady"), Qt::LeftButton);
    for (int k = 0; k < trials; ++k) {
        waitForAnswerState(sw);
        if (QTest::currentTestFailed())
            return;
        QTest::mouseClick(button(sw, "pushButtonChoice2"), Qt::LeftButton);
        QCOMPARE(sessionOf(w).sessionData.entries.at(k).resp, QStringLiteral("mother"));
    }
}

void TestInterruption::interruptTheNext(MainWindow &w, Asker asker, When when,
                                        QMessageBox::StandardButton which,
                                        const QList<dialogs::Step> &after, const QSignalSpy &playing,
                                        Asked &asked)
{
    Session &s = sessionOf(w);
    QPushButton *mother = button(listenerOf(w), "pushButtonChoice2");
    const dialogs::Step press = dialogs::press(which);
    QList<dialogs::Step> steps{{press.expected, [&, when, press](QWidget *modal) {
                                    asked.title = modal->windowTitle();
                                    asked.soundUnderWay = s.soundUnderWay();
                                    asked.answerButtonsOn = mother->isEnabled();
                                    if (when == When::SoundEndsBehindIt
                                        && !QTest::qWaitFor([&] { return !s.soundUnderWay(); }, 10000))
                                        return QStringLiteral("the sound did not end behind the question");
                                    asked.soundsBefore = playing.size();
                                    asked.answeredNs = monotonicNowNs();
                                    return press.answer(modal);
                                }}};
    steps << after;
    dialogs::DialogAnswerer chain(steps);
    // During the sound: asked from the event loop once it has started, while it plays.
    QObject context;
    bool asking = false;
    if (when == When::AfterTheSound) {
        waitForAnswerState(listenerOf(w));
        if (QTest::currentTestFailed())
            return;
        ask(asker, w);
    } else {
        connect(&w, &MainWindow::soundPlaying, &context, [&](int index) {
            if (index == 1 && !std::exchange(asking, true))
                QTimer::singleShot(0, &context, [&] { ask(asker, w); });
        });
    }
    QVERIFY2(chain.waitDone(), qPrintable(chain.failure()));
}

QList<QStringList> TestInterruption::timingLines(const QString &recordsPath)
{
    const QFileInfo records(recordsPath);
    const QStringList lines =
        readAll(records.absolutePath() + QLatin1Char('/') + records.completeBaseName()
                + QStringLiteral("_timing.txt"))
            .split(QLatin1Char('\n'));
    QList<QStringList> fields;
    for (const QString &line : lines)
        fields << line.split(QLatin1Char('\t'));
    return fields;
}

void TestInterruption::questionPresentsTheTrialAgain_data()
{
    QTest::addColumn<Asker>("asker");
    QTest::addColumn<When>("when");
    QTest::addColumn<int>("decline"); // the button that keeps the session going
    QTest::addColumn<int>("trial");   // the one interrupted, 1-based; 3 is the last
    const struct
    {
        const char *name;
        Asker asker;
        QMessageBox::StandardButton decline;
    } askers[] = {
        {"experimenter's close box, No", Asker::ExperimenterCloseBox, QMessageBox::No},
        {"listener's close box, No", Asker::ListenerCloseBox, QMessageBox::No},
        {"experimenter window's warning", Asker::ExperimenterWarning, QMessageBox::Ok},
        {"window-modal box over the experimenter window", Asker::WindowModalBox, QMessageBox::Ok},
    };
    const struct
    {
        const char *name;
        When when;
    } moments[] = {
        {"during the sound", When::DuringTheSound},
        {"the sound ending behind it", When::SoundEndsBehindIt},
        {"after the sound", When::AfterTheSound},
    };
    for (const auto &a : askers)
        for (const auto &m : moments)
            QTest::addRow("%s, %s", a.name, m.name) << a.asker << m.when << int(a.decline) << 2;
    // After the session's last sound its output has been closed, and is opened again.
    QTest::newRow("experimenter's close box, No, during the last sound")
        << Asker::ExperimenterCloseBox << When::DuringTheSound << int(QMessageBox::No) << 3;
    QTest::newRow("listener's close box, No, after the last sound")
        << Asker::ListenerCloseBox << When::AfterTheSound << int(QMessageBox::No) << 3;
}

void TestInterruption::questionPresentsTheTrialAgain()
{
    QFETCH(Asker, asker);
    QFETCH(When, when);
    QFETCH(int, decline);
    QFETCH(int, trial);
    QTemporaryDir stim, out;
    QVERIFY(writeStimuli(stim.path(), kFrames));
    auto w = newWindow(QStringLiteral("1"));
    QSignalSpy playing(w.get(), &MainWindow::soundPlaying);
    startAndAnswer(*w, stim.path(), trial - 1);
    if (QTest::currentTestFailed())
        return;
    SubjectWindow *sw = listenerOf(*w);
    QSignalSpy shown(sw, &SubjectWindow::questionShown);
    const QString presented = sessionOf(*w).sessionData.wavFileName;

    Asked asked;
    interruptTheNext(*w, asker, when, QMessageBox::StandardButton(decline), {}, playing, asked);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(asked.title, titleOf(asker));
    QCOMPARE(shown.count(), 1);
    QCOMPARE(asked.soundUnderWay, when != When::AfterTheSound);
    QVERIFY2(!asked.answerButtonsOn, "the answer buttons were on behind the question");

    // The answer awaited was cut off: a click now is not taken.
    QPushButton *mother = button(sw, "pushButtonChoice2");
    QVERIFY(sw->isVisible());
    QVERIFY(!mother->isEnabled());
    QTest::mouseClick(mother, Qt::LeftButton);
    QVERIFY(sessionOf(*w).sessionData.entries.at(trial - 1).resp.isEmpty());

    // The same trial, presented again and answered, and the session to its end.
    waitForAnswerState(sw);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(sessionOf(*w).iTrial, trial);
    QCOMPARE(sessionOf(*w).sessionData.wavFileName, presented);
    const QString saveTo = out.filePath(QStringLiteral("interrupted.txt"));
    {
        dialogs::DialogAnswerer save({dialogs::chooseFile(saveTo)});
        QTest::mouseClick(button(sw, "pushButtonChoice4"), Qt::LeftButton);
        QCOMPARE(sessionOf(*w).sessionData.entries.at(trial - 1).resp, QStringLiteral("stranger"));
        for (int k = trial; k < 3; ++k) {
            waitForAnswerState(sw);
            if (QTest::currentTestFailed())
                return;
            QTest::mouseClick(mother, Qt::LeftButton);
        }
        QVERIFY2(save.waitDone(), qPrintable(save.failure()));
    }

    // Each trial's sound started and was played out once; the interrupted
    // presentation was started, and played out before the question only when
    // the question came after it.
    QList<int> expected;
    for (int k = 1; k <= 3; ++k) {
        if (k == trial)
            expected << (when == When::AfterTheSound ? QList<int>{1, -1} : QList<int>{1});
        expected << 1 << -1;
    }
    QList<int> seen;
    for (const QList<QVariant> &args : std::as_const(playing))
        seen << args.at(0).toInt();
    QCOMPARE(seen, expected);

    // One row per trial; the interrupted one counts its two presentations,
    // and its moments are the last one's.
    const QList<QStringList> lines = timingLines(saveTo);
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0).value(9), QStringLiteral("presentations"));
    for (int k = 1; k <= 3; ++k) {
        QCOMPARE(lines.at(k).size(), lines.at(0).size());
        QCOMPARE(lines.at(k).at(0), QString::number(k));
        QCOMPARE(lines.at(k).at(8), QStringLiteral("1"));
        QCOMPARE(lines.at(k).at(9), k == trial ? QStringLiteral("2") : QStringLiteral("1"));
    }
    const QStringList &row = lines.at(trial);
    const QString text = row.join(QLatin1Char('\t'));
    QCOMPARE(row.at(1), presented);
    const double due = row.at(2).toDouble(), onset = row.at(3).toDouble(), end = row.at(4).toDouble();
    const double answerMs = row.at(6).toDouble(), rt = row.at(7).toDouble();
    const double questionGone = msFromReady(*w, asked.answeredNs);
    // The pause counted from the question's end.
    QVERIFY2(due >= questionGone + kPauseMs - 0.001,
             qPrintable(QStringLiteral("%1; the question went at %2").arg(text).arg(questionGone)));
    QVERIFY2(onset >= due && end > onset, qPrintable(text));
    // Timed from the new presentation's end, not from anything before the question went.
    QCOMPARE(rt, sessionOf(*w).sessionData.entries.at(trial - 1).rt);
    QVERIFY2(std::abs(rt - (answerMs - end)) < 1.0, qPrintable(text)); // whole ms
    QVERIFY2(rt < answerMs - questionGone - kPauseMs, qPrintable(text));
}

void TestInterruption::nothingPresentedAgain_data()
{
    QTest::addColumn<bool>("note"); // else a question in the silence before the sound
    QTest::newRow("a note that is not modal: the journal cannot be written") << true;
    QTest::newRow("a question in the silence before the sound, gone before it") << false;
}

void TestInterruption::nothingPresentedAgain()
{
    QFETCH(bool, note);
    QTemporaryDir stim, out;
    QVERIFY(writeStimuli(stim.path(), kFrames));
    auto w = newWindow(QStringLiteral("1"));
    // A long silence before each sound, for the question to come and go in.
    ui<QLineEdit>(*w, "lineEditSi")->setText(QStringLiteral("1000.000"));
    QSignalSpy playing(w.get(), &MainWindow::soundPlaying);
    faultshim::watch(".journal");
    prepare(*w, button(w.get(), "pushButtonPractice"), stim.path());
    if (QTest::currentTestFailed())
        return;
    const QString go = pressGo(w.get());
    QVERIFY2(go.isEmpty(), qPrintable(go));
    SubjectWindow *sw = listenerOf(*w);
    QSignalSpy shown(sw, &SubjectWindow::questionShown);
    QTest::mouseClick(button(sw, "pushButtonIAmReady"), Qt::LeftButton);
    waitForAnswerState(sw);
    if (QTest::currentTestFailed())
        return;
    // The first answer cannot be synced: the note comes with it.
    faultshim::failSyncs(note);
    QTest::mouseClick(button(sw, "pushButtonChoice2"), Qt::LeftButton);
    qint64 questionGoneNs = -1;
    if (note) {
        auto *box = w->findChild<QMessageBox *>(QStringLiteral("journalNotice"));
        QVERIFY(box && box->isVisible());
    } else {
        dialogs::DialogAnswerer chain({dialogs::press(QMessageBox::Ok)});
        ask(Asker::ExperimenterWarning, *w);
        QVERIFY2(chain.done(), qPrintable(chain.failure()));
        questionGoneNs = monotonicNowNs();
    }

    waitForAnswerState(sw);
    if (QTest::currentTestFailed())
        return;
    if (note)
        QVERIFY(w->findChild<QMessageBox *>(QStringLiteral("journalNotice"))->isVisible());
    QTest::mouseClick(button(sw, "pushButtonChoice4"), Qt::LeftButton);
    waitForAnswerState(sw);
    if (QTest::currentTestFailed())
        return;
    // The save dialog to come is a question over the window too.
    QCOMPARE(shown.count(), note ? 0 : 1);
    const QString saveTo = out.filePath(QStringLiteral("kept.txt"));
    {
        dialogs::DialogAnswerer save({dialogs::chooseFile(saveTo)});
        QTest::mouseClick(button(sw, "pushButtonChoice2"), Qt::LeftButton);
        QVERIFY2(save.waitDone(), qPrintable(save.failure()));
    }

    QCOMPARE(playing.size(), 6);
    const QList<QStringList> lines = timingLines(saveTo);
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0).value(9), QStringLiteral("presentations"));
    for (int k = 1; k <= 3; ++k)
        QCOMPARE(lines.at(k).value(9), QStringLiteral("1"));
    if (!note) {
        // The question had gone before the second sound started.
        const double onset = lines.at(2).at(3).toDouble();
        QVERIFY2(onset > msFromReady(*w, questionGoneNs), qPrintable(lines.at(2).join(QLatin1Char('\t'))));
    }
}

void TestInterruption::questionEndingTheSessionPresentsNothing_data()
{
    QTest::addColumn<Asker>("asker");
    QTest::addColumn<When>("when");
    QTest::newRow("experimenter's close box, Yes, during the sound")
        << Asker::ExperimenterCloseBox << When::DuringTheSound;
    QTest::newRow("experimenter's close box, Yes, after the sound")
        << Asker::ExperimenterCloseBox << When::AfterTheSound;
    QTest::newRow("listener's close box, Yes, during the sound")
        << Asker::ListenerCloseBox << When::DuringTheSound;
    QTest::newRow("listener's close box, Yes, after the sound")
        << Asker::ListenerCloseBox << When::AfterTheSound;
}

// Yes ends the session with the answers given: the trial it interrupted is
// not presented again and leaves nothing in the files.
void TestInterruption::questionEndingTheSessionPresentsNothing()
{
    QFETCH(Asker, asker);
    QFETCH(When, when);
    QTemporaryDir stim, out;
    QVERIFY(writeStimuli(stim.path(), kFrames));
    auto w = newWindow(QStringLiteral("1"));
    QSignalSpy playing(w.get(), &MainWindow::soundPlaying);
    startAndAnswer(*w, stim.path(), 1);
    if (QTest::currentTestFailed())
        return;
    SubjectWindow *sw = listenerOf(*w);

    const QString saveTo = out.filePath(QStringLiteral("ended.txt"));
    Asked asked;
    interruptTheNext(*w, asker, when, QMessageBox::Yes, {dialogs::chooseFile(saveTo)}, playing, asked);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(asked.title, titleOf(asker));
    QVERIFY(!sessionOf(*w).sessionRunning);
    QVERIFY(!sw->isVisible());
    QCOMPARE(w->isVisible(), asker != Asker::ExperimenterCloseBox);
    // No output is opened for a sound to come, and none came.
    QVERIFY(!sessionOf(*w).audioSink);
    QCOMPARE(playing.size(), asked.soundsBefore);
    QCOMPARE(sessionOf(*w).iTrial, 2);

    const QStringList entries =
        readAll(out.filePath(QStringLiteral("ended_entries.txt"))).split(QLatin1Char('\n'));
    QCOMPARE(entries.size(), 2);
    const QList<QStringList> lines = timingLines(saveTo);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(1).value(0), QStringLiteral("1"));
    QCOMPARE(lines.at(1).value(9), QStringLiteral("1"));
}

LULLEN_TEST_MAIN(TestInterruption)
#include "test_interruption.moc"
