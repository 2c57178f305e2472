#pragma once

// The session's arithmetic: field texts, the records file's name, the
// presentation order, the trial count and the pause before a sound.

#include "labsettings.h"

#include <QList>
#include <QString>

#include <cstdint>

// A field's text as a number: text that is not a number gives 0.0.
double fieldToDouble(const QString &text);
// A field's text as a decimal integer: not an integer, or outside 32 bits, gives 0.
int fieldToInt(const QString &text);

// A time as the fields show it: milliseconds with three decimals; seconds in.
QString msFieldText(double seconds);

// Records file name: code, "_", session type, the session number padded to at
// least three characters with leading zeros (a longer text stays whole), ".txt".
QString outputFileNameFor(const QString &subCode, const QString &sesTypeName, int sesNum);

// File indices 0..nFiles-1 repeated nRepetitions times, block after block, then
// shuffled with a forward Fisher-Yates pass over an MT19937 seeded with `seed`.
QList<int> presentationOrder(int nFiles, int nRepetitions, uint32_t seed);
// The same presentations with no file twice in a row, drawn place by place
// from an MT19937 seeded with `seed`: each place takes one of the presentations
// still to place, at random, leaving out the previous file's, except where one
// file holds so many of them that it must come at every other place to the
// end. Every file is equally likely at every place. Empty when the rule cannot
// order them (orderProblem).
QList<int> noRepeatOrder(int nFiles, int nRepetitions, uint32_t seed);
// The order `rule` draws from `seed`.
QList<int> orderFor(LabSettings::Order rule, int nFiles, int nRepetitions, uint32_t seed);
// Why `rule` cannot order nFiles files presented nRepetitions times each;
// empty when it can.
QString orderProblem(LabSettings::Order rule, int nFiles, int nRepetitions);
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
