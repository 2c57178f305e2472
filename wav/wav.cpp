#include "wav.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A chunk walk stops after this many chunks; real files hold a handful.
constexpr int kMaxChunks = 4096;
constexpr uint32_t kFmtBodySize = 16; // the PCM part of a format chunk, bytes

bool tagIs(const void *bytes, const char *tag) { return std::memcmp(bytes, tag, 4) == 0; }

uint16_t le16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t le32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8)
        | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void put16(unsigned char *p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The format fields of a header from the first 16 bytes of a format chunk body.
void decodeFormat(const unsigned char *p, WavHeader &h)
{
    h.formatTag = le16(p);
    h.numChannels = le16(p + 2);
    h.sampleRate = le32(p + 4);
    h.byteRate = le32(p + 8);
    h.blockAlign = le16(p + 12);
    h.bitsPerSample = le16(p + 14);
}

// The 44 file bytes as header fields, whatever the host's byte order.
WavHeader decodeHeader(const unsigned char *p)
{
    WavHeader h;
    std::memcpy(h.riffId, p, 4);
    h.riffSize = le32(p + 4);
    std::memcpy(h.waveId, p + 8, 4);
    std::memcpy(h.fmtId, p + 12, 4);
    h.fmtSize = le32(p + 16);
    decodeFormat(p + 20, h);
    std::memcpy(h.dataId, p + 36, 4);
    h.dataSize = le32(p + 40);
    return h;
}

void encodeHeader(const WavHeader &h, unsigned char *p)
{
    std::memcpy(p, h.riffId, 4);
    put32(p + 4, h.riffSize);
    std::memcpy(p + 8, h.waveId, 4);
    std::memcpy(p + 12, h.fmtId, 4);
    put32(p + 16, h.fmtSize);
    put16(p + 20, h.formatTag);
    put16(p + 22, h.numChannels);
    put32(p + 24, h.sampleRate);
    put32(p + 28, h.byteRate);
    put16(p + 32, h.blockAlign);
    put16(p + 34, h.bitsPerSample);
    std::memcpy(p + 36, h.dataId, 4);
    put32(p + 40, h.dataSize);
}

void report(const char *message, const std::string &path)
{
    std::cerr << message << path << std::endl;
}

// Sample conversions to full scale [-1, 1); the pointers never overlap. Every
// 8-, 16- and 24-bit value is exact in a float as well as in a double.
template <typename Out>
void convert8(const unsigned char *__restrict in, Out *__restrict out, size_t n)
{
    for (size_t k = 0; k < n; ++k) // unsigned, 128 is zero
        out[k] = static_cast<Out>(static_cast<int>(in[k]) - 128) * static_cast<Out>(1.0 / 128.0);
}

template <typename Out>
void convert16(const unsigned char *__restrict in, Out *__restrict out, size_t n)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The file's byte order is the host's: plain 16-bit loads, which vectorise.
    for (size_t k = 0; k < n; ++k) {
        int16_t v;
        std::memcpy(&v, in + 2 * k, sizeof v);
        out[k] = static_cast<Out>(v) * static_cast<Out>(1.0 / 32768.0);
    }
#else
    for (size_t k = 0; k < n; ++k) {
        const auto v = static_cast<int16_t>(static_cast<uint16_t>(in[2 * k] | (in[2 * k + 1] << 8)));
        out[k] = static_cast<Out>(v) * static_cast<Out>(1.0 / 32768.0);
    }
#endif
}

// The three bytes of a sample go to the top of a 32-bit word, so the word is the
// sample times 256 with its sign in place and the scale becomes 2^-31.
template <typename Out>
void convert24(const unsigned char *__restrict in, Out *__restrict out, size_t n)
{
    constexpr auto scale = static_cast<Out>(1.0 / 2147483648.0);
    size_t k = 0;
    // All but the last sample: one 4-byte little-endian load each; the fourth
    // byte belongs to the next sample and is shifted out.
    for (; k + 1 < n; ++k) {
        const unsigned char *p = in + 3 * k;
        const uint32_t word = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8)
            | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
        out[k] = static_cast<Out>(static_cast<int32_t>(word << 8)) * scale;
    }
    for (; k < n; ++k) {
        const unsigned char *p = in + 3 * k;
        const uint32_t word = (static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16)
            | (static_cast<uint32_t>(p[2]) << 24);
        out[k] = static_cast<Out>(static_cast<int32_t>(word)) * scale;
    }
}

