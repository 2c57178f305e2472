// A session's flow on the engine itself, without a window: the presentation,
// the reaction clock, the answers and their journal, a trial interrupted by a
// question and presented again, an early end. The sounds play through the test
// command's null sink.

#include "faultshim.h"
#include "responses.h"
#include "session.h"
#include "testsupport.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTest>

#include <utility>

namespace {

// When a step comes, for a question over the listener window: right after the
// trial was scheduled (in the silence before its sound), at the sound's onset,
// or once the sound has been rendered to its end.
enum class Moment { Scheduled, Onset, End };

} // namespace

Q_DECLARE_METATYPE(Moment)

class TestSessionFlow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { faultshim::reset(); }
    void questionInterruptsTheTrialOnShow_data();
    void questionInterruptsTheTrialOnShow();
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

void TestSessionFlow::questionInterruptsTheTrialOnShow_data()
{
    QTest::addColumn<Moment>("shown");
    QTest::addColumn<Moment>("gone");
    QTest::addColumn<int>("questions"); // one per presentation, each at the same moments
    QTest::addColumn<bool>("again");
    QTest::newRow("in the silence, gone before the sound")
        << Moment::Scheduled << Moment::Scheduled << 1 << false;
    QTest::newRow("in the silence, up when the sound starts")
        << Moment::Scheduled << Moment::Onset << 1 << true;
    QTest::newRow("in the silence, up through the whole sound")
        << Moment::Scheduled << Moment::End << 1 << true;
    QTest::newRow("from the onset, gone while the sound plays")
        << Moment::Onset << Moment::Onset << 1 << true;
    QTest::newRow("from the onset, the sound ends behind it") << Moment::Onset << Moment::End << 1 << true;
    QTest::newRow("after the sound") << Moment::End << Moment::End << 1 << true;
    QTest::newRow("after the sound, twice") << Moment::End << Moment::End << 2 << true;
}

// A question over the listener window from the sound's onset to the answer:
// the trial is presented again after the pause from the question's end, in
// its one timing row, which counts the presentations; the answer is timed
// from the last presentation's end.
void TestSessionFlow::questionInterruptsTheTrialOnShow()
{
    QFETCH(Moment, shown);
    QFETCH(Moment, gone);
    QFETCH(int, questions);
    QFETCH(bool, again);

    Session s;
    prepare(s);
    QSignalSpy playing(&s, &Session::soundPlaying);
    qint64 goneNs = -1;
    const auto goneNow = [&] {
        goneNs = monotonicNowNs();
        s.questionGone();
    };
    // At the first presentation's onset, within its start: the sound is
    // certainly playing.
    QObject context;
    bool firstOnset = true;
    connect(&s, &Session::soundPlaying, &context, [&](int index) {
        if (index != 1 || !std::exchange(firstOnset, false))
            return;
        if (shown == Moment::Onset)
            s.questionShown();
        if (gone == Moment::Onset)
            goneNow();
    });
    const auto renderedToItsEnd = [&] {
        QTRY_VERIFY_WITH_TIMEOUT(s.trialTimings.last().endNs >= 0, 10000);
    };

    s.stampResponse(Response::Ready);
    s.nSoundsPlayed = 0;
    s.playWav();
    for (int k = 0; k < questions; ++k) {
        // Moment::Scheduled: only the first presentation's silence is reached in time.
        if (shown == Moment::End)
            renderedToItsEnd();
        if (shown != Moment::Onset)
            s.questionShown();
        if (gone == Moment::Onset)
            QTRY_VERIFY_WITH_TIMEOUT(s.trialTimings.last().onsetNs >= 0, 10000);
        if (gone == Moment::End)
            renderedToItsEnd();
        if (gone != Moment::Onset)
            goneNow();
        if (QTest::currentTestFailed() || !again)
            break;
        // Presented again: its row, timed afresh, counts the presentation.
        QTRY_VERIFY_WITH_TIMEOUT(s.trialTimings.last().presentations == k + 2, 10000);
    }
    // The last presentation played out: the answer buttons are on.
    QTRY_VERIFY_WITH_TIMEOUT(s.trialTimings.last().buttonsOnNs >= 0, 10000);

    QList<int> expected;
    for (int k = 0; k < (again ? questions : 0); ++k)
        expected << (shown == Moment::End ? QList<int>{1, -1} : QList<int>{1});
    expected << 1 << -1;
    QList<int> seen;
    for (const QList<QVariant> &args : std::as_const(playing))
        seen << args.at(0).toInt();
    QCOMPARE(seen, expected);
    QCOMPARE(s.iTrial, 1);
    QCOMPARE(s.trialTimings.size(), 1);
    const TrialTiming t = s.trialTimings.first();
    QCOMPARE(t.trial, 1);
    QCOMPARE(t.presentations, again ? questions + 1 : 1);
    if (again) {
        const int pauseMs = 100 + 20;
        QVERIFY2(t.dueNs >= goneNs + pauseMs * 1000000LL,
                 qPrintable(QStringLiteral("due %1 ms after the question went")
                                .arg(double(t.dueNs - goneNs) / 1e6)));
    }
    QVERIFY(t.onsetNs >= t.dueNs && t.endNs > t.onsetNs && t.buttonsOnNs >= t.endNs);

    s.stampResponse(Response::Mother);
    QCOMPARE(s.answer(Response::Mother), AnswerOutcome::Recorded);
    const TrialTiming answered = s.trialTimings.first();
    QVERIFY(answered.answerNs >= answered.buttonsOnNs);
    QVERIFY2(s.sessionData.entries.at(0).rt <= double(answered.answerNs - answered.endNs) / 1e6,
             qPrintable(QString::number(s.sessionData.entries.at(0).rt)));

    // Answered: a question now interrupts nothing.
    s.questionShown();
    s.questionGone();
    QCOMPARE(s.iTrial, 1);
    QCOMPARE(s.trialTimings.size(), 1);
    QCOMPARE(s.trialTimings.first().presentations, t.presentations);
    QVERIFY(!s.soundUnderWay());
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
