// Stimulus loading and the amplitude spectrum: the real-FFT class against a
// direct DFT, then a real window loading real files from a temporary folder.

#include "analysisfixture.h"
#include "mainwindow.h"
#include "realfft.h"
#include "dialoganswerer.h"
#include "testsupport.h"
#include "trialschedule.h"

#include <QLineEdit>
#include <fftw3.h>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using analysisfixture::rampValue;
using analysisfixture::writeRamp;

class TestAnalysis : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void realFftMatchesDirectDft_data();
    void realFftMatchesDirectDft();
    void realFftLongLengthsMatchDirectDft_data();
    void realFftLongLengthsMatchDirectDft();
    void longTransformsMatchFftwRealTransform_data();
    void longTransformsMatchFftwRealTransform();
    void binsZeroPadShortInput_data();
    void binsZeroPadShortInput();
    void objectsOfOneLengthKeepTheirOwnData();
    void transformsBuiltOnSeveralThreads();
    void realFftRefusesInvalidLengths_data();
    void realFftRefusesInvalidLengths();
    void amplitudeScaling_data();
    void amplitudeScaling();
    void amplitudeSpectrumRefusesInvalidInput_data();
    void amplitudeSpectrumRefusesInvalidInput();

    void loadsStimulus_data();
    void loadsStimulus();
    void plotSpan_data();
    void plotSpan();
    void spectrumPointsCutAtHalfLength();
    void entryNamesTheFilePicked();
    void unusableStimulus_data();
    void unusableStimulus();
    void usableStimulusAfterUnusableOne();

private:
    // Records for `names` in the temporary folder; trial i presents record order[i].
    void schedule(const QStringList &names, const QList<int> &order);
    // genWav then genFFT for `trial`, failing the test on any message box.
    bool loadTrialQuietly(int trial);
    void checkOnGrid(const QList<QPointF> &points, double step, qsizetype n);
    QString path(const QString &name) const { return dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<MainWindow> w;
};

void TestAnalysis::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    w = std::make_unique<MainWindow>();
}

void TestAnalysis::cleanup()
{
    dialogs::closeAll();
    w.reset();
    dir.reset();
}

void TestAnalysis::schedule(const QStringList &names, const QList<int> &order)
{
    TrialSchedule::set(*w, dir->path(), names, order);
}

// Every point lies at a whole multiple of `step` below n × step: x exists only
// for what is plotted, on the session's grid.
void TestAnalysis::checkOnGrid(const QList<QPointF> &points, double step, qsizetype n)
{
    if (n == 0) {
        QVERIFY(points.isEmpty());
        return;
    }
    QVERIFY(!points.isEmpty());
    QCOMPARE(points.front().x(), 0.0);
    for (const QPointF &p : points) {
        const double k = p.x() / step;
        if (std::abs(k - std::round(k)) > 1e-6 || std::round(k) >= static_cast<double>(n))
            QFAIL(qPrintable(QStringLiteral("x %1 is not on the grid of %2 below %3").arg(p.x()).arg(step).arg(n)));
    }
}

bool TestAnalysis::loadTrialQuietly(int trial)
{
    w->iTrial = trial;
    dialogs::DialogAnswerer guard({}); // any box is unexpected
    w->genWav();
    w->genFFT();
    if (!guard.done())
        qWarning() << guard.failure();
    return guard.done();
}

// ---- the transform on its own -------------------------------------------------

void TestAnalysis::realFftMatchesDirectDft_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("length 1") << 1;
    QTest::newRow("length 2") << 2;
    QTest::newRow("length 4") << 4;
    QTest::newRow("length 8") << 8;
    QTest::newRow("length 64") << 64;
    // Past the twiddles' reseeding every 256 pairs.
    QTest::newRow("length 4096") << 4096;
}

