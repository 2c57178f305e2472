// Sounds through the real audio output (PulseAudio null sink under the test
// command): the samples queued in the session's stream, the signals at onset
// and end, the output's life and the reaction clock.
#include "mainwindow.h"
#include "soundstream.h"
#include "testsupport.h"

#include <QAudioDevice>
#include <QAudioSink>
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
    w.wavSamples.resize(nSamples);
    for (int i = 0; i < nSamples; ++i)
        w.wavSamples[i] = 0.5 * std::sin(2.0 * M_PI * 440.0 * i / 48000.0) + 1e-9 * i;
    w.sessionData.nPoints = nSamples;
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
    w.sessionData.nPoints = nPoints;
    QSignalSpy playing(&w, &MainWindow::soundPlaying);

    w.playOneSound();
    QVERIFY(w.audioSink && w.audioStream);
    // Parentless: Qt would otherwise also parent the sink's platform object to the
    // window and delete it twice; the window releases the sink itself.
    QCOMPARE(w.audioSink->parent(), nullptr);
    QCOMPARE(w.audioStream->parent(), w.audioSink);
    QCOMPARE(w.audioSink->format().sampleFormat(), QAudioFormat::Float);
    QCOMPARE(w.audioSink->format().channelCount(), 1);
    QCOMPARE(w.audioSink->format().sampleRate(), 48000);
    QVERIFY(w.audioStream->isOpen());
    // Queued, not yet heard: soundPlaying(1) comes when its first frame is rendered.
    const QList<float> &queued = w.audioStream->samples();
    QCOMPARE(queued.size(), qsizetype(played));
    // The window's own list: the sound is not held twice while it plays.
    QCOMPARE(queued.constData(), w.wavSamples.constData());
    for (int i = 0; i < played; ++i)
        QCOMPARE(queued.at(i), static_cast<float>(w.wavSamples.at(i)));
    QCOMPARE(playing.size(), 0);

    QPointer<QAudioSink> sink = w.audioSink;
    QTRY_COMPARE_WITH_TIMEOUT(playing.size(), 2, 10000);
    QCOMPARE(playing.at(0).at(0).toInt(), 1);
    QCOMPARE(playing.at(1).at(0).toInt(), -1);
    QCOMPARE(w.nSoundsPlayed, 1);
    // No trial follows: the output is closed after the sound, and released
    // once control is back in the event loop.
    QVERIFY(!w.audioSink && !w.audioStream);
    QTRY_VERIFY(sink.isNull());
}

void TestPlayback::playedOutStartsTheClock()
{
    MainWindow w;
    load(w, 2400);
    QSignalSpy playing(&w, &MainWindow::soundPlaying);
    QCOMPARE(w.nTimerStarts, 0);
    QVERIFY(w.elapsedTimer && !w.elapsedTimer->isValid());

    w.playOneSound();
    QTRY_COMPARE_WITH_TIMEOUT(playing.size(), 2, 10000);
    QCOMPARE(w.nTimerStarts, 1);
    QVERIFY(w.elapsedTimer->isValid());
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    QTest::qWait(60);
    QVERIFY(w.elapsedTimer->elapsed() >= 60);

    w.nSoundsPlayed = 0; // as the next answer sets it
    w.playOneSound();
    QTRY_COMPARE_WITH_TIMEOUT(playing.size(), 4, 10000);
    QCOMPARE(w.nTimerStarts, 2);
    // Restarted at the second played-out report, not still counting from the first.
    QVERIFY2(w.elapsedTimer->elapsed() < sinceFirst.elapsed() - 50,
             qPrintable(QStringLiteral("%1 vs %2").arg(w.elapsedTimer->elapsed()).arg(sinceFirst.elapsed())));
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
        QPointer<QAudioSink> sink = w->audioSink;
        QVERIFY(sink);
        w.reset();
        QTRY_VERIFY_WITH_TIMEOUT(sink.isNull(), 2000);
    }
}

void TestPlayback::nothingWhenTheTrialsSoundsArePlayed()
{
    MainWindow w;
    load(w, 2400);
    w.nSoundsPlayed = w.nSoundsToPlay;
    QSignalSpy playing(&w, &MainWindow::soundPlaying);
    w.playOneSound();
    QVERIFY(!w.audioSink && !w.audioStream);
    QTest::qWait(200);
    QCOMPARE(playing.size(), 0);
    QCOMPARE(w.nTimerStarts, 0);
}

void TestPlayback::scheduledAfterThePause()
{
    MainWindow w;
    load(w, 2400);
    w.randomSequence = {0};
    w.iTrial = 0;
    w.sessionData.duration = 0.05; // s
    w.sessionData.si = 0.08;       // s
    QSignalSpy playing(&w, &MainWindow::soundPlaying);
    QElapsedTimer clock;
    clock.start();
    w.playWav();
    QCOMPARE(w.iTrial, 1);
    // The session's output is open; the sound waits in it for its moment.
    QVERIFY(w.audioSink);
    QCOMPARE(playing.size(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(playing.size() >= 1, 10000);
    // Never before the pause of 130 ms.
    QVERIFY2(clock.elapsed() >= 129, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(playing.at(0).at(0).toInt(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(playing.size(), 2, 10000);
}

void TestPlayback::trialAdvancesWhenNothingIsLeft()
{
    MainWindow w;
    load(w, 2400);
    w.randomSequence = {0, 0};
    w.iTrial = 2;
    w.sessionData.duration = 0.05;
    w.sessionData.si = 0.02;
    QSignalSpy playing(&w, &MainWindow::soundPlaying);
    w.playWav();
    QCOMPARE(w.iTrial, 3);
    w.playWav();
    QCOMPARE(w.iTrial, 4);
    QTest::qWait(300);
    QCOMPARE(playing.size(), 0);
    QVERIFY(!w.audioSink);
}

LULLEN_TEST_MAIN(TestPlayback)
#include "test_playback.moc"
