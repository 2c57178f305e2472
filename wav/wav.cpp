#include "wav.h"

#include <cstring>

CWav::CWav() { std::memset(&header, 0, sizeof header); }
CWav::~CWav() = default;
bool CWav::LoadWav(const std::string &) { return false; }
void CWav::ConvertData() {}
uint16_t CWav::GetAudioFormat() const { return audioFormatCode; }
int CWav::GetHeaderSize() const { return static_cast<int>(sizeof(WavHeader)); }
void CWav::DisplayHeader() const {}
void CWav::DisplayData() const {}
bool CWav::WriteWav(const std::string &) const { return false; }
