// The moment a sound counts as played out, with real sounds through the audio
// output (PulseAudio null sink under the test command). The sink's idle report
// comes while the server still renders the tail of the sound; the reaction
// clock, soundPlaying(-1) and the listener's answer buttons must wait for the
// sink's rendered position to reach the end.
#include "mainwindow.h"
#include "subjectwindow.h"
#include "testsupport.h"

#include <QAudioSink>
#include <QMediaDevices>
#include <QPushButton>
#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <vector>

class TestTiming : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answerButtonsWaitForTheRenderedEnd_data();
    void answerButtonsWaitForTheRenderedEnd();
    void signalsAndStatesInOrder();
    void tailIsNotCutOff();

private:
    static void load(MainWindow &w, int nSamples);
};

namespace {

constexpr int kRate = 48000; // Hz, the session default

// What was seen at one notification of the sink or the window.
struct Seen
{
    QString what;
    qint64 renderedUs = -1; // the sink's processed time then
    bool answerable = false; // both answer buttons enabled
};

} // namespace

void TestTiming::initTestCase()
{
    QVERIFY2(!QMediaDevices::defaultAudioOutput().isNull(),
             "no audio output device: run the tests under scripts/test.sh (PulseAudio null sink)");
}

void TestTiming::load(MainWindow &w, int nSamples)
{
    w.wavSamples.resize(nSamples);
    for (int i = 0; i < nSamples; ++i)
        w.wavSamples[i] = 0.5 * std::sin(2.0 * M_PI * 1000.0 * i / kRate);
    w.sessionData.nPoints = nSamples;
}

void TestTiming::answerButtonsWaitForTheRenderedEnd_data()
{
    QTest::addColumn<int>("frames");
    QTest::newRow("0.25 s sound") << kRate / 4;
    QTest::newRow("1 s sound") << kRate;
}

