// When a sound counts as heard and as played out, with real sounds through the
// audio output (PulseAudio null sink under the test command). The session's
// output runs from its first sound to its last; soundPlaying(1) comes at the
// rendered onset, and the reaction clock, soundPlaying(-1) and the listener's
// answer buttons at the rendered end, as the sink's position dates them.
#include "mainwindow.h"
#include "windowprobe.h"
#include "session.h"
#include "sessiondriver.h"
#include "soundoutput.h"
#include "soundstream.h"
#include "subjectwindow.h"
#include "testsupport.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QPushButton>
#include <QSignalSpy>

#include <cmath>
#include <vector>

class TestTiming : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answerButtonsWaitForTheRenderedEnd_data();
    void answerButtonsWaitForTheRenderedEnd();
    void oneOutputForTheTrialsOfASession();
    void rendersOnWhileTheWindowIsHeldUp();
    void reactionClockCountsFromTheRenderedEnd();

private:
    static void load(MainWindow &w, int nSamples);
};

namespace {

constexpr int kRate = 48000; // Hz, the session default
// The sink's rendered position scatters by about a millisecond around the
// truth and lags it a little; this much below a frame still counts as at it, µs.
constexpr qint64 kPositionSlackUs = 3000;

// What was seen at one soundPlaying() emission.
struct Seen
{
    int index = 0;
    qint64 atNs = 0;          // monotonic
    qint64 renderedUs = -1;   // the sink's rendered position then
    bool answerable = false;  // both answer buttons enabled
};

} // namespace

void TestTiming::initTestCase()
{
    QVERIFY2(!QMediaDevices::defaultAudioOutput().isNull(),
             "no audio output device: run the tests under scripts/test.sh (PulseAudio null sink)");
}

void TestTiming::load(MainWindow &w, int nSamples)
{
    sessionOf(w).wavSamples.resize(nSamples);
    for (int i = 0; i < nSamples; ++i)
        sessionOf(w).wavSamples[i] = 0.5 * std::sin(2.0 * M_PI * 1000.0 * i / kRate);
    sessionOf(w).sessionData.nPoints = nSamples;
    sessionOf(w).sessionData.duration = double(nSamples) / kRate;
}

void TestTiming::answerButtonsWaitForTheRenderedEnd_data()
{
    QTest::addColumn<int>("frames");
    QTest::newRow("0.25 s sound") << kRate / 4;
    QTest::newRow("1 s sound") << kRate;
}

