// The presentation order, the pause before a sound and the stimulus check,
// called directly.
#include "sessionrules.h"
#include "stimuluscheck.h"
#include "testsupport.h"

#include <QThread>

#include <chrono>
#include <map>

// Exercises the free functions behind session preparation with no window or audio output: drawing
// the order, seeding it, timing the pause and judging stimulus files. Qt Test runs the private
// slots in declaration order, and a slot ending in _data fills the table whose rows its namesake
// fetches, one run per row. The class has no fields, so no test depends on an earlier one; the
// file tests write their WAV files into a temporary folder that goes when the function returns.
class TestSessionPrep : public QObject
{
    Q_OBJECT

private slots:
    void orderHoldsEachFileNTimes_data();
    void orderHoldsEachFileNTimes();
    void orderRepeatsForOneSeedOnly();
    void orderIsUniform();
    void seedIsLowBitsOfMicroseconds();
    void pause_data();
    void pause();
    void stimulusProblem_data();
    void stimulusProblem();
    void checkSplitsUnusableFromOtherRate();
};

void TestSessionPrep::orderHoldsEachFileNTimes_data()
{
    QTest::addColumn<int>("nFiles");
    QTest::addColumn<int>("nRepetitions");
    QTest::newRow("3 files twice") << 3 << 2;
    QTest::newRow("one file once: nothing to draw") << 1 << 1;
    QTest::newRow("7 files 5 times") << 7 << 5;
    QTest::newRow("no files") << 0 << 3;
    QTest::newRow("no repetitions") << 4 << 0;
    QTest::newRow("negative repetitions") << 4 << -2;
}

void TestSessionPrep::orderHoldsEachFileNTimes()
{
    QFETCH(int, nFiles);
    QFETCH(int, nRepetitions);
    // Zero or negative inputs expect an empty order; the bare product would ask for a size of -8
    // for 4 files and -2 repetitions.
    const int length = nFiles > 0 && nRepetitions > 0 ? nFiles * nRepetitions : 0;
    // Includes both ends of the 32-bit seed range.
    for (uint32_t seed : {0u, 1u, 4294967295u}) {
        const QList<int> order = presentationOrder(nFiles, nRepetitions, seed);
        QCOMPARE(order.size(), length);
        // With the size already checked, the counts leave no room for a foreign index: 3 files
        // twice fill all 6 places. Empty orders are skipped, since a count of 0 would be compared
        // with -2 in the negative row.
        for (int f = 0; f < nFiles && length > 0; ++f)
            QCOMPARE(order.count(f), nRepetitions);
    }
}

void TestSessionPrep::orderRepeatsForOneSeedOnly()
{
    QCOMPARE(presentationOrder(10, 3, 12345u), presentationOrder(10, 3, 12345u));
    QVERIFY(presentationOrder(10, 3, 12345u) != presentationOrder(10, 3, 12346u));
}

// A forward Fisher-Yates pass makes every order of 0, 1, 2 equally likely; the
// common slip of drawing from the whole list each time favours some orders by a third.
void TestSessionPrep::orderIsUniform()
{
    std::map<QList<int>, int> counts;
    const int draws = 6000;
    // The multiplier is odd and the product wraps at 32 bits, so the 6000 seeds are distinct yet
    // scattered: s = 1 gives 2654435761, s = 2 gives 1013904226.
    for (int s = 0; s < draws; ++s)
        ++counts[presentationOrder(3, 1, static_cast<uint32_t>(s) * 2654435761u)];
    // An order that was never drawn has no entry in the map, so the size shows whether all 3! = 6
    // turned up.
    QCOMPARE(counts.size(), size_t(6));
    // Each order is expected 1000 times, and counts from 881 to 1119 pass. The standard deviation
    // of such a count is about 29, so the bound lies some four deviations out.
    for (const auto &[order, n] : counts)
        QVERIFY2(std::abs(n - draws / 6) < 120, qPrintable(QString::number(n)));
}

void TestSessionPrep::seedIsLowBitsOfMicroseconds()
{
    using namespace std::chrono;
    auto nowLow = [] {
        return static_cast<uint32_t>(
            duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() & 0xFFFFFFFF);
    };
    // The two readings bracket the call. Across a wrap, before = 4294967280, seed = 5 and after =
    // 10 give 21 <= 26, where a plain comparison of the values would fail.
    const uint32_t before = nowLow();
    const uint32_t seed = wallClockSeed();
    const uint32_t after = nowLow();
    // Unsigned differences stay right across a wrap of the low 32 bits.
    QVERIFY(seed - before <= after - before);
    // Lets the microsecond count move on; two calls in a row could otherwise fall in the same
    // microsecond and give equal seeds.
    QThread::usleep(50);
    QVERIFY(wallClockSeed() != seed);
}

void TestSessionPrep::pause_data()
{
    QTest::addColumn<double>("duration"); // s
    QTest::addColumn<double>("si");       // s
    QTest::addColumn<int>("ms");
    QTest::newRow("defaults") << 0.25 << 1.0 << 1250;
    // The sum is 750.6 ms, which rounding would turn into 751.
    QTest::newRow("truncated, not rounded") << 0.2506 << 0.5 << 750;
    QTest::newRow("short test stimulus") << 0.05 << 0.02 << 70;
    QTest::newRow("beyond the coarse-timer limit") << 1.5 << 1.0 << 2500;
    QTest::newRow("nothing") << 0.0 << 0.0 << 0;
    // The sum is -0.8 s, so the result is held at 0 and not passed on as a negative wait.
    QTest::newRow("negative waits nothing") << -1.0 << 0.2 << 0;
}

