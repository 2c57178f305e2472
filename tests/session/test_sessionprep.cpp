// The presentation order, the pause before a sound and the stimulus check,
// called directly.
#include "sessionrules.h"
#include "stimuluscheck.h"
#include "stimulusnames.h"
#include "namespacerun.h"
#include "testsupport.h"
#include "wavfixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QThread>

#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

// Calls the free functions behind a session's set-up and compares what they return with worked-out
// orders, delays, counts and complete message texts. Most slots come in pairs: the one ending in
// _data fills a table, and Qt Test runs its partner once per row. The order tests draw from fixed
// seeds, so a failure comes back on the next run, while the file tests build their WAV files,
// links and pipes in a temporary folder that goes away with the slot. The class has no fields, so
// no slot depends on another having run. Several slots share their name with the function they
// test and reach it through a leading `::`.
class TestSessionPrep : public QObject
{
    Q_OBJECT

private slots:
    void orderHoldsEachFileNTimes_data();
    void orderHoldsEachFileNTimes();
    void orderRepeatsForOneSeedOnly();
    void orderIsUniform();
    void seedIsLowBitsOfMicroseconds();
    void shuffleAsItWas_data();
    void shuffleAsItWas();
    void noRepeatOrder_data();
    void noRepeatOrder();
    void noRepeatIsUniform();
    void orderRules_data();
    void orderRules();
    void pause_data();
    void pause();
    void stimulusProblem_data();
    void stimulusProblem();
    void stimulusProblemOfPaths_data();
    void stimulusProblemOfPaths();
    void checkSplitsUnusableFromOtherRate();
    void stimulusNames_data();
    void stimulusNames();
    void trialMemoryFitsTheGoal();
    void trialCount_data();
    void trialCount();
};

void TestSessionPrep::orderHoldsEachFileNTimes_data()
{
    QTest::addColumn<int>("nFiles");
    QTest::addColumn<int>("nRepetitions");
    QTest::newRow("3 files twice") << 3 << 2;
    QTest::newRow("one file once: nothing to draw") << 1 << 1;
    QTest::newRow("7 files 5 times") << 7 << 5;
    // This row and the two after it ask for nothing to present. The answer wanted is an empty
    // list, also for a count below zero.
    QTest::newRow("no files") << 0 << 3;
    QTest::newRow("no repetitions") << 4 << 0;
    QTest::newRow("negative repetitions") << 4 << -2;
}

void TestSessionPrep::orderHoldsEachFileNTimes()
{
    QFETCH(int, nFiles);
    QFETCH(int, nRepetitions);
    // The expected length is worked out apart from the function: 3 files twice make 6. Without the
    // guard 4 files at -2 repetitions would ask for a list of -8 places.
    const int length = nFiles > 0 && nRepetitions > 0 ? nFiles * nRepetitions : 0;
    // The two smallest seeds and the largest one 32 bits can hold.
    for (uint32_t seed : {0u, 1u, 4294967295u}) {
        const QList<int> order = presentationOrder(nFiles, nRepetitions, seed);
        QCOMPARE(order.size(), length);
        // The test on the length keeps the negative row out of the loop, where a count of 0 would
        // be compared with -2.
        for (int f = 0; f < nFiles && length > 0; ++f)
            QCOMPARE(order.count(f), nRepetitions);
    }
}

void TestSessionPrep::orderRepeatsForOneSeedOnly()
{
    QCOMPARE(presentationOrder(10, 3, 12345u), presentationOrder(10, 3, 12345u));
    // Neighbouring seeds must already part ways. Two seeds may in principle draw the same order,
    // but with 30 places to fill that is very unlikely, and for this fixed pair the result stays
    // the same from run to run.
    QVERIFY(presentationOrder(10, 3, 12345u) != presentationOrder(10, 3, 12346u));
}

// A forward Fisher-Yates pass makes every order of 0, 1, 2 equally likely; the
// common slip of drawing from the whole list each time favours some orders by a third.
void TestSessionPrep::orderIsUniform()
{
    std::map<QList<int>, int> counts;
    const int draws = 6000;
    // The odd multiplier, wrapping at 32 bits, sends different values of s to different seeds and
    // scatters them over the whole range, so the draws do not rest on 6000 neighbouring seeds.
    for (int s = 0; s < draws; ++s)
        ++counts[presentationOrder(3, 1, static_cast<uint32_t>(s) * 2654435761u)];
    // Three files once have 3! = 6 orders, and each has to turn up.
    QCOMPARE(counts.size(), size_t(6));
    // Each order is expected 6000 / 6 = 1000 times. The standard deviation is about 29, so the
    // margin of 120 is some four of them.
    for (const auto &[order, n] : counts)
        QVERIFY2(std::abs(n - draws / 6) < 120, qPrintable(QString::number(n)));
}

// The clock cannot be set from here, so the seed is caught between two readings of the same clock,
// taken just before and just after it.
void TestSessionPrep::seedIsLowBitsOfMicroseconds()
{
    using namespace std::chrono;
    auto nowLow = [] {
        return static_cast<uint32_t>(
            duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() & 0xFFFFFFFF);
    };
    // The three readings must be taken in this order. Across a wrap, before = 4294967290, seed = 4
    // and after = 10 give differences of 10 and 16, and the check still holds, where comparing the
    // values themselves would fail.
    const uint32_t before = nowLow();
    const uint32_t seed = wallClockSeed();
    const uint32_t after = nowLow();
    // Unsigned differences stay right across a wrap of the low 32 bits.
    QVERIFY(seed - before <= after - before);
    // Two calls within one microsecond would give the same seed; the sleep makes sure the clock
    // has moved on.
    QThread::usleep(50);
    QVERIFY(wallClockSeed() != seed);
}

