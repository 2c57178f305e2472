/*
 * Exercises noise, tone, ramp, random-integer and RMS helpers against values worked out by hand or
 * redrawn from the same C random generator. Table functions supply rows to the test of the same
 * name. Calls watched for a message box go through one wrapper, which answers the box and reports
 * what it saw. The random tests share the global std::rand state, so the order of seeding and
 * drawing matters. Where the clock supplies the seed, the work is repeated until it fits inside
 * one second and is then compared with a sequence reseeded from that second.
 */
#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>

#include "signalutils.h"
#include "dialoganswerer.h"
#include "testsupport.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <type_traits>

Q_DECLARE_METATYPE(QList<double>)

namespace {

// Travels through the ramp table as an int and is cast back in ramps(), so the two dispatchers
// below can pick the matching function.
enum class Ramp { Cosine, CosineSquared, Linear };

// Passing the list itself selects the overloads that return a new list; rampInPlace passes a
// pointer to select the ones that change the caller's list.
QList<double> rampByValue(Ramp ramp, const QList<double> &x, int nPoints)
{
    switch (ramp) {
    case Ramp::Cosine: return cosRamp(x, nPoints);
    case Ramp::CosineSquared: return cos2Ramp(x, nPoints);
    case Ramp::Linear: return linearRamp(x, nPoints);
    }
    // Reached only with a value outside the enum, as no case falls through to here.
    return {};
}

void rampInPlace(Ramp ramp, QList<double> *x, int nPoints)
{
    switch (ramp) {
    case Ramp::Cosine: cosRamp(x, nPoints); break;
    case Ramp::CosineSquared: cos2Ramp(x, nPoints); break;
    case Ramp::Linear: linearRamp(x, nPoints); break;
    }
}

// Copies the bytes with memcpy because reading a double through an integer pointer would break the
// aliasing rules. Equal bits are a stricter test than ==: 0.0 and -0.0 differ, while a NaN matches
// an identical NaN.
quint64 bits(double v)
{
    quint64 b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

bool sameBits(const QList<double> &a, const QList<double> &b)
{
    // The sizes must agree first, since the loop indexes both lists by the length of the first.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (bits(a[i]) != bits(b[i]))
            return false;
    return true;
}

// Runs `work` until it starts and ends within one calendar second (the seed the
// generators use), so results can be compared with a reference seeded the same way.
// Returns that second.
std::time_t withinOneSecond(const std::function<void()> &work)
{
    // The work may run up to five times, so the callable has to overwrite or clear its results on
    // each run rather than add to them.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::time_t before = std::time(nullptr);
        work();
        if (std::time(nullptr) == before)
            return before;
    }
    // Five attempts all crossed a second boundary. Callers must check for -1 before using the
    // result as a seed, or they would compare against an unrelated sequence.
    return std::time_t(-1);
}

// Computes what the integer generators should return: remainder by the count, then shifted by min.
// With count 6 and min 1, a raw draw of 10 gives 10 % 6 + 1 = 5. It leaves the global generator
// just after the n-th draw, which randomIntegersCount relies on.
QList<int> referenceDraws(unsigned seed, int n, qint64 min, qint64 count)
{
    std::srand(seed);
    QList<int> x;
    // count and min are 64-bit so that the remainder and the sum are too; a count of 2^31 or 2^32
    // would not fit an int. Only the final value is narrowed.
    for (int i = 0; i < n; ++i)
        x.append(int(std::rand() % count + min));
    return x;
}

// Looks at magnitudes, so a negative trough counts as much as a crest; an empty list gives 0.
double peak(const QList<double> &x)
{
    double p = 0.0;
    for (double v : x)
        p = std::max(p, std::abs(v));
    return p;
}

} // namespace

// What one call showed: a box is answered with OK (title, text, icon and buttons
// recorded); a box that stays open after the call returns is caught too.
struct BoxCheck
{
    // Comes from what the answerer observed, not from what the caller expected, so an unexpected
    // box is reported as well.
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool hadParent = false;
};

