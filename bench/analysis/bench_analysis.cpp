// What a listener's answer sets off, measured as a session runs it: the click
// handled (scoring, the journal's synced line, the listener window's feedback,
// the trend, the next stimulus loaded, its waveform, spectrum and their charts,
// the sound queued) up to the charts painted by the event loop, for stimuli of
// 0.25 s to 60 s at 48 kHz. Consecutive trials alternate between two files whose
// lengths and levels differ, so every trial gives the axes new ranges.
// Beside it: amplitudeSpectrum on its own at the transform lengths of 0.25 s to
// 2-minute sounds at 48 and 96 kHz. Each benchmark reports the medians of its
// rounds as counters; read those, not the Time column.

#include "dialoganswerer.h"
#include "mainwindow.h"
#include "windowprobe.h"
#include "session.h"
#include "sessiondriver.h"
#include "paintwatch.h"
#include "realfft.h"
#include "soundstream.h"
#include "subjectwindow.h"
#include "trialschedule.h"
#include "wav.h"
#include "wavfixture.h"

#include <QApplication>
#include <QChartView>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace {

constexpr double kRate = 48000.0; // Hz

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

// Rounds per argument: Google Benchmark holds one iteration count per benchmark,
// so each argument is registered on its own.
using Rounds = std::initializer_list<std::pair<int64_t, int64_t>>;

// Stimulus lengths in ms, with the number of rounds for each.
constexpr Rounds kStimulusLengths = {{250, 201}, {3000, 101}, {10000, 41}, {60000, 15}};

void registerRounds(const char *name, void (*function)(benchmark::State &), Rounds rounds)
{
    for (auto [arg, count] : rounds)
        benchmark::RegisterBenchmark(name, function)
            ->Arg(arg)
            ->Iterations(count)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
}

// A voice-like test sound: two partials under noise, 16-bit mono, at `level` of full scale.
bool writeStimulus(const QString &path, qint64 frames, double level)
{
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.05);
    std::vector<int32_t> values(static_cast<size_t>(frames));
    const double pi = std::acos(-1.0);
    for (qint64 i = 0; i < frames; ++i) {
        const double t = i / kRate;
        const double v =
            level * (0.6 * std::sin(2 * pi * 220 * t) + 0.3 * std::sin(2 * pi * 660 * t) + noise(rng));
        values[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 0.99) * 32767));
    }
    return wavfixture::writeWav(path, 1, 48000, 16, values);
}

} // namespace

// A shown experimenter window in a session over two stimuli: the given length at
// 0.8 of full scale, and 0.96 of that length at 0.4, presented in turn. Both have
// the same transform length.
class AnalysisHarness
{
public:
    explicit AnalysisHarness(int lengthMs)
    {
        const qint64 frames[2] = {qint64(lengthMs) * 48, qint64(lengthMs) * 48 * 24 / 25};
        const double levels[2] = {0.8, 0.4};
        m_ok = dir.isValid();
        // One of each voice under the default subject code, so that preparing
        // the session asks nothing.
        for (int i = 0; i < 2 && m_ok; ++i) {
            m_ok = writeStimulus(dir.filePath(m_names[i]), frames[i], levels[i]);
            CWav probe; // a file the window would refuse would open a box and stall the run
            m_ok = m_ok && probe.LoadWav(dir.filePath(m_names[i]).toStdString())
                   && probe.nSamples == frames[i];
        }
        // The session as Practice prepares it from this folder.
        if (m_ok) {
            WindowProbe::getParameters(w);
            sessionOf(w).nRepetitions = 1;
            sessionOf(w).useStimulusFolder(dir.path());
            m_ok = WindowProbe::prepareSession(w);
            // As after the first answer, so that the first trial here changes the
            // trend: a new session's trend of zeros, unchanged, is not repainted
            // and would leave the wait for all three views to its time-out.
            sessionOf(w).iTrial = m_trial;
        }
        for (QChartView *view : {chartView(w, WavChart), chartView(w, FftChart), chartView(w, TrendChart)})
            m_paints.watch(view->viewport());
        w.show();
        m_ok = m_ok && waitForPaint();
    }

    bool ok() const { return m_ok; }

    // The next trial, alternating between the two files.
    void selectNextFile()
    {
        m_trial = 1 - m_trial;
        sessionOf(w).iTrial = m_trial;
    }
    void genWav() { WindowProbe::genWav(w); }
    void displayWav() { WindowProbe::displayWav(w); }
    void repaintWav() { benchmark::DoNotOptimize(chartView(w, WavChart)->grab()); }

