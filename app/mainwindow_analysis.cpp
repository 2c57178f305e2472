// MainWindow: stimulus loading and spectrum analysis.
#include "mainwindow.h"

#include "realfft.h"
#include "sessionrules.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>

namespace {

// Why a loaded file cannot serve as a stimulus; empty when it can.
// Frames are counted per channel; the reader's samples are interleaved.
QString unusableReason(const QString &path, bool loaded, const CWav &wav)
{
    if (!loaded) {
        const QFileInfo info(path);
        if (!info.exists())
            return QStringLiteral("the file does not exist.");
        if (!info.isReadable())
            return QStringLiteral("the file cannot be opened for reading.");
        if (info.size() == 0)
            return QStringLiteral("the file is empty.");
        return QStringLiteral("it is not a PCM WAV file of 8, 16 or 24 bits.");
    }
    if (wav.header.numChannels == 0)
        return QStringLiteral("its header gives no channels.");
    if (wav.header.sampleRate == 0)
        return QStringLiteral("its header gives a sample rate of 0 Hz.");
    if (wav.nSamples / wav.header.numChannels == 0)
        return QStringLiteral("it holds no sound frames.");
    if (static_cast<qint64>(wav.samples.size()) < static_cast<qint64>(wav.nSamples))
        return QStringLiteral("its data area is shorter than its header says (%1 of %2 bytes).")
            .arg(wav.bytesRead)
            .arg(wav.header.dataSize);
    if (wav.nSamples / wav.header.numChannels > static_cast<quint32>(RealFft::maxLength))
        return QStringLiteral("it is longer than %1 frames.").arg(RealFft::maxLength);
    return {};
}

} // namespace

void MainWindow::genWav()
{
    const bool haveTrial = iTrial >= 0 && iTrial < randomSequence.size()
                           && randomSequence[iTrial] >= 0
                           && randomSequence[iTrial] < sessionData.records.size();
    QString reason;
    bool loaded = false;
    if (haveTrial) {
        iFile = randomSequence[iTrial];
        const Record &record = sessionData.records[iFile];
        sessionData.wavFilePath = record.filePath;
        sessionData.wavFileName = record.fileName;
        if (iTrial < sessionData.entries.size()) {
            sessionData.entries[iTrial].filePath = sessionData.wavFilePath;
            sessionData.entries[iTrial].fileName = sessionData.wavFileName;
        }
        wavFileFullPath = sessionData.wavFilePath + QLatin1Char('/') + sessionData.wavFileName;
        loaded = wav.LoadWav(wavFileFullPath.toUtf8().toStdString());
        reason = unusableReason(wavFileFullPath, loaded, wav);
    } else {
        qWarning() << "No stimulus scheduled for trial" << iTrial;
        wavFileFullPath.clear();
        reason = QStringLiteral("no file is scheduled for this trial.");
    }

    // An unusable file leaves an empty sound, so neither the charts nor the
    // playback show what the reader still holds from the previous file.
    const bool usable = reason.isEmpty();
    const quint32 channels = usable ? wav.header.numChannels : 1;
    sessionData.nPoints = usable ? static_cast<int>(wav.nSamples / channels) : 0;
    sessionData.duration =
        usable ? static_cast<double>(sessionData.nPoints) / wav.header.sampleRate : 0.0;
    lineEditDuration->setText(QString::number(sessionData.duration * 1000.0, 'f', 3));

    if (usable) {
        updateNPointsToPlot();
    } else {
        // Keep the chart span of the session; there is nothing to plot.
        sessionData.nPointsToPlot = 0;
    }

    nFFT = fftLengthFor(sessionData.nPoints);
    fftLengthSec = static_cast<double>(nFFT) / sessionData.fs;
    sessionData.nFrequencyPointsToPlot =
        frequencyPointsToPlot(nFFT, sessionData.fs, sessionData.upperFrequencyToPlot);
    fftFrequencies.resize(nFFT / 2);
    fftAmplitudes.resize(nFFT / 2);
    fftPoints.resize(sessionData.nFrequencyPointsToPlot);

    // First channel of any channel count: frame i starts at sample i * channels.
    wavSamples.resize(sessionData.nPoints);
    const double *samples = wav.samples.constData();
    for (int i = 0; i < sessionData.nPoints; ++i)
        wavSamples[i] = samples[static_cast<qint64>(i) * channels];

    timeMs.resize(sessionData.nPointsToPlot);
    const double stepMs = (1.0 / sessionData.fs) * 1000.0;
    for (int i = 0; i < sessionData.nPointsToPlot; ++i)
        timeMs[i] = i * stepMs;

    if (!usable) {
        const QString name = wavFileFullPath.isEmpty()
                                 ? QStringLiteral("(none)")
                                 : QDir::toNativeSeparators(wavFileFullPath);
        QMessageBox::warning(this, QStringLiteral("Unusable sound file"),
                             QStringLiteral("The sound file %1 cannot be used: %2\n\n"
                                            "The trial is presented in silence and the "
                                            "charts stay empty.")
                                 .arg(name, reason));
    }
}

void MainWindow::updateNPointsToPlot()
{
    updatePlotSpan(sessionData);
}

void MainWindow::genFFT()
{
    fftLengthSec = static_cast<double>(nFFT) / sessionData.fs;
    frequencyResolution = nFFT > 0 ? 1.0 / fftLengthSec : 0.0;
    if (!amplitudeSpectrum(wavSamples, nFFT, sessionData.nPoints, fftAmplitudes)) {
        fftFrequencies.resize(0);
        fftAmplitudes.resize(0);
        sessionData.nFrequencyPointsToPlot = 0;
        fftPoints.resize(0);
        return;
    }
    fftFrequencies.resize(fftAmplitudes.size());
    for (qsizetype k = 0; k < fftFrequencies.size(); ++k)
        fftFrequencies[k] = frequencyResolution * static_cast<double>(k);
}
