// The real transform and the amplitude spectrum on their own: against a direct
// DFT and against FFTW's real transform, without a window.

#include "realfft.h"
#include "testsupport.h"

#include <fftw3.h>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <complex>
#include <random>
#include <thread>
#include <vector>

// Feeds repeatable noise and simple waves to RealFft::forwardInPlace and amplitudeSpectrum and
// compares the bins with references worked out from a separate copy of the samples, because the
// in-place transform overwrites its buffer. Qt Test runs a test once for each row of the slot with
// the same name plus _data, and QFETCH takes the row's values by column name. directBin costs N
// steps per bin, so it serves short lengths and a few chosen bins, while fftwSpectrum gives whole
// spectra of long ones. Plans outlive a single transform, so a length used in one test can affect
// what a later test exercises.
class TestRealFft : public QObject
{
    Q_OBJECT

private slots:
    void realFftMatchesDirectDft_data();
    void realFftMatchesDirectDft();
    void realFftLongLengthsMatchDirectDft_data();
    void realFftLongLengthsMatchDirectDft();
    void longTransformsMatchFftwRealTransform_data();
    void longTransformsMatchFftwRealTransform();
    void buffersOfOneLengthKeepTheirOwnData();
    // Slots run in declaration order by default, so this one stays ahead of
    // amplitudesMatchFftwRealTransform, whose 2^15 row uses one of the lengths planned here.
    void transformsBuiltOnSeveralThreads();
    void realFftRefusesInvalidLengths_data();
    void realFftRefusesInvalidLengths();
    void amplitudesZeroPadShortSound_data();
    void amplitudesZeroPadShortSound();
    void amplitudeScaling_data();
    void amplitudeScaling();
    void amplitudesMatchFftwRealTransform_data();
    void amplitudesMatchFftwRealTransform();
    void amplitudeSpectrumRefusesInvalidInput_data();
    void amplitudeSpectrumRefusesInvalidInput();
};

// X_k of `x` by the defining sum.
static std::complex<double> directBin(const std::vector<double> &x, qint64 k)
{
    const double pi = std::acos(-1.0);
    const auto n = static_cast<qint64>(x.size());
    std::complex<double> sum = 0.0;
    // The exponential repeats every n steps of k * i, so the product is reduced as an integer
    // first; a large angle in double would lose digits. With n = 8, k = 3 and i = 5, 15 % 8 = 7
    // gives the angle -2 pi * 7 / 8. For 2^21 samples the product stays near 2^41, within qint64.
    for (qint64 i = 0; i < n; ++i)
        sum += x[static_cast<size_t>(i)] * std::polar(1.0, -2.0 * pi * double((k * i) % n) / n);
    return sum;
}

// Takes one row of the returned bins, a real and an imaginary part side by side as FFTW stores
// them.
static std::complex<double> asComplex(const double (&bin)[2])
{
    return {bin[0], bin[1]};
}

// x in a transform buffer of `length` (zero-padded), `offset` doubles into the
// vector, so that the buffer may lie off FFTW's alignment.
static std::vector<double> inBuffer(const std::vector<double> &x, qint64 length, qint64 offset = 0)
{
    // The bins need more room than the samples: for length 64, bins 0 to 32 are 33 pairs, or 66
    // doubles. The offset is added on top, so that a shifted transform still ends inside the
    // vector.
    std::vector<double> buffer(static_cast<size_t>(offset + RealFft::bufferLength(length)), 0.0);
    // Nothing is cut here, so x must not be longer than the buffer; callers with more samples
    // shorten them first.
    std::copy(x.begin(), x.end(), buffer.begin() + offset);
    return buffer;
}

