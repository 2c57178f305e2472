// Sounds through the real audio output (PulseAudio null sink under the test
// command): the samples queued in the session's stream, the signals at onset
// and end, the output's life and the reaction clock.
#include "mainwindow.h"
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
    w.session->wavSamples.resize(nSamples);
    for (int i = 0; i < nSamples; ++i)
        w.session->wavSamples[i] = 0.5 * std::sin(2.0 * M_PI * 440.0 * i / 48000.0) + 1e-9 * i;
    w.session->sessionData.nPoints = nSamples;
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
    w.session->sessionData.nPoints = nPoints;
    QSignalSpy playing(&w, &MainWindow::soundPlaying);

    w.playOneSound();
    QVERIFY(w.session->audioSink && w.session->audioStream);
    QCOMPARE(w.session->audioSink->parent(), w.session);
    QCOMPARE(w.session->audioStream->parent(), w.session->audioSink);
    QCOMPARE(w.session->audioSink->format().sampleFormat(), QAudioFormat::Float);
    QCOMPARE(w.session->audioSink->format().channelCount(), 1);
    QCOMPARE(w.session->audioSink->format().sampleRate(), 48000);
    QCOMPARE(w.session->audioSink->state(), QAudio::ActiveState);
    QCOMPARE(w.session->audioSink->error(), QAudio::NoError);
    // Queued, not yet heard: soundPlaying(1) comes when its first frame is rendered.
    const QList<float> queued = w.session->audioStream->samples();
    QCOMPARE(queued.size(), qsizetype(played));
    // The session's own list: the sound is not held twice while it plays.
    QCOMPARE(queued.constData(), w.session->wavSamples.constData());
    for (int i = 0; i < played; ++i)
        QCOMPARE(queued.at(i), static_cast<float>(w.session->wavSamples.at(i)));
    QCOMPARE(playing.size(), 0);

    QPointer<SoundOutput> sink = w.session->audioSink;
    QTRY_COMPARE_WITH_TIMEOUT(playing.size(), 2, 10000);
    QCOMPARE(playing.at(0).at(0).toInt(), 1);
    QCOMPARE(playing.at(1).at(0).toInt(), -1);
    QCOMPARE(w.session->nSoundsPlayed, 1);
    // No trial follows: the output is closed after the sound, and released
    // once control is back in the event loop.
    QVERIFY(!w.session->audioSink && !w.session->audioStream);
    QTRY_VERIFY(sink.isNull());
}

void TestPlayback::playedOutStartsTheClock()
{
    MainWindow w;
    load(w, 2400);
    QSignalSpy playing(&w, &MainWindow::soundPlaying);
    QCOMPARE(w.session->nTimerStarts, 0);
    QVERIFY(w.session->elapsedTimer && !w.session->elapsedTimer->isValid());

    w.playOneSound();
    QTRY_COMPARE_WITH_TIMEOUT(playing.size(), 2, 10000);
    QCOMPARE(w.session->nTimerStarts, 1);
    QVERIFY(w.session->elapsedTimer->isValid());
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    QTest::qWait(60);
    QVERIFY(w.session->elapsedTimer->elapsed() >= 60);

    w.session->nSoundsPlayed = 0; // as the next answer sets it
    w.playOneSound();
    QTRY_COMPARE_WITH_TIMEOUT(playing.size(), 4, 10000);
    QCOMPARE(w.session->nTimerStarts, 2);
    // Restarted at the second played-out report, not still counting from the first.
    QVERIFY2(w.session->elapsedTimer->elapsed() < sinceFirst.elapsed() - 50,
             qPrintable(QStringLiteral("%1 vs %2").arg(w.session->elapsedTimer->elapsed()).arg(sinceFirst.elapsed())));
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
        w->playOneSound();
        QTRY_VERIFY_WITH_TIMEOUT(playing.size() >= 1, 10000);
        QCOMPARE(playing.size(), 1);
        QPointer<SoundOutput> sink = w->session->audioSink;
        QVERIFY(sink);
        w.reset();
        QTRY_VERIFY_WITH_TIMEOUT(sink.isNull(), 2000);
    }
}

void TestPlayback::nothingWhenTheTrialsSoundsArePlayed()
{
    MainWindow w;
    load(w, 2400);
    w.session->nSoundsPlayed = w.session->nSoundsToPlay;
    QSignalSpy playing(&w, &MainWindow::soundPlaying);
    w.playOneSound();
    QVERIFY(!w.session->audioSink && !w.session->audioStream);
    QTest::qWait(200);
    QCOMPARE(playing.size(), 0);
    QCOMPARE(w.session->nTimerStarts, 0);
}

void TestPlayback::scheduledAfterThePause()
{
    MainWindow w;
    load(w, 2400);
    w.session->randomSequence = {0};
    w.session->iTrial = 0;
    w.session->sessionData.duration = 0.05; // s
    w.session->sessionData.si = 1.45;       // s
    QSignalSpy playing(&w, &MainWindow::soundPlaying);
    QElapsedTimer clock;
    clock.start();
    w.session->playWav();
    QCOMPARE(w.session->iTrial, 1);
    // The session's output is open; the sound waits in it for its moment.
    QVERIFY(w.session->audioSink);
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
    w.session->randomSequence = {0, 0};
    w.session->iTrial = 2;
    w.session->sessionData.duration = 0.05;
    w.session->sessionData.si = 0.02;
    QSignalSpy playing(&w, &MainWindow::soundPlaying);
    w.session->playWav();
    QCOMPARE(w.session->iTrial, 3);
    w.session->playWav();
    QCOMPARE(w.session->iTrial, 4);
    QTest::qWait(300);
    QCOMPARE(playing.size(), 0);
    QVERIFY(!w.session->audioSink);
}

LULLEN_TEST_MAIN(TestPlayback)
#include "test_playback.moc"