void TestSessionPrep::shuffleAsItWas_data()
{
    QTest::addColumn<int>("nFiles");
    QTest::addColumn<int>("nRepetitions");
    // Qt Test holds a value's type against its column's, hence the u suffix on the seeds below.
    QTest::addColumn<uint>("seed");
    QTest::addColumn<QList<int>>("order");
    // As drawn before the order rules came, through this standard library's
    // uniform distribution: a seed written down then still gives its order.
    QTest::newRow("3 files twice") << 3 << 2 << 20270103u << QList<int>{0, 2, 1, 0, 2, 1};
    // 5 files 3 times fill 15 places, and the seed is the largest that fits in 32 bits.
    QTest::newRow("5 files 3 times, the largest seed")
        << 5 << 3 << 4294967295u << QList<int>{1, 2, 3, 4, 2, 0, 0, 1, 3, 0, 4, 2, 1, 3, 4};
    QTest::newRow("4 files once, seed 0") << 4 << 1 << 0u << QList<int>{2, 0, 3, 1};
}

void TestSessionPrep::shuffleAsItWas()
{
    QFETCH(int, nFiles);
    QFETCH(int, nRepetitions);
    QFETCH(uint, seed);
    QFETCH(QList<int>, order);
    QCOMPARE(presentationOrder(nFiles, nRepetitions, seed), order);
    // Choosing the rule by name must lead to the very same draw: an extra random number taken on
    // the way would shift the order and break seeds already written down.
    QCOMPARE(orderFor(LabSettings::Order::Shuffle, nFiles, nRepetitions, seed), order);
}

void TestSessionPrep::noRepeatOrder_data()
{
    QTest::addColumn<int>("nFiles");
    QTest::addColumn<int>("nRepetitions");
    // How many seeds a row tries. The long lists get few, since each one is walked place by place.
    QTest::addColumn<int>("seeds");
    // Two files can only take turns, so just two orders of the 100 places are allowed: the one
    // that begins with file 0 and the one that begins with file 1.
    QTest::newRow("2 files 50 times: only alternation fits") << 2 << 50 << 200;
    QTest::newRow("3 files twice") << 3 << 2 << 500;
    QTest::newRow("2 files once") << 2 << 1 << 50;
    QTest::newRow("one file once") << 1 << 1 << 5;
    QTest::newRow("7 files 5 times") << 7 << 5 << 300;
    QTest::newRow("40 files 10 times") << 40 << 10 << 50;
    QTest::newRow("300 files once") << 300 << 1 << 20;
    // 3 × 333333 = 999999 trials, and the next row's 2 × 500000 is exactly the 1000000 that
    // trialCount_data gives as the most a session may hold. A method that slows down sharply or
    // recurses once per place would show it here.
    QTest::newRow("3 files, as many trials as a session holds") << 3 << 333333 << 2;
    QTest::newRow("2 files, as many trials as a session holds") << 2 << 500000 << 2;
}

void TestSessionPrep::noRepeatOrder()
{
    QFETCH(int, nFiles);
    QFETCH(int, nRepetitions);
    QFETCH(int, seeds);
    for (int s = 0; s < seeds; ++s) {
        // Starts at seed 7 for s = 0 and then jumps about the 32-bit range, wrapping as unsigned
        // numbers do.
        const uint32_t seed = static_cast<uint32_t>(s) * 2654435761u + 7u;
        // The `::` is needed: inside this class the bare name means the test slot itself.
        const QList<int> order = ::noRepeatOrder(nFiles, nRepetitions, seed);
        // One factor is widened before the product is taken, so it is formed in the type that
        // size() returns.
        QCOMPARE(order.size(), qsizetype(nFiles) * nRepetitions);
        std::vector<int> count(nFiles, 0);
        for (qsizetype k = 0; k < order.size(); ++k) {
            // This has to come before the count below, which uses the value as an index. A failed
            // QVERIFY leaves the slot, so a value out of range never reaches the vector.
            QVERIFY(order[k] >= 0 && order[k] < nFiles);
            ++count[order[k]];
            // The message is put together only once a repeat is found, so a list of a million
            // places does not pay for it. Places are counted from 1 there: a repeat at index 5 is
            // reported as places 5 and 6.
            if (k > 0 && order[k] == order[k - 1])
                QFAIL(qPrintable(QStringLiteral("seed %1: file %2 at places %3 and %4")
                                     .arg(seed).arg(order[k]).arg(k).arg(k + 1)));
        }
        // Together with the length checked above, this rules out an order that avoids repeats by
        // swapping one file's turn for another's.
        QVERIFY(std::all_of(count.cbegin(), count.cend(), [&](int n) { return n == nRepetitions; }));
        // Drawing once more from the same seed must give the same list; the first seed is enough
        // to show it.
        if (s == 0)
            QCOMPARE(::noRepeatOrder(nFiles, nRepetitions, seed), order);
    }
}