// Through the real listener window: its answer buttons come on with
// soundPlaying(-1), which must not come before the sink has rendered the
// sound; and the sound is heard for its length, not held up by the server.
void TestTiming::answerButtonsWaitForTheRenderedEnd()
{
    QFETCH(int, frames);
    const qint64 soundUs = qint64(frames) * 1000000 / kRate;
    MainWindow w;
    {
        dialogs::DialogAnswerer view({sessiondriver::answerListenerView()});
        WindowProbe::pushButtonGo_clicked(w);
        QVERIFY2(view.done(), qPrintable(view.failure()));
    }
    QVERIFY(listenerOf(w));
    auto *mother = listenerOf(w)->findChild<QPushButton *>(QStringLiteral("pushButtonChoice2"));
    auto *stranger = listenerOf(w)->findChild<QPushButton *>(QStringLiteral("pushButtonChoice4"));
    QVERIFY(mother && stranger);
    load(w, frames);
    sessionOf(w).sessionData.si = 0.3; // s: time for the stream to be dated before the sound
    sessionOf(w).randomSequence = {0};

    std::vector<Seen> seen;
    qint64 firstFrame = -1;
    qint64 placedFrames = -1;
    auto answerable = [&] { return mother->isEnabled() && stranger->isEnabled(); };
    // Connected after the listener window, so it sees the buttons as set.
    connect(&w, &MainWindow::soundPlaying, this, [&](int index) {
        if (index == 1) {
            firstFrame = sessionOf(w).soundFirstFrame;
            placedFrames = sessionOf(w).soundFrames;
        }
        seen.push_back({index, monotonicNowNs(),
                        sessionOf(w).audioSink ? sessionOf(w).audioSink->processedUSecs() : -1,
                        answerable()});
    });

    sessionOf(w).playWav();
    QCOMPARE(sessionOf(w).trialTimings.size(), 1);
    QVERIFY(seen.empty());
    QTRY_VERIFY2_WITH_TIMEOUT(
        seen.size() == 2,
        qPrintable(QStringLiteral("%1 seen, placed at %2, stream %3")
                       .arg(seen.size())
                       .arg(firstFrame)
                       .arg(sessionOf(w).audioStream ? sessionOf(w).audioStream->framesWritten() : -1)),
        10000);
    const TrialTiming timing = sessionOf(w).trialTimings.first();

    QCOMPARE(seen[0].index, 1);
    QVERIFY(!seen[0].answerable);
    QCOMPARE(placedFrames, qint64(frames));
    const qint64 onsetUs = firstFrame * 1000000 / kRate;
    const qint64 endUs = onsetUs + soundUs;
    // At 1 the first frame is being rendered, and not before its due moment.
    QVERIFY2(seen[0].renderedUs >= onsetUs - kPositionSlackUs,
             qPrintable(QStringLiteral("%1 µs at 1, onset at %2").arg(seen[0].renderedUs).arg(onsetUs)));
    QVERIFY(timing.onsetNs >= timing.dueNs);
    QVERIFY(seen[0].atNs >= timing.onsetNs);

    QCOMPARE(seen[1].index, -1);
    QVERIFY(seen[1].answerable);
    QVERIFY2(seen[1].renderedUs >= endUs - kPositionSlackUs,
             qPrintable(QStringLiteral("%1 µs at -1, end at %2").arg(seen[1].renderedUs).arg(endUs)));
    QVERIFY(seen[1].atNs >= timing.endNs);
    QVERIFY(timing.buttonsOnNs >= timing.endNs);
    // The sink renders in step: the sound is played out about its length after
    // its rendered onset, not cut short and not held up in the server. (The
    // dating's scatter, a millisecond or more under load, is bench/timing's.)
    const double heardMs = double(seen[1].atNs - timing.onsetNs) / 1e6;
    QVERIFY2(heardMs >= 0.9 * soundUs / 1000.0 && heardMs <= soundUs / 1000.0 + 50.0,
             qPrintable(QStringLiteral("played out %1 ms after it began").arg(heardMs)));
    listenerOf(w)->hide();
}

// Three trials: one output from the first sound to the last, rendering on
// between them; 1 then -1 each time; closed after the last sound.
void TestTiming::oneOutputForTheTrialsOfASession()
{
    MainWindow w;
    load(w, kRate / 5);
    sessionOf(w).sessionData.si = 0.05;
    sessionOf(w).randomSequence = {0, 0, 0};
    QStringList order;
    QPointer<SoundOutput> output;
    connect(&w, &MainWindow::soundPlaying, this, [&](int index) {
        if (index == 1) {
            if (!output)
                output = sessionOf(w).audioSink;
            QCOMPARE(sessionOf(w).audioSink, output.data());
        } else {
            // Clock counting from now; the output runs on.
            QVERIFY(sessionOf(w).elapsedTimer && sessionOf(w).elapsedTimer->isValid());
            QVERIFY(sessionOf(w).elapsedTimer->elapsed() < 50);
            QVERIFY(output);
            QCOMPARE(output->state(), QAudio::ActiveState);
        }
        order << QString::number(index);
    });

    for (int round = 1; round <= 3; ++round) {
        sessionOf(w).stampResponse(round == 1 ? 0 : 2);
        sessionOf(w).nSoundsPlayed = 0; // as every response sets it
        sessionOf(w).playWav();
        QTRY_COMPARE_WITH_TIMEOUT(sessionOf(w).nTimerStarts, round, 10000);
        if (round < 3) {
            // Between the sounds the stream plays on: silence is rendered.
            QCOMPARE(sessionOf(w).audioSink, output.data());
            const qint64 at = output->processedUSecs();
            QTRY_VERIFY(output->processedUSecs() > at + 60000);
            QCOMPARE(output->error(), QAudio::NoError);
        }
    }
    QCOMPARE(order, QStringList({"1", "-1", "1", "-1", "1", "-1"}));
    // The last sound is over: the output is closed and released.
    QVERIFY(!sessionOf(w).audioSink && !sessionOf(w).audioStream);
    QTRY_VERIFY(output.isNull());
    QCOMPARE(sessionOf(w).trialTimings.size(), 3);
    for (const TrialTiming &t : std::as_const(sessionOf(w).trialTimings)) {
        QVERIFY(t.onsetNs >= t.dueNs);
        // One sound length, as the sink's scattering position dates it: one
        // length, not none or two (how closely is bench/timing's).
        QVERIFY(std::abs(double(t.endNs - t.onsetNs) / 1e6 - 200.0) < 100.0);
        QVERIFY(t.buttonsOnNs >= t.endNs);
    }
}

