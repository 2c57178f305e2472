// Loading whole WAV files into doubles: CWav::LoadWav with a kept reader and
// with a fresh reader for each load; libsndfile's sf_readf_double into kept and
// into fresh storage, and a floor that reads the sample bytes in 64 KiB chunks
// and stores one double per sample. The methods take turns round by round in
// one process. Files are generated at start-up and stay
// in the page cache, so the figures are memory and conversion cost. At the end
// the medians and the medians of the per-round ratios are printed.

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "wav.h"
#include "wavfixture.h"

namespace {

struct Stimulus
{
    std::string name;
    uint16_t channels;
    uint16_t bits;
    double seconds;
    std::string path;
    uint64_t dataBytes = 0;
};

constexpr uint32_t kRate = 48000; // Hz

// A canonical PCM file of white noise from a fixed-seed generator.
bool writeStimulus(Stimulus &s)
{
    const uint64_t frames = static_cast<uint64_t>(s.seconds * kRate);
    s.dataBytes = frames * s.channels * (s.bits / 8u);
    std::vector<int32_t> values(frames * s.channels);
    uint32_t state = 12345;
    for (int32_t &v : values) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<int32_t>(state >> 8);
    }
    return wavfixture::writeWav(QString::fromStdString(s.path), s.channels, kRate, s.bits, values);
}

// Loads per timed measurement: about 20 MB of sample bytes, at least one load.
int64_t loadsPerMeasurement(const Stimulus &s)
{
    return std::max<int64_t>(1, static_cast<int64_t>(20'000'000 / std::max<uint64_t>(s.dataBytes, 1)));
}

bool loadedWhole(const CWav &wav, const Stimulus *s)
{
    return wav.samples.size() == static_cast<qsizetype>(s->dataBytes / (s->bits / 8));
}

// The experimenter window's old way: one reader kept across loads.
void loadWav(benchmark::State &state, const Stimulus *s)
{
    static std::map<const Stimulus *, CWav> readers;
    CWav &wav = readers[s];
    for (auto _ : state) {
        if (!wav.LoadWav(s->path) || !loadedWhole(wav, s)) {
            state.SkipWithError("LoadWav failed");
            break;
        }
        benchmark::DoNotOptimize(wav.samplePtr);
        benchmark::ClobberMemory();
    }
}

// A reader made and destroyed for each load: its storage is fresh memory.
void loadWavFresh(benchmark::State &state, const Stimulus *s)
{
    for (auto _ : state) {
        CWav wav;
        if (!wav.LoadWav(s->path) || !loadedWhole(wav, s)) {
            state.SkipWithError("LoadWav failed");
            break;
        }
        benchmark::DoNotOptimize(wav.samplePtr);
        benchmark::ClobberMemory();
    }
}

void sndfile(benchmark::State &state, const Stimulus *s)
{
    static std::map<const Stimulus *, std::vector<double>> buffers;
    std::vector<double> &samples = buffers[s];
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE *sf = sf_open(s->path.c_str(), SFM_READ, &info);
        if (!sf) {
            state.SkipWithError("sf_open failed");
            break;
        }
        samples.resize(static_cast<size_t>(info.frames * info.channels));
        const sf_count_t got = sf_readf_double(sf, samples.data(), info.frames);
        sf_close(sf);
        if (got != info.frames) {
            state.SkipWithError("sf_readf_double short");
            break;
        }
        benchmark::DoNotOptimize(samples.data());
        benchmark::ClobberMemory();
    }
}

// libsndfile into storage made for each load, as a fresh reader makes it.
void sndfileFresh(benchmark::State &state, const Stimulus *s)
{
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE *sf = sf_open(s->path.c_str(), SFM_READ, &info);
        if (!sf) {
            state.SkipWithError("sf_open failed");
            break;
        }
        std::vector<double> samples(static_cast<size_t>(info.frames * info.channels));
        const sf_count_t got = sf_readf_double(sf, samples.data(), info.frames);
        sf_close(sf);
        if (got != info.frames) {
            state.SkipWithError("sf_readf_double short");
            break;
        }
        benchmark::DoNotOptimize(samples.data());
        benchmark::ClobberMemory();
    }
}

// The least a one-pass loader does: open, read the sample bytes in 64 KiB
// chunks into the kept raw buffer, store one double per sample from each chunk
// while it is in cache, close.
void floorRead(benchmark::State &state, const Stimulus *s)
{
    constexpr size_t kChunk = 65536;
    static std::map<const Stimulus *, std::pair<std::vector<char>, std::vector<double>>> buffers;
    auto &[bytes, samples] = buffers[s];
    const size_t width = s->bits / 8u;
    bytes.resize(s->dataBytes);
    samples.resize(s->dataBytes / width);
    for (auto _ : state) {
        const int fd = ::open(s->path.c_str(), O_RDONLY);
        bool ok = fd >= 0;
        for (size_t done = 0; ok && done < bytes.size();) {
            const size_t want = std::min(kChunk, bytes.size() - done);
            ok = ::pread(fd, bytes.data() + done, want, static_cast<off_t>(44 + done)) == static_cast<ssize_t>(want);
            const auto *in = reinterpret_cast<const unsigned char *>(bytes.data() + done);
            double *out = samples.data() + done / width;
            for (size_t k = 0; k < want / width; ++k)
                out[k] = in[k * width];
            done += want;
        }
        if (fd >= 0)
            ::close(fd);
        if (!ok) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(samples.data());
        benchmark::ClobberMemory();
    }
}