void TestAnalysis::realFftMatchesDirectDft()
{
    QFETCH(int, length);
    std::vector<double> x(static_cast<size_t>(length));
    for (int n = 0; n < length; ++n)
        x[n] = std::sin(0.7 * n + 0.3) + 0.25 * std::cos(2.9 * n) - 0.1 * (n % 3);

    RealFft fft(length);
    QVERIFY(fft.isValid());
    QCOMPARE(fft.length(), qint64(length));
    std::vector<double> out(static_cast<size_t>(length), 12345.0);
    QVERIFY(fft.forward(x.data(), out.data()));

    const double pi = std::acos(-1.0);
    const int half = length / 2;
    std::vector<double> expected(static_cast<size_t>(length));
    for (int k = 0; k <= half; ++k) {
        std::complex<double> sum = 0.0;
        for (int n = 0; n < length; ++n)
            sum += x[n] * std::polar(1.0, -2.0 * pi * k * n / length);
        expected[k] = sum.real();
        if (k >= 1 && k < half)
            expected[half + k] = -sum.imag();
    }
    for (int i = 0; i < length; ++i) {
        if (std::abs(out[i] - expected[i]) > 1e-10 * length)
            QFAIL(qPrintable(QStringLiteral("element %1: %2, direct DFT %3")
                                 .arg(i).arg(out[i], 0, 'g', 17).arg(expected[i], 0, 'g', 17)));
    }
}

// X_k of `x` by the defining sum.
static std::complex<double> directBin(const std::vector<double> &x, qint64 k)
{
    const double pi = std::acos(-1.0);
    const auto n = static_cast<qint64>(x.size());
    std::complex<double> sum = 0.0;
    for (qint64 i = 0; i < n; ++i)
        sum += x[static_cast<size_t>(i)] * std::polar(1.0, -2.0 * pi * double((k * i) % n) / n);
    return sum;
}

static std::complex<double> asComplex(const double (&bin)[2])
{
    return {bin[0], bin[1]};
}

static std::vector<double> noise(qint64 n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> x(static_cast<size_t>(n));
    for (double &v : x)
        v = uniform(rng);
    return x;
}

void TestAnalysis::realFftLongLengthsMatchDirectDft_data()
{
    QTest::addColumn<qint64>("length");
    QTest::newRow("16384, a 0.25 s sound") << qint64(16384);
    QTest::newRow("2^18, work buffer mapped on its own") << (qint64(1) << 18);
    QTest::newRow("2^20") << (qint64(1) << 20);
}

// Long transforms, checked at a spread of bins (the full direct DFT would take minutes).
void TestAnalysis::realFftLongLengthsMatchDirectDft()
{
    QFETCH(qint64, length);
    const std::vector<double> x = noise(length, 11);
    RealFft fft(length);
    QVERIFY(fft.isValid());
    std::vector<double> out(static_cast<size_t>(length), 12345.0);
    QVERIFY(fft.forward(x.data(), out.data()));
    const qint64 half = length / 2;
    for (qint64 k : {qint64(0), qint64(1), qint64(7), half / 3, half - 1, half}) {
        const std::complex<double> expected = directBin(x, k);
        // Rounding of the direct sum grows with sqrt(N) for noise.
        const double tolerance = 1e-9 * std::sqrt(double(length)) * 100;
        QVERIFY2(std::abs(out[k] - expected.real()) < tolerance, qPrintable(QString::number(k)));
        if (k >= 1 && k < half)
            QVERIFY2(std::abs(out[half + k] + expected.imag()) < tolerance,
                     qPrintable(QString::number(k)));
    }
}

void TestAnalysis::longTransformsMatchFftwRealTransform_data()
{
    QTest::addColumn<int>("log2");
    QTest::newRow("2^18, real transform") << 18;
    QTest::newRow("2^19, unfolded from half-length complex") << 19;
    QTest::newRow("2^20") << 20;
    QTest::newRow("2^23, on four threads") << 23;
}

// Every bin of the long transforms against FFTW's own real transform, planned
// here on its own arrays: the unfolding of the half-length complex transform,
// twiddles and all, must give the same spectrum.
void TestAnalysis::longTransformsMatchFftwRealTransform()
{
    QFETCH(int, log2);
    const qint64 length = qint64(1) << log2;
    const std::vector<double> x = noise(length, 17);
    RealFft fft(length);
    const double(*bins)[2] = fft.bins(x.data(), length);
    QVERIFY(bins);

    std::vector<double> in(x);
    std::vector<std::complex<double>> out(static_cast<size_t>(length / 2 + 1));
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(length), in.data(),
                                          reinterpret_cast<fftw_complex *>(out.data()),
                                          FFTW_ESTIMATE | FFTW_UNALIGNED);
    QVERIFY(plan);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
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

