#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <QList>

// The canonical 44-byte view of a PCM WAV file, little-endian on disk.
#pragma pack(push, 1)
struct WavHeader
{
    char riffId[4];
    uint32_t riffSize;      // file size minus 8
    char waveId[4];         // "WAVE"
    char fmtId[4];
    uint32_t fmtSize;
    uint16_t formatTag;     // 1: linear PCM
    uint16_t numChannels;
    uint32_t sampleRate;    // frames per second
    uint32_t byteRate;      // bytes per second
    uint16_t blockAlign;    // bytes per frame
    uint16_t bitsPerSample; // 8, 16 or 24
    char dataId[4];
    uint32_t dataSize;      // sample bytes that follow
};
#pragma pack(pop)
static_assert(sizeof(WavHeader) == 44, "WavHeader must match the 44-byte file layout");

// Why a file could not be read as PCM WAV.
enum class WavError {
    None,
    Open,           // missing, not a regular file, or not readable
    Empty,          // 0 bytes
    TooShort,       // under 44 bytes
    NotWav,         // not a "RIFF" file of "WAVE" form
    BigEndian,      // "RIFX"
    Rf64,           // "RF64"
    FormatTooShort, // a format chunk under 16 bytes
    NoFormat,       // no format chunk
    NoData,         // no data chunk
    TooManyChunks,  // the chunk walk gave up before finding both chunks
    NotPcm,         // not linear PCM: format code other than 1 (or extensible with the PCM subformat)
    Bits,           // other than 8, 16 or 24 bits per sample
    Memory,         // the samples cannot be held
    Read,           // an I/O error while reading the samples
    BadChunk,       // a chunk's size leads past the end of the file or to no chunk
};

// What the header and the chunk layout of a file say, learned without reading
// its samples: the cost of a few small reads, whatever the file's size.
struct WavLayout
{
    WavError error = WavError::None;
    std::string errorString;   // why, in words that follow the file's name; empty without error
    WavHeader header{};        // canonical view, as CWav::header after a load
    uint64_t fileSize = 0;     // bytes
    uint64_t dataOffset = 0;   // first sample byte, from the start of the file
    uint64_t dataInFile = 0;   // bytes of the data chunk the file holds (up to header.dataSize)
    bool formatFound = false;  // header's format fields are the file's format, also on refusal
    bool dataFound = false;    // header's dataSize is the file's data chunk size, also on refusal
    bool ok() const { return error == WavError::None; }
};

// The layout of one file; nothing is written to any stream.
WavLayout probeWav(const std::string &path); // path in UTF-8

// Reads one PCM WAV file into raw bytes and samples scaled to [-1, 1).
// The RIFF chunks are walked to find "fmt " and "data"; `header` then holds the
// canonical 44-byte view of the file, so WriteWav writes a canonical file.
// A file whose walk does not find both chunks but whose first 44 bytes hold a
// PCM format is read as the canonical layout, its tag at 12 unchecked; a tag at
// 36 other than "data" only where it names no other chunk and its size is the
// rest of the file. The extensible format with the PCM subformat reads as PCM.
// Failures return false, write one line to standard error and leave the kind
// and a reason in error() and errorString(); nothing is thrown, also when the
// samples do not fit in memory. Reads and allocations never exceed what the
// file holds, and the data are read and converted in cache-sized pieces.
class CWav
{
public:
    CWav();

    bool LoadWav(const std::string &path); // path in UTF-8
    // The same checks, errors and lines as LoadWav, but only the first channel
    // is kept, as floats (exact for 8, 16 and 24 bits), in `channel`, sized
    // exactly; rawData and samples stay empty, so a long sound is held once, at
    // 4 bytes a frame. A file holding fewer bytes than it declares, or one whose
    // read fails, leaves `channel` empty. A file declaring 0 channels is read
    // as mono. bytesRead counts the bytes read.
    bool LoadFirstChannel(const std::string &path, QList<float> &channel);
    WavError error() const { return m_error; } // of the last LoadWav
    const std::string &errorString() const { return m_errorString; } // empty after success
    void ConvertData();
    uint16_t GetAudioFormat() const;       // format code of the last accepted header, 0 before any
    int GetHeaderSize() const;             // always 44, not the bytes read
    void DisplayHeader() const;            // twelve labelled lines on standard output
    void DisplayData() const;              // one sample per line on standard output
    bool WriteWav(const std::string &path) const; // appends header and raw bytes

    WavHeader header;
    uint16_t audioFormatCode = 0;
    std::vector<char> rawData;      // sample bytes of the last load with data, as delivered
    int64_t bytesRead = 0;          // sample bytes the last data read delivered
    uint32_t nSamples = 0;          // sample values over all channels (dataSize / bytes per sample)
    const double *samplePtr = nullptr; // first element of samples
    QList<double> samples;          // channels interleaved as in the file

    CWav(const CWav &) = delete;
    CWav &operator=(const CWav &) = delete;

private:
    bool accept(const WavLayout &layout, const std::string &path);
    bool fail(WavError error, std::string reason, const char *line, const std::string &path);
    void clearSamples();

    WavError m_error = WavError::None;
    std::string m_errorString;
};