// Every file equally likely at every place, and every order that keeps the
// rule drawn: 3 files twice can be ordered 30 ways without a repeat.
void TestSessionPrep::noRepeatIsUniform()
{
    constexpr int draws = 9000;
    // Rows are the six places and columns the three files, so each row adds up to the number of
    // draws.
    int atPlace[6][3] = {};
    std::map<QList<int>, int> orders;
    for (int s = 0; s < draws; ++s) {
        const QList<int> order = ::noRepeatOrder(3, 2, static_cast<uint32_t>(s) * 2654435761u);
        QCOMPARE(order.size(), 6);
        for (int k = 0; k < 6; ++k)
            ++atPlace[k][order[k]];
        // Kept beside the counts per place because those can look even while some orders never
        // come up.
        ++orders[order];
    }
    // A third of the draws, within five standard deviations (about 45).
    for (int k = 0; k < 6; ++k)
        for (int f = 0; f < 3; ++f)
            QVERIFY2(std::abs(atPlace[k][f] - draws / 3) < 225,
                     qPrintable(QStringLiteral("file %1 at place %2: %3 of %4")
                                    .arg(f).arg(k + 1).arg(atPlace[k][f]).arg(draws)));
    // The allowed orders are listed by brute force, without the code under test, to have something
    // independent to compare the draws with.
    std::set<QList<int>> keeping;
    // The list must start sorted: next_permutation steps upwards and stops after the last
    // arrangement, so a later start would miss the earlier ones. Equal files are not told apart,
    // which leaves 6! / (2! × 2! × 2!) = 90 arrangements.
    QList<int> all{0, 0, 1, 1, 2, 2};
    do {
        // adjacent_find returns the end when no two neighbours are equal, and those are the orders
        // to keep.
        if (std::adjacent_find(all.cbegin(), all.cend()) == all.cend())
            keeping.insert(all);
    } while (std::next_permutation(all.begin(), all.end()));
    // Checks the listing itself. Of the 90 arrangements, 90 - 3 × 30 + 3 × 12 - 6 = 30 remain once
    // those with one, two or three files side by side are taken out.
    QCOMPARE(keeping.size(), size_t(30));
    // With 9000 draws each order is due about 300 times, so a missing one is not bad luck. Equal
    // sizes here and membership in the loop below make the two sets the same.
    QCOMPARE(orders.size(), keeping.size());
    for (const auto &[order, n] : orders)
        QVERIFY(keeping.count(order) == 1);
}

void TestSessionPrep::orderRules_data()
{
    QTest::addColumn<LabSettings::Order>("rule");
    QTest::addColumn<int>("nFiles");
    QTest::addColumn<int>("nRepetitions");
    // Empty when the rule can order the files.
    QTest::addColumn<QString>("problem");
    using O = LabSettings::Order;
    // A single file presented twice must follow itself, so no seed can help. The message is
    // compared whole, down to the count of 2.
    QTest::newRow("no repeat, one file twice")
        << O::NoRepeat << 1 << 2
        << "The order \"no file twice in a row\" cannot be drawn: the folder holds one file, "
           "to be presented 2 times. Add files, or choose the order \"shuffle\" in the "
           "Settings\u2026 dialog.";
    // One trial has no neighbour, so a single file is refused for its repetitions and not for
    // being alone.
    QTest::newRow("no repeat, one file once") << O::NoRepeat << 1 << 1 << QString();
    QTest::newRow("no repeat, two files 50 times") << O::NoRepeat << 2 << 50 << QString();
    QTest::newRow("shuffle, one file 5 times") << O::Shuffle << 1 << 5 << QString();
}

void TestSessionPrep::orderRules()
{
    QFETCH(LabSettings::Order, rule);
    QFETCH(int, nFiles);
    QFETCH(int, nRepetitions);
    QFETCH(QString, problem);
    QCOMPARE(orderProblem(rule, nFiles, nRepetitions), problem);
    // A rule that cannot order them draws nothing.
    const QList<int> order = orderFor(rule, nFiles, nRepetitions, 99u);
    // One file five times under Shuffle gives 5 places; one file twice under NoRepeat gives an
    // empty list, which a caller can tell from a drawn one.
    QCOMPARE(order.size(), problem.isEmpty() ? nFiles * nRepetitions : 0);
}

void TestSessionPrep::pause_data()
{
    QTest::addColumn<double>("duration"); // s
    QTest::addColumn<double>("si");       // s
    QTest::addColumn<int>("ms");
    QTest::newRow("defaults") << 0.25 << 1.0 << 1250;
    // 0.2506 s and 0.5 s make 750.6 ms, which rounding would turn into 751.
    QTest::newRow("truncated, not rounded") << 0.2506 << 0.5 << 750;
    QTest::newRow("short test stimulus") << 0.05 << 0.02 << 70;
    QTest::newRow("beyond the coarse-timer limit") << 1.5 << 1.0 << 2500;
    QTest::newRow("nothing") << 0.0 << 0.0 << 0;
    // The sum is -0.8 s. It becomes 0, not -800, so that no negative wait comes out.
    QTest::newRow("negative waits nothing") << -1.0 << 0.2 << 0;
}

void TestSessionPrep::pause()
{
    QFETCH(double, duration);
    QFETCH(double, si);
    QFETCH(int, ms);
    QCOMPARE(pauseBeforeSoundMs(duration, si), ms);
}