template <typename Out>
void convert(unsigned width, const unsigned char *in, Out *out, size_t n)
{
    if (width == 1)
        convert8(in, out, n);
    else if (width == 2)
        convert16(in, out, n);
    else
        convert24(in, out, n);
}

// The first sample of each of n frames of frameBytes bytes.
void convertFirstOfFrames(unsigned width, size_t frameBytes, const unsigned char *in, float *out, size_t n)
{
    if (frameBytes == width) {
        convert(width, in, out, n);
        return;
    }
    for (size_t k = 0; k < n; ++k) {
        const unsigned char *p = in + k * frameBytes;
        // The last frame's first sample may end the buffer: never the 4-byte load.
        if (width == 3)
            convert24(p, out + k, 1);
        else
            convert(width, p, out + k, 1);
    }
}

// A regular file opened read-only, read by offset; closed on destruction.
// Its first bytes are read once, so the chunk walk of a typical file costs one
// system call.
class InputFile
{
public:
    explicit InputFile(const std::string &path)
    {
        // O_NONBLOCK keeps a named pipe from blocking the open; it is refused below.
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (m_fd < 0) {
            m_openErrno = errno;
            return;
        }
        struct stat st;
        if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            m_notRegular = true;
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        m_size = static_cast<uint64_t>(st.st_size);
        const int64_t got = readFromFile(0, m_head, std::min<uint64_t>(m_size, sizeof m_head));
        m_headLength = got > 0 ? static_cast<uint64_t>(got) : 0;
    }
    ~InputFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    uint64_t size() const { return m_size; } // bytes, at open time

    // Why the file is not open, in words that follow its name.
    std::string openFailure() const
    {
        if (m_notRegular)
            return "is not a regular file";
        if (m_openErrno == ENOENT || m_openErrno == ENOTDIR)
            return "does not exist";
        if (m_openErrno == EACCES || m_openErrno == EPERM)
            return "cannot be opened (no permission to read it)";
        return std::string("cannot be opened (") + std::strerror(m_openErrno) + ")";
    }

