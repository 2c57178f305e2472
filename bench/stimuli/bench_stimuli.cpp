// What a stimulus costs the program.
//
// BM_Check*: the check before a session reads a file's header, chunk layout and
// size, never its samples: one 2 GiB file, and a folder of 2000 small files.
//
// BM_TrialPeakMemory: the peak resident memory while one trial is prepared
// (loaded, charted, its spectrum computed) and its sound started through the
// audio output, less the window's own before the trial, per frame of the
// stimulus (goal: at most 24), and how long the preparation took (goal: under a
// second for the longest stimulus accepted). Each stimulus runs in a process of its own, so that the peak
// belongs to that trial alone. Needs an audio output (scripts/bench.sh starts one).

#include <benchmark/benchmark.h>

#include "mainwindow.h"
#include "windowprobe.h"
#include "session.h"
#include "soundoutput.h"
#include "stimuluscheck.h"
#include "trialschedule.h"
#include "wavfixture.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

QString g_self; // this program, for the child processes

// A canonical file; noise from a fixed-seed generator, or a hole when sparse.
bool writeStimulus(const QString &path, quint64 frames, quint16 channels, quint16 bits, bool sparse)
{
    const quint64 dataBytes = frames * channels * (bits / 8u);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(wavfixture::canonicalHeader(channels, 48000, bits, static_cast<quint32>(dataBytes))) != 44)
        return false;
    if (sparse)
        return f.resize(static_cast<qint64>(44 + dataBytes));
    QByteArray block;
    quint32 state = 12345;
    for (quint64 done = 0; done < dataBytes;) {
        block.resize(static_cast<qsizetype>(std::min<quint64>(1 << 20, dataBytes - done)));
        for (char &c : block) {
            state = state * 1664525u + 1013904223u;
            c = static_cast<char>(state >> 24);
        }
        if (f.write(block) != block.size())
            return false;
        done += static_cast<quint64>(block.size());
    }
    return true;
}

void BM_CheckLargeFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.wav"));
    if (!writeStimulus(path, 1073741802ull, 1, 16, true)) {
        state.SkipWithError("cannot write the file");
        return;
    }
    const StimulusLimits limits = sessionLimits(48000.0);
    for (auto _ : state) {
        const StimulusCheck check = checkStimuli(dir.path(), {QStringLiteral("large.wav")}, limits);
        if (check.unusable.size() != 1) {
            state.SkipWithError("a 2 GiB stimulus was not refused");
            break;
        }
        benchmark::DoNotOptimize(check);
    }
}
BENCHMARK(BM_CheckLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(11)->ReportAggregatesOnly(true);

void BM_CheckFolderOf2000(benchmark::State &state)
{
    QTemporaryDir dir;
    for (int i = 0; i < 2000; ++i)
        if (!writeStimulus(dir.filePath(QStringLiteral("s%1.wav").arg(i, 4, 10, QLatin1Char('0'))), 12000, 1, 16, false)) {
            state.SkipWithError("cannot write the files");
            return;
        }
    const StimulusLimits limits = sessionLimits(48000.0);
    for (auto _ : state) {
        // As Practice does it: the folder's listing, then every file.
        const StimulusCheck check = checkStimuli(dir.path(), limits);
        if (check.verdicts.size() != 2000 || !check.unusable.isEmpty()) {
            state.SkipWithError("the folder was not checked whole");
            break;
        }
        benchmark::DoNotOptimize(check);
    }
}
BENCHMARK(BM_CheckFolderOf2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(11)->ReportAggregatesOnly(true);

// Peak resident size (VmHWM) and resident size now (VmRSS), bytes.
quint64 statusField(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).replace("kB", "").trimmed().toULongLong() * 1024;
    return 0;
}

} // namespace

// One trial in this process: prints the base and peak resident sizes.
class MemoryHarness
{
public:
    static int run(const QString &folder, const QString &name)
    {
        MainWindow w;
        TrialSchedule::set(w, folder, {name}, {0});
        w.show();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300)
            QCoreApplication::processEvents();
        const quint64 base = statusField("VmHWM:");