namespace {

using namespace wavfixture;

// Six 16-bit samples make 12 data bytes after the 44-byte header; the cut-short row below counts
// on that number.
QByteArray toneAt(uint32_t rate) { return canonical(1, rate, 16, pcm(16, {0, 1000, -1000, 2000, -2000, 0})); }

QByteArray toneFile() { return toneAt(48000); }

// Overwrites bytes of the good file at a given offset, then drops `cut` bytes from its end. The
// sizes stated in the header stay as they were unless the patch covers them.
QByteArray patched(int offset, const QByteArray &bytes, int cut = 0)
{
    QByteArray all = toneFile();
    // As many bytes go out as come in, so what follows keeps its offset.
    all.replace(offset, bytes.size(), bytes);
    all.chop(cut);
    return all;
}

// The header of a canonical file whose data chunk states `dataSize`; the test
// extends it to its full size as a sparse file.
QByteArray bigHeader(uint32_t dataSize, uint16_t channels = 1, uint16_t bits = 16)
{
    // The data chunk states its size but carries no bytes, so the result is just the 44 bytes of
    // header however large the stated size is.
    return riff({{"fmt ", fmtBody(1, channels, 48000, bits)}, {"data", {}, dataSize, false}});
}

QByteArray manyChunks(int count)
{
    QList<Chunk> chunks;
    for (int i = 0; i < count; ++i)
        chunks.append(Chunk{"JUNK", {}});
    chunks.append(Chunk{"fmt ", fmtBody(1, 1, 48000, 16)});
    chunks.append(Chunk{"data", pcm(16, {1, 2})});
    return riff(chunks);
}

// 2880000 frames. The ull suffix keeps the sizes worked out from it in 64 bits.
constexpr quint64 kMinute = 48000ull * 60; // frames at the session's rate

} // namespace