void TestSessionPrep::pause()
{
    QFETCH(double, duration);
    QFETCH(double, si);
    QFETCH(int, ms);
    QCOMPARE(pauseBeforeSoundMs(duration, si), ms);
}

void TestSessionPrep::stimulusProblem_data()
{
    // Selects the branch in stimulusProblem() that builds the file. A kind without a branch there
    // creates no file and still counts as made, which is what "missing" relies on.
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QString>("reason"); // empty: usable
    QTest::newRow("16-bit mono") << QByteArray("good") << QString();
    QTest::newRow("missing") << QByteArray("missing") << QStringLiteral("cannot be opened");
    QTest::newRow("empty") << QByteArray("empty") << QStringLiteral("is empty");
    QTest::newRow("shorter than a header") << QByteArray("short") << QStringLiteral("is too short for a WAV header");
    QTest::newRow("text") << QByteArray("text") << QStringLiteral("is not a WAV file");
    QTest::newRow("floating point") << QByteArray("float") << QStringLiteral("is not linear PCM (format code 3)");
    QTest::newRow("32-bit PCM") << QByteArray("wide") << QStringLiteral("has 32 bits per sample (8, 16 or 24 are read)");
    QTest::newRow("no channels") << QByteArray("nochannels") << QStringLiteral("has no channels");
    QTest::newRow("no frames") << QByteArray("noframes") << QStringLiteral("has no frames");
    QTest::newRow("data cut short") << QByteArray("truncated") << QStringLiteral("holds fewer sample bytes than its header declares");
    QTest::newRow("rate 0 Hz") << QByteArray("norate") << QStringLiteral("declares a sample rate of 0 Hz");
}

void TestSessionPrep::stimulusProblem()
{
    QFETCH(QByteArray, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.wav"));
    const std::vector<int32_t> tone = {0, 1000, -1000, 2000, -2000, 0};
    auto raw = [&path](const QByteArray &bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    // Writes a good file, overwrites bytes in place from `offset`, then drops `cut` bytes from the
    // end. The header's size fields keep their old values.
    auto patched = [&](int offset, const QByteArray &bytes, int cut = 0) {
        if (!testsupport::writeWav(path, 1, 48000, 16, tone))
            return false;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        QByteArray all = f.readAll();
        f.close();
        all.replace(offset, bytes.size(), bytes);
        all.chop(cut);
        return raw(all);
    };
    bool made = true;
    if (kind == "good")
        made = testsupport::writeWav(path, 1, 48000, 16, tone);
    else if (kind == "empty")
        made = raw(QByteArray());
    else if (kind == "short")
        made = raw(QByteArray("RIFF\x10\0\0\0WAVE", 12));
    else if (kind == "text")
        made = raw(QByteArray("plain words, long enough to fill a whole header and then some more."));
    else if (kind == "float")
        made = patched(20, QByteArray("\x03\x00", 2));
    else if (kind == "wide")
        made = testsupport::writeWav(path, 1, 48000, 32, tone);
    else if (kind == "nochannels")
        made = testsupport::writeWav(path, 0, 48000, 16, {});
    else if (kind == "noframes")
        made = testsupport::writeWav(path, 1, 48000, 16, {});
    else if (kind == "truncated")
        made = patched(0, QByteArray("RIFF"), 4);
    else if (kind == "norate")
        made = patched(24, QByteArray(4, '\0'));
    QVERIFY(made);

    // Starts at a value no row expects, so 48000 can only have come from the call.
    quint32 rate = 1;
    // The leading :: reaches the free function, which the slot of the same name hides inside the
    // class.
    QCOMPARE(::stimulusProblem(path, &rate), reason);
    if (reason.isEmpty())
        QCOMPARE(rate, 48000u);
}

void TestSessionPrep::checkSplitsUnusableFromOtherRate()
{
    QTemporaryDir dir;
    const std::vector<int32_t> tone(480, 100);
    QVERIFY(testsupport::writeWav(dir.filePath("a.wav"), 1, 48000, 16, tone));
    QVERIFY(testsupport::writeWav(dir.filePath("b.wav"), 2, 44100, 24, tone));
    QVERIFY(testsupport::writeWav(dir.filePath("c.wav"), 1, 48000, 16, {}));
    QVERIFY(testsupport::writeWav(dir.filePath("d.wav"), 1, 22050, 8, tone));
    // a.wav must appear in neither list, and c.wav only among the unusable although its rate
    // matches.
    const StimulusCheck check = checkStimuli(dir.path(), {"a.wav", "b.wav", "c.wav", "d.wav"}, 48000.0);
    QCOMPARE(check.unusable, QStringList{QStringLiteral("c.wav: has no frames")});
    // The order of the names given is kept. The extra parentheses stop the macro from taking the
    // comma inside the braces as an argument separator.
    QCOMPARE(check.otherRate, (QStringList{QStringLiteral("b.wav (44100 Hz)"), QStringLiteral("d.wav (22050 Hz)")}));
    // The session rate is compared as the whole number of Hz the output runs at.
    QVERIFY(checkStimuli(dir.path(), {"a.wav"}, 48000.7).otherRate.isEmpty());
}

LULLEN_TEST_MAIN(TestSessionPrep)
#include "test_sessionprep.moc"
