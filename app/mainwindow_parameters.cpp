// MainWindow: the session parameters, the control panel's slots and the
// output folder and file name.
#include "mainwindow.h"

#include "session.h"
#include "chartpoints.h"
#include "realfft.h"
#include "responses.h"
#include "sessionrules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace {

// Only the fully checked state counts; a partial check is "off".
bool isChecked(int state)
{
    return state == Qt::Checked;
}

} // namespace

// Copies the defaults of session->sessionData into the widgets and sizes the chart buffers. The
// widgets and their connections must exist already, because many of these calls run slots that
// write the value back into the record and rebuild the output name.
void MainWindow::initParameters()
{
    // Adding the first item selects it, and the slots already store index 0.
    comboBoxSesType->addItems(session->sessionData.sesTypeNames);
    comboBoxSoundType->addItems(session->sessionData.soundTypeNames);
    comboBoxMainParameter->addItems(session->sessionData.mainParameterNames);

    // With an empty name list no item is selected and no slot runs, so the indexes are also set
    // directly. When the lists have items, the setCurrentIndex calls below find index 0 already
    // selected and emit nothing.
    session->sessionData.sesTypeIndex = 0;
    session->sessionData.soundTypeIndex = 0;
    session->sessionData.mainParameterIndex = 0;
    comboBoxSesType->setCurrentIndex(0);
    comboBoxSoundType->setCurrentIndex(session->sessionData.soundTypeIndex);
    comboBoxMainParameter->setCurrentIndex(session->sessionData.mainParameterIndex);

    // Shown in ms although the record keeps seconds; getParameters divides by 1000 on the way
    // back. A disabled field still accepts setText, so the program can go on updating it.
    lineEditDuration->setText(msFieldText(session->sessionData.duration));
    lineEditDuration->setEnabled(false);

    // Feedback is set before automatic play because of their coupling. If the record has both off,
    // the boxes end up unchecked, and the direct slot call below then checks automatic play, whose
    // own slot stores true in the record.
    checkBoxSaveData->setChecked(session->sessionData.saveData);
    checkBoxFeedBack->setChecked(session->sessionData.feedBack);
    checkBoxAutoPlay->setChecked(session->sessionData.autoPlay);
    // A box already in the wanted state sends no signal; the coupling must hold anyway.
    checkBoxFeedBack_stateChanged(checkBoxFeedBack->checkState());

    showLabSettings();
    lineEditSi->setEnabled(false);

    lineEditWavFilePath->setText(session->sessionData.wavFilePath);
    lineEditWavFileName->setText(session->sessionData.wavFileName);
    lineEditWavFilePath->setEnabled(false);
    lineEditWavFileName->setEnabled(false);

    lineEditOutputFilePath->setText(session->sessionData.outputFilePath);
    // Replaces the text set just above with the folder derived from the subject code. The explicit
    // calls are needed because setText emits textChanged only when the text differs: a code equal
    // to the field's starting text would never trigger the slot.
    updateOutputFilePath();
    updateOutputFileName();
    lineEditOutputFilePath->setEnabled(false);
    lineEditOutputFileName->setEnabled(false);
    lineEditStatus->setEnabled(false);

    lineEditSubCode->setText(session->sessionData.subCode);
    lineEditSesNum->setText(QString::number(session->sessionData.sesNum));
    lineEditNTimes->setText(QString::number(session->sessionData.nTimes));

    // Up to six significant digits without trailing zeros, so 40000 appears as "40000".
    // getParameters reads the rate back from this text.
    lineEditFs->setText(QString::number(session->sessionData.fs, 'g', 6));
    lineEditFs->setEnabled(false);

    // At the start only Practice can be pressed. Experiment becomes available in
    // refreshMainWindow, and Go is for a prepared session.
    pushButtonPractice->setEnabled(true);
    pushButtonExperiment->setEnabled(false);
    pushButtonGo->setEnabled(false);

    showStatus(QStringLiteral("not started yet"));

    trendX.resize(0);
    trendY.resize(0);

    session->sessionData.alwaysPlotEntireWaveformFlag = true;

    // Rate times seconds, rounded down to whole samples: 40000 * 0.25 gives 10000 points. The
    // buffer size is held at 0 or more, since a negative size is not valid for resize.
    session->sessionData.nPointsToPlot = floorToInt(session->sessionData.fs * session->sessionData.durationToPlot);
    wavPoints.resize(std::max(session->sessionData.nPointsToPlot, 0));

    wavRange.resize(2);
    fftRange.resize(2);
    trendRange.resize(2);

    // Must precede the lines below, which derive their sizes from session->nFFT: half as many
    // amplitudes as the transform has points, so 16384 points give 8192 amplitudes.
    session->setTransformLength(fftLengthFor(session->sessionData.nPoints));
    session->fftAmplitudes.resize(session->nFFT / 2);
    // At most nFFT / 2 points: the spectrum has no more bins.
    session->sessionData.nFrequencyPointsToPlot =
        frequencyPointsToPlot(session->nFFT, session->sessionData.fs, session->sessionData.upperFrequencyToPlot);
    // Sized from the count calculated just before, so the buffer and the number of points to draw
    // agree.
    fftPoints.resize(session->sessionData.nFrequencyPointsToPlot);

    for (QFont *font : {&axisLabelFont, &axisTitleFont})
        font->setPixelSize(10);
    chartTitleFont.setPixelSize(12);
    for (QFont *font : {&axisLabelFont, &axisTitleFont, &chartTitleFont})
        font->setWeight(QFont::Normal);
}

