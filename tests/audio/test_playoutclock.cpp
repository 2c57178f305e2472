// The mapping between an output stream's frames and the monotonic moments they
// are rendered, fed with positions as a sound server reports them; and the
// stream that places a sound in the silence, rendered as the output renders it.
#include "playoutclock.h"
#include "soundstream.h"
#include "testsupport.h"

#include <QSignalSpy>

#include <cmath>

class TestPlayoutClock : public QObject
{
    Q_OBJECT

private slots:
    void notValidBeforeThePositionMoves();
    void nominalRateThroughTheReports();
    void fittedDriftPredictsAhead_data();
    void fittedDriftPredictsAhead();
    void firstSoundOfASessionFollowsTheDrift();
    void scatteredReportsAverageOut();
    void uncertainReportsCountForLess();
    void steppedStreamStartsAfresh();
    void loneMisreadingIsLeftOut();
    void frozenPositionIsLeftOut();
    void frameAtAndMomentOfFrameAgree_data();
    void frameAtAndMomentOfFrameAgree();
    void streamIsSilenceUntilASoundIsDue();
    void soundDueWhileUndatedStartsAtOnce();
    void placedSoundPlaysOn();
    void soundDueAtWrittenFramesStartsAfterThem();
};

namespace {

constexpr int kRate = 48000;
constexpr qint64 kStartNs = 5000000000; // an arbitrary monotonic moment

// A sink whose position advances `ratio` µs per µs from `startUs` at kStartNs,
// reported every 20 ms for `seconds` s.
void feed(PlayoutClock &clock, double ratio, double seconds, double startUs = 1000.0)
{
    for (qint64 t = 0; t <= qint64(seconds * 1e9); t += 20000000)
        clock.addReport(qint64(std::llround(startUs + ratio * double(t) / 1000.0)), kStartNs + t);
}

QList<float> ramp(int n)
{
    QList<float> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = float(i + 1) / float(n);
    return v;
}

// The output's next request; a placement is told through the event loop.
QList<float> readFrames(SoundStream &stream, int frames)
{
    QList<float> v(frames, 1.0f);
    stream.render(v.data(), frames);
    QCoreApplication::sendPostedEvents(&stream);
    return v;
}

} // namespace

void TestPlayoutClock::notValidBeforeThePositionMoves()
{
    PlayoutClock clock(kRate);
    QVERIFY(!clock.valid());
    // A stream that has not begun to play reports 0.
    clock.addReport(0, kStartNs);
    clock.addReport(0, kStartNs + 20000000);
    QVERIFY(!clock.valid());
    // A new stream's first readings are not trusted until they span a while.
    clock.addReport(500, kStartNs + 40000000);
    QVERIFY(!clock.valid());
    clock.addReport(500 + PlayoutClock::kSettleNs / 1000, kStartNs + 40000000 + PlayoutClock::kSettleNs);
    QVERIFY(clock.valid());
    clock.reset();
    QVERIFY(!clock.valid());
    QCOMPARE(clock.newestReportNs(), qint64(0));
}

// Too short a history for a slope: the nominal rate through the reports.
void TestPlayoutClock::nominalRateThroughTheReports()
{
    PlayoutClock clock(kRate);
    feed(clock, 1.0, 0.4);
    QCOMPARE(clock.rateRatio(), 1.0);
    // Frame 48000 (1 s of stream) is rendered 1 s - 1 ms after kStartNs.
    QVERIFY(std::abs(clock.momentOfFrame(kRate) - (kStartNs + 999000000)) < 1000);
}

void TestPlayoutClock::fittedDriftPredictsAhead_data()
{
    QTest::addColumn<double>("ratio");
    QTest::newRow("in step") << 1.0;
    QTest::newRow("null sink, 300 ppm fast") << 1.0003;
    QTest::newRow("card, 150 ppm slow") << 0.99985;
}

// Over several seconds the drift is learnt: a frame 2.5 s ahead is dated as the
// sink will render it, where the nominal rate would be 0.75 ms off at 300 ppm.
void TestPlayoutClock::fittedDriftPredictsAhead()
{
    QFETCH(double, ratio);
    PlayoutClock clock(kRate);
    feed(clock, ratio, 6.0);
    QVERIFY(std::abs(clock.rateRatio() - ratio) < 1e-6);
    const qint64 nowNs = kStartNs + 6000000000;
    const qint64 dueNs = nowNs + 2500000000;
    const double dueUs = 1000.0 + ratio * double(dueNs - kStartNs) / 1000.0;
    const qint64 frame = clock.frameAt(dueNs);
    QCOMPARE(frame, qint64(std::ceil(dueUs * kRate / 1e6)));
    // The chosen frame is the first one at or after the due moment.
    QVERIFY(clock.momentOfFrame(frame) >= dueNs - 1);
    QVERIFY(clock.momentOfFrame(frame) - dueNs < 1000000000 / kRate);
}

