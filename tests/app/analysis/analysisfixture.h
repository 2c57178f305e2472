#pragma once

// Stimulus files for the analysis and chart tests.

#include "testsupport.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace analysisfixture {

// 16-bit value of channel c at frame f: distinct per channel, so a test sees
// which channel was taken.
inline int32_t rampValue(int64_t frame, int channel)
{
    return static_cast<int32_t>((frame * 7) % 20000) - 10000 + channel * 5000;
}

inline std::vector<int32_t> interleaved(int64_t frames, int channels,
                                        const std::function<int32_t(int64_t, int)> &value)
{
    std::vector<int32_t> out;
    out.reserve(static_cast<size_t>(frames * channels));
    for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            out.push_back(value(f, c));
    return out;
}

// Writes a 16-bit file of `frames` frames with rampValue samples.
inline bool writeRamp(const QString &path, int channels, uint32_t rate, int64_t frames)
{
    return testsupport::writeWav(path, static_cast<uint16_t>(channels), rate, 16,
                                 interleaved(frames, channels, rampValue));
}

} // namespace analysisfixture