    // Starts a session of `trials` trials over the two files in turn, with
    // feedback and automatic play on, as "Go" and "I am ready" start it: from
    // here each answer() is what a listener's click sets off. The session's
    // journal goes to a folder of this run's own under $HOME, so that its sync
    // meets the disk the program would use (/tmp is often in memory). False
    // when a box came up.
    bool startSession(int trials)
    {
        m_data = std::make_unique<QTemporaryDir>(QDir::homePath()
                                                 + QStringLiteral("/.lullen-bench-analysis-XXXXXX"));
        if (!m_data->isValid())
            return false;
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data->path()));
        QList<int> order(trials);
        for (int i = 0; i < trials; ++i)
            order[i] = i % 2;
        TrialSchedule::set(w, dir.path(), {m_names[0], m_names[1]}, order);
        WindowProbe::loadTrial(w);
        WindowProbe::updateTrend(w);
        ui<QCheckBox>(w, "checkBoxFeedBack")->setChecked(true);
        ui<QCheckBox>(w, "checkBoxAutoPlay")->setChecked(true);
        ui<QCheckBox>(w, "checkBoxSaveData")->setChecked(true); // no notice at "Go"
        ui<QPushButton>(w, "pushButtonGo")->setEnabled(true); // as Practice leaves it
        // Any box but the listener's view (no sound server, say) stops the run.
        if (!sessiondriver::pressGo(&w).isEmpty())
            return false;
        dialogs::DialogAnswerer guard({});
        QWidget *listener = listenerOf(w);
        if (!listener || !QTest::qWaitForWindowExposed(listener))
            return false;
        m_answer = listener->findChild<QPushButton *>(QStringLiteral("pushButtonChoice2"));
        auto *ready = listener->findChild<QPushButton *>(QStringLiteral("pushButtonIAmReady"));
        if (!m_answer || !ready)
            return false;
        m_paints.watch(m_answer);
        QTest::mouseClick(ready, Qt::LeftButton);
        return soundHeard() && guard.done();
    }

    // One "Mother" answer clicked in the listener window, up to the charts and
    // the feedback painted; `handledMs` of it went to the click's own handling.
    // False when they were not painted within 10 s.
    bool answer(double &handledMs, double &paintedMs)
    {
        dialogs::DialogAnswerer guard({});
        m_paints.reset();
        const auto start = Clock::now();
        QTest::mouseClick(m_answer, Qt::LeftButton);
        handledMs = msSince(start);
        Clock::time_point paintedAt;
        const bool painted = waitForPaint(4, &paintedAt);
        paintedMs = std::chrono::duration<double, std::milli>(paintedAt - start).count();
        return painted && soundHeard() && guard.done();
    }

    // Runs the event loop until `views` of the watched widgets have painted since
    // the last reset (noting the moment in `paintedAt`), then until no paint follows.
    bool waitForPaint(int views = 3, Clock::time_point *paintedAt = nullptr)
    {
        QElapsedTimer timeout;
        timeout.start();
        while (m_paints.count() < views && timeout.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (paintedAt)
            *paintedAt = Clock::now();
        const bool all = m_paints.count() >= views;
        QCoreApplication::processEvents(); // whatever the paints posted
        m_paints.reset();
        return all;
    }

private:
    // What the end of the trial's sound leaves, without waiting for it (a
    // minute for the longest): the output running with nothing queued, and the
    // answer buttons on. The output is opened afresh, without the sound.
    bool soundHeard()
    {
        sessionOf(w).closeSessionOutput();
        if (!sessionOf(w).openSessionOutput())
            return false;
        QElapsedTimer timeout;
        timeout.start();
        while (sessionOf(w).audioStream->renderedUs() == 0 && timeout.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        emit w.soundPlaying(-1);
        QCoreApplication::processEvents();
        m_paints.reset();
        return sessionOf(w).audioStream->renderedUs() > 0;
    }

    QTemporaryDir dir;
    std::unique_ptr<QTemporaryDir> m_data; // the session journal's
    PaintWatch m_paints;
    MainWindow w;
    const QString m_names[2] = {QStringLiteral("mother001.wav"), QStringLiteral("stranger.wav")};
    QPushButton *m_answer = nullptr;
    int m_trial = 1;
    bool m_ok = false;
};

// One answer, from its click to the charts painted; the median of the rounds,
// and of the click's handling and the paint that follows it.
static void BM_PrepareTrial(benchmark::State &state)
{
    AnalysisHarness h(static_cast<int>(state.range(0)));
    constexpr int kWarmUp = 2; // charts sized and both files' plans made
    // One trial more than answered, so that the session does not end.
    if (!h.ok() || !h.startSession(static_cast<int>(state.max_iterations) + kWarmUp + 1)) {
        state.SkipWithError("stimulus could not be written, read or painted, or no sound output");
        return;
    }
    double handled = 0, painted = 0;
    for (int i = 0; i < kWarmUp; ++i)
        h.answer(handled, painted);
    std::vector<double> trial, handling, paint;
    for (auto _ : state) {
        if (!h.answer(handled, painted)) {
            state.SkipWithError("the views were not painted, or a box came up");
            return;
        }
        state.SetIterationTime(painted / 1000.0);
        trial.push_back(painted);
        handling.push_back(handled);
        paint.push_back(painted - handled);
    }
    state.counters["trial_ms"] = median(trial);
    state.counters["handling_ms"] = median(handling);
    state.counters["paint_ms"] = median(paint);
}

// The parts of a trial, to see which one a slow trial spends its time on; each
// round alternates the file as a session does.
static void BM_LoadWav(benchmark::State &state)
{
    AnalysisHarness h(static_cast<int>(state.range(0)));
    if (!h.ok()) {
        state.SkipWithError("stimulus could not be written, read or painted");
        return;
    }
    std::vector<double> rounds;
    for (auto _ : state) {
        h.selectNextFile();
        const auto start = Clock::now();
        h.genWav();
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000.0);
        rounds.push_back(ms);
    }
    state.counters["median_ms"] = median(rounds);
}