// A session's first sound is placed on the first second of reports: a null
// sink's several hundred ppm are learnt by then, where the nominal rate would
// date the sound a third of a millisecond off.
void TestPlayoutClock::firstSoundOfASessionFollowsTheDrift()
{
    PlayoutClock clock(kRate);
    const double ratio = 1.0007;
    feed(clock, ratio, 1.2);
    const qint64 dueNs = kStartNs + 1500000000;
    const qint64 frame = clock.frameAt(dueNs);
    const double trueNs = double(kStartNs) + (double(frame) * 1e6 / kRate - 1000.0) / ratio * 1000.0;
    QVERIFY2(std::abs(double(clock.momentOfFrame(frame)) - trueNs) < 20000,
             qPrintable(QStringLiteral("%1 µs off").arg((double(clock.momentOfFrame(frame)) - trueNs) / 1000.0)));
}

// The sink's readings scatter by about a millisecond in steps that hold for
// most of a second; the line through ten seconds of them is much closer.
void TestPlayoutClock::scatteredReportsAverageOut()
{
    PlayoutClock clock(kRate);
    const double ratio = 1.0003;
    const double steps[] = {0.9, -0.7, 0.3, -1.1, 0.6, -0.2, 1.0, -0.8, 0.1, -0.4, 0.5, -0.6};
    for (qint64 t = 0; t <= 10000000000; t += 20000000) {
        const double errorUs = 1000.0 * steps[(t / 800000000) % 12];
        clock.addReport(qint64(1000.0 + ratio * double(t) / 1000.0 + errorUs), kStartNs + t);
    }
    const qint64 dueNs = kStartNs + 10100000000;
    const double trueUs = 1000.0 + ratio * double(dueNs - kStartNs) / 1000.0;
    const double trueFrame = trueUs * kRate / 1e6;
    QVERIFY2(std::abs(double(clock.frameAt(dueNs)) - trueFrame) < 0.3 * kRate / 1000.0,
             qPrintable(QStringLiteral("%1 vs %2").arg(clock.frameAt(dueNs)).arg(trueFrame)));
}

// Every fourth report was stamped 2 ms late (the server's answer waited for a
// busy thread), and its long round trip says so: the line keeps to the others.
void TestPlayoutClock::uncertainReportsCountForLess()
{
    PlayoutClock clock(kRate);
    const double ratio = 1.0003;
    int i = 0;
    for (qint64 t = 0; t <= 6000000000; t += 10000000, ++i) {
        const bool late = i % 4 == 3;
        const qint64 atNs = kStartNs + t + (late ? 2000000 : 0);
        clock.addReport(qint64(std::llround(1000.0 + ratio * double(t) / 1000.0)), atNs,
                        late ? 1000000 : 20000);
    }
    const qint64 dueNs = kStartNs + 6100000000;
    const double trueFrame = (1000.0 + ratio * double(dueNs - kStartNs) / 1000.0) * kRate / 1e6;
    QVERIFY2(std::abs(double(clock.frameAt(dueNs)) - trueFrame) < 0.05 * kRate / 1000.0,
             qPrintable(QStringLiteral("%1 vs %2").arg(clock.frameAt(dueNs)).arg(trueFrame)));
}

// The stream ran dry for 60 ms and went on from where it stood: the clock
// follows the new position, not the line of the old one.
void TestPlayoutClock::steppedStreamStartsAfresh()
{
    PlayoutClock clock(kRate);
    feed(clock, 1.0, 4.0);
    QVERIFY(clock.reportCount() > 100);
    const qint64 stoodUs = 1000 + 4000000;
    for (qint64 t = 4020000000; t <= 4060000000; t += 20000000)
        clock.addReport(stoodUs, kStartNs + t);
    // Once is a misreading; off the line for a while, it is the stream.
    clock.addReport(stoodUs + 20000, kStartNs + 4080000000);
    QVERIFY(clock.reportCount() > 100);
    clock.addReport(stoodUs + 40000, kStartNs + 4100000000);
    const qint64 atNs = kStartNs + 4120000000;
    clock.addReport(stoodUs + 60000, atNs);
    QCOMPARE(clock.reportCount(), qsizetype(3));
    const qint64 frame = (stoodUs + 60000) * qint64(kRate) / 1000000;
    QVERIFY(std::abs(clock.momentOfFrame(frame) - atNs) < 30000);
}

// One reading 6 ms off, then the position is back on its line: the line
// stays where it was.
void TestPlayoutClock::loneMisreadingIsLeftOut()
{
    PlayoutClock clock(kRate);
    feed(clock, 1.0, 4.0);
    const qint64 before = clock.momentOfFrame(5 * kRate);
    clock.addReport(1000 + 4020000 - 6000, kStartNs + 4020000000);
    for (qint64 t = 4040000000; t <= 4200000000; t += 20000000)
        clock.addReport(1000 + t / 1000, kStartNs + t);
    QVERIFY(std::abs(clock.momentOfFrame(5 * kRate) - before) < 20000);
    QVERIFY(clock.reportCount() > 200);
}

