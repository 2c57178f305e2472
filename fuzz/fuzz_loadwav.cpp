// libFuzzer target: each input is a file handed to CWav::LoadWav, once to a
// fresh reader and once to a reader that keeps the state of earlier inputs,
// and to CWav::LoadFirstChannel.
// Besides the sanitizers' checks, the reader's promises are asserted: raw bytes
// never exceed the file, samples are all or nothing, and the sample pointer
// follows the list. The file lives in memory (memfd), reached through /proc.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "wav.h"

namespace {

// Swallows the reader's one-line reports, which would flood the fuzzer's log.
class NullBuffer : public std::streambuf
{
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
};

int g_fd = -1;
std::string g_path;

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

void checkInvariants(const CWav &wav, bool accepted, size_t fileSize)
{
    require(wav.rawData.size() <= fileSize || !accepted, "raw bytes within the file");
    require(wav.samplePtr == wav.samples.constData(), "samplePtr follows samples");
    require(wav.GetHeaderSize() == 44, "header size constant");
    if (accepted) {
        const uint32_t width = wav.header.bitsPerSample / 8u;
        require(width >= 1 && width <= 3, "accepted width");
        require(wav.GetAudioFormat() == 1, "accepted format code");
        require(wav.nSamples == wav.header.dataSize / width, "nSamples from the header");
        if (wav.header.dataSize != 0) {
            require(wav.bytesRead == static_cast<int64_t>(wav.rawData.size()), "bytesRead matches raw bytes");
            require(wav.samples.isEmpty() || wav.samples.size() == static_cast<qsizetype>(wav.nSamples),
                    "samples all or nothing");
        }
        for (double v : wav.samples)
            require(v >= -1.0 && v < 1.0, "samples in [-1, 1)");
    }
    require(static_cast<uint64_t>(wav.samples.size()) <= wav.rawData.size() || !accepted, "samples within raw bytes");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static NullBuffer sink;
    std::cerr.rdbuf(&sink);
    std::cout.rdbuf(&sink);
    g_fd = ::memfd_create("fuzz.wav", MFD_CLOEXEC);
    if (g_fd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    g_path = "/proc/self/fd/" + std::to_string(g_fd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (::ftruncate(g_fd, 0) != 0
        || (size && ::pwrite(g_fd, data, size, 0) != static_cast<ssize_t>(size)))
        std::abort();

    CWav fresh;
    const bool accepted = fresh.LoadWav(g_path);
    checkInvariants(fresh, accepted, size);
    // A kind and a reason exactly on refusal; the probe, which reads no
    // samples, finds what the load found.
    require((fresh.error() == WavError::None) == accepted, "error kind on refusal only");
    require(fresh.errorString().empty() == accepted, "reason on refusal only");
    const WavLayout layout = probeWav(g_path);
    require(layout.error == fresh.error(), "probe and load agree on the kind");
    require(layout.errorString == fresh.errorString(), "probe and load agree on the reason");
    if (accepted) {
        require(std::memcmp(&layout.header, &fresh.header, sizeof layout.header) == 0, "probe header as loaded");
        require(layout.dataInFile <= size && layout.dataInFile <= layout.header.dataSize, "data within file and header");
        require(fresh.header.dataSize == 0 || static_cast<uint64_t>(fresh.bytesRead) == layout.dataInFile,
                "the load reads what the probe found");
    }
    fresh.DisplayHeader();
    fresh.WriteWav("/dev/null");

    static CWav kept; // carries the samples and buffers of earlier inputs
    const bool keptAccepted = kept.LoadWav(g_path);
    require(keptAccepted == accepted, "result independent of earlier loads");
    if (accepted && fresh.header.dataSize != 0)
        // std::equal, as QList's == hands null pointers to memcmp for empty lists.
        require(kept.samples.size() == fresh.samples.size()
                    && std::equal(fresh.samples.cbegin(), fresh.samples.cend(), kept.samples.cbegin()),
                "samples independent of earlier loads");
    kept.WriteWav("/dev/null");

    // The first channel alone, as a trial reads it: the same verdict, and the
    // first channel of the full load's samples as floats, exactly.
    CWav first;
    QList<float> channel;
    require(first.LoadFirstChannel(g_path, channel) == accepted, "first channel: same result");
    require(first.error() == fresh.error() && first.errorString() == fresh.errorString(),
            "first channel: same reason");
    require(first.rawData.empty() && first.samples.isEmpty(), "first channel: nothing else held");
    const auto channels = static_cast<qsizetype>(std::max<uint16_t>(fresh.header.numChannels, 1));
    const qsizetype frames = fresh.samples.size() / channels;
    require(channel.size() == (fresh.samples.isEmpty() ? 0 : frames), "first channel: every frame");
    for (qsizetype f = 0; f < channel.size(); ++f)
        require(static_cast<double>(channel[f]) == fresh.samples[f * channels], "first channel: exact values");
    return 0;
}