    // Reads up to `length` bytes at `offset`; returns the count read, or -1 on an
    // error before any byte arrived.
    int64_t readAt(uint64_t offset, void *buffer, uint64_t length) const
    {
        auto *out = static_cast<char *>(buffer);
        uint64_t done = 0;
        if (offset < m_headLength) {
            done = std::min(length, m_headLength - offset);
            std::memcpy(out, m_head + offset, static_cast<size_t>(done));
        }
        if (done < length) {
            const int64_t got = readFromFile(offset + done, out + done, length - done);
            if (got < 0)
                return done ? static_cast<int64_t>(done) : -1;
            done += static_cast<uint64_t>(got);
        }
        return static_cast<int64_t>(done);
    }

private:
    int64_t readFromFile(uint64_t offset, char *out, uint64_t length) const
    {
        uint64_t done = 0;
        while (done < length) {
            const ssize_t n = ::pread(m_fd, out + done, static_cast<size_t>(length - done),
                                      static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return done ? static_cast<int64_t>(done) : -1;
            if (n == 0)
                break;
            done += static_cast<uint64_t>(n);
        }
        return static_cast<int64_t>(done);
    }

    int m_fd = -1;
    int m_openErrno = 0;
    bool m_notRegular = false;
    uint64_t m_size = 0;
    char m_head[4096];
    uint64_t m_headLength = 0;
};

bool supportedBits(uint16_t bits) { return bits == 8 || bits == 16 || bits == 24; }

// A chunk tag is four printable ASCII characters; a pad byte (zero) never
// begins one.
bool isTag(const void *bytes)
{
    const auto *p = static_cast<const unsigned char *>(bytes);
    return std::all_of(p, p + 4, [](unsigned char c) { return c >= 0x20 && c <= 0x7E; });
}

// The two tags the walk looks for.
bool wanted(const void *bytes) { return tagIs(bytes, "fmt ") || tagIs(bytes, "data"); }

// Whether the pad byte of an odd-sized chunk ending at `at` is there. Writers
// that leave it out put the next tag at once, where the pad belongs.
bool padPresent(const InputFile &file, uint64_t at)
{
    unsigned char b[9];
    const int64_t got = file.readAt(at, b, sizeof b);
    const bool tagAtOnce = got >= 8 && isTag(b);
    return !tagAtOnce || (got == sizeof b && wanted(b + 1));
}

// The canonical reading takes the 8 bytes at 36 as the data chunk's header.
// Another tag there is taken as a misspelt "data" only where it names no other
// chunk (it is not text, or "data" in other letter case) and its size is the
// rest of the file: another chunk's bytes are never played.
bool canonicalData(const WavHeader &h, uint64_t fileSize)
{
    if (tagIs(h.dataId, "data"))
        return true;
    const uint64_t rest = fileSize - sizeof(WavHeader);
    const bool fillsRest = h.dataSize == rest || ((h.dataSize & 1u) && h.dataSize + uint64_t(1) == rest);
    bool dataInOtherCase = true;
    for (int i = 0; i < 4; ++i)
        dataInOtherCase = dataInOtherCase && (h.dataId[i] | 0x20) == "data"[i];
    return fillsRest && (!isTag(h.dataId) || dataInOtherCase);
}

std::string quoted(const void *tag) { return '"' + std::string(static_cast<const char *>(tag), 4) + '"'; }

// The extensible format's subformat GUID for linear PCM (code 1), as stored.
constexpr unsigned char kPcmSubformat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                             0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr uint16_t kExtensible = 0xFFFE;
constexpr uint32_t kExtensibleSize = 40; // format chunk bytes up to the end of the subformat

// The header and chunk layout of an open file. On failure `header` holds the
// file's first 44 bytes (zero-padded), with the format fields of its format
// chunk where the walk found one, or, for a refused format code or width, the
// canonical view; empty and unreadable files leave it zero.
WavLayout locate(const InputFile &file)
{
    WavLayout out;
    out.fileSize = file.size();
    auto failed = [&out](WavError error, std::string reason) {
        out.error = error;
        out.errorString = std::move(reason);
        return out;
    };

    unsigned char head[sizeof(WavHeader)] = {};
    const int64_t headBytes = file.readAt(0, head, sizeof head);
    if (headBytes < 0)
        return failed(WavError::Read, "cannot be read");
    if (headBytes == 0)
        return failed(WavError::Empty, "is empty");

    const WavHeader asRead = decodeHeader(head);
    out.header = asRead;
    // Under 44 bytes there is no room for a RIFF header, a PCM format chunk and
    // a data chunk header.
    if (headBytes < static_cast<int64_t>(sizeof head))
        return failed(WavError::TooShort, "is too short for a WAV header");
    if (tagIs(asRead.riffId, "RIFX"))
        return failed(WavError::BigEndian, "is a big-endian RIFX file, which is not supported");
    if (tagIs(asRead.riffId, "RF64"))
        return failed(WavError::Rf64, "is an RF64 file, which is not supported");
    if (!tagIs(asRead.riffId, "RIFF") || !tagIs(asRead.waveId, "WAVE"))
        return failed(WavError::NotWav, "is not a WAV file");

    // Walk the chunks after the 12-byte RIFF header. Every step advances by at
    // least 8 bytes and the walk ends at the end of the file, so it terminates;
    // only fixed-size buffers are read into, and no chunk is read past the end.
    // It stops where a size leads to no chunk: what follows cannot be trusted.
    const uint64_t fileSize = file.size();
    unsigned char fmtBody[kExtensibleSize] = {};
    uint64_t fmtBytes = 0; // of fmtBody read
    bool haveFmt = false;
    bool haveData = false;
    int64_t shortFmtSize = -1; // bytes of a format chunk too short for the PCM fields
    uint64_t dataOffset = 0;
    uint32_t dataSize = 0; // bytes, as the data chunk states
    std::string broken;    // why the walk could not go on
    unsigned char before[8] = {}; // the header of the chunk before pos
    uint64_t pos = 12;
    int n = 0;
    for (; n < kMaxChunks && pos + 8 <= fileSize && !(haveFmt && haveData) && shortFmtSize < 0; ++n) {
        unsigned char chunk[8];
        if (file.readAt(pos, chunk, sizeof chunk) != static_cast<int64_t>(sizeof chunk))
            break;
        const uint32_t size = le32(chunk + 4);
        const uint64_t body = pos + 8;
        if (!isTag(chunk)) {
            const uint32_t sizeBefore = le32(before + 4);
            broken = n == 0 ? "has a damaged chunk header at byte 12"
                            : "has a chunk " + quoted(before) + " of " + std::to_string(sizeBefore)
                                  + " bytes after which no chunk follows"
                                  + (sizeBefore & 1u ? ", with or without a pad byte" : "");
            break;
        }
        if (!haveFmt && tagIs(chunk, "fmt ")) {
            const uint64_t inFile = fileSize - std::min(body, fileSize);
            fmtBytes = std::min<uint64_t>({size, sizeof fmtBody, inFile});
            if (size < kFmtBodySize || inFile < kFmtBodySize
                || file.readAt(body, fmtBody, fmtBytes) != static_cast<int64_t>(fmtBytes))
                shortFmtSize = std::min<uint64_t>(size, inFile);
            else
                haveFmt = true;
        } else if (!haveData && tagIs(chunk, "data")) {
            haveData = true;
            dataOffset = body;
            dataSize = size;
        }
        // A data chunk longer than the file is a sound cut short; any other
        // hides whatever should follow it.
        if (body + size > fileSize && !tagIs(chunk, "data")) {
            broken = "has a chunk " + quoted(chunk) + " of " + std::to_string(size) + " bytes, more than the "
                + std::to_string(fileSize - body) + " bytes left in the file";
            break;
        }
        pos = body + size;
        if ((size & 1u) && padPresent(file, pos)) // odd-sized chunks carry a pad byte
            ++pos;
        std::memcpy(before, chunk, sizeof chunk);
    }

    WavHeader canonical = asRead; // riffId, riffSize and waveId as read
    if (haveFmt && haveData) {
        std::memcpy(canonical.fmtId, "fmt ", 4);
        canonical.fmtSize = kFmtBodySize;
        decodeFormat(fmtBody, canonical);
        std::memcpy(canonical.dataId, "data", 4);
        canonical.dataSize = dataSize;
        // What recorders write for 24 bits and for more than two channels.
        if (canonical.formatTag == kExtensible && fmtBytes == kExtensibleSize
            && std::memcmp(fmtBody + 24, kPcmSubformat, sizeof kPcmSubformat) == 0)
            canonical.formatTag = 1;
    } else {
        // The plain reading of a WAV file: the canonical 44-byte layout, taken
        // as it stands when it holds a PCM format the reader supports; files
        // written with odd tags at 12 or 36 play as they always did.
        if (asRead.formatTag == 1 && supportedBits(asRead.bitsPerSample) && canonicalData(asRead, fileSize)) {
            dataOffset = sizeof(WavHeader); // the header stays as read
        } else {
            // A refused file shows the format it declares, where it has one.
            if (haveFmt)
                decodeFormat(fmtBody, out.header);
            out.formatFound = haveFmt;
            if (n >= kMaxChunks && pos + 8 <= fileSize)
                return failed(WavError::TooManyChunks,
                              "has too many chunks before its data (more than "
                                  + std::to_string(kMaxChunks) + ")");
            if (shortFmtSize >= 0)
                return failed(WavError::FormatTooShort,
                              "has a format chunk too short to hold the format ("
                                  + std::to_string(shortFmtSize) + " of "
                                  + std::to_string(kFmtBodySize) + " bytes)");
            if (!broken.empty())
                return failed(WavError::BadChunk, broken);
            return failed(haveFmt ? WavError::NoData : WavError::NoFormat,
                          haveFmt ? "has no data chunk" : "has no format chunk");
        }
    }

    out.header = canonical;
    out.formatFound = true;
    out.dataFound = true;
    if (canonical.formatTag != 1)
        return failed(WavError::NotPcm,
                      "is not linear PCM (format code " + std::to_string(canonical.formatTag)
                          + (canonical.formatTag == kExtensible && fmtBytes == kExtensibleSize
                                 ? ", subformat code " + std::to_string(le16(fmtBody + 24))
                                 : std::string())
                          + ")");
    if (!supportedBits(canonical.bitsPerSample))
        return failed(WavError::Bits,
                      "has " + std::to_string(canonical.bitsPerSample)
                          + " bits per sample (8, 16 or 24 are read)");
    out.dataOffset = dataOffset;
    // What the file holds of the data, from its size: never learned by reading.
    out.dataInFile = fileSize > dataOffset
                         ? std::min<uint64_t>(canonical.dataSize, fileSize - dataOffset)
                         : 0;
    return out;
}

// Sample bytes per read: cache-sized, a whole number of samples of any width.
constexpr uint64_t kReadChunkBytes = 3 * 16384;
// Samples per conversion step, kept in a buffer of the first-level cache.
constexpr size_t kConvertSamples = 2048;

} // namespace

