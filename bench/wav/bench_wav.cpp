// Loading whole WAV files into doubles: CWav::LoadWav, libsndfile's
// sf_readf_double, and a floor that only reads the sample bytes and stores one
// double per sample. Each method keeps its buffers across iterations, as the
// experimenter window keeps its one CWav. Files are generated at start-up and
// stay in the page cache, so the figures are memory and conversion cost.
// At the end the medians are compared: LoadWav / libsndfile and LoadWav / floor.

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

void put(std::vector<unsigned char> &out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A canonical PCM file of white noise from a fixed-seed generator.
bool writeStimulus(Stimulus &s)
{
    const uint64_t frames = static_cast<uint64_t>(s.seconds * kRate);
    const uint32_t width = s.bits / 8u;
    s.dataBytes = frames * s.channels * width;
    std::vector<unsigned char> out;
    out.reserve(44 + s.dataBytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put(out, static_cast<uint32_t>(36 + s.dataBytes), 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(out, 16, 4);
    put(out, 1, 2);
    put(out, s.channels, 2);
    put(out, kRate, 4);
    put(out, kRate * s.channels * width, 4);
    put(out, s.channels * width, 2);
    put(out, s.bits, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put(out, static_cast<uint32_t>(s.dataBytes), 4);
    uint32_t state = 12345;
    for (uint64_t i = 0; i < frames * s.channels; ++i) {
        state = state * 1664525u + 1013904223u;
        put(out, state >> 8, static_cast<int>(width));
    }
    std::FILE *f = std::fopen(s.path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

void loadWav(benchmark::State &state, const Stimulus *s)
{
    CWav wav;
    for (auto _ : state) {
        if (!wav.LoadWav(s->path) || wav.samples.size() != static_cast<qsizetype>(s->dataBytes / (s->bits / 8))) {
            state.SkipWithError("LoadWav failed");
            break;
        }
        benchmark::DoNotOptimize(wav.samplePtr);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s->dataBytes));
}

void sndfile(benchmark::State &state, const Stimulus *s)
{
    std::vector<double> samples;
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
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s->dataBytes));
}

// The least any loader does: open, read the sample bytes, close, store one
// double per sample.
void floorRead(benchmark::State &state, const Stimulus *s)
{
    std::vector<char> bytes(s->dataBytes);
    std::vector<double> samples(s->dataBytes / (s->bits / 8));
    for (auto _ : state) {
        const int fd = ::open(s->path.c_str(), O_RDONLY);
        if (fd < 0 || ::pread(fd, bytes.data(), bytes.size(), 44) != static_cast<ssize_t>(bytes.size())) {
            state.SkipWithError("read failed");
            if (fd >= 0)
                ::close(fd);
            break;
        }
        ::close(fd);
        benchmark::DoNotOptimize(bytes.data());
        std::fill(samples.begin(), samples.end(), static_cast<double>(bytes[0]));
        benchmark::DoNotOptimize(samples.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s->dataBytes));
}

// Prints the console report and, at the end, the ratios of the medians.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (run.aggregate_name == "median")
                m_median[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nmedian real time (ms)      LoadWav  libsndfile   floor   LoadWav/libsndfile  LoadWav/floor\n");
        for (const std::string &file : m_files) {
            const double ours = m_median["LoadWav/" + file];
            const double peer = m_median["libsndfile/" + file];
            const double floorTime = m_median["floor/" + file];
            if (ours <= 0 || peer <= 0 || floorTime <= 0)
                continue;
            std::printf("%-24s %9.3f %11.3f %7.3f %20.2f %14.2f\n", file.c_str(), ours, peer, floorTime,
                        ours / peer, ours / floorTime);
        }
    }
    std::vector<std::string> m_files;

private:
    std::map<std::string, double> m_median; // ms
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
                                  {"stereo24_60s", 2, 24, 60.0, {}}};
    RatioReporter reporter;
    for (Stimulus &s : stimuli) {
        s.path = (dir / (s.name + ".wav")).string();
        if (!writeStimulus(s)) {
            std::fprintf(stderr, "cannot write %s\n", s.path.c_str());
            std::filesystem::remove_all(dir);
            return 1;
        }
        reporter.m_files.push_back(s.name);
        for (auto [method, fn] : {std::pair{"LoadWav/", &loadWav}, std::pair{"libsndfile/", &sndfile},
                                  std::pair{"floor/", &floorRead}})
            benchmark::RegisterBenchmark((method + s.name).c_str(), fn, &s)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(0.2)
                ->Repetitions(11)
                ->ReportAggregatesOnly(true);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::filesystem::remove_all(dir);
    return 0;
}
