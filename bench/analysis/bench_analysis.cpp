// Cost of preparing one trial: load, waveform chart, spectrum, spectrum chart
// and the repaint of both views, for stimuli of 0.25 s to 60 s at 48 kHz. This
// runs between an answer and the next pause, so it delays the next sound.
// Beside it: the per-call transform against an FFTW plan reused across calls.

#include "mainwindow.h"
#include "realfft.h"

#include <QApplication>
#include <QChartView>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr double kRate = 48000.0; // Hz

// Stimulus lengths in ms, as benchmark arguments.
void stimulusLengths(benchmark::internal::Benchmark *b)
{
    for (int ms : {250, 3000, 10000, 60000})
        b->Arg(ms);
    b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

// Transform lengths of those stimuli: next power of two of their frame counts.
void transformLengths(benchmark::internal::Benchmark *b)
{
    for (int n : {1 << 14, 1 << 18, 1 << 19, 1 << 22})
        b->Arg(n);
    b->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

// A voice-like test sound: two partials under noise, 16-bit mono.
bool writeStimulus(const QString &path, qint64 frames)
{
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.05);
    QByteArray data;
    data.resize(static_cast<qsizetype>(frames * 2));
    const double pi = std::acos(-1.0);
    for (qint64 i = 0; i < frames; ++i) {
        const double t = i / kRate;
        const double v = 0.4 * std::sin(2 * pi * 220 * t) + 0.2 * std::sin(2 * pi * 660 * t) + noise(rng);
        const auto s = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 0.99) * 32767));
        data[2 * i] = static_cast<char>(s & 0xFF);
        data[2 * i + 1] = static_cast<char>((s >> 8) & 0xFF);
    }
    auto le = [](uint32_t v, int bytes) {
        QByteArray b;
        for (int k = 0; k < bytes; ++k)
            b.append(static_cast<char>((v >> (8 * k)) & 0xFF));
        return b;
    };
    const auto size = static_cast<uint32_t>(data.size());
    QByteArray file = "RIFF" + le(36 + size, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2)
                      + le(48000, 4) + le(96000, 4) + le(2, 2) + le(16, 2) + "data" + le(size, 4)
                      + data;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(file) == file.size();
}

} // namespace

// A shown experimenter window with one trial scheduled on a stimulus of the given length.
class AnalysisHarness
{
public:
    explicit AnalysisHarness(int lengthMs)
    {
        const QString name = QStringLiteral("stimulus.wav");
        const qint64 frames = static_cast<qint64>(lengthMs) * 48;
        m_ok = dir.isValid() && writeStimulus(dir.filePath(name), frames);
        CWav probe; // a file the window would refuse would open a box and stall the run
        m_ok = m_ok && probe.LoadWav(dir.filePath(name).toStdString()) && probe.nSamples == frames;

        Record r;
        r.filePath = dir.path();
        r.fileName = name;
        w.sessionData.records = {r};
        w.sessionData.entries = QList<Entry>(1);
        w.randomSequence = {0};
        w.nFiles = 1;
        w.iTrial = 0;
        w.show();
        QCoreApplication::processEvents();
    }

    bool ok() const { return m_ok; }
    void genWav() { w.genWav(); }
    void displayWav() { w.displayWav(); }
    void genFFT() { w.genFFT(); }
    void displayFFT() { w.displayFFT(); }
    void repaintWav() { benchmark::DoNotOptimize(w.wavChartView->grab()); }
    void repaintFFT() { benchmark::DoNotOptimize(w.fftChartView->grab()); }
    void prepareTrial()
    {
        genWav();
        displayWav();
        genFFT();
        displayFFT();
        repaintWav();
        repaintFFT();
    }

private:
    QTemporaryDir dir;
    MainWindow w;
    bool m_ok = false;
};

static void BM_PrepareTrial(benchmark::State &state)
{
    AnalysisHarness h(static_cast<int>(state.range(0)));
    if (!h.ok()) {
        state.SkipWithError("stimulus could not be written or read");
        return;
    }
    h.prepareTrial(); // charts sized once
    for (auto _ : state)
        h.prepareTrial();
}
BENCHMARK(BM_PrepareTrial)->Apply(stimulusLengths);