WavLayout probeWav(const std::string &path)
{
    const InputFile file(path);
    if (!file.isOpen()) {
        WavLayout layout;
        layout.error = WavError::Open;
        layout.errorString = file.openFailure();
        return layout;
    }
    return locate(file);
}

CWav::CWav() { std::memset(&header, 0, sizeof header); }

bool CWav::fail(WavError error, std::string reason, const char *line, const std::string &path)
{
    m_error = error;
    m_errorString = std::move(reason);
    report(line, path);
    return false;
}

void CWav::clearSamples()
{
    // A list shared with a caller is let go, not cleared: clearing would copy
    // its capacity.
    if (samples.isDetached())
        samples.clear();
    else
        samples = QList<double>();
    samplePtr = samples.constData();
}

bool CWav::accept(const WavLayout &layout, const std::string &path)
{
    switch (layout.error) {
    case WavError::None:
        break;
    case WavError::Read:
    case WavError::Open:
        return fail(layout.error, layout.errorString, "Unable to open WAV file: ", path);
    case WavError::Empty:
        return fail(layout.error, layout.errorString, "Header size is zero. ", path);
    case WavError::NotPcm:
        header = layout.header;
        return fail(layout.error, layout.errorString,
                    "Not a PCM (linear quantitation) WAV file: ", path);
    case WavError::Bits:
        header = layout.header;
        return fail(layout.error, layout.errorString, "Not a 8-bit, 16-bit, or 24-bit WAV file: ",
                    path);
    default:
        // A rejected file leaves its first 44 bytes (zero-padded when shorter) in
        // `header`, never a mixture with the previous file's.
        header = layout.header;
        return fail(layout.error, layout.errorString, "Not a WAV file: ", path);
    }

    header = layout.header;
    audioFormatCode = header.formatTag;
    nSamples = header.dataSize / (header.bitsPerSample / 8u);
    return true;
}

