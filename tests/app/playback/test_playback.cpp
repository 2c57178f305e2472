// Sounds through the real audio output (PulseAudio null sink under the test
// command): the samples queued in the session's stream, the signals at onset
// and end, the output's life and the reaction clock.
#include "mainwindow.h"
#include "windowprobe.h"
#include "session.h"
#include "soundoutput.h"
#include "soundstream.h"
#include "testsupport.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QPointer>
#include <QSignalSpy>

#include <cmath>
#include <cstring>
#include <memory>

class TestPlayback : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bufferHoldsTheSamplesThatExist_data();
    void bufferHoldsTheSamplesThatExist();
    void playedOutStartsTheClock();
    void windowClosedDuringASound();
    void nothingWhenTheTrialsSoundsArePlayed();
    void scheduledAfterThePause();
    void trialAdvancesWhenNothingIsLeft();

private:
    void load(MainWindow &w, int nSamples);
};

void TestPlayback::initTestCase()
{
    QVERIFY2(!QMediaDevices::defaultAudioOutput().isNull(),
             "no audio output device: run the tests under scripts/test.sh (PulseAudio null sink)");
}

// A 50 ms-ish tone as the window would hold it after loading a stimulus.
void TestPlayback::load(MainWindow &w, int nSamples)
{
    sessionOf(w).wavSamples.resize(nSamples);
    for (int i = 0; i < nSamples; ++i)
        sessionOf(w).wavSamples[i] = 0.5 * std::sin(2.0 * M_PI * 440.0 * i / 48000.0) + 1e-9 * i;
    sessionOf(w).sessionData.nPoints = nSamples;
}

void TestPlayback::bufferHoldsTheSamplesThatExist_data()
{
    QTest::addColumn<int>("loaded");
    QTest::addColumn<int>("nPoints");
    QTest::addColumn<int>("played");
    QTest::newRow("as loaded") << 2400 << 2400 << 2400;
    QTest::newRow("count beyond the loaded samples") << 2400 << 2612 << 2400;
    // The count follows the duration field, which shows the length at the
    // file's own rate: every loaded frame still plays.
    QTest::newRow("count below the loaded samples") << 2400 << 1000 << 2400;
}

void TestPlayback::bufferHoldsTheSamplesThatExist()
{
    QFETCH(int, loaded);
    QFETCH(int, nPoints);
    QFETCH(int, played);
    MainWindow w;
    load(w, loaded);
    sessionOf(w).sessionData.nPoints = nPoints;
    QSignalSpy playing(&w, &MainWindow::soundPlaying);

    sessionOf(w).playOneSound();
    QVERIFY(sessionOf(w).audioSink && sessionOf(w).audioStream);
    QCOMPARE(sessionOf(w).audioSink->parent(), &sessionOf(w));
    QCOMPARE(sessionOf(w).audioStream->parent(), sessionOf(w).audioSink);
    QCOMPARE(sessionOf(w).audioSink->format().sampleFormat(), QAudioFormat::Float);
    QCOMPARE(sessionOf(w).audioSink->format().channelCount(), 1);
    QCOMPARE(sessionOf(w).audioSink->format().sampleRate(), 48000);
    QCOMPARE(sessionOf(w).audioSink->state(), QAudio::ActiveState);
    QCOMPARE(sessionOf(w).audioSink->error(), QAudio::NoError);
    // Queued, not yet heard: soundPlaying(1) comes when its first frame is rendered.
    const QList<float> queued = sessionOf(w).audioStream->samples();
    QCOMPARE(queued.size(), qsizetype(played));
    // The session's own list: the sound is not held twice while it plays.
    QCOMPARE(queued.constData(), sessionOf(w).wavSamples.constData());
    for (int i = 0; i < played; ++i)
        QCOMPARE(queued.at(i), static_cast<float>(sessionOf(w).wavSamples.at(i)));
    QCOMPARE(playing.size(), 0);

    QPointer<SoundOutput> sink = sessionOf(w).audioSink;
    QTRY_COMPARE_WITH_TIMEOUT(playing.size(), 2, 10000);
    QCOMPARE(playing.at(0).at(0).toInt(), 1);
    QCOMPARE(playing.at(1).at(0).toInt(), -1);
    QCOMPARE(sessionOf(w).nSoundsPlayed, 1);
    // No trial follows: the output is closed after the sound, and released
    // once control is back in the event loop.
    QVERIFY(!sessionOf(w).audioSink && !sessionOf(w).audioStream);
    QTRY_VERIFY(sink.isNull());
}