// FFTW's own real transform of x zero-padded to `length`, out of place and
// planned here on arrays of its own; empty if FFTW cannot plan it.
static std::vector<std::complex<double>> fftwSpectrum(const std::vector<double> &x, qint64 length)
{
    // x may hold at most `length` samples, as the copy below does not check.
    std::vector<double> in(static_cast<size_t>(length), 0.0);
    std::copy(x.begin(), x.end(), in.begin());
    std::vector<std::complex<double>> out(static_cast<size_t>(length / 2 + 1));
    // FFTW_ESTIMATE plans without touching the arrays, so the input can be filled beforehand.
    // FFTW_UNALIGNED is needed because a vector's storage need not have the alignment FFTW would
    // otherwise assume. The cast relies on std::complex<double> having the layout of two doubles.
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(length), in.data(),
                                          reinterpret_cast<fftw_complex *>(out.data()),
                                          FFTW_ESTIMATE | FFTW_UNALIGNED);
    // Callers compare the size with length / 2 + 1 before reading a bin, so an empty result fails
    // the test there.
    if (!plan)
        return {};
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    return out;
}

// A fixed seed repeats the same samples on each run, so a failure can be reproduced; different
// seeds give unrelated signals. n = 0 gives an empty vector.
static std::vector<double> noise(qint64 n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> x(static_cast<size_t>(n));
    for (double &v : x)
        v = uniform(rng);
    return x;
}

void TestRealFft::realFftMatchesDirectDft_data()
{
    QTest::addColumn<int>("length");
    // The smallest lengths are edge cases: length 1 has bin 0 alone, and length 2 has only bins 0
    // and 1, both real.
    QTest::newRow("length 1") << 1;
    QTest::newRow("length 2") << 2;
    QTest::newRow("length 4") << 4;
    QTest::newRow("length 8") << 8;
    QTest::newRow("length 64") << 64;
}

void TestRealFft::realFftMatchesDirectDft()
{
    QFETCH(int, length);
    std::vector<double> x(static_cast<size_t>(length));
    for (int n = 0; n < length; ++n)
        x[n] = std::sin(0.7 * n + 0.3) + 0.25 * std::cos(2.9 * n) - 0.1 * (n % 3);

    // The transform works on a copy, as directBin still needs x afterwards. The bins must not be
    // read once this buffer is gone.
    std::vector<double> buffer = inBuffer(x, length);
    const double(*bins)[2] = RealFft::forwardInPlace(buffer.data(), length);
    QVERIFY(bins);
    // Bins above length / 2 are complex conjugates of those below for real input, so they are not
    // returned.
    for (int k = 0; k <= length / 2; ++k) {
        const std::complex<double> expected = directBin(x, k);
        // The allowed error grows with the number of terms summed: 1e-10 for length 1, 6.4e-9 for
        // length 64.
        if (std::abs(asComplex(bins[k]) - expected) > 1e-10 * length)
            QFAIL(qPrintable(QStringLiteral("bin %1: %2%3i, direct DFT %4%5i")
                                 .arg(k)
                                 .arg(bins[k][0], 0, 'g', 17)
                                 .arg(bins[k][1], 0, 'g', 17, QLatin1Char('+'))
                                 .arg(expected.real(), 0, 'g', 17)
                                 .arg(expected.imag(), 0, 'g', 17)));
    }
}

void TestRealFft::realFftLongLengthsMatchDirectDft_data()
{
    QTest::addColumn<qint64>("length");
    QTest::newRow("16384, a 0.25 s sound") << qint64(16384);
    QTest::newRow("2^21, on FFTW's threads") << (qint64(1) << 21);
}

// Long transforms, checked at a spread of bins (the full direct DFT would take minutes).
void TestRealFft::realFftLongLengthsMatchDirectDft()
{
    QFETCH(qint64, length);
    const std::vector<double> x = noise(length, 11);
    std::vector<double> buffer = inBuffer(x, length);
    const double(*bins)[2] = RealFft::forwardInPlace(buffer.data(), length);
    QVERIFY(bins);
    const qint64 half = length / 2;
    // Covers both ends, which are real for real input, their neighbours and two bins inside. At
    // 2^21 these six sums take about 12.6 million steps.
    for (qint64 k : {qint64(0), qint64(1), qint64(7), half / 3, half - 1, half}) {
        // Rounding of the direct sum grows with sqrt(N) for noise.
        const double tolerance = 1e-9 * std::sqrt(double(length)) * 100;
        // The limit is 1.28e-5 for length 16384, where sqrt(N) is 128.
        QVERIFY2(std::abs(asComplex(bins[k]) - directBin(x, k)) < tolerance,
                 qPrintable(QString::number(k)));
    }
}