class TestSignal : public QObject
{
    Q_OBJECT

private:
    // Runs the call with an answerer already in place, because a box run modally blocks inside the
    // call until something presses a button. One OK press is scripted only when a box is expected;
    // otherwise the title, text and other details keep their defaults.
    BoxCheck callWatchingBoxes(const std::function<void()> &call, bool expectBox)
    {
        BoxCheck check;
        // Declared outside the inner block because the scripted step holds its address; the
        // answerer is gone before these fields are read.
        dialogs::BoxSeen seen;
        QList<dialogs::Step> steps;
        if (expectBox)
            steps << dialogs::press(QMessageBox::Ok, &seen);
        {
            dialogs::DialogAnswerer answerer(steps, 5000);
            call();
            // A box left open by the call (shown, not run) is answered too.
            (void)QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }, 5000);
            check.shown = !answerer.kinds().isEmpty();
            // Only logged here. The test itself fails in the caller, through its comparisons on
            // the returned record.
            if (expectBox && !answerer.done())
                qWarning() << answerer.failure();
        }
        check.icon = seen.icon;
        check.buttons = seen.buttons;
        check.hadParent = seen.hasParent;
        check.title = seen.title;
        check.text = seen.text;
        return check;
    }

private slots:
    void cleanup()
    {
        // Qt Test runs this after each test function and each table row, also after a failure, so
        // a leftover box cannot disturb the next one.
        dialogs::closeAll();
    }

    void pembClassesIsEmpty()
    {
        // Both assertions are settled while compiling, so a data member added to the class stops
        // the build rather than failing at run time.
        static_assert(std::is_empty_v<PembClasses>);
        static_assert(std::is_default_constructible_v<PembClasses>);
        [[maybe_unused]] const PembClasses unused;
    }

    void whiteNoiseCountAndRange_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("expectedSize");
        QTest::newRow("zero gives empty") << 0 << 0;
        QTest::newRow("negative gives empty") << -3 << 0;
        QTest::newRow("five values") << 5 << 5;
        // The only row above 1000 values, and therefore the only one whose mean is checked.
        QTest::newRow("many values") << 20000 << 20000;
    }

    void whiteNoiseCountAndRange()
    {
        QFETCH(int, n);
        QFETCH(int, expectedSize);
        const QList<double> x = whiteNoise(n);
        QCOMPARE(x.size(), expectedSize);
        double sum = 0.0;
        for (double v : x) {
            // Both ends are allowed: the largest raw draw divided by itself gives exactly 1.
            QVERIFY2(v >= 0.0 && v <= 1.0, qPrintable(QString::number(v)));
            sum += v;
        }
        // A uniform value has a standard deviation of about 0.289, so the mean of 20000 has one of
        // about 0.002 and the 0.02 margin is some ten times that. The guard also keeps the rows
        // with zero or negative n away from the division.
        if (n > 1000) // uniform on [0, 1]: centred on 0.5, not on zero
            QVERIFY(std::abs(sum / n - 0.5) < 0.02);
    }

    // Two calls in one second can agree only if each call restarts the generator; without
    // reseeding, the second would continue where the first stopped.
    void whiteNoiseReseedsFromTheClock()
    {
        QList<double> first, second;
        const std::time_t second0 = withinOneSecond([&] {
            first = whiteNoise(50);
            second = whiteNoise(50);
        });
        QVERIFY(second0 != std::time_t(-1));
        QVERIFY(sameBits(first, second));

        // Replays the sequence from the same second. The comparison is by bits, so the divisor has
        // to be exactly 2147483647 and the division has to be done in double.
        std::srand(static_cast<unsigned>(second0));
        for (int i = 0; i < first.size(); ++i)
            QVERIFY(bits(first[i]) == bits(std::rand() / 2147483647.0));
    }

    // The expected count is duration times rate, rounded down: 0.4799 s at 1000 Hz is 479.9,
    // giving 479, and 0.00001 s at 48 kHz is 0.48, giving 0. Negative, NaN and oversized products
    // give an empty list.
    void sineCount_data()
    {
        QTest::addColumn<double>("fs");
        QTest::addColumn<double>("duration");
        QTest::addColumn<int>("count");
        QTest::newRow("10 ms at 48 kHz") << 48000.0 << 0.01 << 480;
        QTest::newRow("479.9 samples floor to 479") << 1000.0 << 0.4799 << 479;
        QTest::newRow("under one sample") << 48000.0 << 0.00001 << 0;
        QTest::newRow("zero duration") << 48000.0 << 0.0 << 0;
        QTest::newRow("negative duration") << 48000.0 << -0.5 << 0;
        QTest::newRow("NaN duration") << 48000.0 << std::nan("") << 0;
        QTest::newRow("count beyond 32 bits") << 48000.0 << 1.0e6 << 0;
    }

    void sineCount()
    {
        QFETCH(double, fs);
        QFETCH(double, duration);
        QFETCH(int, count);
        // Registered only for the oversized row, because Qt Test fails a test whose announced
        // message never arrives. Each registration absorbs one message, hence one per generator. A
        // NaN product compares false and takes the silent path.
        if (duration * fs > double(INT_MAX)) {
            const QRegularExpression tooLong("do not fit a 32-bit count");
            QTest::ignoreMessage(QtWarningMsg, tooLong); // once for sine,
            QTest::ignoreMessage(QtWarningMsg, tooLong); // once for sam
        }
        QCOMPARE(sine(fs, duration, 1000.0, 0.5, 90.0).size(), count);
        QCOMPARE(sam(fs, duration, 1000.0, 4.0, 0.5, 0.5, 0.0, 0.0, true).size(), count);
    }

    void sineValues()
    {
        // At 48 kHz and 1000 Hz one period is 48 samples, and the 90 degree phase starts it on the
        // crest. Sample 24 is therefore the trough, -0.5, and sample 48 is the next crest.
        const QList<double> x = sine(48000.0, 0.01, 1000.0, 0.5, 90.0);
        QCOMPARE(x.size(), 480);
        QVERIFY(x[0] == 0.5); // exactly: sin(90 degrees) rounds to 1
        // 48 samples per period: a quarter period on the peak falls to zero.
        QVERIFY(std::abs(x[12]) < 1e-12);
        QVERIFY(std::abs(x[24] + 0.5) < 1e-12);
        QVERIFY(std::abs(x[48] - 0.5) < 1e-12);

        // Eight samples per second of a 1 Hz tone step by 45 degrees, so with amplitude 2 the
        // second value is 2 * sin(45 degrees) = sqrt(2).
        const QList<double> y = sine(8.0, 1.0, 1.0, 2.0, 0.0);
        const double h = std::sqrt(2.0);
        const QList<double> expected{0, h, 2, h, 0, -h, -2, -h};
        QCOMPARE(y.size(), expected.size());
        for (int i = 0; i < y.size(); ++i)
            QVERIFY2(std::abs(y[i] - expected[i]) < 1e-12, qPrintable(QString::number(i)));
    }

    void samWithoutDepthIsTheSine_data()
    {
        QTest::addColumn<bool>("normalize");
        QTest::newRow("normalized") << true;
        QTest::newRow("not normalized") << false;
    }

    // With depth 0 the envelope is exactly 1, and normalizing divides by 1 + 0, so not one bit may
    // change. The modulator's 40 Hz and 120 degrees are arbitrary and would show up if they leaked
    // into the result.
    void samWithoutDepthIsTheSine()
    {
        QFETCH(bool, normalize);
        const QList<double> tone = sine(44100.0, 0.05, 997.0, 0.7, 33.0);
        const QList<double> modulated = sam(44100.0, 0.05, 997.0, 40.0, 0.0, 0.7, 33.0, 120.0,
                                            normalize);
        QCOMPARE(modulated.size(), 2205);
        QVERIFY(sameBits(modulated, tone));
    }

    // The first sample is amplitude * (1 + depth * cos(phase)). With both at 0.5, phase 0 gives
    // 0.5 * 1.5 = 0.75, and normalizing divides by 1.5 to give 0.5. Phase 180 gives 0.5 * 0.5 =
    // 0.25.
    void samModulatorIsACosine_data()
    {
        QTest::addColumn<double>("modulationPhase");
        QTest::addColumn<bool>("normalize");
        QTest::addColumn<double>("first");
        // carrier at 90 degrees: the first sample is the envelope itself
        QTest::newRow("modulator at its peak") << 0.0 << false << 0.75;
        QTest::newRow("modulator at its peak, normalized") << 0.0 << true << 0.5;
        QTest::newRow("modulator at its trough") << 180.0 << false << 0.25;
        QTest::newRow("modulator crossing zero") << 90.0 << false << 0.5;
    }

    void samModulatorIsACosine()
    {
        QFETCH(double, modulationPhase);
        QFETCH(bool, normalize);
        QFETCH(double, first);
        const QList<double> x = sam(48000.0, 0.001, 1000.0, 10.0, 0.5, 0.5, 90.0,
                                    modulationPhase, normalize);
        QVERIFY(!x.isEmpty());
        QVERIFY2(std::abs(x[0] - first) < 1e-12, qPrintable(QString::number(x[0], 'g', 17)));
    }

    void samPeak_data()
    {
        QTest::addColumn<bool>("normalize");
        QTest::addColumn<double>("expectedPeak");
        QTest::newRow("normalized stays within amplitude") << true << 0.4;
        QTest::newRow("unnormalized reaches amplitude times two") << false << 0.8;
    }

    void samPeak()
    {
        QFETCH(bool, normalize);
        QFETCH(double, expectedPeak);
        // Full depth doubles the envelope at its crest, so 0.4 becomes 0.8 unless normalized. The
        // carrier's first crest is sample 12, at 0.25 ms, where the envelope is already slightly
        // past its own crest. The peak thus lands about 0.006 % short, inside the 0.1 % allowance.
        const QList<double> x = sam(48000.0, 1.0, 1000.0, 10.0, 1.0, 0.4, 0.0, 0.0, normalize);
        const double p = peak(x);
        QVERIFY2(p <= expectedPeak && p > expectedPeak * 0.999, qPrintable(QString::number(p)));
    }

    void ramps_data()
    {
        QTest::addColumn<int>("ramp");
        QTest::addColumn<QList<double>>("input");
        QTest::addColumn<int>("nPoints");
        QTest::addColumn<QList<double>>("expected");
        QTest::addColumn<bool>("warns");

        const QList<double> ten(10, 1.0);
        const QList<double> five(5, 1.0);
        const double third = 1.0 / 3.0;

        // The weight of sample i from either end is i / nPoints, so four points give 0, 0.25, 0.5
        // and 0.75, and full level is first reached at the fifth sample.
        QTest::newRow("linear, ten ones, 4 points")
                << int(Ramp::Linear) << ten << 4
                << QList<double>{0, 0.25, 0.5, 0.75, 1, 1, 0.75, 0.5, 0.25, 0} << false;
        // The weight is (1 - cos(pi * i / nPoints)) / 2: for three points, i = 1 gives 0.25 and i
        // = 2 gives 0.75. The squared ramp in the next row uses the squares of these, 0.0625 and
        // 0.5625.
        QTest::newRow("cosine, ten ones, 3 points")
                << int(Ramp::Cosine) << ten << 3
                << QList<double>{0, 0.25, 0.75, 1, 1, 1, 1, 0.75, 0.25, 0} << false;
        QTest::newRow("cosine squared, ten ones, 3 points")
                << int(Ramp::CosineSquared) << ten << 3
                << QList<double>{0, 0.0625, 0.5625, 1, 1, 1, 1, 0.5625, 0.0625, 0} << false;
        // A constant list could not reveal a mirrored or copied end. Here the last two samples, 5
        // and 6, are weighted 0.5 and 0, giving 2.5 and 0.
        QTest::newRow("linear on a slope keeps each end's own samples")
                << int(Ramp::Linear) << QList<double>{1, 2, 3, 4, 5, 6} << 2
                << QList<double>{0, 1, 3, 4, 2.5, 0} << false;
        QTest::newRow("linear, five ones, 2 points: exactly twice fits")
                << int(Ramp::Linear) << five << 2 << QList<double>{0, 0.5, 1, 0.5, 0} << false;
        // Five samples are fewer than 2 * 3, so the call warns but still ramps. The middle sample
        // gets weight 2/3 from each end, and 2/3 * 2/3 = 4/9.
        QTest::newRow("linear, five ones, 3 points: middle weighted twice")
                << int(Ramp::Linear) << five << 3
                << QList<double>{0, third, 4.0 / 9.0, third, 0} << true;
        QTest::newRow("cosine, five ones, 3 points: middle weighted twice")
                << int(Ramp::Cosine) << five << 3 << QList<double>{0, 0.25, 0.5625, 0.25, 0}
                << true;
        QTest::newRow("cosine squared, four ones, 3 points: overlap")
                << int(Ramp::CosineSquared) << QList<double>(4, 1.0) << 3
                << QList<double>{0, 0.0625 * 0.5625, 0.0625 * 0.5625, 0} << true;
        QTest::newRow("zero points leaves the list")
                << int(Ramp::Cosine) << five << 0 << five << false;
        QTest::newRow("negative points leaves the list")
                << int(Ramp::Linear) << five << -4 << five << false;
        // Only the reach of the ramp is cut to the list; the divisor stays 5. The middle sample is
        // weighted 1/5 from each end, giving 0.04.
        QTest::newRow("points beyond the list are clipped")
                << int(Ramp::Linear) << QList<double>{1, 1, 1} << 5
                << QList<double>{0, 0.04, 0} << true;
        // Twice INT_MAX overflows 32 bits, so the size check has to be made in a wider type for
        // the warning to appear.
        QTest::newRow("points near INT_MAX still warn, clipped")
                << int(Ramp::Linear) << QList<double>{1, 1, 1} << INT_MAX
                << QList<double>{0, 1.0 / INT_MAX / INT_MAX, 0} << true;
        QTest::newRow("empty list warns and stays empty")
                << int(Ramp::Cosine) << QList<double>{} << 1 << QList<double>{} << true;
        QTest::newRow("single sample, one point")
                << int(Ramp::CosineSquared) << QList<double>{0.8} << 1 << QList<double>{0}
                << true;
    }

    void ramps()
    {
        QFETCH(int, ramp);
        QFETCH(QList<double>, input);
        QFETCH(int, nPoints);
        QFETCH(QList<double>, expected);
        QFETCH(bool, warns);
        const auto shape = static_cast<Ramp>(ramp);

        // A relative tolerance is needed because the INT_MAX row expects about 2e-19, which an
        // absolute 1e-12 would accept even if the result were zero.
        auto checkValues = [&expected](const QList<double> &actual) {
            if (actual.size() != expected.size())
                return false;
            // relative tolerance; a zero must come out exactly zero
            for (qsizetype i = 0; i < actual.size(); ++i)
                if (std::abs(actual[i] - expected[i]) > 1e-12 * std::abs(expected[i]))
                    return false;
            return true;
        };

        // By value: the result is ramped, the caller's list is not.
        const QList<double> original = input;
        QList<double> result;
        BoxCheck box = callWatchingBoxes([&] { result = rampByValue(shape, input, nPoints); },
                                         warns);
        QCOMPARE(box.shown, warns);
        if (warns) {
            QCOMPARE(box.title, QString("Warning"));
            QCOMPARE(box.text, QString("Vector size must be at least twice of nPoints"));
            QCOMPARE(box.icon, QMessageBox::Warning);
            QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
            QVERIFY(!box.hadParent);
        }
        // Has to come before the in-place call below, which changes input.
        QVERIFY(sameBits(input, original));
        QVERIFY2(checkValues(result), "by-value result");

        // In place: the same values, now in the caller's list.
        box = callWatchingBoxes([&] { rampInPlace(shape, &input, nPoints); }, warns);
        QCOMPARE(box.shown, warns);
        if (warns)
            QCOMPARE(box.text, QString("Vector size must be at least twice of nPoints"));
        QVERIFY2(checkValues(input), "in-place result");
        // Both overloads must agree to the bit, a tighter demand than the tolerance against the
        // table.
        QVERIFY(sameBits(input, result));
    }

    void rampOnNullListDoesNothing()
    {
        // The cast gives the null its pointer type, which selects the in-place overload.
        const BoxCheck box = callWatchingBoxes([] { cosRamp(static_cast<QList<double> *>(nullptr), 3); },
                                               false);
        QVERIFY(!box.shown);
    }

    void randomIntegerSingleValueRange()
    {
        // Collected in a flag because a QVERIFY inside the lambda would leave only the lambda, not
        // the test.
        bool allThree = true;
        const BoxCheck box = callWatchingBoxes([&] {
            for (int i = 0; i < 200; ++i)
                allThree = allThree && randomInteger(3, 3) == 3;
        }, false);
        QVERIFY(!box.shown);
        QVERIFY(allThree);
    }

    void randomIntegerCoversItsRange()
    {
        // A fixed seed makes the counts the same on each run with a given C library.
        std::srand(12345u);
        int counts[6] = {};
        for (int i = 0; i < 6000; ++i) {
            const int v = randomInteger(1, 6);
            QVERIFY2(v >= 1 && v <= 6, qPrintable(QString::number(v)));
            // The range check above has to pass first, since v - 1 is used as the array index.
            ++counts[v - 1];
        }
        // For a fair die the standard deviation is about 29, so 800 lies roughly seven deviations
        // below the mean of 1000.
        for (int c : counts)
            QVERIFY2(c > 800, qPrintable(QString::number(c))); // about 1000 each
    }

    void randomIntegerContinuesTheSequence_data()
    {
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<qint64>("count");
        QTest::newRow("die") << 1 << 6 << qint64(6);
        QTest::newRow("negative range") << -50 << -40 << qint64(11);
        QTest::newRow("count of 2^31 overflows 32 bits") << 0 << INT_MAX << (qint64(1) << 31);
        QTest::newRow("whole int range, count 2^32") << INT_MIN << INT_MAX << (qint64(1) << 32);
        QTest::newRow("largest count that fits") << -1 << INT_MAX - 1 << qint64(INT_MAX);
    }

    void randomIntegerContinuesTheSequence()
    {
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(qint64, count);
        // The reference is drawn before the second seeding because both use the one global
        // generator. The calls that follow must not reseed it, or they would leave the sequence of
        // seed 777.
        const QList<int> expected = referenceDraws(777u, 20, min, count);
        std::srand(777u);
        for (int want : expected) {
            const int v = randomInteger(min, max);
            QCOMPARE(v, want);
            QVERIFY(v >= min && v <= max);
        }
    }

    void randomIntegerFollowsWhiteNoiseSeed()
    {
        QList<int> drawn;
        const std::time_t seed = withinOneSecond([&] {
            // Needed because the work may be repeated and appends its results.
            drawn.clear();
            whiteNoise(3);
            drawn.append(randomInteger(0, 99));
            drawn.append(randomInteger(0, 99));
        });
        QVERIFY(seed != std::time_t(-1));
        std::srand(static_cast<unsigned>(seed));
        // whiteNoise(3) used up three draws after seeding, so the integers must come from the
        // fourth and fifth.
        for (int i = 0; i < 3; ++i)
            std::rand();
        QCOMPARE(drawn[0], std::rand() % 100);
        QCOMPARE(drawn[1], std::rand() % 100);
    }

    // A count of zero would make the remainder a division by zero. For the extremes the true count
    // is -4294967294, which wraps to 2 in 32 bits and would pass for a valid range.
    void randomIntegerReversedRange_data()
    {
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::newRow("count zero: max one below min") << 5 << 4;
        QTest::newRow("negative count") << 10 << -10;
        QTest::newRow("extremes") << INT_MAX << INT_MIN;
    }

    void randomIntegerReversedRange()
    {
        QFETCH(int, min);
        QFETCH(int, max);
        // Zero is not the expected result of any row, so the comparison with max proves that the
        // call returned it.
        int v = 0;
        const BoxCheck box = callWatchingBoxes([&] { v = randomInteger(min, max); }, true);
        QVERIFY(box.shown);
        QCOMPARE(box.title, QString("Warning"));
        QCOMPARE(box.text, QString("min cannot be larger than max"));
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(!box.hadParent);
        QCOMPARE(v, max);
    }

    void randomIntegersReversedRangeForcesMax()
    {
        QList<int> x;
        const BoxCheck box = callWatchingBoxes([&] { x = randomIntegers(5, 7, 2); }, true);
        QVERIFY(box.shown);
        QCOMPARE(box.title, QString("Warning"));
        QCOMPARE(box.text, QString("min cannot be larger than max; force min = max"));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QVERIFY(!box.hadParent);
        // The arguments are count, min and max. With min forced down to 2, the range holds one
        // value and all five entries equal it.
        QCOMPARE(x, QList<int>(5, 2));
    }

    void randomIntegersCount_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::newRow("zero count") << 0 << 1 << 6;
        QTest::newRow("negative count") << -2 << 1 << 6;
        QTest::newRow("die") << 30 << 1 << 6;
        QTest::newRow("single value") << 10 << -7 << -7;
        QTest::newRow("whole int range") << 30 << INT_MIN << INT_MAX;
    }

    void randomIntegersCount()
    {
        QFETCH(int, n);
        QFETCH(int, min);
        QFETCH(int, max);
        QList<int> x;
        int nextDraw = 0;
        std::time_t seed = 0;
        const BoxCheck box = callWatchingBoxes([&] {
            seed = withinOneSecond([&] {
                x = randomIntegers(n, min, max);
                // Taken right after the call, this records where the generator was left; the final
                // comparison uses it.
                nextDraw = std::rand();
            });
        }, false);
        QVERIFY(!box.shown);
        QVERIFY(seed != std::time_t(-1));
        // Widened before subtracting, since INT_MAX - INT_MIN + 1 is 2^32.
        const qint64 count = qint64(max) - min + 1;
        // Reseeds and redraws, leaving the generator where the tested call should have left it.
        // Nothing may call std::rand between here and the last comparison.
        QList<int> expected = referenceDraws(unsigned(seed), std::max(n, 0), min, count);
        QCOMPARE(x, expected);
        for (int v : x)
            QVERIFY(v >= min && v <= max);
        // the generator was reseeded even when nothing was drawn
        QCOMPARE(nextDraw, std::rand());
    }

    void randomIntegersSameSecondAgree()
    {
        QList<int> a, b;
        const std::time_t seed = withinOneSecond([&] {
            a = randomIntegers(100, 1, 6);
            b = randomIntegers(100, 1, 6);
        });
        QVERIFY(seed != std::time_t(-1));
        QCOMPARE(a.size(), 100);
        QCOMPARE(a, b);
        // The seed follows the clock, so this relies on odds: the chance that some face is missing
        // from 100 throws is below one in ten million.
        for (int face = 1; face <= 6; ++face)
            QVERIFY(a.contains(face));
    }

    void rmsOfInts_data()
    {
        QTest::addColumn<QList<int>>("x");
        QTest::addColumn<double>("expected");
        QTest::newRow("3 and 4") << QList<int>{3, 4} << std::sqrt(12.5);
        QTest::newRow("single zero") << QList<int>{0} << 0.0;
        // 46340 is the largest int whose square, 2147395600, still fits 32 bits; 46341 squared is
        // 2147488281 and does not. The INT_MIN row goes further: four squares of 2^62 add up to
        // 2^64, beyond 64-bit integers as well.
        QTest::newRow("46340 limit, both signs") << QList<int>{-46340, 46340} << 46340.0;
        QTest::newRow("beyond 46340") << QList<int>{46341, -46341} << 46341.0;
        QTest::newRow("full-scale 32-bit values") << QList<int>{INT_MIN, INT_MIN, INT_MIN, INT_MIN}
                                                  << 2147483648.0;
        QTest::newRow("empty gives NaN") << QList<int>{} << std::nan("");
    }

    void rmsOfInts()
    {
        QFETCH(QList<int>, x);
        QFETCH(double, expected);
        const double r = rms(x);
        // NaN has many bit patterns, so it is tested by kind; other results must match to the bit.
        if (std::isnan(expected))
            QVERIFY(std::isnan(r));
        else
            QVERIFY2(bits(r) == bits(expected), qPrintable(QString::number(r, 'g', 17)));
    }

    void rmsOfDoubles_data()
    {
        QTest::addColumn<QList<double>>("x");
        QTest::addColumn<double>("expected");
        QTest::newRow("plus and minus half") << QList<double>{0.5, -0.5} << 0.5;
        QTest::newRow("one to four") << QList<double>{1, 2, 3, 4} << std::sqrt(7.5);
        // The leading 1 makes the running sum large before the small squares arrive, and each
        // 2^-54 is then rounded away, leaving 1 / 1025. Summing from the other end would first
        // gather 1024 * 2^-54 = 2^-44, which survives and changes the result.
        QList<double> tiny(1024, std::ldexp(1.0, -27));
        tiny.prepend(1.0);
        // each square 2^-54 vanishes against the running sum of 1 when summed in order
        QTest::newRow("summed first to last") << tiny << std::sqrt(1.0 / 1025.0);
        QTest::newRow("empty gives NaN") << QList<double>{} << std::nan("");
    }

    void rmsOfDoubles()
    {
        QFETCH(QList<double>, x);
        QFETCH(double, expected);
        const double r = rms(x);
        if (std::isnan(expected))
            QVERIFY(std::isnan(r));
        else
            QVERIFY2(bits(r) == bits(expected), qPrintable(QString::number(r, 'g', 17)));
    }
};

LULLEN_TEST_MAIN(TestSignal)
#include "test_signal.moc"