void TestAnalysis::binsZeroPadShortInput_data()
{
    QTest::addColumn<qint64>("count");
    QTest::newRow("no samples") << qint64(0);
    QTest::newRow("one sample") << qint64(1);
    QTest::newRow("five samples") << qint64(5);
    QTest::newRow("one short of the length") << qint64(63);
    QTest::newRow("more samples than the length: refused") << qint64(100);
}

// After a transform of a full buffer, a shorter input is padded with zeros, not
// with what the buffer held.
void TestAnalysis::binsZeroPadShortInput()
{
    QFETCH(qint64, count);
    constexpr qint64 length = 64;
    RealFft fft(length);
    QVERIFY(fft.isValid());
    const std::vector<double> full = noise(length, 3);
    QVERIFY(fft.bins(full.data(), length));

    const std::vector<double> input = noise(std::max<qint64>(count, 1), 5);
    const double(*x)[2] = fft.bins(input.data(), count);
    if (count > length) {
        QVERIFY(!x);
        return;
    }
    std::vector<double> padded(static_cast<size_t>(length), 0.0);
    std::copy_n(input.begin(), count, padded.begin());
    QVERIFY(x);
    for (qint64 k = 0; k <= length / 2; ++k)
        QVERIFY2(std::abs(asComplex(x[k]) - directBin(padded, k)) < 1e-10 * length,
                 qPrintable(QStringLiteral("bin %1").arg(k)));
}

// Objects of one length share a plan but not their data.
void TestAnalysis::objectsOfOneLengthKeepTheirOwnData()
{
    constexpr qint64 length = 4096;
    const std::vector<double> a = noise(length, 1);
    const std::vector<double> b = noise(length, 2);
    RealFft first(length);
    RealFft second(length);
    QVERIFY(first.isValid() && second.isValid());
    const double(*xa)[2] = first.bins(a.data(), length);
    const double(*xb)[2] = second.bins(b.data(), length);
    QVERIFY(xa && xb && xa != xb);
    for (qint64 k : {qint64(0), qint64(3), qint64(1000), length / 2}) {
        QVERIFY(std::abs(asComplex(xa[k]) - directBin(a, k)) < 1e-9);
        QVERIFY(std::abs(asComplex(xb[k]) - directBin(b, k)) < 1e-9);
    }
}

// Lengths no other test has planned, built and run at once on several threads.
void TestAnalysis::transformsBuiltOnSeveralThreads()
{
    const std::vector<qint64> lengths = {128, 512, 2048, 8192, 32768, 65536};
    const std::vector<double> x = noise(65536, 9);
    std::vector<std::complex<double>> expected;
    for (qint64 length : lengths)
        expected.push_back(directBin(std::vector<double>(x.begin(), x.begin() + length), 5));

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                const size_t i = static_cast<size_t>((t + round) % lengths.size());
                RealFft fft(lengths[i]);
                const double(*bins)[2] = fft.bins(x.data(), lengths[i]);
                if (!bins || std::abs(asComplex(bins[5]) - expected[i]) > 1e-8)
                    ++wrong;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(wrong.load(), 0);
}

void TestAnalysis::realFftRefusesInvalidLengths_data()
{
    QTest::addColumn<qint64>("length");
    QTest::newRow("zero") << qint64(0);
    QTest::newRow("negative") << qint64(-4);
    QTest::newRow("three") << qint64(3);
    QTest::newRow("twelve thousand") << qint64(12000);
    QTest::newRow("2^31, above the largest") << (qint64(1) << 31);
}

