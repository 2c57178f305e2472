#pragma once

// The one rule for whether a file can be presented as a stimulus. It serves the
// check of a folder before a session, so that a file that cannot be played is
// found before the listener sits down, the check of each file as its trial is
// prepared, and the command-line checker. It reads a file's header, its chunk
// layout and its size, never its samples, so it costs the same for any length.
// No widgets: plain Qt Core.

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// What a stimulus may need.
struct StimulusLimits
{
    double fs = 48000.0;       // session rate, Hz: lengths count as the listener hears them
    // Longest stimulus a trial presents, min. Up to 2.9 minutes the spectrum
    // has 2^23 points and a trial prepares in under half a second, also on a
    // busy machine; from there to 5.8 minutes it has 2^24 and takes about one.
    double maxMinutes = 2.0;
    quint64 memoryBytes = 0;   // most one trial may hold; 0: not limited
};

// The limits for a session at `fs` Hz on this computer: the memory is what the
// system has available and this process may still map, with a margin.
StimulusLimits sessionLimits(double fs);

// Memory this process may still use, bytes: the available physical memory and
// the address-space and data-size limits, whichever is least, before the margin.
quint64 availableMemoryBytes();

// The most memory one trial of a stimulus of `frames` frames holds at once,
// bytes: while it is loaded, while its spectrum is computed and while it plays.
// Only the first channel is held, so channels and width do not count.
quint64 trialMemoryBytes(quint64 frames);

// The sample rates a file may declare, Hz: what sound cards play. A rate
// outside is a broken header, and lengths taken from it would mean nothing.
constexpr quint32 kLowestSampleRate = 8000;
constexpr quint32 kHighestSampleRate = 384000;

// Why `path` is no file a sound can be read from: a folder, a named pipe, a
// device, a socket, or a symbolic link to one of these or to nothing. Empty for
// a regular file, a link to one, and a path that does not exist (the reader
// names that). Nothing is opened: a pipe would wait for a writer.
QString stimulusKindProblem(const QString &path);

// What the check found for one file.
struct StimulusVerdict
{
    QString fileName;       // as given
    QString reason;         // why it cannot be presented, following its name; empty when it can
    quint32 sampleRate = 0; // as declared, Hz; 0 when unknown
    quint16 channels = 0;
    quint64 frames = 0;     // per channel, as declared
    bool usable() const { return reason.isEmpty(); }
    // Usable, but declares another rate than the session's whole number of Hz.
    bool otherRate(double fs) const;
};

// The verdict on one file at `path`.
StimulusVerdict checkStimulus(const QString &path, const StimulusLimits &limits);

// Why one WAV file cannot be presented; empty when it can. Its declared rate in
// Hz goes to *sampleRate (0 when unknown).
QString stimulusProblem(const QString &path, const StimulusLimits &limits,
                        quint32 *sampleRate = nullptr);

struct StimulusCheck
{
    QList<StimulusVerdict> verdicts; // one per file, in the order checked
    QStringList unusable;  // "name: reason", one per file that cannot be presented
    QStringList otherRate; // "name (rate Hz)", usable files declaring another rate than the session's
};

// Every file of `fileNames` inside `folder`, for a session at limits.fs.
StimulusCheck checkStimuli(const QString &folder, const QStringList &fileNames,
                           const StimulusLimits &limits);

// A folder's stimulus files (as a session takes them, in name order), or one
// file; a path that is neither gives one verdict naming the problem.
StimulusCheck checkStimuli(const QString &folderOrFile, const StimulusLimits &limits);

// What the listener hears of each file that declares another rate than fs:
// every frame, at the session's rate. One line per such file.
QStringList otherRateHeard(const StimulusCheck &check, double fs);