void TestPlayoutClock::frozenPositionIsLeftOut()
{
    PlayoutClock clock(kRate);
    feed(clock, 1.0, 1.0);
    const qsizetype n = clock.reportCount();
    const qint64 newest = clock.newestReportNs();
    // The position stands still for 300 ms: nothing is learnt, and the newest
    // report tells how long it has stood.
    for (int i = 1; i <= 15; ++i)
        clock.addReport(1000 + 1000000, kStartNs + 1000000000 + i * 20000000);
    QCOMPARE(clock.reportCount(), n);
    QCOMPARE(clock.newestReportNs(), newest);
}

void TestPlayoutClock::frameAtAndMomentOfFrameAgree_data()
{
    QTest::addColumn<qint64>("offsetNs");
    QTest::newRow("at a report") << qint64(0);
    QTest::newRow("between frames") << qint64(7777);
    QTest::newRow("a second ahead") << qint64(1000000000);
}

void TestPlayoutClock::frameAtAndMomentOfFrameAgree()
{
    QFETCH(qint64, offsetNs);
    PlayoutClock clock(kRate);
    feed(clock, 1.0003, 4.0);
    const qint64 momentNs = kStartNs + 4000000000 + offsetNs;
    const qint64 frame = clock.frameAt(momentNs);
    const qint64 frameNs = clock.momentOfFrame(frame);
    // The frame starts at the moment, or less than a frame after it.
    QVERIFY(frameNs >= momentNs - 1);
    QVERIFY(frameNs < momentNs + 1000000000 / kRate);
    QCOMPARE(clock.frameAt(frameNs), frame);
}

void TestPlayoutClock::streamIsSilenceUntilASoundIsDue()
{
    SoundStream stream(kRate);
    // Due in an hour, on a stream no sink has dated: not placed yet.
    stream.schedule(ramp(100), monotonicNowNs() + 3600000000000);
    QVERIFY(stream.waitingToPlace());
    QSignalSpy placed(&stream, &SoundStream::soundPlaced);
    const QList<float> out = readFrames(stream, 960);
    QCOMPARE(out.size(), 960);
    QCOMPARE(out.count(0.0f), 960);
    QCOMPARE(placed.size(), 0);
    QCOMPARE(stream.framesWritten(), qint64(960));
}

// Due already and no dating to go by: the sound starts with the next frame.
void TestPlayoutClock::soundDueWhileUndatedStartsAtOnce()
{
    SoundStream stream(kRate);
    readFrames(stream, 480);
    QSignalSpy placed(&stream, &SoundStream::soundPlaced);
    const QList<float> sound = ramp(1500);
    stream.schedule(sound, monotonicNowNs() - 1);
    QList<float> out = readFrames(stream, 960);
    QCOMPARE(placed.size(), 1);
    QCOMPARE(placed.at(0).at(0).toLongLong(), qint64(480));
    QCOMPARE(placed.at(0).at(1).toLongLong(), qint64(1500));
    QCOMPARE(placed.at(0).at(2).toLongLong(), qint64(-1)); // not dated
    out += readFrames(stream, 960);
    QCOMPARE(out.mid(0, 1500), sound);
    QCOMPARE(out.mid(1500).count(0.0f), 960 * 2 - 1500);
    QVERIFY(!stream.waitingToPlace());
}

// A sound already in the stream is heard to its end; a second one queued
// meanwhile does not cut into it.
void TestPlayoutClock::placedSoundPlaysOn()
{
    SoundStream stream(kRate);
    const QList<float> sound = ramp(1200);
    QVERIFY(stream.schedule(sound, monotonicNowNs() - 1));
    QList<float> out = readFrames(stream, 960);
    QVERIFY(!stream.schedule(QList<float>(1200, -1.0f), monotonicNowNs() - 1));
    out += readFrames(stream, 960);
    QCOMPARE(out.mid(0, 1200), sound);
    QCOMPARE(out.mid(1200).count(0.0f), 720);
}

// Dated, and due at frames the stream has already handed over: those are
// gone, so the whole sound starts with the first frame still to be written.
void TestPlayoutClock::soundDueAtWrittenFramesStartsAfterThem()
{
    SoundStream stream(kRate);
    for (qint64 t = 0; t <= 1000000000; t += 20000000)
        stream.addReport(1000 + t / 1000, kStartNs + t, 0);
    QVERIFY(stream.clock().valid());
    readFrames(stream, 4800);
    QSignalSpy placed(&stream, &SoundStream::soundPlaced);
    const QList<float> sound = ramp(1500);
    QVERIFY(stream.schedule(sound, kStartNs + 10000000)); // frame 528 or so, long written
    QList<float> out = readFrames(stream, 960);
    out += readFrames(stream, 960);
    QCOMPARE(placed.size(), 1);
    QCOMPARE(placed.at(0).at(0).toLongLong(), qint64(4800));
    QCOMPARE(out.mid(0, 1500), sound);
    QCOMPARE(out.mid(1500).count(0.0f), 960 * 2 - 1500);
}

LULLEN_TEST_MAIN(TestPlayoutClock)
#include "test_playoutclock.moc"