void TestAnalysis::realFftRefusesInvalidLengths()
{
    QFETCH(qint64, length);
    QVERIFY(!RealFft::isValidLength(length));
    RealFft fft(length);
    QVERIFY(!fft.isValid());
    double in[4] = {1, 2, 3, 4};
    double out[4] = {7, 7, 7, 7};
    QVERIFY(!fft.forward(in, out));
    QCOMPARE(out[0], 7.0);
    // The largest length is accepted without building it.
    QVERIFY(RealFft::isValidLength(RealFft::maxLength));
    QVERIFY(RealFft::isValidLength(1));
}

void TestAnalysis::amplitudeScaling_data()
{
    QTest::addColumn<int>("nFFT");
    QTest::addColumn<QString>("shape");
    QTest::addColumn<double>("level");
    QTest::addColumn<int>("bin");
    QTest::addColumn<double>("expected");

    QTest::newRow("sine 0.5 on bin 10 of 1024") << 1024 << "sine" << 0.5 << 10 << 0.5;
    QTest::newRow("cosine 0.25 on bin 100 of 4096") << 4096 << "cosine" << 0.25 << 100 << 0.25;
    QTest::newRow("sine 1.0 on bin 1 of 16") << 16 << "sine" << 1.0 << 1 << 1.0;
    QTest::newRow("constant 0.3 gives 0.6 at 0 Hz") << 1024 << "constant" << 0.3 << 0 << 0.6;
    QTest::newRow("constant -0.3 gives 0.6 at 0 Hz") << 256 << "constant" << -0.3 << 0 << 0.6;
}

void TestAnalysis::amplitudeScaling()
{
    QFETCH(int, nFFT);
    QFETCH(QString, shape);
    QFETCH(double, level);
    QFETCH(int, bin);
    QFETCH(double, expected);

    const double pi = std::acos(-1.0);
    QList<double> samples(nFFT);
    for (int n = 0; n < nFFT; ++n) {
        const double phase = 2.0 * pi * bin * n / nFFT;
        samples[n] = shape == "sine" ? level * std::sin(phase)
                     : shape == "cosine" ? level * std::cos(phase)
                                         : level;
    }
    QList<double> amplitudes(3, -1.0);
    QVERIFY(amplitudeSpectrum(samples, nFFT, nFFT, amplitudes));
    QCOMPARE(amplitudes.size(), qsizetype(nFFT / 2));
    QVERIFY2(std::abs(amplitudes[bin] - expected) < 1e-9,
             qPrintable(QString::number(amplitudes[bin], 'g', 17)));
    for (int k = 0; k < nFFT / 2; ++k)
        if (k != bin && amplitudes[k] > 1e-9)
            QFAIL(qPrintable(QStringLiteral("leak at bin %1: %2").arg(k).arg(amplitudes[k])));
}

void TestAnalysis::amplitudeSpectrumRefusesInvalidInput_data()
{
    QTest::addColumn<qint64>("nFFT");
    QTest::addColumn<qint64>("nPoints");
    QTest::addColumn<bool>("ok");
    QTest::newRow("length 0") << qint64(0) << qint64(0) << false;
    QTest::newRow("length not a power of two") << qint64(6) << qint64(6) << false;
    QTest::newRow("length 1 gives no bins") << qint64(1) << qint64(1) << true;
    QTest::newRow("bins but nPoints / 2 is 0") << qint64(2) << qint64(1) << false;
}

void TestAnalysis::amplitudeSpectrumRefusesInvalidInput()
{
    QFETCH(qint64, nFFT);
    QFETCH(qint64, nPoints);
    QFETCH(bool, ok);
    QList<double> amplitudes(5, 1.0);
    QCOMPARE(amplitudeSpectrum(QList<double>{0.5, 0.25}, nFFT, nPoints, amplitudes), ok);
    QVERIFY(amplitudes.isEmpty());
}

// ---- loading through the window -----------------------------------------------