bool CWav::LoadWav(const std::string &path)
{
    m_error = WavError::None;
    m_errorString.clear();
    const InputFile file(path);
    if (!file.isOpen())
        return fail(WavError::Open, file.openFailure(), "Unable to open WAV file: ", path);

    const WavLayout layout = locate(file);
    if (!accept(layout, path))
        return false;
    const uint32_t width = header.bitsPerSample / 8u; // bytes per sample
    if (header.dataSize == 0)
        return true;

    // The file's size tells up front whether every declared byte is there; only
    // then are the samples converted, piece by piece as the bytes arrive.
    const uint64_t available = layout.dataInFile;
    const bool complete = available == header.dataSize && nSamples > 0;
    bool inPlace = false;
    try {
        if (rawData.capacity() < available || rawData.capacity() > 2 * available) {
            // Exactly sized: growing would round the capacity up.
            std::vector<char>().swap(rawData);
            rawData.reserve(static_cast<size_t>(available));
        }
        // The bytes are filled in piece by piece below, each piece cleared just
        // before it is read, while it is in cache.
        if (rawData.size() > available)
            rawData.resize(static_cast<size_t>(available));
        const auto capacity = static_cast<uint64_t>(samples.capacity());
        if (!complete || !samples.isDetached() || capacity < nSamples
            || capacity > nSamples + nSamples / 4)
            samples = QList<double>();
        // A list whose storage fits is overwritten in place (what it grows by is
        // cleared first); fresh storage is filled piece by piece from a buffer
        // in cache (QList has no way to grow without writing every value first).
        inPlace = complete && samples.capacity() != 0;
        if (inPlace) {
            samples.resize(static_cast<qsizetype>(nSamples));
        } else if (complete) {
            samples.reserve(static_cast<qsizetype>(nSamples));
            // QList reports a failed allocation only on its next growth.
            if (static_cast<uint64_t>(samples.capacity()) < nSamples)
                throw std::bad_alloc();
        }
    } catch (const std::exception &) {
        std::vector<char>().swap(rawData);
        bytesRead = 0;
        samples = QList<double>();
        samplePtr = samples.constData();
        return fail(WavError::Memory,
                    "is too large to be held in memory ("
                        + std::to_string((available + 8ull * nSamples) >> 20) + " MiB)",
                    "Not enough memory for the samples of WAV file: ", path);
    }

    const auto *raw = reinterpret_cast<const unsigned char *>(rawData.data());
    double *direct = inPlace ? samples.data() : nullptr;
    double converted[kConvertSamples];
    uint64_t done = 0;     // bytes read
    uint64_t nextSample = 0;
    while (done < available) {
        const uint64_t want = std::min(kReadChunkBytes, available - done);
        if (rawData.size() < done + want)
            rawData.resize(static_cast<size_t>(done + want)); // within capacity: raw stays valid
        const int64_t got = file.readAt(layout.dataOffset + done, rawData.data() + done, want);
        if (got > 0)
            done += static_cast<uint64_t>(got);
        if (got != static_cast<int64_t>(want))
            break;
        if (!complete)
            continue;
        // Every whole sample read so far, while its bytes are still in cache.
        const uint64_t whole = std::min<uint64_t>(done / width, nSamples);
        while (nextSample < whole) {
            const size_t count = static_cast<size_t>(
                direct ? whole - nextSample : std::min<uint64_t>(kConvertSamples, whole - nextSample));
            double *out = direct ? direct + nextSample : converted;
            convert(width, raw + nextSample * width, out, count);
            if (!direct)
                samples.append(QList<double>::const_iterator(converted),
                               QList<double>::const_iterator(converted + count));
            nextSample += count;
        }
    }
    bytesRead = static_cast<int64_t>(done);
    rawData.resize(static_cast<size_t>(done));
    if (!complete || done != available)
        clearSamples();
    samplePtr = samples.constData();
    // A read error leaves what arrived, as a file cut short would.
    return true;
}