// The reverse of initParameters: reads the widgets into the record, then recalculates what depends
// on them. It shows no messages; sessionFieldsAccepted is where unusable entries are reported to
// the experimenter.
void MainWindow::getParameters()
{
    session->sessionData.sesTypeIndex = comboBoxSesType->currentIndex();
    session->sessionData.soundTypeIndex = comboBoxSoundType->currentIndex();
    session->sessionData.mainParameterIndex = comboBoxMainParameter->currentIndex();
    session->sessionData.fs = fieldToDouble(lineEditFs->text());
    // The fields show ms; the record keeps seconds.
    session->sessionData.duration = fieldToDouble(lineEditDuration->text()) / 1000.0;
    session->sessionData.si = fieldToDouble(lineEditSi->text()) / 1000.0;
    session->sessionData.saveData = checkBoxSaveData->checkState() == Qt::Checked;
    session->sessionData.wavFilePath = lineEditWavFilePath->text();
    session->sessionData.wavFileName = lineEditWavFileName->text();
    session->sessionData.subCode = lineEditSubCode->text();
    session->sessionData.sesNum = fieldToInt(lineEditSesNum->text());
    session->sessionData.nTimes = fieldToInt(lineEditNTimes->text());
    session->sessionData.feedBack = checkBoxFeedBack->checkState() == Qt::Checked;
    session->sessionData.autoPlay = checkBoxAutoPlay->checkState() == Qt::Checked;
    // Worked out again from the default folder and the code instead of being read from the field,
    // while the file name is taken as the field shows it.
    session->sessionData.outputFilePath = outputFolderFor(session->sessionData.defaultFilePath, session->sessionData.subCode);
    session->sessionData.outputFileName = lineEditOutputFileName->text();
    // Needs the rate and the duration read above. A field of 250.000 ms becomes 0.25 s, and at
    // 40000 samples per second that is 10000 points; a fraction of a sample is dropped.
    session->sessionData.nPoints = floorToInt(session->sessionData.duration * session->sessionData.fs);
    session->sessionData.nPointsToPlot = floorToInt(session->sessionData.durationToPlot * session->sessionData.fs);
    // Runs last because it receives the whole record, with both point counts already up to date.
    updatePlotSpan(session->sessionData);
}

// Starts from defaultFilePath each time, not from the previous result. The code slot calls this on
// every keystroke, and building on the last folder would pile one subfolder on another.
void MainWindow::updateOutputFilePath()
{
    session->sessionData.outputFilePath = outputFolderFor(session->sessionData.defaultFilePath, session->sessionData.subCode);
    lineEditOutputFilePath->setText(session->sessionData.outputFilePath);
}

// Reads the code, type index and session number from the record, not from the widgets, so a slot
// must store its new value before calling this. value() yields an empty type name for an index
// outside the list, such as -1.
void MainWindow::updateOutputFileName()
{
    session->sessionData.outputFileName =
        outputFileNameFor(session->sessionData.subCode,
                          session->sessionData.sesTypeNames.value(session->sessionData.sesTypeIndex),
                          session->sessionData.sesNum);
    lineEditOutputFileName->setText(session->sessionData.outputFileName);
}

// iTrial counts from 0 and the display from 1: trial 0 of a sequence of 20 reads "1/20" after the
// type name. The text is kept in statusString because confirmPreparedSession extends it, so the
// sequence must be drawn before this call.
void MainWindow::updateStatusString()
{
    session->statusString = session->sessionData.sesTypeNames.value(comboBoxSesType->currentIndex())
                   + QLatin1Char(' ') + QString::number(session->iTrial + 1) + QLatin1Char('/')
                   + QString::number(session->randomSequence.size());
    showStatus(session->statusString);
}