void TestAnalysis::loadsStimulus_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("frames");
    QTest::addColumn<double>("duration");
    QTest::addColumn<QString>("field");
    QTest::addColumn<qint64>("nFFT");
    QTest::addColumn<int>("nFrequencyPoints");

    QTest::newRow("mono 12000 frames at 48000 Hz")
        << 1 << 48000 << 12000 << 0.25 << "250.000" << qint64(16384) << 682;
    QTest::newRow("stereo 12000 frames: left channel")
        << 2 << 48000 << 12000 << 0.25 << "250.000" << qint64(16384) << 682;
    QTest::newRow("four channels: first channel")
        << 4 << 48000 << 12000 << 0.25 << "250.000" << qint64(16384) << 682;
    QTest::newRow("8192 frames: a power of two stays")
        << 1 << 48000 << 8192 << 8192.0 / 48000 << "170.667" << qint64(8192) << 341;
    QTest::newRow("one frame: no spectrum bins")
        << 1 << 48000 << 1 << 1.0 / 48000 << "0.021" << qint64(1) << 0;
    QTest::newRow("file at 12000 Hz played at 48000 Hz")
        << 1 << 12000 << 12000 << 1.0 << "1000.000" << qint64(16384) << 682;
}

void TestAnalysis::loadsStimulus()
{
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(int, frames);
    QFETCH(double, duration);
    QFETCH(QString, field);
    QFETCH(qint64, nFFT);
    QFETCH(int, nFrequencyPoints);

    QVERIFY(writeRamp(path("s.wav"), channels, static_cast<uint32_t>(rate), frames));
    schedule({"s.wav"}, {0});
    QVERIFY(w->sessionData.alwaysPlotEntireWaveformFlag);
    QVERIFY(loadTrialQuietly(0));

    const Data &d = w->sessionData;
    QCOMPARE(d.nPoints, frames);
    QCOMPARE(d.duration, duration);
    QCOMPARE(w->lineEditDuration->text(), field);
    QCOMPARE(w->nFFT, nFFT);
    QCOMPARE(d.nFrequencyPointsToPlot, nFrequencyPoints);
    QCOMPARE(w->fftPoints.size(), qsizetype(nFrequencyPoints));
    QCOMPARE(w->fftAmplitudes.size(), qsizetype(nFFT / 2));
    QCOMPARE(w->fftLengthSec, nFFT / 48000.0);
    QCOMPARE(w->frequencyResolution, 48000.0 / nFFT);

    // The first channel, scaled to full scale, every frame.
    QCOMPARE(w->wavSamples.size(), qsizetype(frames));
    for (int i = 0; i < frames; ++i) {
        if (w->wavSamples[i] != rampValue(i, 0) / 32768.0)
            QFAIL(qPrintable(QStringLiteral("frame %1: %2").arg(i).arg(w->wavSamples[i])));
    }

    // The whole sound is plotted, on the session's rate.
    QCOMPARE(d.nPointsToPlot, frames);
    QCOMPARE(d.durationToPlot, frames / 48000.0);
    // Both axes on the session's rate: ms per frame, Hz per bin.
    w->displayWav();
    checkOnGrid(w->wavPoints, 1000.0 / 48000.0, frames);
    if (frames <= 2)
        QCOMPARE(w->wavPoints.back().x(), (frames - 1) * (1000.0 / 48000.0));
    w->displayFFT();
    checkOnGrid(w->fftPoints, 48000.0 / nFFT, nFrequencyPoints);
}

void TestAnalysis::plotSpan_data()
{
    QTest::addColumn<bool>("entireFlag");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("nPointsToPlot");
    QTest::addColumn<double>("durationToPlot");

    QTest::newRow("flag clear, 24000 frames cut to the 0.25 s span") << false << 24000 << 12000 << 0.25;
    QTest::newRow("flag clear, 4800 frames shrink the span") << false << 4800 << 4800 << 0.1;
    QTest::newRow("flag set, 24000 frames plotted whole") << true << 24000 << 24000 << 0.5;
    QTest::newRow("flag set, 4800 frames plotted whole") << true << 4800 << 4800 << 0.1;
}

