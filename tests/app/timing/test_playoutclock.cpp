// The wait from a sink's idle report to the rendering of its last frame, driven
// with positions and times as a sink and the monotonic clock would report them.
#include "playoutclock.h"
#include "testsupport.h"

class TestPlayoutClock : public QObject
{
    Q_OBJECT

private slots:
    void firstWait_data();
    void firstWait();
    void endsAtTheDeadlineThoughTheSinkLags();
    void anEarlyCheckWaitsAgain();
    void heldUpTailMovesTheDeadline();
    void stalledPositionEndsTheWait();
    void slowButMovingPositionIsNoStall();
    void notWaitingWithoutBegin();
};

// All times in µs: a 250 ms sound whose idle report came at t = 1 s.
constexpr qint64 kSoundUs = 250000;
constexpr qint64 kIdleAtUs = 1000000;

void TestPlayoutClock::firstWait_data()
{
    QTest::addColumn<qint64>("renderedAtIdleUs");
    QTest::addColumn<int>("waitMs");
    QTest::newRow("server buffer of 110 ms left") << qint64(140000) << 110;
    QTest::newRow("rest rounds down below half a ms") << qint64(kSoundUs - 1499) << 1;
    QTest::newRow("rest rounds up from half a ms") << qint64(kSoundUs - 1500) << 2;
    QTest::newRow("within half a ms of the end") << qint64(kSoundUs - 500) << 0;
    QTest::newRow("already rendered") << kSoundUs << 0;
    QTest::newRow("position past the end") << qint64(kSoundUs + 3000) << 0;
}

void TestPlayoutClock::firstWait()
{
    QFETCH(qint64, renderedAtIdleUs);
    QFETCH(int, waitMs);
    PlayoutClock clock;
    clock.begin(kSoundUs, renderedAtIdleUs, kIdleAtUs);
    QVERIFY(clock.waiting());
    QCOMPARE(clock.nextCheckMs(renderedAtIdleUs, kIdleAtUs), waitMs);
    QCOMPARE(clock.waiting(), waitMs > 0);
    QVERIFY(!clock.stalled());
}

// Near its end the server's clock trails the rendering by a millisecond or two;
// the deadline taken at the idle report decides.
void TestPlayoutClock::endsAtTheDeadlineThoughTheSinkLags()
{
    PlayoutClock clock;
    clock.begin(kSoundUs, 140000, kIdleAtUs);
    QCOMPARE(clock.deadlineUs(), kIdleAtUs + 110000);
    QCOMPARE(clock.nextCheckMs(140000, kIdleAtUs), 110);
    QCOMPARE(clock.nextCheckMs(kSoundUs - 1600, kIdleAtUs + 110000), 0);
    QVERIFY(!clock.waiting());
    QVERIFY(!clock.stalled());
    // Asked again after the end, it stays done.
    QCOMPARE(clock.nextCheckMs(kSoundUs - 1600, kIdleAtUs + 111000), 0);
}

void TestPlayoutClock::anEarlyCheckWaitsAgain()
{
    PlayoutClock clock;
    clock.begin(kSoundUs, 140000, kIdleAtUs);
    // The pacing timer came 3.2 ms early.
    QCOMPARE(clock.nextCheckMs(kSoundUs - 3200, kIdleAtUs + 106800), 3);
    QVERIFY(clock.waiting());
    QCOMPARE(clock.nextCheckMs(kSoundUs - 400, kIdleAtUs + 109900), 0);
}

// The server held the tail back (a stream that underran on a busy machine):
// the end is as far off as the sink's position says.
void TestPlayoutClock::heldUpTailMovesTheDeadline()
{
    PlayoutClock clock;
    clock.begin(kSoundUs, 140000, kIdleAtUs);
    QCOMPARE(clock.nextCheckMs(200000, kIdleAtUs + 110000), 50);
    QCOMPARE(clock.deadlineUs(), kIdleAtUs + 160000);
    QVERIFY(clock.waiting());
    QCOMPARE(clock.nextCheckMs(kSoundUs - 1000, kIdleAtUs + 160000), 0);
    QVERIFY(!clock.stalled());
}

void TestPlayoutClock::stalledPositionEndsTheWait()
{
    PlayoutClock clock;
    clock.begin(kSoundUs, 140000, kIdleAtUs);
    qint64 now = kIdleAtUs;
    int checks = 0;
    int wait = clock.nextCheckMs(140000, now);
    // The position never moves again: the waits go on for half a second, then end.
    while (wait > 0 && checks < 1000) {
        now += wait * 1000;
        wait = clock.nextCheckMs(150000, now);
        ++checks;
    }
    QCOMPARE(wait, 0);
    QVERIFY(clock.stalled());
    QVERIFY(!clock.waiting());
    QVERIFY2(now - kIdleAtUs >= PlayoutClock::kStallUs, qPrintable(QString::number(now)));
    QVERIFY2(now - kIdleAtUs < PlayoutClock::kStallUs + 200000, qPrintable(QString::number(now)));
}

void TestPlayoutClock::slowButMovingPositionIsNoStall()
{
    PlayoutClock clock;
    clock.begin(kSoundUs, 0, kIdleAtUs);
    // A position that creeps on for 0.9 s is not a stall.
    qint64 now = kIdleAtUs;
    for (qint64 rendered = 1000; rendered < 100000; rendered += 1000) {
        now += 10000;
        QVERIFY(clock.nextCheckMs(rendered, now) > 0);
    }
    QVERIFY(clock.waiting());
    QVERIFY(!clock.stalled());
}

void TestPlayoutClock::notWaitingWithoutBegin()
{
    PlayoutClock clock;
    QVERIFY(!clock.waiting());
    QCOMPARE(clock.nextCheckMs(0, 0), 0);
    QVERIFY(!clock.stalled());
}

LULLEN_TEST_MAIN(TestPlayoutClock)
#include "test_playoutclock.moc"
