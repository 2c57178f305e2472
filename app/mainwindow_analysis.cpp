// MainWindow: stimulus loading and spectrum analysis.
#include "mainwindow.h"

#include "session.h"
#include "chartpoints.h"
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
    const bool haveTrial = session->iTrial >= 0 && session->iTrial < session->randomSequence.size()
                           && session->randomSequence[session->iTrial] >= 0
                           && session->randomSequence[session->iTrial] < session->sessionData.records.size();
    // The previous sound and spectrum go before the next is read, so that
    // two long sounds are never held at once.
    session->wavSamples = QList<float>();
    session->fftAmplitudes = QList<double>();
    QString reason;
    CWav wav; // holds only the header: the first channel goes straight to session->wavSamples
    if (haveTrial) {
        session->iFile = session->randomSequence[session->iTrial];
        const Record &record = session->sessionData.records[session->iFile];
        session->sessionData.wavFilePath = record.filePath;
        session->sessionData.wavFileName = record.fileName;
        if (session->iTrial < session->sessionData.entries.size()) {
            session->sessionData.entries[session->iTrial].filePath = session->sessionData.wavFilePath;
            session->sessionData.entries[session->iTrial].fileName = session->sessionData.wavFileName;
        }
        session->wavFileFullPath = session->sessionData.wavFilePath + QLatin1Char('/') + session->sessionData.wavFileName;
        // The rule of the check before the session, on the file as it is now.
        reason = stimulusProblem(session->wavFileFullPath, sessionLimits(session->sessionData.fs));
        if (reason.isEmpty()
            && !wav.LoadFirstChannel(session->wavFileFullPath.toUtf8().toStdString(), session->wavSamples))
            reason = QString::fromStdString(wav.errorString());
        else if (reason.isEmpty()
                 && static_cast<quint64>(session->wavSamples.size())
                        < wav.nSamples / std::max<quint32>(wav.header.numChannels, 1))
            reason = QStringLiteral("could not be read whole (%1 of %2 bytes)")
                         .arg(wav.bytesRead)
                         .arg(wav.header.dataSize);
    } else {
        qWarning() << "No stimulus scheduled for trial" << session->iTrial;
        session->wavFileFullPath.clear();
        reason = QStringLiteral("does not exist (no file is scheduled for this trial)");
    }

    // An unusable file leaves an empty sound, so neither the charts nor the
    // playback show what the reader still holds from the previous file.
    const bool usable = reason.isEmpty();
    const quint32 channels = usable ? wav.header.numChannels : 1;
    session->sessionData.nPoints = usable ? static_cast<int>(wav.nSamples / channels) : 0;
    // As the listener hears it, every frame at the session's rate, whatever
    // rate the file declares: the pause before the sound counts from this.
    session->sessionData.duration = usable ? static_cast<double>(session->sessionData.nPoints) / session->sessionData.fs : 0.0;
    lineEditDuration->setText(msFieldText(session->sessionData.duration));

    if (usable) {
        updateNPointsToPlot();
    } else {
        // Keep the chart span of the session; there is nothing to plot.
        session->sessionData.nPointsToPlot = 0;
    }

    setTransformLength(fftLengthFor(session->sessionData.nPoints));
    session->sessionData.nFrequencyPointsToPlot =
        frequencyPointsToPlot(session->nFFT, session->sessionData.fs, session->sessionData.upperFrequencyToPlot);
    fftPoints.resize(session->sessionData.nFrequencyPointsToPlot);

    if (!usable) {
        session->wavSamples = QList<float>();
        const QString name = session->wavFileFullPath.isEmpty()
                                 ? QStringLiteral("(none)")
                                 : QDir::toNativeSeparators(session->wavFileFullPath);
        QMessageBox::warning(this, QStringLiteral("Unusable sound file"),
                             QStringLiteral("The sound file %1 cannot be used: it %2.\n\n"
                                            "The trial is presented in silence and the "
                                            "charts stay empty.")
                                 .arg(name, reason));
    }
}

void MainWindow::updateNPointsToPlot()
{
    updatePlotSpan(session->sessionData);
}

void MainWindow::setTransformLength(qint64 frames)
{
    session->nFFT = frames;
    session->fftLengthSec = static_cast<double>(session->nFFT) / session->sessionData.fs;
    session->frequencyResolution = session->nFFT > 0 ? 1.0 / session->fftLengthSec : 0.0;
}

void MainWindow::genFFT()
{
    // Bin k lies at k × frequencyResolution Hz; the chart makes x only for the
    // points it plots.
    if (!amplitudeSpectrum(session->wavSamples, session->nFFT, session->sessionData.nPoints, session->fftAmplitudes)) {
        session->fftAmplitudes.resize(0);
        session->sessionData.nFrequencyPointsToPlot = 0;
        fftPoints.resize(0);
    }
}
