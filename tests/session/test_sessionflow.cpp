// A session's flow on the engine itself, without a window: the presentation,
// the reaction clock, the answers and their journal, a trial presented again,
// an early end. The sounds play through the test command's null sink.

#include "faultshim.h"
#include "responses.h"
#include "session.h"
#include "testsupport.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTest>

class TestSessionFlow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { faultshim::reset(); }
    void interruptedTrialLeavesNoTimingRow();
    void answersAreJournalledAndSynced();
    void earlyEndKeepsTheAnsweredTrials();
    void nextFollowsAnswer_data();
    void nextFollowsAnswer();
    void allPresentedAfterTheLastTrial();

private:
    // Two files, each presented twice, a 0.1 s sound and a 20 ms pause; the
    // journal started as at "Go".
    void prepare(Session &s);
    // Presents the next trial from a response now, and waits until its sound
    // has been played out.
    void presentAndWait(Session &s, int response);
};

void TestSessionFlow::initTestCase()
{
    QVERIFY2(!QMediaDevices::defaultAudioOutput().isNull(),
             "no audio output device: run the tests under scripts/test.sh (PulseAudio null sink)");
}

void TestSessionFlow::prepare(Session &s)
{
    Data &d = s.sessionData;
    d.fs = 48000.0;
    d.duration = 0.1;
    d.si = 0.02;
    d.subCode = QStringLiteral("CHD001");
    for (const char *name : {"MOV001_01.wav", "MOV002_01.wav"}) {
        Record r;
        r.fileName = QString::fromLatin1(name);
        d.records.append(r);
    }
    d.entries.resize(4);
    s.nFiles = 2;
    s.nRepetitions = 2;
    s.randomSequence = {0, 1, 1, 0};
    s.nSoundsToPlay = 1;
    s.audioFormat.setSampleFormat(QAudioFormat::Float);
    s.audioFormat.setChannelCount(1);
    s.audioFormat.setSampleRate(48000);
    s.wavSamples = QList<float>(4800, 0.25f);
    QString why;
    QVERIFY2(s.start(&why), qPrintable(why));
    QVERIFY(s.sessionRunning);
}

void TestSessionFlow::presentAndWait(Session &s, int response)
{
    QSignalSpy playing(&s, &Session::soundPlaying);
    s.stampResponse(response);
    s.nSoundsPlayed = 0;
    // As the window loads the trial's sound.
    s.iFile = s.randomSequence.value(s.iTrial);
    s.sessionData.wavFileName = s.sessionData.records.at(s.iFile).fileName;
    s.playWav();
    QTRY_VERIFY_WITH_TIMEOUT(!playing.isEmpty() && playing.last().at(0).toInt() == -1, 10000);
    QCOMPARE(playing.first().at(0).toInt(), 1);
}

// The listener's close question came after the sound: the trial is presented
// again, and only the attempt that is answered is timed.
void TestSessionFlow::interruptedTrialLeavesNoTimingRow()
{
    Session s;
    prepare(s);
    presentAndWait(s, Response::Ready);
    QCOMPARE(s.iTrial, 1);
    QCOMPARE(s.trialTimings.size(), 1);
    const qint64 firstOnset = s.trialTimings.first().onsetNs;
    QVERIFY(firstOnset > 0);

    QSignalSpy playing(&s, &Session::soundPlaying);
    QVERIFY(s.repeatTrial());
    QCOMPARE(s.iTrial, 1);
    QCOMPARE(s.trialTimings.size(), 1);
    QCOMPARE(s.trialTimings.first().trial, 1);
    QCOMPARE(s.trialTimings.first().onsetNs, -1); // timed afresh
    QTRY_VERIFY_WITH_TIMEOUT(!playing.isEmpty() && playing.last().at(0).toInt() == -1, 10000);
    QCOMPARE(s.trialTimings.size(), 1);
    QVERIFY(s.trialTimings.first().onsetNs > firstOnset);

    // Answered: it is not presented again.
    s.stampResponse(Response::Mother);
    QCOMPARE(s.answer(Response::Mother), AnswerOutcome::Recorded);
    QVERIFY(!s.repeatTrial());
    QCOMPARE(s.trialTimings.size(), 1);
    QVERIFY(s.trialTimings.first().answerNs >= s.trialTimings.first().buttonsOnNs);
}