// The range test has to come before at(), which does not tolerate an index outside the list. The
// fallback also covers a declined preparation, after which the records are empty.
void MainWindow::updateWavTextFields()
{
    lineEditWavFilePath->setText(session->sessionData.wavFilePath);
    // Without a record for iFile the current sound's own name is the best there is.
    if (session->iFile >= 0 && session->iFile < session->sessionData.records.size())
        lineEditWavFileName->setText(session->sessionData.records.at(session->iFile).fileName);
    else
        lineEditWavFileName->setText(session->sessionData.wavFileName);
}

void MainWindow::comboBoxSesType_currentIndexChanged(int index)
{
    session->sessionData.sesTypeIndex = index;
    updateOutputFileName();
}

void MainWindow::comboBoxSoundType_currentIndexChanged(int index)
{
    session->sessionData.soundTypeIndex = index;
    updateOutputFileName();
}

// This box and the two above are in no layout, so changes come from code such as initParameters,
// not from the experimenter. They are also not among the settings that checkPreparedSettings
// compares.
void MainWindow::comboBoxMainParameter_currentIndexChanged(int index)
{
    session->sessionData.mainParameterIndex = index;
    updateOutputFileName();
}

// The code is stored first because the folder and the name are both rebuilt from the record. The
// comparison with the prepared session comes last, so its status message is the one that remains.
void MainWindow::lineEditSubCode_textChanged(QString arg1)
{
    session->sessionData.subCode = arg1;
    updateOutputFilePath();
    updateOutputFileName();
    checkPreparedSettings();
}

void MainWindow::lineEditSesNum_textChanged(QString arg1)
{
    session->sessionData.sesNum = fieldToInt(arg1);
    updateOutputFileName();
    checkPreparedSettings();
}

// Gathers every problem before showing one warning, so the experimenter can correct all fields in
// one go. Returns true without any dialog when the entries are usable; false means that
// preparation must not go on.
bool MainWindow::sessionFieldsAccepted()
{
    QStringList problems;
    if (lineEditSubCode->text().isEmpty())
        problems << emptySubjectCodeProblem();
    bool ok = false;
    const QString sesNum = lineEditSesNum->text();
    // Base 10 is given so that 007 is read as 7 and not as octal. Empty text, 1.5 or a number too
    // large for int clears ok and returns 0, so the value alone could not tell an error from a
    // real 0, which is allowed here.
    const int sesValue = sesNum.trimmed().toInt(&ok, 10);
    if (!ok || sesValue < 0)
        problems << QStringLiteral("Session must be a whole number such as 1 or 007; "
                                   "\"%1\" was typed.")
                        .arg(sesNum);
    const QString nTimes = lineEditNTimes->text();
    const int nValue = nTimes.trimmed().toInt(&ok, 10);
    if (!ok || nValue < 1)
        problems << QStringLiteral("N times per token must be a whole number of at least 1; "
                                   "\"%1\" was typed.")
                        .arg(nTimes);
    const QString seed = lineEditSeed->text();
    // A seed that the window itself displayed is not tested, only one the experimenter typed. The
    // converted number is discarded; just ok counts, and it becomes false for -1 or 4294967296.
    if (seedTyped) {
        seed.trimmed().toUInt(&ok, 10);
        if (!ok)
            problems << QStringLiteral("Seed must be a whole number from 0 to 4294967295, or "
                                       "empty for a new one; \"%1\" was typed.")
                            .arg(seed);
    }
    if (problems.isEmpty())
        return true;
    QMessageBox::warning(this, QStringLiteral("Warning"),
                         problems.join(QLatin1Char('\n'))
                             + QStringLiteral("\nNo session was prepared."));
    return false;
}