void TestRealFft::longTransformsMatchFftwRealTransform_data()
{
    QTest::addColumn<int>("log2");
    QTest::addColumn<qint64>("offset");
    QTest::newRow("2^18, one thread") << 18 << qint64(0);
    // Plans are kept per alignment: one made on an aligned buffer would read
    // this one wrongly.
    QTest::newRow("2^18, a buffer off FFTW's alignment") << 18 << qint64(1);
    QTest::newRow("2^21, on FFTW's threads") << 21 << qint64(0);
}

// Every bin of the in-place transform against FFTW's own real transform out of
// place, planned here on its own arrays.
void TestRealFft::longTransformsMatchFftwRealTransform()
{
    QFETCH(int, log2);
    QFETCH(qint64, offset);
    const qint64 length = qint64(1) << log2;
    const std::vector<double> x = noise(length, 17);
    // An offset of 1 moves the samples by 8 bytes.
    std::vector<double> buffer = inBuffer(x, length, offset);
    // The pointer must be moved by the same offset as the samples; otherwise the transform would
    // start at the zero in front of them.
    const double(*bins)[2] = RealFft::forwardInPlace(buffer.data() + offset, length);
    QVERIFY(bins);

    const std::vector<std::complex<double>> out = fftwSpectrum(x, length);
    QCOMPARE(out.size(), size_t(length / 2 + 1));
    // Only the largest error is kept, so that a failure names one bin instead of up to a million.
    double worst = 0;
    qint64 worstBin = 0;
    for (qint64 k = 0; k <= length / 2; ++k) {
        const double e = std::abs(asComplex(bins[k]) - out[static_cast<size_t>(k)]);
        if (e > worst) {
            worst = e;
            worstBin = k;
        }
    }
    // Noise of unit level gives bins of about sqrt(N); rounding stays far below.
    QVERIFY2(worst < 1e-9 * std::sqrt(double(length)) * 10,
             qPrintable(QStringLiteral("bin %1 off by %2").arg(worstBin).arg(worst)));
}

// Buffers of one length share a plan, made on the first, but not their data.
void TestRealFft::buffersOfOneLengthKeepTheirOwnData()
{
    constexpr qint64 length = 4096;
    const std::vector<double> a = noise(length, 1);
    const std::vector<double> b = noise(length, 2);
    std::vector<double> first = inBuffer(a, length);
    std::vector<double> second = inBuffer(b, length);
    const double(*xa)[2] = RealFft::forwardInPlace(first.data(), length);
    // Runs before the first result is checked, so a result held in storage shared between the two
    // would show up as wrong bins in xa.
    const double(*xb)[2] = RealFft::forwardInPlace(second.data(), length);
    QVERIFY(xa && xb && xa != xb);
    for (qint64 k : {qint64(0), qint64(3), qint64(1000), length / 2}) {
        QVERIFY(std::abs(asComplex(xa[k]) - directBin(a, k)) < 1e-9);
        QVERIFY(std::abs(asComplex(xb[k]) - directBin(b, k)) < 1e-9);
    }
}

