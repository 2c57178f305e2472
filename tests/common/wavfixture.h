#pragma once

// Builders for WAV fixture files, good and corrupt, and a capture of what the
// reader writes to a standard stream. Files are composed chunk by chunk so each
// fixture shows exactly the fault it carries. Qt Core only: the tests, the
// benchmarks and the seed corpus of the fuzz target are written with it.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <cstdint>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace wavfixture {

inline QByteArray le16(uint16_t v)
{
    QByteArray b;
    b.append(static_cast<char>(v & 0xFF));
    b.append(static_cast<char>(v >> 8));
    return b;
}

inline QByteArray le32(uint32_t v)
{
    QByteArray b;
    for (int i = 0; i < 4; ++i)
        b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    return b;
}

// The 16 PCM bytes of a format chunk body, then `extra` (e.g. a cbSize field).
// Bytes per second count every bit (12-bit mono at 48 kHz: 72000).
inline QByteArray fmtBody(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits,
                          const QByteArray &extra = {})
{
    const uint16_t align = static_cast<uint16_t>(channels * (bits / 8));
    return le16(format) + le16(channels) + le32(rate) + le32(rate * channels * bits / 8u) + le16(align)
        + le16(bits) + extra;
}

// The format chunk body of WAVE_FORMAT_EXTENSIBLE (code 0xFFFE): the PCM
// fields, then 22 bytes: valid bits, a channel mask and the subformat GUID,
// whose first two bytes are the subformat's code (1: linear PCM, 3: float).
inline QByteArray extensibleFmtBody(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t subformat)
{
    const QByteArray guidTail("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
    const uint32_t mask = channels == 1 ? 0x4 : 0x3; // front centre; front left and right
    return fmtBody(0xFFFE, channels, rate, bits, le16(22) + le16(bits) + le32(mask) + le16(subformat) + guidTail);
}

struct Chunk
{
    QByteArray id;                  // 4 bytes
    QByteArray body;
    std::optional<uint32_t> size{}; // the size field when it lies about the body
    bool pad = true;                // add the pad byte after an odd-sized body
};

// "RIFF" <size> "WAVE" followed by the chunks; the RIFF size is the true one
// unless given.
inline QByteArray riff(const QList<Chunk> &chunks, std::optional<uint32_t> riffSize = {},
                       const QByteArray &riffId = "RIFF", const QByteArray &form = "WAVE")
{
    QByteArray rest = form;
    for (const Chunk &c : chunks) {
        rest += c.id + le32(c.size.value_or(static_cast<uint32_t>(c.body.size()))) + c.body;
        if (c.pad && (c.body.size() & 1))
            rest.append('\0');
    }
    return riffId + le32(riffSize.value_or(static_cast<uint32_t>(rest.size()))) + rest;
}

// A canonical 44-byte-header file holding `data` as its sample bytes.
inline QByteArray canonical(uint16_t channels, uint32_t rate, uint16_t bits, const QByteArray &data,
                            uint16_t format = 1)
{
    return riff({{"fmt ", fmtBody(format, channels, rate, bits)}, {"data", data}});
}

// The 44 bytes before the samples of a canonical PCM file whose data chunk
// holds `dataBytes`, for writers that stream the samples (or leave a hole).
inline QByteArray canonicalHeader(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataBytes)
{
    return "RIFF" + le32(36 + dataBytes) + "WAVEfmt " + le32(16) + fmtBody(1, channels, rate, bits)
        + "data" + le32(dataBytes);
}

// Little-endian sample bytes of the given width from integer values
// (8-bit values are given as stored, 0..255).
inline QByteArray pcm(uint16_t bits, const QList<int32_t> &values)
{
    QByteArray b;
    for (int32_t v : values)
        for (int i = 0; i < bits / 8; ++i)
            b.append(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
    return b;
}

// A file's bytes, or a marker naming the file when it cannot be read, so a
// comparison fails with a readable message.
inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable ") + path.toUtf8() + '>';
    return f.readAll();
}

// Writes `bytes` as the whole of the file; false when any of it was not written.
inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

// Writes a canonical 44-byte-header PCM file. `samples` holds integer sample
// values, channels interleaved; 8-bit values are stored unsigned (0..255).
inline bool writeWav(const QString &path, uint16_t channels, uint32_t rate, uint16_t bits,
                     const std::vector<int32_t> &samples)
{
    const uint32_t width = bits / 8u;
    QByteArray data;
    data.reserve(static_cast<qsizetype>(samples.size() * width));
    for (int32_t v : samples)
        for (uint32_t b = 0; b < width; ++b)
            data.append(static_cast<char>((static_cast<uint32_t>(v) >> (8 * b)) & 0xFF));
    return writeBytes(path, canonicalHeader(channels, rate, bits, static_cast<uint32_t>(data.size())) + data);
}

// Redirects a standard stream into a string for the lifetime of the object.
class StreamCapture
{
public:
    explicit StreamCapture(std::ostream &stream) : m_stream(stream), m_saved(stream.rdbuf(m_buffer.rdbuf())) {}
    ~StreamCapture() { m_stream.rdbuf(m_saved); }
    StreamCapture(const StreamCapture &) = delete;
    StreamCapture &operator=(const StreamCapture &) = delete;

    QByteArray text() const { return QByteArray::fromStdString(m_buffer.str()); }

private:
    std::ostream &m_stream;
    std::ostringstream m_buffer;
    std::streambuf *m_saved;
};

} // namespace wavfixture