// Last step of a preparation: counts the files that match the subject code and lets the
// experimenter decline a doubtful result. The records and statusString must be filled already. The
// settings are remembered only if the session is kept.
void MainWindow::confirmPreparedSession()
{
    int nMother = 0;
    // as_const makes the loop use const iterators, so a shared Qt container is not copied just for
    // reading.
    for (const Record &r : std::as_const(session->sessionData.records))
        nMother += isMotherVoice(r.fileName, session->sessionData.subCode) ? 1 : 0;
    const int n = static_cast<int>(session->sessionData.records.size());
    const QString key = motherVoiceKey(session->sessionData.subCode);
    const QString count = QStringLiteral("%1 of %2 files are the mother's voice (key %3)")
                              .arg(nMother)
                              .arg(n)
                              .arg(key);
    // An empty warning means there is nothing to ask, and the dialog is skipped.
    if (const QString warning = voiceKeyWarning(nMother, n, session->sessionData.subCode);
        !warning.isEmpty()) {
        // No is the default button, so pressing Enter without reading does not accept the code.
        const QMessageBox::StandardButton answer = QMessageBox::warning(
            this, QStringLiteral("Warning"),
            warning + QStringLiteral("\n\nDo you want to go on with this code? Press No to change it."),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            // Records, entries, order and file count are emptied together, so that none of them
            // describes a session the others no longer hold. Returning here also leaves out
            // rememberPreparedSettings.
            session->sessionData.records.clear();
            session->sessionData.entries.clear();
            session->randomSequence.clear();
            session->nFiles = 0;
            showStatus(QStringLiteral("not prepared: %1").arg(count));
            return;
        }
    }
    // The count is added only to the displayed text; statusString itself is left unchanged.
    showStatus(session->statusString + QStringLiteral(" \u00b7 ") + count);
    rememberPreparedSettings();
}

// Keeps the texts exactly as typed, since checkPreparedSettings compares texts. The seed field
// must already show the seed of this preparation, or the session would seem changed at the next
// comparison.
void MainWindow::rememberPreparedSettings()
{
    session->preparedSettings.valid = true;
    session->preparedSettings.subCode = lineEditSubCode->text();
    session->preparedSettings.sesNum = lineEditSesNum->text();
    session->preparedSettings.nTimes = lineEditNTimes->text();
    session->preparedSettings.seed = lineEditSeed->text();
}

void MainWindow::checkPreparedSettings()
{
    // Only a prepared session that has not started can drift; during a session
    // the window is disabled.
    if (!session->preparedSettings.valid || !pushButtonGo->isEnabled())
        return;
    // Texts are compared, not numbers: changing session 1 to 01 counts as a change. labSettings is
    // compared as well, so new lab settings also end the preparation.
    if (lineEditSubCode->text() == session->preparedSettings.subCode
        && lineEditSesNum->text() == session->preparedSettings.sesNum
        && lineEditNTimes->text() == session->preparedSettings.nTimes
        && lineEditSeed->text() == session->preparedSettings.seed
        && labSettings == session->labSettings)
        return;
    // Both marks are withdrawn, so further typing returns at the top and the message is set once.
    // Typing the old text again does not bring the preparation back; the experimenter has to
    // prepare anew.
    session->preparedSettings.valid = false;
    pushButtonGo->setEnabled(false);
    showStatus(
        QStringLiteral("settings changed: press Practice or Experiment to prepare again"));
}

void MainWindow::checkBoxSaveData_stateChanged(int state)
{
    session->sessionData.saveData = isChecked(state);
}

void MainWindow::checkBoxFeedBack_stateChanged(int state)
{
    session->sessionData.feedBack = isChecked(state);
    // Without feedback nobody presses "Next", so the next sound must come by itself.
    if (!session->sessionData.feedBack)
        checkBoxAutoPlay->setChecked(true);
    // With feedback off the box is both checked and locked, so the forced choice cannot be undone.
    // Turning feedback on unlocks it but leaves it checked.
    checkBoxAutoPlay->setEnabled(session->sessionData.feedBack);
}

void MainWindow::checkBoxAutoPlay_stateChanged(int state)
{
    session->sessionData.autoPlay = isChecked(state);
}

// Makes the window usable again after a session. Go stays off and the old settings are invalid, so
// the next session has to be prepared first, while Practice and Experiment are both open.
void MainWindow::refreshMainWindow()
{
    session->preparedSettings.valid = false;
    // The listener window is gone: so is the session, and its audio output.
    session->closeSessionOutput();
    // Enabling the window does not enable children that were disabled one by one. That keeps the
    // locked fields locked, and it is why the repetitions field and the buttons are set
    // individually below.
    setEnabled(true);
    lineEditNTimes->setEnabled(true);
    pushButtonPractice->setEnabled(true);
    pushButtonExperiment->setEnabled(true);
    pushButtonGo->setEnabled(false);
}

void MainWindow::showStatus(const QString &text)
{
    lineEditStatus->setText(text);
    // setText leaves the cursor at the end, which would scroll a long message to its tail.
    // Position 0 shows its beginning, and the tooltip carries the whole text.
    lineEditStatus->setCursorPosition(0);
    lineEditStatus->setToolTip(text);
}