void TestAnalysis::plotSpan()
{
    QFETCH(bool, entireFlag);
    QFETCH(int, frames);
    QFETCH(int, nPointsToPlot);
    QFETCH(double, durationToPlot);

    QVERIFY(writeRamp(path("s.wav"), 1, 48000, frames));
    schedule({"s.wav"}, {0});
    w->sessionData.alwaysPlotEntireWaveformFlag = entireFlag;
    w->sessionData.durationToPlot = 0.25;
    QVERIFY(loadTrialQuietly(0));

    QCOMPARE(w->sessionData.nPointsToPlot, nPointsToPlot);
    QCOMPARE(w->sessionData.durationToPlot, durationToPlot);
    QCOMPARE(w->wavSamples.size(), qsizetype(frames));
    w->displayWav();
    checkOnGrid(w->wavPoints, 1000.0 / 48000.0, nPointsToPlot);

    // The rule on its own gives the same span again.
    w->updateNPointsToPlot();
    QCOMPARE(w->sessionData.nPointsToPlot, nPointsToPlot);
    QCOMPARE(w->sessionData.durationToPlot, durationToPlot);
}

void TestAnalysis::spectrumPointsCutAtHalfLength()
{
    // At 1000 Hz a 100-frame sound gives nFFT 128 and 0.128 s x 2000 Hz = 256
    // bins up to the upper frequency, more than the 64 there are.
    QVERIFY(writeRamp(path("s.wav"), 1, 1000, 100));
    schedule({"s.wav"}, {0});
    w->sessionData.fs = 1000.0;
    QVERIFY(loadTrialQuietly(0));
    QCOMPARE(w->nFFT, qint64(128));
    QCOMPARE(w->sessionData.nFrequencyPointsToPlot, 64);
    QCOMPARE(w->fftPoints.size(), qsizetype(64));
    QCOMPARE(w->fftAmplitudes.size(), qsizetype(64));
}

void TestAnalysis::entryNamesTheFilePicked()
{
    const QStringList names{"a_CHD.wav", "b.wav", "c.wav"};
    for (int i = 0; i < names.size(); ++i)
        QVERIFY(writeRamp(path(names[i]), 1, 48000, 1000 * (i + 1)));
    const QList<int> order{2, 0, 2, 1};
    schedule(names, order);

    for (int trial = 0; trial < order.size(); ++trial) {
        QVERIFY(loadTrialQuietly(trial));
        const QString picked = names[order[trial]];
        QCOMPARE(w->iFile, order[trial]);
        QCOMPARE(w->sessionData.wavFileName, picked);
        QCOMPARE(w->sessionData.wavFilePath, dir->path());
        QCOMPARE(w->wavFileFullPath, dir->path() + "/" + picked);
        QCOMPARE(w->sessionData.entries[trial].fileName, picked);
        QCOMPARE(w->sessionData.entries[trial].filePath, dir->path());
        QCOMPARE(w->sessionData.nPoints, 1000 * (order[trial] + 1));
    }
    // Trials not yet presented keep their empty entry.
    schedule(names, {1, 0});
    QVERIFY(loadTrialQuietly(0));
    QCOMPARE(w->sessionData.entries[1].fileName, QString());
}

// Fixtures that the window cannot present, each written after a good file has
// been loaded, so stale samples would show.
void TestAnalysis::unusableStimulus_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing file") << "missing" << "does not exist";
    QTest::newRow("empty file") << "empty" << "is empty";
    QTest::newRow("text, not a WAV file") << "text" << "is not a WAV file";
    QTest::newRow("32-bit PCM") << "32bit" << "has 32 bits per sample";
    QTest::newRow("header with no channels") << "nochannels" << "no channels";
    QTest::newRow("header with sample rate 0") << "norate" << "sample rate of 0 Hz";
    QTest::newRow("no frames") << "noframes" << "no sound frames";
    QTest::newRow("data area shorter than the header says") << "truncated" << "shorter than its header";
    // The limits of the check before the session hold for each trial too.
    QTest::newRow("3 minutes, longer than a stimulus may last") << "long"
        << "is 3.0 minutes long, longer than the 2 minutes a stimulus may last";
}