bool CWav::LoadFirstChannel(const std::string &path, QList<float> &channel)
{
    m_error = WavError::None;
    m_errorString.clear();
    channel = QList<float>(); // let go, not cleared: a shared list would be copied
    // Nothing of an earlier load stays held beside the channel.
    std::vector<char>().swap(rawData);
    clearSamples();
    bytesRead = 0;
    const InputFile file(path);
    if (!file.isOpen())
        return fail(WavError::Open, file.openFailure(), "Unable to open WAV file: ", path);
    const WavLayout layout = locate(file);
    if (!accept(layout, path))
        return false;
    if (header.dataSize == 0)
        return true;

    const unsigned width = header.bitsPerSample / 8u;
    const uint64_t channels = std::max<uint16_t>(header.numChannels, 1);
    const uint64_t frameBytes = width * channels;
    const uint64_t frames = nSamples / channels;
    const uint64_t available = layout.dataInFile;
    // A file short of its declared bytes gives no samples: it is not read.
    if (available != header.dataSize)
        return true;
    // Whole frames per read, so that every piece starts with a frame.
    const uint64_t pieceBytes = frameBytes * std::max<uint64_t>(1, kReadChunkBytes / frameBytes);
    std::vector<unsigned char> piece;
    try {
        piece.resize(static_cast<size_t>(std::min(pieceBytes, available)));
        channel.reserve(static_cast<qsizetype>(frames));
        // QList reports a failed allocation only on its next growth.
        if (static_cast<uint64_t>(channel.capacity()) < frames)
            throw std::bad_alloc();
    } catch (const std::exception &) {
        channel = QList<float>();
        return fail(WavError::Memory,
                    "is too large to be held in memory (" + std::to_string((4ull * frames) >> 20)
                        + " MiB)",
                    "Not enough memory for the samples of WAV file: ", path);
    }

    float converted[kConvertSamples];
    uint64_t done = 0;      // bytes read
    uint64_t nextFrame = 0; // frames converted
    while (done < available) {
        const uint64_t want = std::min<uint64_t>(piece.size(), available - done);
        const int64_t got = file.readAt(layout.dataOffset + done, piece.data(), want);
        if (got > 0)
            done += static_cast<uint64_t>(got);
        if (got != static_cast<int64_t>(want))
            break;
        const uint64_t whole = std::min<uint64_t>(want / frameBytes, frames - nextFrame);
        for (uint64_t f = 0; f < whole;) {
            const auto count = static_cast<size_t>(std::min<uint64_t>(kConvertSamples, whole - f));
            convertFirstOfFrames(width, frameBytes, piece.data() + f * frameBytes, converted, count);
            channel.append(QList<float>::const_iterator(converted),
                           QList<float>::const_iterator(converted + count));
            f += count;
        }
        nextFrame += whole;
    }
    bytesRead = static_cast<int64_t>(done);
    // A read error leaves no samples, as a file cut short would.
    if (done != available)
        channel = QList<float>();
    return true;
}