void TestSessionPrep::stimulusProblem_data()
{
    QTest::addColumn<QByteArray>("bytes");    // the file, or its first bytes
    // Kept apart from the bytes so that a file of several GiB needs neither memory nor disk space
    // for its samples.
    QTest::addColumn<qint64>("size");         // > 0: extended to this many bytes, sparse
    QTest::addColumn<quint64>("memory");      // the limit's memory, bytes; 0: none
    QTest::addColumn<QString>("reason");      // empty: usable

    const QByteArray none;
    QTest::newRow("16-bit mono") << toneFile() << 0LL << 0ull << QString();
    QTest::newRow("empty") << none << 0LL << 0ull << QStringLiteral("is empty");
    // The length is given because the literal holds zero bytes; without it the array would end at
    // the first of them.
    QTest::newRow("shorter than a header") << QByteArray("RIFF\x10\0\0\0WAVE", 12) << 0LL << 0ull
                                           << QStringLiteral("is too short for a WAV header");
    // The text is longer than 44 bytes on purpose: a shorter one would be refused for its length,
    // as in the row above.
    QTest::newRow("text") << QByteArray("plain words, long enough to fill a whole header and then some more.")
                          << 0LL << 0ull << QStringLiteral("is not a WAV file");
    // Offset 20 of a canonical header holds the format code, low byte first, so these two bytes
    // read as 3.
    QTest::newRow("floating point") << patched(20, QByteArray("\x03\x00", 2)) << 0LL << 0ull
                                    << QStringLiteral("is not linear PCM (format code 3)");
    // 24 bytes are six whole 32-bit frames, which leaves the sample width as the only thing to
    // refuse.
    QTest::newRow("32-bit PCM") << canonical(1, 48000, 32, QByteArray(24, '\1')) << 0LL << 0ull
                                << QStringLiteral("has 32 bits per sample (8, 16 or 24 are read)");
    QTest::newRow("no channels") << canonical(0, 48000, 16, {}) << 0LL << 0ull << QStringLiteral("has no channels");
    QTest::newRow("no frames") << canonical(1, 48000, 16, {}) << 0LL << 0ull << QStringLiteral("has no sound frames");
    // The patch writes the tag that is there already; only the cut counts. It leaves 8 data bytes
    // where the header still states 12.
    QTest::newRow("data cut short") << patched(0, QByteArray("RIFF"), 4) << 0LL << 0ull
                                    << QStringLiteral("has a data area shorter than its header says (8 of 12 bytes)");
    // Rates a sound card plays, and none beyond: a length from 1 Hz would mean nothing.
    QTest::newRow("rate 0 Hz") << patched(24, QByteArray(4, '\0')) << 0LL << 0ull
                               << QStringLiteral("declares a sample rate of 0 Hz, outside the 8000 to "
                                                 "384000 Hz a sound card plays");
    QTest::newRow("rate 1 Hz") << toneAt(1) << 0LL << 0ull
                               << QStringLiteral("declares a sample rate of 1 Hz, outside the 8000 to "
                                                 "384000 Hz a sound card plays");
    // One Hz below the lowest rate, as 384001 Hz is one above the highest. The limits themselves
    // are accepted in checkSplitsUnusableFromOtherRate.
    QTest::newRow("rate 7999 Hz") << toneAt(7999) << 0LL << 0ull
                                  << QStringLiteral("declares a sample rate of 7999 Hz, outside the 8000 to "
                                                    "384000 Hz a sound card plays");
    QTest::newRow("rate 384001 Hz") << toneAt(384001) << 0LL << 0ull
                                    << QStringLiteral("declares a sample rate of 384001 Hz, outside the 8000 "
                                                      "to 384000 Hz a sound card plays");
    QTest::newRow("rate 1 MHz") << toneAt(1000000) << 0LL << 0ull
                                << QStringLiteral("declares a sample rate of 1000000 Hz, outside the 8000 "
                                                  "to 384000 Hz a sound card plays");

    // Each refusal for its own reason.
    QTest::newRow("format chunk of 14 bytes")
        << riff({{"fmt ", fmtBody(1, 1, 48000, 16).left(14)}, {"data", pcm(16, {1, 2, 3, 4})}}) << 0LL << 0ull
        << QStringLiteral("has a format chunk too short to hold the format (14 of 16 bytes)");
    QTest::newRow("RIFX") << riff({{"fmt ", fmtBody(1, 1, 48000, 16)}, {"data", pcm(16, {1, 2})}}, {}, "RIFX")
                          << 0LL << 0ull << QStringLiteral("is a big-endian RIFX file, which is not supported");
    // RF64 puts 0xFFFFFFFF in its 32-bit size fields and the real sizes in the ds64 chunk. The
    // reason wanted is the file's kind, not a data area that seems too short.
    QTest::newRow("RF64") << riff({{"ds64", QByteArray(28, '\0')}, {"fmt ", fmtBody(1, 1, 48000, 16)},
                                   {"data", pcm(16, {1, 2}), 0xFFFFFFFFu}}, 0xFFFFFFFFu, "RF64")
                          << 0LL << 0ull << QStringLiteral("is an RF64 file, which is not supported");
    QTest::newRow("no format chunk") << riff({{"JUNK", QByteArray(16, '\0')}, {"data", pcm(16, {1, 2, 3, 4})}})
                                     << 0LL << 0ull << QStringLiteral("has no format chunk");
    QTest::newRow("no data chunk") << riff({{"JUNK", QByteArray(16, '\0')}, {"fmt ", fmtBody(1, 1, 48000, 16)}})
                                   << 0LL << 0ull << QStringLiteral("has no data chunk");
    // One chunk past the cap of 4096, with a sound format and data behind them, so only the number
    // of chunks stands in the way.
    QTest::newRow("4097 empty chunks before the format") << manyChunks(4097) << 0LL << 0ull
                                                         << QStringLiteral("has too many chunks before its data (more than 4096)");
    // A canonical 44-byte file is taken as it stands, odd tags and all.
    QTest::newRow("canonical, tag at 12 fmt\\0") << patched(12, QByteArray("fmt\0", 4)) << 0LL << 0ull << QString();
    QTest::newRow("canonical, tag at 36 DATA") << patched(36, QByteArray("DATA")) << 0LL << 0ull << QString();

    // Sizes: learned from the header and the file's size, never by reading.
    QTest::newRow("valid 2 GiB file: too long") << bigHeader(2147483604u) << 2147483648LL << 0ull
                                                << QStringLiteral("lasts 22369 s as played at 48000 Hz, longer than the 120 s (2 minutes) a stimulus may last");
    // 4294967295 bytes at 2 bytes a frame are 2147483647 whole frames, or 44739.2 s at 48000 Hz;
    // the message drops the fraction.
    QTest::newRow("5 GiB file stating 0xFFFFFFFF data bytes") << bigHeader(0xFFFFFFFFu) << 5368709120LL << 0ull
                                                               << QStringLiteral("lasts 44739 s as played at 48000 Hz, longer than the 120 s (2 minutes) a stimulus may last");
    // The file is 1 GiB and the 44 header bytes. The 3 GiB stated would also last far too long,
    // but the missing data is what gets reported.
    QTest::newRow("3 GiB of data stated, the file shorter") << bigHeader(3221225472u) << 1073741868LL << 0ull
                                                            << QStringLiteral("has a data area shorter than its header says (1073741824 of 3221225472 bytes)");
    // 5760000 frames of 2 bytes, after 44 bytes of header. The limit itself is allowed.
    QTest::newRow("2 minutes exactly") << bigHeader(2 * kMinute * 2) << qint64(44 + 2 * kMinute * 2) << 0ull << QString();
    // 5760001 / 48000 = 120.00002 s. The message needs those decimals, or it would call 120 s
    // longer than 120 s.
    QTest::newRow("2 minutes and a frame") << bigHeader((2 * kMinute + 1) * 2) << qint64(44 + (2 * kMinute + 1) * 2)
                                           << 0ull << QStringLiteral("lasts 120.00002 s as played at 48000 Hz, longer than the 120 s (2 minutes) a stimulus may last");
    // The limit of old, now far past.
    QTest::newRow("10 minutes") << bigHeader(10 * kMinute * 2) << qint64(44 + 10 * kMinute * 2)
                                << 0ull << QStringLiteral("lasts 600 s as played at 48000 Hz, longer than the 120 s (2 minutes) a stimulus may last");
    // Counted at the session's rate: 2 minutes of 96 kHz frames last 4 at 48 kHz.
    QTest::newRow("2 minutes at 96 kHz: 4 at the session's rate")
        << riff({{"fmt ", fmtBody(1, 1, 96000, 16)}, {"data", {}, static_cast<uint32_t>(4 * kMinute * 2), false}})
        << qint64(44 + 4 * kMinute * 2) << 0ull
        << QStringLiteral("lasts 240 s as played at 48000 Hz, longer than the 120 s (2 minutes) a stimulus may last");
    // 2 minutes of 16-bit mono: 5.76 M frames as floats and a 2^23-point transform.
    QTest::newRow("2 minutes, room for its trial") << bigHeader(2 * kMinute * 2) << qint64(44 + 2 * kMinute * 2)
                                                   << 90ull * 1024 * 1024 << QString();
    // 5760000 × 4 bytes of floats and (2^23 + 2) × 8 bytes of transform make 90148880 bytes, or
    // 85.97 MiB: within the 90 MiB of the row above, beyond the 80 MiB here.
    QTest::newRow("2 minutes, too large for the memory") << bigHeader(2 * kMinute * 2) << qint64(44 + 2 * kMinute * 2)
                                                         << 80ull * 1024 * 1024
                                                         << QStringLiteral("is 2.0 minutes long, and its trial would need 86 MiB of memory, "
                                                                           "more than the 80 MiB this computer can give it");
    // Only the first channel is held: stereo 24-bit needs what mono 16-bit does.
    QTest::newRow("2 minutes of stereo 24-bit, too large for the memory")
        << riff({{"fmt ", fmtBody(1, 2, 48000, 24)}, {"data", {}, static_cast<uint32_t>(2 * kMinute * 6), false}})
        << qint64(44 + 2 * kMinute * 6) << 80ull * 1024 * 1024
        << QStringLiteral("is 2.0 minutes long, and its trial would need 86 MiB of memory, "
                          "more than the 80 MiB this computer can give it");
}

