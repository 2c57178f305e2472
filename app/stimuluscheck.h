#pragma once

// Checks a stimulus folder before a session is prepared, so that a file that
// cannot be played is found before the listener sits down, not in mid-session.

#include <QString>
#include <QStringList>

struct StimulusCheck
{
    QStringList unusable;  // "name: reason", one per file that cannot be presented
    QStringList otherRate; // "name (rate Hz)", files declaring another rate than the session's
};

// Why one WAV file cannot be presented; empty when it can. Its declared rate in
// Hz goes to *sampleRate (0 when unknown).
QString stimulusProblem(const QString &path, quint32 *sampleRate = nullptr);

// Every file of `fileNames` inside `folder`, against the session rate `fs` (Hz).
StimulusCheck checkStimuli(const QString &folder, const QStringList &fileNames, double fs);
