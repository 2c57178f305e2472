/*
 * Synthesises signals sample by sample: uniform noise, a sine, and a sine carrier under a cosine
 * envelope. The two tonal generators take their length from sampleCount, so a rate and duration
 * that give no usable count yield an empty list. Both start at time zero and convert their phases
 * from degrees to radians.
 */
#include "signalutils.h"

#include <QtGlobal>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kNoiseDivisor = 2147483647.0; // rand()'s maximum, 2^31 - 1

// floor(duration [s] * fs [Hz]) as a 32-bit count; negative or NaN products give
// no samples, and so does one too large for the count.
int sampleCount(double fs, double duration)
{
    const double samples = std::floor(duration * fs);
    // Negated because NaN fails every ordered comparison and so ends up here too; 0.25 s at 48000
    // Hz passes with 12000.
    if (!(samples >= 1.0))
        return 0;
    if (samples > double(INT_MAX)) {
        qWarning("%.17g samples do not fit a 32-bit count; no signal made", samples);
        return 0;
    }
    return static_cast<int>(samples);
}

} // namespace

QList<double> whiteNoise(int n)
{
    // The seed is in whole seconds, so equal lengths requested within the same second give
    // identical lists.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    QList<double> x;
    if (n < 1)
        return x;
    x.reserve(n);
    for (int i = 0; i < n; ++i)
        x.append(std::rand() / kNoiseDivisor);
    return x;
}

QList<double> sine(double fs, double duration, double frequency, double amplitude,
                   double phase)
{
    const int count = sampleCount(fs, duration);
    QList<double> x;
    x.reserve(count);
    for (int i = 0; i < count; ++i) {
        const double t = i;
        x.append(std::sin(t * (kTwoPi * frequency) / fs + phase * kDegToRad) * amplitude);
    }
    return x;
}

QList<double> sam(double fs, double duration, double carrierFrequency,
                  double modulationFrequency, double modulationDepth, double amplitude,
                  double carrierPhase, double modulationPhase, bool normalize)
{
    const int count = sampleCount(fs, duration);
    // The envelope peaks at 1 + depth: depth 1 gives a factor of 0.5, which brings a peak of 2 *
    // amplitude back to amplitude.
    const double norm = 1.0 / (modulationDepth + 1.0);
    QList<double> x;
    x.reserve(count);
    for (int i = 0; i < count; ++i) {
        const double t = i;
        const double c = std::sin(t * (kTwoPi * carrierFrequency) / fs + carrierPhase * kDegToRad);
        const double m = std::cos(t * (kTwoPi * modulationFrequency) / fs
                                  + modulationPhase * kDegToRad);
        double sample = c * ((m * modulationDepth + 1.0) * amplitude);
        if (normalize)
            sample *= norm;
        x.append(sample);
    }
    return x;
}