void TestSessionPrep::stimulusProblem()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, size);
    QFETCH(quint64, memory);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.wav"));
    QVERIFY(writeBytes(path, bytes));
    if (size > 0)
        QVERIFY(QFile::resize(path, size)); // a hole: no sample byte is written

    StimulusLimits limits;
    limits.memoryBytes = memory;
    // Neither of the two values expected below, so both outcomes show that the function wrote the
    // rate itself.
    quint32 rate = 1;
    QCOMPARE(::stimulusProblem(path, limits, &rate), reason);
    // A refused file gives 0, even where its header holds a readable rate. The usable rows are all
    // at 48000 Hz.
    QCOMPARE(rate, reason.isEmpty() ? 48000u : 0u);
}

void TestSessionPrep::stimulusProblemOfPaths_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "missing" << "does not exist";
    // The row needs a process that the permission bits really bind, which the test arranges before
    // it writes the file.
    QTest::newRow("unreadable") << "unreadable" << "cannot be opened (no permission to read it)";
    QTest::newRow("a link to a sound") << "link" << "";
    // Named *.wav but no file: said so, and a pipe is never opened, since the
    // check would wait there for a writer.
    QTest::newRow("a folder") << "folder" << "is a folder, not a sound file";
    QTest::newRow("a named pipe") << "fifo" << "is a named pipe (FIFO), not a sound file";
    QTest::newRow("a socket") << "socket" << "is a socket, not a sound file";
    QTest::newRow("a link to a device") << "device" << "is a symbolic link to /dev/null, a device, not to a sound file";
    QTest::newRow("a link to a folder") << "folderlink" << "is a symbolic link to sub, a folder, not to a sound file";
    QTest::newRow("a link to a pipe") << "fifolink" << "is a symbolic link to pipe, a named pipe (FIFO), not to a sound file";
    QTest::newRow("a dangling link") << "dangling" << "is a symbolic link to gone.wav, which does not exist";
    // The system's own error text is part of the reason, since a link that leads back to itself
    // has no target to describe.
    QTest::newRow("a link to itself") << "loop" << "is a symbolic link to s.wav, which cannot be followed "
                                                   "(Too many levels of symbolic links)";
}

void TestSessionPrep::stimulusProblemOfPaths()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    // Whatever the kind, the thing to check sits at s.wav. The kind "missing" has no branch below,
    // so nothing is created for it.
    const QString path = dir.filePath(QStringLiteral("s.wav"));
    const QByteArray native = QFile::encodeName(path);
    if (kind == "folder") {
        QVERIFY(QDir(dir.path()).mkdir("s.wav"));
    } else if (kind == "unreadable") {
        // Run without capabilities, so the bits bind the superuser too.
        LULLEN_IN_NAMESPACE(dir.path(), 0);
        QVERIFY(writeBytes(path, toneFile()));
        // Taken away after the bytes are written: the owner keeps the right to write but not to
        // read.
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    } else if (kind == "link") {
        QVERIFY(writeBytes(dir.filePath("tone.data"), toneFile()));
        // The target is given relative to the link's own folder. Its name does not end in .wav,
        // and the link is still accepted, so the kind of the target decides and not its name.
        QVERIFY(::symlink("tone.data", native.constData()) == 0);
    } else if (kind == "fifo") {
        QVERIFY(::mkfifo(native.constData(), 0644) == 0);
    } else if (kind == "socket") {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // A socket address has room for a short path only. Strictly less leaves a byte for the
        // closing zero, which the zeroed struct already holds.
        QVERIFY(size_t(native.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        // bind() is what creates the socket in the folder. It stays there after the descriptor is
        // closed, so the check finds it with nobody listening.
        QVERIFY(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);
        ::close(fd);
    } else if (kind == "device") {
        QVERIFY(::symlink("/dev/null", native.constData()) == 0);
    } else if (kind == "folderlink") {
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        QVERIFY(::symlink("sub", native.constData()) == 0);
    } else if (kind == "fifolink") {
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0644) == 0);
        QVERIFY(::symlink("pipe", native.constData()) == 0);
    } else if (kind == "dangling") {
        QVERIFY(::symlink("gone.wav", native.constData()) == 0);
    } else if (kind == "loop") {
        QVERIFY(::symlink("s.wav", native.constData()) == 0);
    }
    // The rate is not asked for here; the function can be called without a place to put it.
    QCOMPARE(::stimulusProblem(path, StimulusLimits{}), reason);
}