// Lengths no other test has planned, transformed at once on several threads.
void TestRealFft::transformsBuiltOnSeveralThreads()
{
    // 2^22, first planned here, runs on FFTW's threads: the threads race to plan it.
    const std::vector<qint64> lengths = {128, 512, 2048, 8192, 32768, 65536, qint64(1) << 22};
    const std::vector<double> x = noise(65536, 9);
    // Cuts the noise for short lengths and leaves the rest to zero padding for long ones: 128 uses
    // 128 samples, 2^22 uses all 65536.
    const auto used = [&x](qint64 length) { return std::min<qint64>(length, qint64(x.size())); };
    std::vector<std::complex<double>> expected;
    // The references come from the direct sum alone and are ready before a thread starts. Calling
    // RealFft here would plan the lengths early and leave the threads nothing to race for.
    for (qint64 length : lengths) {
        std::vector<double> padded(static_cast<size_t>(length), 0.0);
        std::copy(x.begin(), x.begin() + used(length), padded.begin());
        // Bin 5 exists at each length; the shortest, 128, has bins 0 to 64.
        expected.push_back(directBin(padded, 5));
    }

    // Qt Test's checking macros return from the function they stand in, here the thread's lambda,
    // so the threads only count errors and the test's own thread judges the total.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // t is captured by value because the loop goes on changing it; the other locals are shared
        // by reference, which is why the threads are joined before the function ends.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // Each thread starts at another length and moves on by one per round, wrapping
                // after seven. Thread 5 begins at 65536, then takes 2^22, then 128. Twenty rounds
                // visit each length at least twice, so both first planning and reuse overlap
                // between threads.
                const size_t i = static_cast<size_t>((t + round) % lengths.size());
                std::vector<double> buffer = inBuffer(
                    std::vector<double>(x.begin(), x.begin() + used(lengths[i])), lengths[i]);
                const double(*bins)[2] = RealFft::forwardInPlace(buffer.data(), lengths[i]);
                if (!bins || std::abs(asComplex(bins[5]) - expected[i]) > 1e-8)
                    ++wrong;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(wrong.load(), 0);
}

void TestRealFft::realFftRefusesInvalidLengths_data()
{
    // 12000 is even but no power of two, while 2^31 is a power of two and fails only by its size.
    QTest::addColumn<qint64>("length");
    QTest::newRow("zero") << qint64(0);
    QTest::newRow("negative") << qint64(-4);
    QTest::newRow("three") << qint64(3);
    QTest::newRow("twelve thousand") << qint64(12000);
    QTest::newRow("2^31, above the largest") << (qint64(1) << 31);
}

void TestRealFft::realFftRefusesInvalidLengths()
{
    QFETCH(qint64, length);
    QVERIFY(!RealFft::isValidLength(length));
    // Far shorter than some of the lengths passed, so a refusal must come before any access to the
    // buffer. The first and last values are checked afterwards for stray writes.
    double buffer[5] = {1, 2, 3, 7, 7};
    QVERIFY(!RealFft::forwardInPlace(buffer, length));
    QCOMPARE(buffer[0], 1.0);
    QCOMPARE(buffer[4], 7.0);
    // The largest length is accepted without building it.
    QVERIFY(RealFft::isValidLength(RealFft::maxLength));
    QVERIFY(RealFft::isValidLength(1));
}

void TestRealFft::amplitudesZeroPadShortSound_data()
{
    QTest::addColumn<qint64>("count");
    QTest::newRow("no samples") << qint64(0);
    QTest::newRow("one sample") << qint64(1);
    QTest::newRow("five samples") << qint64(5);
    QTest::newRow("one short of the length") << qint64(63);
    QTest::newRow("more samples than the length: cut") << qint64(100);
}

// After the spectrum of a full sound, that of a shorter one is of the sound
// padded with zeros, not with what the list held.
void TestRealFft::amplitudesZeroPadShortSound()
{
    QFETCH(qint64, count);
    constexpr qint64 length = 64;
    const std::vector<double> full = noise(length, 3);
    QList<double> amplitudes;
    // nPoints = 2 makes the divisor nPoints / 2 equal to 1, so the amplitudes are the plain
    // magnitudes of the bins. This call also leaves 32 old values in the list for the next one to
    // replace.
    QVERIFY(amplitudeSpectrum(QList<double>(full.begin(), full.end()), length, 2, amplitudes));

    const std::vector<double> input = noise(count, 5);
    QVERIFY(amplitudeSpectrum(QList<double>(input.begin(), input.end()), length, 2, amplitudes));
    // The bin at length / 2 is left out: 64 samples give 32 amplitudes, bins 0 to 31.
    QCOMPARE(amplitudes.size(), qsizetype(length / 2));
    std::vector<double> padded(static_cast<size_t>(length), 0.0);
    // With 100 samples only the first 64 count; without the minimum the copy would run past the
    // padded vector.
    std::copy_n(input.begin(), std::min(count, length), padded.begin());
    for (qint64 k = 0; k < length / 2; ++k)
        QVERIFY2(std::abs(amplitudes[k] - std::abs(directBin(padded, k))) < 1e-10 * length,
                 qPrintable(QStringLiteral("bin %1").arg(k)));
}

