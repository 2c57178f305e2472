// MainWindow: preparing a session (the fields, the folder, the stimulus check
// and its questions); the sounds themselves are the session's.
#include "mainwindow.h"

#include "session.h"
#include "sessionrules.h"
#include "stimuluscheck.h"
#include "summarypanel.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

namespace {

// Tells the experimenter which stimuli are unfit. False when the session must
// not be prepared.
bool acceptStimuli(QWidget *parent, const StimulusCheck &check, double fs)
{
    if (!check.unusable.isEmpty()) {
        QMessageBox::warning(
            parent, QStringLiteral("Warning"),
            QStringLiteral("These files of the stimulus folder cannot be presented:\n\n%1\n\n"
                           "Fix or remove them, then press Practice or Experiment again.")
                .arg(check.unusable.join(QLatin1Char('\n'))));
        return false;
    }
    if (!check.otherRate.isEmpty()) {
        const QMessageBox::StandardButton answer = QMessageBox::warning(
            parent, QStringLiteral("Warning"),
            QStringLiteral("These files declare another sample rate than the session's %1 Hz. "
                           "Each is played whole at %1 Hz, so the listener hears it at the wrong "
                           "speed and pitch:\n\n%2\n\n"
                           "Do you want to go on with this folder?")
                .arg(fs, 0, 'g', 6)
                .arg(otherRateHeard(check, fs).join(QLatin1Char('\n'))),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        return answer == QMessageBox::Yes;
    }
    return true;
}

} // namespace

void MainWindow::pushButtonPractice_clicked()
{
    getReadyToGo(0);
}

void MainWindow::pushButtonExperiment_clicked()
{
    getReadyToGo(1);
}

void MainWindow::getReadyToGo(int sesTypeIndex)
{
    session->sessionData.nTimes = fieldToInt(lineEditNTimes->text());
    session->nRepetitions = session->sessionData.nTimes;
    comboBoxSesType->setCurrentIndex(sesTypeIndex);
    // The summary shown is the last session's until another one is prepared.
    if (chooseStimulusFolder() && prepareSession())
        summaryPanel->clearSummary();
    // After a practice the experiment stays off until the practice has run.
    pushButtonPractice->setEnabled(true);
    pushButtonExperiment->setEnabled(sesTypeIndex == 1);
    pushButtonGo->setEnabled(session->nFiles > 0);
}

bool MainWindow::chooseStimulusFolder()
{
    session->clearPrepared();
    session->sessionData.sesTypeIndex = comboBoxSesType->currentIndex();
    if (!sessionFieldsAccepted())
        return false;
    getParameters();

    // Without a single presentation there is no first trial to load.
    if (session->nRepetitions < 1) {
        QMessageBox::warning(this, QStringLiteral("Warning"),
                             QStringLiteral("The number of presentations per file must be at "
                                            "least 1 (it is %1).\nNo session was prepared.")
                                 .arg(session->nRepetitions));
        return false;
    }
    // A count no folder could make a session of is refused before the folder
    // is chosen, then again with the folder's number of files.
    const quint64 memory = sessionLimits(session->sessionData.fs).memoryBytes;
    if (const QString problem = trialCountProblem(session->nRepetitions, 1, memory); !problem.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Warning"),
                             problem + QStringLiteral("\nNo session was prepared."));
        return false;
    }

    selectFolder();
    return session->nFiles > 0;
}

bool MainWindow::prepareSession()
{
    const quint64 memory = sessionLimits(session->sessionData.fs).memoryBytes;
    if (const QString problem = trialCountProblem(session->nRepetitions, session->nFiles, memory); !problem.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Warning"),
                             problem + QStringLiteral("\nNo session was prepared."));
        session->clearPrepared();
        return false;
    }

    if (const QString problem = orderProblem(labSettings.order, session->nFiles, session->nRepetitions);
        !problem.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Warning"),
                             problem + QStringLiteral("\nNo session was prepared."));
        session->clearPrepared();
        return false;
    }

    QStringList names;
    names.reserve(session->sessionData.records.size());
    for (const Record &r : std::as_const(session->sessionData.records))
        names.append(r.fileName);
    if (!acceptStimuli(this, checkStimuli(session->sessionData.wavFilePath, names, sessionLimits(session->sessionData.fs)),
                       session->sessionData.fs)) {
        session->clearPrepared();
        return false;
    }

    session->labSettings = labSettings;
    // Checked with the other fields before the folder was asked for.
    session->seed = seedTyped ? lineEditSeed->text().trimmed().toUInt() : wallClockSeed();
    lineEditSeed->setText(QString::number(session->seed));
    session->genRandomSequence();
    loadTrial();
    updateTrend();
    confirmPreparedSession();
    return session->nFiles > 0;
}

void MainWindow::loadTrial()
{
    genWav();
    displayWav();
    genFFT();
    displayFFT();
    updateWavTextFields();
    updateStatusString();
}

// The playback slots of the window are the session's work.
void MainWindow::playOneSound()
{
    session->playOneSound();
}

void MainWindow::handleAudioStateChanged(QAudio::State audioState)
{
    session->handleAudioStateChanged(audioState);
}
