/*
 * Judges WAV files one at a time by loading each and returning the first reason that rules it out.
 * The folder check runs that test over a list of names and compares the rate of each file that
 * passed with the session's. A file therefore lands in at most one of the two result lists.
 */
#include "stimuluscheck.h"

#include "sessionrules.h"
#include "wav.h"

#include <QFileInfo>

#include <cstring>

QString stimulusProblem(const QString &path, quint32 *sampleRate)
{
    // Cleared before any return, so a file rejected early leaves 0 rather than the caller's old
    // value.
    if (sampleRate)
        *sampleRate = 0;
    const QFileInfo info(path);
    if (!info.isReadable())
        return QStringLiteral("cannot be opened");
    if (info.size() == 0)
        return QStringLiteral("is empty");

    // A fresh reader: after a rejected load its header holds what the file
    // itself declared, which names the reason.
    CWav reader;
    if (!reader.LoadWav(path.toStdString())) {
        const WavHeader &h = reader.header;
        // Tested before the header fields, which a file shorter than the header cannot have
        // filled.
        if (info.size() < static_cast<qint64>(sizeof(WavHeader)))
            return QStringLiteral("is too short for a WAV header");
        if (std::memcmp(h.waveId, "WAVE", 4) != 0)
            return QStringLiteral("is not a WAV file");
        if (h.formatTag != 1)
            return QStringLiteral("is not linear PCM (format code %1)").arg(h.formatTag);
        if (h.bitsPerSample != 8 && h.bitsPerSample != 16 && h.bitsPerSample != 24)
            return QStringLiteral("has %1 bits per sample (8, 16 or 24 are read)")
                .arg(h.bitsPerSample);
        return QStringLiteral("cannot be read");
    }
    const WavHeader &h = reader.header;
    // Stored ahead of the remaining checks, so a file refused below still reports its rate.
    if (sampleRate)
        *sampleRate = h.sampleRate;
    if (h.numChannels == 0)
        return QStringLiteral("has no channels");
    // Whole frames only: 1 sample over 2 channels divides to 0. The zero-channel return above
    // keeps this division defined.
    if (reader.nSamples / h.numChannels == 0)
        return QStringLiteral("has no frames");
    if (static_cast<quint64>(reader.samples.size()) < reader.nSamples)
        return QStringLiteral("holds fewer sample bytes than its header declares");
    if (h.sampleRate == 0)
        return QStringLiteral("declares a sample rate of 0 Hz");
    return {};
}

StimulusCheck checkStimuli(const QString &folder, const QStringList &fileNames, double fs)
{
    StimulusCheck result;
    // A rate that floors below 1 becomes 0, which no usable file declares, so each usable one is
    // then listed under otherRate.
    const quint32 sessionRate = static_cast<quint32>(floorToInt(fs) > 0 ? floorToInt(fs) : 0);
    for (const QString &name : fileNames) {
        quint32 rate = 0;
        const QString problem = stimulusProblem(folder + QLatin1Char('/') + name, &rate);
        if (!problem.isEmpty())
            result.unusable.append(name + QStringLiteral(": ") + problem);
        else if (rate != sessionRate)
            result.otherRate.append(QStringLiteral("%1 (%2 Hz)").arg(name).arg(rate));
    }
    return result;
}