constexpr const char *kMethods[] = {"LoadWav", "LoadWav fresh", "libsndfile", "libsndfile fresh", "floor"};

// Collects every round's time per load and prints, per file, the medians and
// the medians of the per-round ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    bool ReportContext(const Context &) override { return true; }
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred) {
                std::printf("%s: %s\n", run.benchmark_name().c_str(), run.error_message.c_str());
                continue;
            }
            // "method/file/round"
            const std::string name = run.run_name.function_name;
            const size_t a = name.find('/');
            const size_t b = name.rfind('/');
            const double ms = run.real_accumulated_time * 1e3 / static_cast<double>(run.iterations);
            m_times[name.substr(a + 1, b - a - 1)][name.substr(0, a)].push_back(ms);
        }
    }
    void Finalize() override
    {
        std::printf("\nmedians over %d interleaved rounds, ms per load; ratios are medians of the per-round ratios\n",
                    m_rounds);
        std::printf("%-15s %8s %8s %8s %8s %8s %10s %10s %10s\n", "file", "LoadWav", "fresh", "sndfile",
                    "sf fresh", "floor", "ours/sndf", "fresh/sffr", "ours/floor");
        for (const std::string &file : m_files) {
            auto &t = m_times[file];
            const auto &ours = t["LoadWav"], &fresh = t["LoadWav fresh"], &peer = t["libsndfile"],
                       &peerFresh = t["libsndfile fresh"], &low = t["floor"];
            const size_t n = ours.size();
            if (n == 0 || fresh.size() != n || peer.size() != n || peerFresh.size() != n || low.size() != n)
                continue;
            std::vector<double> r0, r1, r2;
            for (size_t i = 0; i < n; ++i) {
                r0.push_back(ours[i] / peer[i]);
                r1.push_back(fresh[i] / peerFresh[i]);
                r2.push_back(ours[i] / low[i]);
            }
            std::printf("%-15s %8.4f %8.4f %8.4f %8.4f %8.4f %10.2f %10.2f %10.2f\n", file.c_str(), median(ours),
                        median(fresh), median(peer), median(peerFresh), median(low), median(r0), median(r1),
                        median(r2));
        }
    }
    std::vector<std::string> m_files;
    int m_rounds = 0;

private:
    static double median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    }
    std::map<std::string, std::map<std::string, std::vector<double>>> m_times;
};

} // namespace

int main(int argc, char **argv)
{
    char dirTemplate[] = "/tmp/lullen-bench-wav.XXXXXX";
    if (!::mkdtemp(dirTemplate)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path dir(dirTemplate);
    std::vector<Stimulus> stimuli{{"mono16_0.25s", 1, 16, 0.25, {}},
                                  {"mono16_10s", 1, 16, 10.0, {}},
                                  {"mono16_60s", 1, 16, 60.0, {}},
                                  {"stereo24_60s", 2, 24, 60.0, {}},
                                  {"mono8_600s", 1, 8, 600.0, {}},
                                  {"stereo16_600s", 2, 16, 600.0, {}}};
    RatioReporter reporter;
    for (Stimulus &s : stimuli) {
        s.path = (dir / (s.name + ".wav")).string();
        if (!writeStimulus(s)) {
            std::fprintf(stderr, "cannot write %s\n", s.path.c_str());
            std::filesystem::remove_all(dir);
            return 1;
        }
        reporter.m_files.push_back(s.name);
    }
    // Round by round, each method once on each file, so that the machine's
    // drift falls on all of them alike.
    using Method = void (*)(benchmark::State &, const Stimulus *);
    const Method methods[] = {&loadWav, &loadWavFresh, &sndfile, &sndfileFresh, &floorRead};
    reporter.m_rounds = 11;
    for (int round = 0; round < reporter.m_rounds; ++round)
        for (const Stimulus &s : stimuli)
            for (size_t m = 0; m < std::size(methods); ++m)
                benchmark::RegisterBenchmark(
                    (std::string(kMethods[m]) + "/" + s.name + "/" + std::to_string(round)).c_str(),
                    methods[m], &s)
                    ->Iterations(loadsPerMeasurement(s))
                    ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::filesystem::remove_all(dir);
    return 0;
}