// The waveform chart refreshed and grabbed, without the event loop.
static void BM_WaveformChartAndGrab(benchmark::State &state)
{
    AnalysisHarness h(static_cast<int>(state.range(0)));
    if (!h.ok()) {
        state.SkipWithError("stimulus could not be written, read or painted");
        return;
    }
    std::vector<double> rounds;
    for (auto _ : state) {
        h.selectNextFile();
        h.genWav();
        const auto start = Clock::now();
        h.displayWav();
        h.repaintWav();
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000.0);
        rounds.push_back(ms);
    }
    state.counters["median_ms"] = median(rounds);
}

// ---- the spectrum on its own ---------------------------------------------------

// amplitudeSpectrum as genFFT calls it, on a sound of `seconds` at `rate` held as
// floats, into the same list each round. The first call of a length, plan
// included, is reported on its own.
static void BM_AmplitudeSpectrum(benchmark::State &state, double rate, double seconds)
{
    const auto frames = static_cast<qint64>(rate * seconds);
    const qint64 n = qint64(1) << static_cast<int>(std::ceil(std::log2(double(frames))));
    QList<float> x(frames);
    for (qint64 i = 0; i < frames; ++i)
        x[i] = static_cast<float>(0.5 * std::sin(0.01 * i) + 0.2 * std::cos(0.37 * i));
    QList<double> amplitudes;

    const auto first = Clock::now();
    amplitudeSpectrum(x, n, frames, amplitudes);
    const double firstMs = msSince(first);

    std::vector<double> rounds;
    for (auto _ : state) {
        const auto start = Clock::now();
        amplitudeSpectrum(x, n, frames, amplitudes);
        benchmark::DoNotOptimize(amplitudes.data());
        rounds.push_back(msSince(start));
        state.SetIterationTime(rounds.back() / 1000.0);
    }
    state.counters["points"] = static_cast<double>(n);
    state.counters["first_call_ms"] = firstMs;
    state.counters["median_ms"] = median(rounds);
}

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
    registerRounds("BM_PrepareTrial", BM_PrepareTrial, kStimulusLengths);
    registerRounds("BM_LoadWav", BM_LoadWav, kStimulusLengths);
    registerRounds("BM_WaveformChartAndGrab", BM_WaveformChartAndGrab, kStimulusLengths);
    // The transform lengths of 0.25 s to 2-minute sounds at both rates.
    for (const double rate : {48000.0, 96000.0})
        for (const auto &[seconds, rounds] :
             {std::pair{0.25, 301}, {3.0, 101}, {10.0, 41}, {60.0, 15}, {120.0, 11}})
            benchmark::RegisterBenchmark(
                QStringLiteral("BM_AmplitudeSpectrum/%1kHz/%2s").arg(rate / 1000).arg(seconds)
                    .toStdString().c_str(),
                BM_AmplitudeSpectrum, rate, seconds)
                ->Iterations(rounds)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