void TestSessionPrep::checkSplitsUnusableFromOtherRate()
{
    QTemporaryDir dir;
    // 480 samples in total, not per channel: 480 frames in a mono file and 240 in the stereo
    // b.wav.
    const std::vector<int32_t> tone(480, 100);
    QVERIFY(testsupport::writeWav(dir.filePath("a.wav"), 1, 48000, 16, tone));
    QVERIFY(testsupport::writeWav(dir.filePath("b.wav"), 2, 44100, 24, tone));
    QVERIFY(testsupport::writeWav(dir.filePath("c.wav"), 1, 48000, 16, {}));
    QVERIFY(testsupport::writeWav(dir.filePath("d.wav"), 1, 22050, 8, tone));
    // Above the session's rate as well as below it.
    QVERIFY(testsupport::writeWav(dir.filePath("e.wav"), 1, 96000, 16, tone));
    // The lowest and highest rates a sound card plays.
    QVERIFY(testsupport::writeWav(dir.filePath("f.wav"), 1, 8000, 16, tone));
    QVERIFY(testsupport::writeWav(dir.filePath("g.wav"), 1, 384000, 16, tone));
    const StimulusCheck check = checkStimuli(
        dir.path(), {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "f.wav", "g.wav"}, StimulusLimits{});
    // c.wav is listed here and not among the other rates, and a.wav, sound and at the session's
    // rate, is in neither list.
    QCOMPARE(check.unusable, QStringList{QStringLiteral("c.wav: has no sound frames")});
    QCOMPARE(check.otherRate, (QStringList{QStringLiteral("b.wav (44100 Hz)"), QStringLiteral("d.wav (22050 Hz)"),
                                           QStringLiteral("e.wav (96000 Hz)"), QStringLiteral("f.wav (8000 Hz)"),
                                           QStringLiteral("g.wav (384000 Hz)")}));
    // The session rate is compared as the whole number of Hz the output runs at.
    StimulusLimits above;
    // Cut to whole Hz this is 48000, the rate of a.wav. Comparing the fractions would list a file
    // that plays as it is.
    above.fs = 48000.7;
    QVERIFY(checkStimuli(dir.path(), {"a.wav"}, above).otherRate.isEmpty());

    // The same verdicts for the folder as a session takes it, one per file.
    QVERIFY(writeBytes(dir.filePath("notes.txt"), "not a stimulus"));
    const StimulusCheck folder = checkStimuli(dir.path(), StimulusLimits{});
    // Eight files lie in the folder by now; notes.txt gets no verdict.
    QCOMPARE(folder.verdicts.size(), qsizetype(7));
    QCOMPARE(folder.unusable, check.unusable);
    QCOMPARE(folder.otherRate, check.otherRate);
    // Index 1 relies on the verdicts following the order of the file names.
    const StimulusVerdict &b = folder.verdicts.at(1);
    QCOMPARE(b.fileName, QStringLiteral("b.wav"));
    // A rate other than the session's is reported but does not make the file unusable.
    QVERIFY(b.usable());
    QCOMPARE(b.sampleRate, 44100u);
    QCOMPARE(b.channels, quint16(2));
    QCOMPARE(b.frames, quint64(240));
    // One file on its own.
    const StimulusCheck one = checkStimuli(dir.filePath("c.wav"), StimulusLimits{});
    QCOMPARE(one.verdicts.size(), qsizetype(1));
    // The verdict holds the bare reason; the file name in front of it is added only in the
    // `unusable` list.
    QCOMPARE(one.verdicts.at(0).reason, QStringLiteral("has no sound frames"));
}

void TestSessionPrep::stimulusNames_data()
{
    QTest::addColumn<QByteArray>("bytes"); // the name as the folder holds it
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("refused");
    QTest::newRow("ASCII") << QByteArray("MOV001_01.wav") << "MOV001_01.wav" << false;
    QTest::newRow("accented") << QByteArray("caf\xC3\xA9.wav") << QString::fromUtf8("caf\u00E9.wav") << false;
    QTest::newRow("beyond 16 bits") << QByteArray("\xF0\x9F\x8E\xB5.wav") << QString::fromUtf8("\U0001F3B5.wav")
                                    << false;
    // These three bytes are the correct UTF-8 for U+FFFD, the character decoders put in place of
    // bad bytes. Looking for it in the decoded text would refuse this valid name.
    QTest::newRow("a replacement character of its own") << QByteArray("\xEF\xBF\xBD.wav")
                                                        << QString::fromUtf8("\uFFFD.wav") << false;
    QTest::newRow("Latin-1") << QByteArray("caf\xE9.wav") << "caf\\xE9.wav" << true;
    QTest::newRow("Latin-1 after a character beyond 16 bits")
        << QByteArray("\xF0\x9F\x8E\xB5\xE9.wav") << QString::fromUtf8("\U0001F3B5\\xE9.wav") << true;
    // C3 opens a two-byte character, but the dot that follows cannot be its second byte. Only the
    // C3 is shown as an escape and the dot stays.
    QTest::newRow("a character cut short") << QByteArray("ab\xC3.wav") << "ab\\xC3.wav" << true;
    // The bytes would spell U+D800, half of a UTF-16 pair, which UTF-8 does not allow; each byte
    // is shown by itself.
    QTest::newRow("an encoded surrogate") << QByteArray("\xED\xA0\x80.wav") << "\\xED\\xA0\\x80.wav" << true;
    // C0 AF is a slash spelt in two bytes where one is enough. UTF-8 forbids such spellings, so it
    // must not turn into a path separator.
    QTest::newRow("an overlong slash") << QByteArray("\xC0\xAF.wav") << "\\xC0\\xAF.wav" << true;
    QTest::newRow("Latin-1 and a tab") << QByteArray("caf\xE9\t.wav") << "caf\\xE9\\t.wav" << true;
}

