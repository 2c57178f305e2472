#pragma once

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

// Reads one PCM WAV file into raw bytes and samples scaled to [-1, 1).
// The RIFF chunks are walked to find "fmt " and "data"; `header` then holds the
// canonical 44-byte view of the file, so WriteWav writes a canonical file.
// Failures return false and write one line to standard error; nothing is thrown.
// Reads and allocations never exceed what the file holds.
class CWav
{
public:
    CWav();
    ~CWav();

    bool LoadWav(const std::string &path); // path in UTF-8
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
};