// The parts, to see which one a slow trial spends its time on.
static void BM_LoadWav(benchmark::State &state)
{
    AnalysisHarness h(static_cast<int>(state.range(0)));
    if (!h.ok()) {
        state.SkipWithError("stimulus could not be written or read");
        return;
    }
    for (auto _ : state)
        h.genWav();
}
BENCHMARK(BM_LoadWav)->Apply(stimulusLengths);

static void BM_WaveformChartAndRepaint(benchmark::State &state)
{
    AnalysisHarness h(static_cast<int>(state.range(0)));
    if (!h.ok()) {
        state.SkipWithError("stimulus could not be written or read");
        return;
    }
    h.prepareTrial();
    for (auto _ : state) {
        h.displayWav();
        h.repaintWav();
    }
}
BENCHMARK(BM_WaveformChartAndRepaint)->Apply(stimulusLengths);

// The repaint alone, with the chart as the trial left it.
static void BM_WaveformRepaintOnly(benchmark::State &state)
{
    AnalysisHarness h(static_cast<int>(state.range(0)));
    if (!h.ok()) {
        state.SkipWithError("stimulus could not be written or read");
        return;
    }
    h.prepareTrial();
    for (auto _ : state)
        h.repaintWav();
}
BENCHMARK(BM_WaveformRepaintOnly)->Apply(stimulusLengths);

static void BM_SpectrumAndRepaint(benchmark::State &state)
{
    AnalysisHarness h(static_cast<int>(state.range(0)));
    if (!h.ok()) {
        state.SkipWithError("stimulus could not be written or read");
        return;
    }
    h.prepareTrial();
    for (auto _ : state) {
        h.genFFT();
        h.displayFFT();
        h.repaintFFT();
    }
}
BENCHMARK(BM_SpectrumAndRepaint)->Apply(stimulusLengths);

// ---- the transform alone -------------------------------------------------------

static std::vector<double> testSignal(qint64 n)
{
    std::vector<double> x(static_cast<size_t>(n));
    for (qint64 i = 0; i < n; ++i)
        x[i] = std::sin(0.01 * i) + 0.3 * std::cos(0.37 * i);
    return x;
}

// What genFFT does: object, plan and buffers made and released per call.
static void BM_RealFftPerCall(benchmark::State &state)
{
    const qint64 n = state.range(0);
    const std::vector<double> x = testSignal(n);
    std::vector<double> out(x.size());
    for (auto _ : state) {
        RealFft fft(n);
        fft.forward(x.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_RealFftPerCall)->Apply(transformLengths);

// The limit: one plan reused, only the input copy and the transform per call.
static void BM_FftwPlanReused(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> x = testSignal(n);
    double *in = fftw_alloc_real(static_cast<size_t>(n));
    fftw_complex *spectrum = fftw_alloc_complex(static_cast<size_t>(n / 2 + 1));
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, spectrum, FFTW_ESTIMATE);
    for (auto _ : state) {
        std::memcpy(in, x.data(), x.size() * sizeof(double));
        fftw_execute(plan);
        benchmark::DoNotOptimize(spectrum);
    }
    fftw_destroy_plan(plan);
    fftw_free(spectrum);
    fftw_free(in);
}
BENCHMARK(BM_FftwPlanReused)->Apply(transformLengths);

// Plain FFTW with the plan and buffers set up per call, for the set-up share.
static void BM_FftwPlanPerCall(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> x = testSignal(n);
    for (auto _ : state) {
        double *in = fftw_alloc_real(static_cast<size_t>(n));
        fftw_complex *spectrum = fftw_alloc_complex(static_cast<size_t>(n / 2 + 1));
        fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, spectrum, FFTW_ESTIMATE);
        std::memcpy(in, x.data(), x.size() * sizeof(double));
        fftw_execute(plan);
        benchmark::DoNotOptimize(spectrum);
        fftw_destroy_plan(plan);
        fftw_free(spectrum);
        fftw_free(in);
    }
}
BENCHMARK(BM_FftwPlanPerCall)->Apply(transformLengths);

int main(int argc, char **argv)
{
    // Offscreen on a common desktop screen, so the charts get a realistic width.
    QTemporaryDir configDir;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if ((platform.isEmpty() || platform == "offscreen") && configDir.isValid()) {
        const QString config = configDir.filePath(QStringLiteral("screen-1920x1080.json"));
        QFile f(config);
        if (f.open(QIODevice::WriteOnly)
            && f.write(R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1920,
                "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                   > 0) {
            f.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
        }
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
