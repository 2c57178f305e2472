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

// A time as the fields show it: milliseconds with three decimals; seconds in.
QString msFieldText(double seconds);

// floor(x) as an int, saturated at the int range; NaN gives 0.
int floorToInt(double x);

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

// The stimulus files of a folder: every entry whose suffix is "wav" in any
// case, hidden ones excluded, in case-insensitive name order, named as
// stimulusNameFromBytes() names them. Whatever kind of entry it is: the check
// tells why a folder, pipe or dangling link cannot be presented.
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