void TestAnalysis::unusableStimulus()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    QVERIFY(writeRamp(path("good.wav"), 1, 48000, 12000));
    const QString bad = path("bad.wav");
    if (kind == "empty") {
        QVERIFY(testsupport::writeBytes(bad, {}));
    } else if (kind == "text") {
        QVERIFY(testsupport::writeBytes(bad, QByteArray(200, 'x')));
    } else if (kind == "32bit") {
        QVERIFY(testsupport::writeWav(bad, 1, 48000, 32, std::vector<int32_t>(100, 1000)));
    } else if (kind == "nochannels") {
        QVERIFY(testsupport::writeWav(bad, 0, 48000, 16, std::vector<int32_t>(100, 1000)));
    } else if (kind == "norate") {
        QVERIFY(testsupport::writeWav(bad, 1, 0, 16, std::vector<int32_t>(100, 1000)));
    } else if (kind == "noframes") {
        QVERIFY(testsupport::writeWav(bad, 1, 48000, 16, {}));
    } else if (kind == "truncated") {
        QVERIFY(writeRamp(bad, 1, 48000, 12000));
        QVERIFY(QFile::resize(bad, 44 + 10000));
    } else if (kind == "long") {
        // A header stating 3 minutes of 16-bit mono over a hole: no sample is written.
        const quint32 dataSize = 3u * 60 * 48000 * 2;
        QVERIFY(testsupport::writeWav(bad, 1, 48000, 16, {}));
        QFile f(bad);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(40));
        const char size[4] = {char(dataSize & 0xFF), char((dataSize >> 8) & 0xFF), char((dataSize >> 16) & 0xFF),
                              char(dataSize >> 24)};
        QCOMPARE(f.write(size, 4), qint64(4));
        QVERIFY(f.resize(44 + dataSize));
    }
    schedule({"good.wav", "bad.wav"}, {0, 1});
    QVERIFY(loadTrialQuietly(0));
    QCOMPARE(w->wavSamples.size(), qsizetype(12000));
    const double spanBefore = w->sessionData.durationToPlot;

    w->iTrial = 1;
    dialogs::DialogAnswerer answerer({dialogs::press(QMessageBox::Ok)});
    w->genWav();
    QVERIFY2(answerer.done(), qPrintable(answerer.failure()));
    QVERIFY2(answerer.texts().value(0).contains(QDir::toNativeSeparators(bad)), qPrintable(answerer.texts().value(0)));
    QVERIFY2(answerer.texts().value(0).contains(reason), qPrintable(answerer.texts().value(0)));
    w->genFFT();

    // Nothing of the previous sound remains to be drawn or played.
    const Data &d = w->sessionData;
    QCOMPARE(d.entries[1].fileName, QString("bad.wav"));
    QCOMPARE(d.nPoints, 0);
    QCOMPARE(d.duration, 0.0);
    QCOMPARE(w->lineEditDuration->text(), QString("0.000"));
    QVERIFY(w->wavSamples.isEmpty());
    w->displayWav();
    QVERIFY(w->wavPoints.isEmpty());
    QCOMPARE(d.nPointsToPlot, 0);
    QCOMPARE(d.durationToPlot, spanBefore);
    QCOMPARE(w->nFFT, qint64(0));
    QCOMPARE(w->frequencyResolution, 0.0);
    QVERIFY(w->fftAmplitudes.isEmpty());
    QVERIFY(w->fftPoints.isEmpty());
    QCOMPARE(d.nFrequencyPointsToPlot, 0);
}

void TestAnalysis::usableStimulusAfterUnusableOne()
{
    QVERIFY(writeRamp(path("good.wav"), 2, 48000, 6000));
    schedule({"missing.wav", "good.wav"}, {0, 1});
    {
        dialogs::DialogAnswerer answerer({dialogs::press(QMessageBox::Ok)});
        w->genWav();
        QVERIFY2(answerer.done(), qPrintable(answerer.failure()));
    }
    w->genFFT();
    QVERIFY(loadTrialQuietly(1));
    QCOMPARE(w->sessionData.nPoints, 6000);
    QCOMPARE(w->sessionData.nPointsToPlot, 6000);
    QCOMPARE(w->wavSamples.size(), qsizetype(6000));
    QCOMPARE(w->wavSamples[5999], rampValue(5999, 0) / 32768.0);
    QCOMPARE(w->nFFT, qint64(8192));
    QCOMPARE(w->fftAmplitudes.size(), qsizetype(4096));
}

LULLEN_TEST_MAIN(TestAnalysis)
#include "test_analysis.moc"