        QElapsedTimer preparing;
        preparing.start();
        WindowProbe::genWav(w);
        const qint64 loadMs = preparing.elapsed();
        WindowProbe::displayWav(w);
        const qint64 waveMs = preparing.elapsed();
        WindowProbe::genFFT(w);
        const qint64 fftMs = preparing.elapsed();
        WindowProbe::displayFFT(w);
        QCoreApplication::processEvents(); // the charts paint
        const qint64 prepareMs = preparing.elapsed();
        if (sessionOf(w).wavSamples.isEmpty())
            return 3;
        sessionOf(w).playOneSound();
        if (!sessionOf(w).audioSink)
            return 4;
        // Half a second of sound rendered: the sink holds its buffers.
        QElapsedTimer playing;
        playing.start();
        while (sessionOf(w).audioSink && sessionOf(w).audioSink->processedUSecs() < 500000 &&
               playing.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const quint64 peak = statusField("VmHWM:");
        std::printf("%llu %llu %lld %lld %lld %lld %lld\n", static_cast<unsigned long long>(base),
                    static_cast<unsigned long long>(peak),
                    static_cast<long long>(sessionOf(w).wavSamples.size()), static_cast<long long>(prepareMs),
                    static_cast<long long>(loadMs), static_cast<long long>(waveMs - loadMs),
                    static_cast<long long>(fftMs - waveMs));
        std::fflush(stdout);
        std::_Exit(0); // the sound needs no orderly end
    }
};

namespace {

struct TrialStimulus
{
    const char *name;
    quint64 frames;
    quint16 channels;
    quint16 bits;
};

void BM_TrialPeakMemory(benchmark::State &state, TrialStimulus s)
{
    QTemporaryDir dir;
    const QString file = QString::fromLatin1(s.name) + QStringLiteral(".wav");
    if (!writeStimulus(dir.filePath(file), s.frames, s.channels, s.bits, false)) {
        state.SkipWithError("cannot write the stimulus");
        return;
    }
    for (auto _ : state) {
        QProcess child;
        child.start(g_self, {QStringLiteral("--trial"), dir.path(), file});
        if (!child.waitForFinished(300000) || child.exitCode() != 0) {
            state.SkipWithError(qPrintable(QStringLiteral("the trial process failed (%1): %2")
                                               .arg(child.exitCode())
                                               .arg(QString::fromLocal8Bit(child.readAllStandardError().right(400)))));
            break;
        }
        const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
        const double base = f.value(0).toDouble();
        const double peak = f.value(1).toDouble();
        state.counters["base_MiB"] = base / (1 << 20);
        state.counters["peak_MiB"] = peak / (1 << 20);
        state.counters["trial_MiB"] = (peak - base) / (1 << 20);
        state.counters["bytes_per_frame"] = (peak - base) / static_cast<double>(s.frames);
        state.counters["prepare_ms"] = f.value(3).toDouble(); // loading, charts and spectrum
        state.counters["load_ms"] = f.value(4).toDouble();
        state.counters["wave_ms"] = f.value(5).toDouble();     // the waveform's points and range
        state.counters["spectrum_ms"] = f.value(6).toDouble();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--trial") {
        // A box about an unusable file would stall the child: fail instead.
        auto *watch = new QTimer(&app);
        QObject::connect(watch, &QTimer::timeout, [] {
            if (QApplication::activeModalWidget()) {
                std::fprintf(stderr, "a message box appeared\n");
                std::_Exit(5);
            }
        });
        watch->start(50);
        return MemoryHarness::run(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    g_self = QCoreApplication::applicationFilePath();
    constexpr quint64 kMinute = 48000ull * 60;
    // The longest stimulus a trial accepts is 2 minutes; just past 2^21 and 2^22
    // frames the transform is twice the sound, the most it holds per frame.
    for (const TrialStimulus &s : {TrialStimulus{"mono16_10s", 10 * 48000ull, 1, 16},
                                   TrialStimulus{"mono16_60s", kMinute, 1, 16},
                                   TrialStimulus{"stereo24_60s", kMinute, 2, 24},
                                   TrialStimulus{"mono16_2p21plus1", (1ull << 21) + 1, 1, 16},
                                   TrialStimulus{"mono16_2p22plus1", (1ull << 22) + 1, 1, 16},
                                   TrialStimulus{"mono16_120s", 2 * kMinute, 1, 16},
                                   TrialStimulus{"stereo24_120s", 2 * kMinute, 2, 24}})
        benchmark::RegisterBenchmark((std::string("BM_TrialPeakMemory/") + s.name).c_str(), BM_TrialPeakMemory, s)
            ->Iterations(1)
            ->Repetitions(3)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