void CWav::ConvertData()
{
    const uint16_t bits = header.bitsPerSample;
    if (!supportedBits(bits)) {
        if (bits == 32)
            std::cerr << "32-bit PCM is not working yet." << std::endl;
        else
            std::cerr << "Not recognizable bits per sample. " << std::endl;
        clearSamples();
        return;
    }

    const uint64_t width = bits / 8u; // bytes per sample
    const bool complete = bytesRead >= 1 && bytesRead == static_cast<int64_t>(header.dataSize)
        && nSamples > 0 && static_cast<uint64_t>(nSamples) * width <= rawData.size();
    if (!complete) {
        clearSamples();
        return;
    }

    try {
        if (!samples.isDetached() || static_cast<uint64_t>(samples.capacity()) < nSamples)
            samples = QList<double>();
        samples.clear();
        samples.reserve(static_cast<qsizetype>(nSamples));
        if (static_cast<uint64_t>(samples.capacity()) < nSamples)
            throw std::bad_alloc();
        samples.resize(static_cast<qsizetype>(nSamples));
    } catch (const std::exception &) {
        std::cerr << "Not enough memory for the samples." << std::endl;
        samples = QList<double>();
        samplePtr = samples.constData();
        return;
    }
    convert(static_cast<unsigned>(width), reinterpret_cast<const unsigned char *>(rawData.data()),
            samples.data(), nSamples);
    samplePtr = samples.constData();
}

uint16_t CWav::GetAudioFormat() const { return audioFormatCode; }

int CWav::GetHeaderSize() const { return static_cast<int>(sizeof(WavHeader)); }

void CWav::DisplayHeader() const
{
    auto tag = [](const char *label, const char *id) {
        std::cout << label;
        std::cout.write(id, 4);
        std::cout << std::endl;
    };
    auto number = [](const char *label, uint32_t value) { std::cout << label << value << std::endl; };
    tag("RIFF header                : ", header.riffId);
    tag("WAVE header                : ", header.waveId);
    tag("FMT                        : ", header.fmtId);
    number("Data size                  : ", header.riffSize);
    number("Sampling Rate              : ", header.sampleRate);
    number("Number of bits per sample  : ", header.bitsPerSample);
    number("Number of channels         : ", header.numChannels);
    number("Number of bytes per second : ", header.byteRate);
    number("Data length (bytes)        : ", header.dataSize);
    number("Audio Format               : ", header.formatTag);
    number("Block align                : ", header.blockAlign);
    tag("Data string                : ", header.dataId);
}

void CWav::DisplayData() const
{
    for (double v : samples)
        std::cout << v << std::endl;
}

bool CWav::WriteWav(const std::string &path) const
{
    std::FILE *out = std::fopen(path.c_str(), "ab");
    if (!out) {
        report("Unable to write wave file: ", path);
        return false;
    }
    unsigned char head[sizeof(WavHeader)];
    encodeHeader(header, head);
    // After a rejected or short load the header's count and the buffer disagree:
    // write no more bytes than the buffer holds.
    const size_t length = std::min<size_t>(header.dataSize, rawData.size());
    bool ok = std::fwrite(head, 1, sizeof head, out) == sizeof head;
    ok = (length == 0 || std::fwrite(rawData.data(), 1, length, out) == length) && ok;
    ok = std::fclose(out) == 0 && ok;
    if (!ok)
        report("Unable to write wave file: ", path);
    return ok;
}