void TestSessionPrep::stimulusNames()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QFETCH(bool, refused);
    const QString name = stimulusNameFromBytes(bytes);
    QCOMPARE(shownStimulusName(name), shown);
    const QString problem = stimulusNameProblem(name);
    // Looks for a part of the text, since a name can have more than one problem.
    QCOMPARE(problem.contains(QStringLiteral("its name is not valid UTF-8")), refused);
    if (!refused) {
        QVERIFY(problem.isEmpty());
        QCOMPARE(QFile::encodeName(name), bytes); // the name opens the file
    }
    // The semicolon belongs to the check: the tab is the second problem of that row and is joined
    // to the first.
    if (bytes.contains('\t'))
        QVERIFY(problem.contains(QStringLiteral("; its name holds a tab")));
    // No two names read alike: a byte changed changes the name.
    QByteArray other = bytes;
    // Five from the end is the last byte before ".wav", and the flip changes its lowest bit: E9
    // becomes E8, for instance. Decoding both to the same replacement character would make two
    // files share one name.
    other[other.size() - 5] = other.at(other.size() - 5) ^ 1;
    QVERIFY(stimulusNameFromBytes(other) != name);
}

// What a trial holds at its peak, per frame of the longest stimulus: the sound
// as floats and the transform's buffer.
void TestSessionPrep::trialMemoryFitsTheGoal()
{
    const quint64 frames = 2 * kMinute;
    const quint64 bytes = trialMemoryBytes(frames);
    // The transform's length is the next power of two: 2^22 = 4194304 is too short for 5760000
    // frames, so it takes 2^23, with 2 more entries of 8 bytes each.
    QCOMPARE(bytes, frames * 4 + ((quint64(1) << 23) + 2) * 8);
    QVERIFY(bytes <= 24 * frames);
    // Just past a power of two the transform is twice the sound: still 24 bytes a frame.
    const quint64 worst = (quint64(1) << 22) + 1;
    QCOMPARE(trialMemoryBytes(worst), worst * 4 + ((quint64(1) << 23) + 2) * 8);
    // Here the transform costs about 16 bytes a frame and the floats 4, about 20 in all, which is
    // the highest share near this size.
    QVERIFY(trialMemoryBytes(worst) <= 24 * worst);
    // At a power of two the transform is the sound's own length.
    QCOMPARE(trialMemoryBytes(quint64(1) << 22), (quint64(1) << 22) * 4 + ((quint64(1) << 22) + 2) * 8);
}

void TestSessionPrep::trialCount_data()
{
    QTest::addColumn<qint64>("nTimes");
    QTest::addColumn<qint64>("nFiles");
    QTest::addColumn<quint64>("memory");
    QTest::addColumn<QString>("problem");
    QTest::newRow("a normal session") << 10LL << 40LL << 0ull << QString();
    // Exactly the most a session may hold, so the limit is inclusive.
    QTest::newRow("one million trials") << 1000000LL << 1LL << 0ull << QString();
    QTest::newRow("a typo: 100000000 times") << 100000000LL << 1LL << 0ull
                                             << "100000000 presentations of 1 file(s) make 100000000 trials, more than the 1000000 a session may hold.";
    // 50000 is within the limit by itself; only the product with the 21 files, 1050000, goes past
    // it.
    QTest::newRow("fine alone, too many with the folder") << 50000LL << 21LL << 0ull
                                                          << "50000 presentations of 21 file(s) make 1050000 trials, more than the 1000000 a session may hold.";
    // The product does not fit in 32 bits but does in a signed 64-bit number, and the message must
    // show it exactly.
    QTest::newRow("the largest counts") << 2147483647LL << 2147483647LL << 0ull
                                        << "2147483647 presentations of 2147483647 file(s) make 4611686014132420609 trials, more than the 1000000 a session may hold.";
    // 100000 trials are well within the count limit, but a million bytes leave only 10 for each. A
    // memory of 0 in the other rows sets no limit.
    QTest::newRow("too many for the memory") << 1000LL << 100LL << 1000000ull
                                             << "1000 presentations of 100 file(s) make 100000 trials, too many for the memory this computer has free.";
}

void TestSessionPrep::trialCount()
{
    QFETCH(qint64, nTimes);
    QFETCH(qint64, nFiles);
    QFETCH(quint64, memory);
    QFETCH(QString, problem);
    QCOMPARE(trialCountProblem(nTimes, nFiles, memory), problem);
}

LULLEN_TEST_MAIN(TestSessionPrep)
#include "test_sessionprep.moc"