// Each answer is scored against its file and is on the disk, synced, before
// anything else happens.
void TestSessionFlow::answersAreJournalledAndSynced()
{
    Session s;
    faultshim::watch(".journal");
    prepare(s);
    QVERIFY(s.journal.isOpen());
    QCOMPARE(faultshim::unsyncedBytes(), 0);

    const int responses[] = {Response::Mother, Response::Mother};
    for (int response : responses) {
        presentAndWait(s, s.iTrial == 0 ? Response::Ready : Response::Next);
        s.stampResponse(response);
        QCOMPARE(s.answer(response), AnswerOutcome::Recorded);
        QVERIFY(!s.journalFailed);
        QCOMPARE(faultshim::unsyncedBytes(), 0);
    }
    // A second answer to the trial on show changes nothing.
    QCOMPARE(s.answer(Response::Stranger), AnswerOutcome::AnsweredAlready);
    QCOMPARE(s.sessionData.entries.at(0).resp, QStringLiteral("mother"));
    QCOMPARE(s.sessionData.entries.at(1).resp, QStringLiteral("mother"));
    QCOMPARE(s.sessionData.records.at(0).nMother, 1);
    QCOMPARE(s.sessionData.records.at(1).nMother, 1);
    QVERIFY(s.sessionData.entries.at(0).rt >= 0.0);

    const QString journal = QString::fromUtf8(testsupport::readAll(s.journal.path()));
    QCOMPARE(journal.count(QStringLiteral("\ntrial\t")), 2);

    // A disk that fails its sync fails the answer's write: it is not taken as kept.
    faultshim::failSyncs(true);
    presentAndWait(s, Response::Next);
    QCOMPARE(s.answer(Response::Stranger), AnswerOutcome::Recorded);
    QVERIFY(s.journalFailed);
}

// An early end keeps the trials answered, their timing rows and nothing else,
// and stops the output.
void TestSessionFlow::earlyEndKeepsTheAnsweredTrials()
{
    Session s;
    prepare(s);
    presentAndWait(s, Response::Ready);
    s.stampResponse(Response::Stranger);
    QCOMPARE(s.answer(Response::Stranger), AnswerOutcome::Recorded);
    presentAndWait(s, Response::Next); // trial 2, not answered
    QCOMPARE(s.trialTimings.size(), 2);

    s.stopEarly(QStringLiteral("the listener window was closed"));
    QVERIFY(!s.sessionRunning);
    QVERIFY(!s.audioSink && !s.audioStream);
    QCOMPARE(s.sessionData.entries.size(), 1);
    QCOMPARE(s.sessionData.entries.at(0).resp, QStringLiteral("stranger"));
    QCOMPARE(s.trialTimings.size(), 1);
    QCOMPARE(s.trialTimings.first().trial, 1);
    // Its means are those of the one answer.
    const Record &first = s.sessionData.records.at(0);
    QCOMPARE(first.nStranger, 1);
    QCOMPARE(first.rt, s.sessionData.entries.at(0).rt);
}

// With feedback on and automatic play off the listener moves on with "Next";
// in every other case the next sound follows the answer by itself.
void TestSessionFlow::nextFollowsAnswer_data()
{
    QTest::addColumn<bool>("feedBack");
    QTest::addColumn<bool>("autoPlay");
    QTest::addColumn<bool>("follows");
    QTest::newRow("no feedback, automatic play") << false << true << true;
    QTest::newRow("no feedback, no automatic play") << false << false << true;
    QTest::newRow("feedback, automatic play") << true << true << true;
    QTest::newRow("feedback, no automatic play: Next") << true << false << false;
}

void TestSessionFlow::nextFollowsAnswer()
{
    QFETCH(bool, feedBack);
    QFETCH(bool, autoPlay);
    QFETCH(bool, follows);
    Session s;
    s.sessionData.feedBack = feedBack;
    s.sessionData.autoPlay = autoPlay;
    QCOMPARE(s.nextFollowsAnswer(), follows);
}

// The session is over once every trial of the order has been presented, not
// one trial before, and its output is closed after the last sound.
void TestSessionFlow::allPresentedAfterTheLastTrial()
{
    Session s;
    prepare(s);
    presentAndWait(s, Response::Ready);
    for (int trial = 1; trial < s.randomSequence.size(); ++trial) {
        QVERIFY2(!s.allPresented(), qPrintable(QStringLiteral("after trial %1").arg(trial)));
        s.stampResponse(Response::Mother);
        QCOMPARE(s.answer(Response::Mother), AnswerOutcome::Recorded);
        presentAndWait(s, Response::Mother);
    }
    QVERIFY(s.allPresented());
    QCOMPARE(s.iTrial, s.randomSequence.size());
    QTRY_VERIFY(!s.audioSink && !s.audioStream);
}

LULLEN_TEST_MAIN(TestSessionFlow)
#include "test_sessionflow.moc"
