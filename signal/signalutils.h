#pragma once

// Stimulus generators, onset/offset ramps, random integers and RMS.
// Stateless free functions, except that whiteNoise and randomIntegers reseed the
// process-wide rand() generator that randomInteger draws from.
// Signals are lists of doubles; rates in Hz, durations in s, angles in degrees.

#include <QList>

// n uniform values in [0, 1] (rand() / 2147483647.0), after srand(time()).
// n < 1 gives an empty list.
QList<double> whiteNoise(int n);

// floor(duration * fs) samples of amplitude * sin(2 pi frequency t + phase).
QList<double> sine(double fs, double duration, double frequency, double amplitude,
                   double phase);

// Sine carrier times (1 + modulationDepth * cosine modulator) * amplitude; with
// normalize the result is scaled by 1 / (1 + modulationDepth) so the peak stays
// within amplitude.
QList<double> sam(double fs, double duration, double carrierFrequency,
                  double modulationFrequency, double modulationDepth, double amplitude,
                  double carrierPhase, double modulationPhase, bool normalize);

// Ramps over the first and last nPoints samples (weights 0 .. (nPoints-1)/nPoints
// of the shape). A warning box appears when 2 * nPoints exceeds the list size;
// the ramp is applied anyway, clipped to the samples that exist.
// The by-value forms return a ramped copy; the pointer forms ramp in place.
QList<double> cosRamp(QList<double> x, int nPoints);
void cosRamp(QList<double> *x, int nPoints);
QList<double> cos2Ramp(QList<double> x, int nPoints);
void cos2Ramp(QList<double> *x, int nPoints);
QList<double> linearRamp(QList<double> x, int nPoints);
void linearRamp(QList<double> *x, int nPoints);

// One draw in [min, max] from rand() without reseeding. With max < min a warning
// box appears and max is returned.
int randomInteger(int min, int max);

// n draws in [min, max] after srand(time()). With min > max a warning box appears
// and min is forced to max. n < 1 gives an empty list.
QList<int> randomIntegers(int n, int min, int max);

// Root mean square; NaN for an empty list.
double rms(const QList<int> &x);
double rms(const QList<double> &x);

class PembClasses
{
public:
    PembClasses();
};