void TestPlayback::playedOutStartsTheClock()
{
    MainWindow w;
    load(w, 2400);
    QSignalSpy playing(&w, &MainWindow::soundPlaying);
    QCOMPARE(sessionOf(w).nTimerStarts, 0);
    QVERIFY(sessionOf(w).elapsedTimer && !sessionOf(w).elapsedTimer->isValid());

    sessionOf(w).playOneSound();
    QTRY_COMPARE_WITH_TIMEOUT(playing.size(), 2, 10000);
    QCOMPARE(sessionOf(w).nTimerStarts, 1);
    QVERIFY(sessionOf(w).elapsedTimer->isValid());
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    QTest::qWait(60);
    QVERIFY(sessionOf(w).elapsedTimer->elapsed() >= 60);

    sessionOf(w).nSoundsPlayed = 0; // as the next answer sets it
    sessionOf(w).playOneSound();
    QTRY_COMPARE_WITH_TIMEOUT(playing.size(), 4, 10000);
    QCOMPARE(sessionOf(w).nTimerStarts, 2);
    // Restarted at the second played-out report, not still counting from the first.
    QVERIFY2(
        sessionOf(w).elapsedTimer->elapsed() < sinceFirst.elapsed() - 50,
        qPrintable(
            QStringLiteral("%1 vs %2").arg(sessionOf(w).elapsedTimer->elapsed()).arg(sinceFirst.elapsed())));
    QCOMPARE(playing.at(3).at(0).toInt(), -1);
}

// The window goes while a sound plays, as when the experimenter quits in the
// middle of a session: the output is released from the event loop, not left behind.
void TestPlayback::windowClosedDuringASound()
{
    for (int round = 0; round < 8; ++round) {
        auto w = std::make_unique<MainWindow>();
        load(*w, 10 * 48000); // long enough to be going on whatever the machine does
        QSignalSpy playing(w.get(), &MainWindow::soundPlaying);
        sessionOf(*w).playOneSound();
        QTRY_VERIFY_WITH_TIMEOUT(playing.size() >= 1, 10000);
        QCOMPARE(playing.size(), 1);
        QPointer<SoundOutput> sink = sessionOf(*w).audioSink;
        QVERIFY(sink);
        w.reset();
        QTRY_VERIFY_WITH_TIMEOUT(sink.isNull(), 2000);
    }
}

void TestPlayback::nothingWhenTheTrialsSoundsArePlayed()
{
    MainWindow w;
    load(w, 2400);
    sessionOf(w).nSoundsPlayed = sessionOf(w).nSoundsToPlay;
    QSignalSpy playing(&w, &MainWindow::soundPlaying);
    sessionOf(w).playOneSound();
    QVERIFY(!sessionOf(w).audioSink && !sessionOf(w).audioStream);
    QTest::qWait(200);
    QCOMPARE(playing.size(), 0);
    QCOMPARE(sessionOf(w).nTimerStarts, 0);
}

void TestPlayback::scheduledAfterThePause()
{
    MainWindow w;
    load(w, 2400);
    sessionOf(w).randomSequence = {0};
    sessionOf(w).iTrial = 0;
    sessionOf(w).sessionData.duration = 0.05; // s
    sessionOf(w).sessionData.si = 1.45;       // s
    QSignalSpy playing(&w, &MainWindow::soundPlaying);
    QElapsedTimer clock;
    clock.start();
    sessionOf(w).playWav();
    QCOMPARE(sessionOf(w).iTrial, 1);
    // The session's output is open; the sound waits in it for its moment.
    QVERIFY(sessionOf(w).audioSink);
    QCOMPARE(playing.size(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(playing.size() >= 1, 10000);
    // Never before the pause of 1.5 s, and well before twice that: the
    // margin takes a loaded machine, a pause waited twice overruns it.
    const qint64 ms = clock.elapsed();
    QVERIFY2(ms >= 1499, qPrintable(QString::number(ms)));
    QVERIFY2(ms < 2700, qPrintable(QString::number(ms)));
    QCOMPARE(playing.at(0).at(0).toInt(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(playing.size(), 2, 10000);
}

void TestPlayback::trialAdvancesWhenNothingIsLeft()
{
    MainWindow w;
    load(w, 2400);
    sessionOf(w).randomSequence = {0, 0};
    sessionOf(w).iTrial = 2;
    sessionOf(w).sessionData.duration = 0.05;
    sessionOf(w).sessionData.si = 0.02;
    QSignalSpy playing(&w, &MainWindow::soundPlaying);
    sessionOf(w).playWav();
    QCOMPARE(sessionOf(w).iTrial, 3);
    sessionOf(w).playWav();
    QCOMPARE(sessionOf(w).iTrial, 4);
    QTest::qWait(300);
    QCOMPARE(playing.size(), 0);
    QVERIFY(!sessionOf(w).audioSink);
}

LULLEN_TEST_MAIN(TestPlayback)
#include "test_playback.moc"