// Through the real listener window: its answer buttons come on with
// soundPlaying(-1), which must not come before the sink has rendered the sound.
void TestTiming::answerButtonsWaitForTheRenderedEnd()
{
    QFETCH(int, frames);
    const qint64 soundUs = qint64(frames) * 1000000 / kRate;
    MainWindow w;
    w.pushButtonGo_clicked();
    QVERIFY(w.subjectWindow);
    auto *mother = w.subjectWindow->findChild<QPushButton *>(QStringLiteral("pushButtonChoice2"));
    auto *stranger = w.subjectWindow->findChild<QPushButton *>(QStringLiteral("pushButtonChoice4"));
    QVERIFY(mother && stranger);
    load(w, frames);

    std::vector<Seen> seen;
    QPointer<QAudioSink> sink;
    auto answerable = [&] { return mother->isEnabled() && stranger->isEnabled(); };
    // Connected after the listener window, so it sees the buttons as set.
    connect(&w, &MainWindow::soundPlaying, this, [&](int index) {
        if (index == 1 && w.audioSink) {
            sink = w.audioSink;
            connect(sink, &QAudioSink::stateChanged, this, [&](QAudio::State s) {
                if (s == QAudio::IdleState)
                    seen.push_back({QStringLiteral("idle"), sink->processedUSecs(), answerable()});
            });
        }
        seen.push_back({QString::number(index), sink ? sink->processedUSecs() : -1, answerable()});
    });

    w.playOneSound();
    QCOMPARE(seen.size(), size_t(1));
    QVERIFY(!answerable());
    const auto playedOut = [&] {
        return std::find_if(seen.begin(), seen.end(),
                            [](const Seen &e) { return e.what == QStringLiteral("-1"); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(playedOut() != seen.end(), 10000);
    const size_t end = size_t(playedOut() - seen.begin());

    // A loaded machine may make the sink run dry and report idle more than once;
    // the first report comes with a tail still to render, and no report before
    // the played-out one lets the listener answer.
    QVERIFY(end >= 2);
    QCOMPARE(seen[1].what, QStringLiteral("idle"));
    for (size_t i = 1; i < end; ++i) {
        QCOMPARE(seen[i].what, QStringLiteral("idle"));
        QVERIFY(!seen[i].answerable);
    }
    // Idle came with a tail still to render: what this waits for.
    QVERIFY2(seen[1].renderedUs < soundUs - 20000,
             qPrintable(QStringLiteral("%1 of %2 µs at idle").arg(seen[1].renderedUs).arg(soundUs)));

    QVERIFY(seen[end].answerable);
    // Played out: the sink's position is at the end (its clock trails the
    // rendering by a millisecond or two there).
    QVERIFY2(seen[end].renderedUs >= soundUs - PlayoutClock::kHeldUpUs,
             qPrintable(QStringLiteral("%1 of %2 µs at -1").arg(seen[end].renderedUs).arg(soundUs)));
    w.subjectWindow->hide();
}

// Two sounds of a trial loop: 1 then -1 each time, -1 only after the sink's idle
// report, the clock started at -1 and the playback objects gone by then.
void TestTiming::signalsAndStatesInOrder()
{
    MainWindow w;
    load(w, kRate / 5);
    QStringList order;
    QPointer<QAudioSink> sink;
    connect(&w, &MainWindow::soundPlaying, this, [&](int index) {
        if (index == 1) {
            sink = w.audioSink;
            QVERIFY(sink);
            connect(sink, &QAudioSink::stateChanged, this, [&order](QAudio::State s) {
                order << QStringLiteral("state %1").arg(int(s));
            });
        } else {
            // Members cleared, clock counting from now.
            QVERIFY(!w.audioSink && !w.audioBuffer && !w.audioByteArray);
            QVERIFY(w.elapsedTimer && w.elapsedTimer->isValid());
            QVERIFY(w.elapsedTimer->elapsed() < 50);
        }
        order << QStringLiteral("playing %1").arg(index);
    });

    for (int round = 1; round <= 2; ++round) {
        w.nSoundsPlayed = 0; // as every response sets it
        w.playOneSound();
        QTRY_COMPARE_WITH_TIMEOUT(w.nTimerStarts, round, 10000);
        // The played-out sink is released soon after.
        QTRY_VERIFY(sink.isNull());
    }
    // The sink is stopped only after the played-out report.
    const QString idle = QStringLiteral("state %1").arg(int(QAudio::IdleState));
    const QString stopped = QStringLiteral("state %1").arg(int(QAudio::StoppedState));
    const QStringList expected = {QStringLiteral("playing 1"), idle, QStringLiteral("playing -1"),
                                  stopped,
                                  QStringLiteral("playing 1"), idle, QStringLiteral("playing -1"),
                                  stopped};
    // Active may be reported before idle; nothing else in between.
    QStringList withoutActive = order;
    withoutActive.removeAll(QStringLiteral("state %1").arg(int(QAudio::ActiveState)));
    QCOMPARE(withoutActive, expected);
}

// The sink is not stopped at its idle report: it keeps rendering until the
// played-out moment, and only then is it stopped.
void TestTiming::tailIsNotCutOff()
{
    MainWindow w;
    load(w, kRate / 2);
    QPointer<QAudioSink> sink;
    QAudio::State atPlayedOut = QAudio::StoppedState;
    qint64 renderedAtPlayedOut = -1;
    connect(&w, &MainWindow::soundPlaying, this, [&](int index) {
        if (index == 1)
            sink = w.audioSink;
        else if (sink) {
            atPlayedOut = sink->state();
            renderedAtPlayedOut = sink->processedUSecs();
        }
    });
    QSignalSpy playing(&w, &MainWindow::soundPlaying);
    w.playOneSound();
    QTRY_COMPARE_WITH_TIMEOUT(playing.size(), 2, 10000);
    QCOMPARE(atPlayedOut, QAudio::IdleState);
    QVERIFY2(renderedAtPlayedOut >= 500000 - PlayoutClock::kHeldUpUs,
             qPrintable(QString::number(renderedAtPlayedOut)));
    QTRY_VERIFY(sink.isNull());
}

LULLEN_TEST_MAIN(TestTiming)
#include "test_timing.moc"
