#pragma once

// The arithmetic behind the experimenter window, kept free of widgets so that
// it can be checked on its own.

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>

class Data;

// A field's text as a number: text that is not a number gives 0.0.
double fieldToDouble(const QString &text);
// A field's text as a decimal integer: not an integer, or outside 32 bits, gives 0.
int fieldToInt(const QString &text);

// floor(x) as an int, saturated at the int range; NaN gives 0.
int floorToInt(double x);

// Result folder: the default folder, "/" and the subject code.
QString outputFolderFor(const QString &defaultFilePath, const QString &subCode);
// Records file name: code, "_", session type, the session number padded to at
// least three characters with leading zeros (a longer text stays whole), ".txt".
QString outputFileNameFor(const QString &subCode, const QString &sesTypeName, int sesNum);

// Plot span of the waveform chart: nPointsToPlot = floor(durationToPlot × fs),
// then cut to the sound (or widened to it while alwaysPlotEntireWaveformFlag is set).
void updatePlotSpan(Data &d);

// Smallest power of two not below nPoints (1 for 1); 0 when nPoints < 1.
qint64 fftLengthFor(qint64 nPoints);

// Spectrum points up to the upper frequency, never more than nFFT / 2.
int frequencyPointsToPlot(qint64 nFFT, double fs, double upperFrequency);

// The stimulus files of a folder: regular files (or links to files) whose suffix
// is "wav" in any case, hidden files excluded, in case-insensitive name order.
QStringList stimulusFileNames(const QString &folder);

// File indices 0..nFiles-1 repeated nRepetitions times, block after block, then
// shuffled with a forward Fisher-Yates pass over an MT19937 seeded with `seed`.
QList<int> presentationOrder(int nFiles, int nRepetitions, uint32_t seed);
// Low 32 bits of the wall-clock time in microseconds since the Unix epoch.
uint32_t wallClockSeed();

// The most trials a session holds.
constexpr qint64 kMaxTrials = 1000000;
// Why nTimes presentations of nFiles files cannot make a session (more than
// kMaxTrials trials, or more than memoryBytes for the trial list; 0: not
// limited); empty when they can.
QString trialCountProblem(qint64 nTimes, qint64 nFiles, quint64 memoryBytes);

// Pause before a sound, ms: (duration + si) × 1000 truncated toward zero.
// Both arguments in seconds.
int pauseBeforeSoundMs(double duration, double si);

// Smallest and largest of n >= 1 values, without branches: on a noisy sound
// minmax_element's mispredict (28.8 M samples: 70 against 170 ms).
template <typename T>
std::pair<T, T> extremes(const T *values, qsizetype n)
{
    T lo = values[0];
    T hi = values[0];
    for (qsizetype i = 1; i < n; ++i) {
        lo = values[i] < lo ? values[i] : lo;
        hi = values[i] > hi ? values[i] : hi;
    }
    return {lo, hi};
}

// Values 0..n-1 against x = index × xStep (ms or Hz) as chart points; x exists
// only for the points made, never for every value. Above two values per
// column, each column of equal x span gives its smallest and largest value at
// the column's first x, the pair's order alternating from column to column
// (min, max, max, min, ...) so that the joins stay short: drawn as a line at that
// width this covers the pixels every value would, at a fraction of the cost.
template <typename T>
void curvePoints(double xStep, const QList<T> &values, qsizetype n, int columns,
                 QList<QPointF> &points)
{
    if (n <= 2 * static_cast<qsizetype>(columns)) {
        points.resize(n);
        for (qsizetype i = 0; i < n; ++i)
            points[i] = QPointF(static_cast<double>(i) * xStep, values[i]);
        return;
    }
    points.resize(2 * static_cast<qsizetype>(columns));
    for (qsizetype c = 0; c < columns; ++c) {
        const qsizetype begin = c * n / columns;
        const qsizetype end = (c + 1) * n / columns;
        const auto [lo, hi] = extremes(values.constData() + begin, end - begin);
        const double t = static_cast<double>(begin) * xStep;
        const bool rising = c % 2 == 0;
        points[2 * c] = QPointF(t, rising ? lo : hi);
        points[2 * c + 1] = QPointF(t, rising ? hi : lo);
    }
}
