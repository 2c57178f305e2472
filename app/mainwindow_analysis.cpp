// MainWindow: the loaded sound and its spectrum as the fields and charts show them.
#include "mainwindow.h"

#include "chartpoints.h"
#include "realfft.h"
#include "session.h"
#include "sessionrules.h"

#include <QDir>
#include <QLineEdit>
#include <QMessageBox>


// Loads the trial's sound, then derives the plotted span, transform length and bin count from it.
// An unusable sound still passes through the transform steps, so the session's counts don't stay
// those of the previous trial.
void MainWindow::genWav()
{
    const QString reason = session->loadTrialSound();
    const bool usable = reason.isEmpty();
    lineEditDuration->setText(msFieldText(session->sessionData.duration));

    if (usable) {
        updateNPointsToPlot();
    } else {
        // Keep the chart span of the session; there is nothing to plot.
        session->sessionData.nPointsToPlot = 0;
    }

    // Must come before the bin count, which is worked out from session->nFFT.
    session->setTransformLength(fftLengthFor(session->sessionData.nPoints));
    session->sessionData.nFrequencyPointsToPlot =
        frequencyPointsToPlot(session->nFFT, session->sessionData.fs, session->sessionData.upperFrequencyToPlot);
    fftPoints.resize(session->sessionData.nFrequencyPointsToPlot);

    // The warning comes last because it blocks until dismissed; the field and counts are already
    // updated by then.
    if (!usable) {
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

// May rewrite durationToPlot as well as the point count.
void MainWindow::updateNPointsToPlot()
{
    updatePlotSpan(session->sessionData);
}

void MainWindow::genFFT()
{
    // Runs after genWav, whose bin count it overrides on failure, leaving no points of an earlier
    // spectrum to draw.
    if (!session->computeSpectrum()) {
        session->sessionData.nFrequencyPointsToPlot = 0;
        fftPoints.resize(0);
    }
}