// The window's thread held up for several times the output's buffer, as a long
// sound's charts or a busy machine may do: the stream is filled on regardless,
// so the sound playing then is heard whole and dated on one time line.
void TestTiming::rendersOnWhileTheWindowIsHeldUp()
{
    MainWindow w;
    load(w, kRate); // 1 s
    sessionOf(w).sessionData.si = 0.3;
    sessionOf(w).randomSequence = {0};
    QSignalSpy playing(&w, &MainWindow::soundPlaying);
    sessionOf(w).playWav();
    QTRY_COMPARE_WITH_TIMEOUT(playing.size(), 1, 10000);

    const qint64 heldUs = 4 * SoundOutput::kBufferUs;
    const qint64 before = sessionOf(w).audioStream->framesWritten();
    QElapsedTimer held;
    held.start();
    while (held.nsecsElapsed() < heldUs * 1000) {
    }
    // Without a turn of the window's event loop: what the output thread wrote.
    const qint64 writtenUs = (sessionOf(w).audioStream->framesWritten() - before) * 1000000 / kRate;
    QVERIFY2(writtenUs >= heldUs - SoundOutput::kBufferUs,
             qPrintable(QStringLiteral("%1 µs written in %2 µs held").arg(writtenUs).arg(heldUs)));

    QTRY_COMPARE_WITH_TIMEOUT(playing.size(), 2, 10000);
    const TrialTiming t = sessionOf(w).trialTimings.first();
    // One length from onset to end: the stream did not run dry and step.
    QVERIFY2(std::abs(double(t.endNs - t.onsetNs) / 1e6 - 1000.0) < 20.0,
             qPrintable(QStringLiteral("%1 ms").arg(double(t.endNs - t.onsetNs) / 1e6)));
}

// The window is busy when the sound ends, and gets to it 100 ms late: the
// buttons come on then, but the reaction clock counts from the rendered end.
void TestTiming::reactionClockCountsFromTheRenderedEnd()
{
    MainWindow w;
    load(w, kRate / 4);
    sessionOf(w).sessionData.si = 0.3;
    sessionOf(w).randomSequence = {0};
    qint64 clockFromNs = -1;
    connect(&w, &MainWindow::soundPlaying, this, [&](int index) {
        if (index == 1) {
            QElapsedTimer busy;
            busy.start();
            while (busy.elapsed() < 250 + 100) {
            }
        } else {
            clockFromNs = monotonicNowNs() - sessionOf(w).elapsedTimer->nsecsElapsed();
        }
    });
    sessionOf(w).playWav();
    QTRY_VERIFY_WITH_TIMEOUT(clockFromNs >= 0, 10000);
    const TrialTiming t = sessionOf(w).trialTimings.first();
    QVERIFY2(t.buttonsOnNs - t.endNs >= 50000000,
             qPrintable(QStringLiteral("buttons on %1 ms after the end").arg(double(t.buttonsOnNs - t.endNs) / 1e6)));
    QVERIFY2(std::abs(clockFromNs - t.endNs) < 1000000,
             qPrintable(QStringLiteral("clock from %1 ms after the end").arg(double(clockFromNs - t.endNs) / 1e6)));
}

LULLEN_TEST_MAIN(TestTiming)
#include "test_timing.moc"