void TestRealFft::amplitudeScaling_data()
{
    QTest::addColumn<int>("nFFT");
    QTest::addColumn<QString>("shape");
    QTest::addColumn<double>("level");
    QTest::addColumn<int>("bin");
    QTest::addColumn<double>("expected");

    // A sine of level 0.5 has a bin of magnitude 0.5 * 1024 / 2 = 256, and dividing by nPoints / 2
    // = 512 gives the level back.
    QTest::newRow("sine 0.5 on bin 10 of 1024") << 1024 << "sine" << 0.5 << 10 << 0.5;
    QTest::newRow("cosine 0.25 on bin 100 of 4096") << 4096 << "cosine" << 0.25 << 100 << 0.25;
    QTest::newRow("sine 1.0 on bin 1 of 16") << 16 << "sine" << 1.0 << 1 << 1.0;
    // At 0 Hz no half goes to a mirrored bin: the sum is 0.3 * 1024 = 307.2, and dividing by 512
    // gives 0.6, twice the level.
    QTest::newRow("constant 0.3 gives 0.6 at 0 Hz") << 1024 << "constant" << 0.3 << 0 << 0.6;
    QTest::newRow("constant -0.3 gives 0.6 at 0 Hz") << 256 << "constant" << -0.3 << 0 << 0.6;
    QTest::newRow("sine 0.25 on bin 2^20 - 3 of 2^21, on FFTW's threads")
        << (1 << 21) << "sine" << 0.25 << ((1 << 20) - 3) << 0.25;
}

void TestRealFft::amplitudeScaling()
{
    QFETCH(int, nFFT);
    QFETCH(QString, shape);
    QFETCH(double, level);
    QFETCH(int, bin);
    QFETCH(double, expected);

    const double pi = std::acos(-1.0);
    QList<double> samples(nFFT);
    for (int n = 0; n < nFFT; ++n) {
        // Evaluated from the left, so the product is a double throughout; bin * n alone would
        // overflow int in the 2^21 row.
        const double phase = 2.0 * pi * bin * n / nFFT;
        samples[n] = shape == "sine" ? level * std::sin(phase)
                     : shape == "cosine" ? level * std::cos(phase)
                                         : level;
    }
    // Starts with the wrong size and impossible negative values, so leftovers would be noticed.
    QList<double> amplitudes(3, -1.0);
    QVERIFY(amplitudeSpectrum(samples, nFFT, nFFT, amplitudes));
    QCOMPARE(amplitudes.size(), qsizetype(nFFT / 2));
    QVERIFY2(std::abs(amplitudes[bin] - expected) < 1e-9,
             qPrintable(QString::number(amplitudes[bin], 'g', 17)));
    // A whole number of periods fits into nFFT, so the other bins hold nothing but rounding.
    for (int k = 0; k < nFFT / 2; ++k)
        if (k != bin && amplitudes[k] > 1e-9)
            QFAIL(qPrintable(QStringLiteral("leak at bin %1: %2").arg(k).arg(amplitudes[k])));
}

void TestRealFft::amplitudesMatchFftwRealTransform_data()
{
    QTest::addColumn<int>("log2");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<bool>("asFloats");
    QTest::newRow("2^14, 0.25 s at 48 kHz") << 14 << qint64(12000) << false;
    QTest::newRow("2^15, 0.25 s at 96 kHz, floats") << 15 << qint64(24000) << true;
    QTest::newRow("2^21, one sample, on FFTW's threads") << 21 << qint64(1) << false;
    QTest::newRow("2^24, 2 minutes at 96 kHz, floats") << 24 << qint64(11520000) << true;
}

