// MainWindow: stimulus loading and spectrum analysis.
#include "mainwindow.h"

#include "realfft.h"
#include "sessionrules.h"
#include "stimuluscheck.h"
#include "wav.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>

#include <algorithm>

void MainWindow::genWav()
{
    const bool haveTrial = iTrial >= 0 && iTrial < randomSequence.size()
                           && randomSequence[iTrial] >= 0
                           && randomSequence[iTrial] < sessionData.records.size();
    // The previous sound and spectrum go before the next is read, so that
    // two long sounds are never held at once.
    wavSamples = QList<float>();
    fftAmplitudes = QList<double>();
    QString reason;
    CWav wav; // holds only the header: the first channel goes straight to wavSamples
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
        // The rule of the check before the session, on the file as it is now.
        reason = stimulusProblem(wavFileFullPath, sessionLimits(sessionData.fs));
        if (reason.isEmpty()
            && !wav.LoadFirstChannel(wavFileFullPath.toUtf8().toStdString(), wavSamples))
            reason = QString::fromStdString(wav.errorString());
        else if (reason.isEmpty()
                 && static_cast<quint64>(wavSamples.size())
                        < wav.nSamples / std::max<quint32>(wav.header.numChannels, 1))
            reason = QStringLiteral("could not be read whole (%1 of %2 bytes)")
                         .arg(wav.bytesRead)
                         .arg(wav.header.dataSize);
    } else {
        qWarning() << "No stimulus scheduled for trial" << iTrial;
        wavFileFullPath.clear();
        reason = QStringLiteral("does not exist (no file is scheduled for this trial)");
    }

    // An unusable file leaves an empty sound, so neither the charts nor the
    // playback show what the reader still holds from the previous file.
    const bool usable = reason.isEmpty();
    const quint32 channels = usable ? wav.header.numChannels : 1;
    sessionData.nPoints = usable ? static_cast<int>(wav.nSamples / channels) : 0;
    // As the listener hears it, every frame at the session's rate, whatever
    // rate the file declares: the pause before the sound counts from this.
    sessionData.duration = usable ? static_cast<double>(sessionData.nPoints) / sessionData.fs : 0.0;
    lineEditDuration->setText(msFieldText(sessionData.duration));

    if (usable) {
        updateNPointsToPlot();
    } else {
        // Keep the chart span of the session; there is nothing to plot.
        sessionData.nPointsToPlot = 0;
    }

    setTransformLength(fftLengthFor(sessionData.nPoints));
    sessionData.nFrequencyPointsToPlot =
        frequencyPointsToPlot(nFFT, sessionData.fs, sessionData.upperFrequencyToPlot);
    fftPoints.resize(sessionData.nFrequencyPointsToPlot);

    if (!usable) {
        wavSamples = QList<float>();
        const QString name = wavFileFullPath.isEmpty()
                                 ? QStringLiteral("(none)")
                                 : QDir::toNativeSeparators(wavFileFullPath);
        QMessageBox::warning(this, QStringLiteral("Unusable sound file"),
                             QStringLiteral("The sound file %1 cannot be used: it %2.\n\n"
                                            "The trial is presented in silence and the "
                                            "charts stay empty.")
                                 .arg(name, reason));
    }
}

void MainWindow::updateNPointsToPlot()
{
    updatePlotSpan(sessionData);
}

void MainWindow::setTransformLength(qint64 frames)
{
    nFFT = frames;
    fftLengthSec = static_cast<double>(nFFT) / sessionData.fs;
    frequencyResolution = nFFT > 0 ? 1.0 / fftLengthSec : 0.0;
}

void MainWindow::genFFT()
{
    // Bin k lies at k × frequencyResolution Hz; the chart makes x only for the
    // points it plots.
    if (!amplitudeSpectrum(wavSamples, nFFT, sessionData.nPoints, fftAmplitudes)) {
        fftAmplitudes.resize(0);
        sessionData.nFrequencyPointsToPlot = 0;
        fftPoints.resize(0);
    }
}