// Every amplitude, as the spectrum chart gets it, against FFTW's own real
// transform of the zero-padded sound.
void TestRealFft::amplitudesMatchFftwRealTransform()
{
    QFETCH(int, log2);
    QFETCH(qint64, count);
    QFETCH(bool, asFloats);
    const qint64 length = qint64(1) << log2;
    // For the float rows the noise is rounded to float before both uses, so that the reference
    // transforms exactly the values in the float list and the comparison does not measure that
    // rounding.
    std::vector<double> x = noise(count, 23);
    if (asFloats)
        for (double &v : x)
            v = static_cast<float>(v);
    QList<double> amplitudes;
    // The added 1 keeps nPoints / 2 above zero for a single sample: 2 / 2 = 1.
    const qint64 nPoints = count + 1; // any scale
    if (asFloats) {
        const QList<float> samples(x.begin(), x.end());
        QVERIFY(amplitudeSpectrum(samples, length, nPoints, amplitudes));
    } else {
        const QList<double> samples(x.begin(), x.end());
        QVERIFY(amplitudeSpectrum(samples, length, nPoints, amplitudes));
    }
    QCOMPARE(amplitudes.size(), qsizetype(length / 2));

    const std::vector<std::complex<double>> out = fftwSpectrum(x, length);
    QCOMPARE(out.size(), size_t(length / 2 + 1));
    // Integer division on purpose, to match the divisor of the amplitudes: 12000 samples give
    // 12001 / 2 = 6000, not 6000.5.
    const double scale = static_cast<double>(nPoints / 2);
    double worst = 0;
    qint64 worstBin = 0;
    for (qint64 k = 0; k < length / 2; ++k) {
        // The amplitude is scaled back up to the size of FFTW's bin, so the limit below does not
        // depend on nPoints.
        const double e = std::abs(amplitudes[k] * scale - std::abs(out[static_cast<size_t>(k)]));
        if (e > worst) {
            worst = e;
            worstBin = k;
        }
    }
    // Bins of noise are about sqrt(count); rounding stays far below.
    QVERIFY2(worst < 1e-9 * std::sqrt(double(length)) * 10,
             qPrintable(QStringLiteral("bin %1 off by %2").arg(worstBin).arg(worst)));
}

void TestRealFft::amplitudeSpectrumRefusesInvalidInput_data()
{
    QTest::addColumn<qint64>("nFFT");
    QTest::addColumn<qint64>("nPoints");
    QTest::addColumn<bool>("ok");
    QTest::newRow("length 0") << qint64(0) << qint64(0) << false;
    QTest::newRow("length not a power of two") << qint64(6) << qint64(6) << false;
    // Here nPoints / 2 is 0 as well, but length 1 has no amplitudes to divide, so the call
    // succeeds with an empty list.
    QTest::newRow("length 1 gives no bins") << qint64(1) << qint64(1) << true;
    // Length 2 has one amplitude, which would be divided by 1 / 2 = 0.
    QTest::newRow("bins but nPoints / 2 is 0") << qint64(2) << qint64(1) << false;
}

void TestRealFft::amplitudeSpectrumRefusesInvalidInput()
{
    QFETCH(qint64, nFFT);
    QFETCH(qint64, nPoints);
    QFETCH(bool, ok);
    // Filled beforehand to show that the list is emptied both on refusal and on the success
    // without bins.
    QList<double> amplitudes(5, 1.0);
    QCOMPARE(amplitudeSpectrum(QList<double>{0.5, 0.25}, nFFT, nPoints, amplitudes), ok);
    QVERIFY(amplitudes.isEmpty());
}

LULLEN_TEST_MAIN(TestRealFft)
#include "test_realfft.moc"
