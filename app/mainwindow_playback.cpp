// MainWindow: preparing a session, its presentation order, and playing one
// sound through the audio output.
#include "mainwindow.h"

#include "sessionrules.h"
#include "stimuluscheck.h"

#include <QAudioSink>
#include <QBuffer>
#include <QComboBox>
#include <QDebug>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// The read-only device a sink pulls one sound from. It owns the sound's bytes,
// so they live exactly as long as the device that serves them.
class SampleBuffer : public QBuffer
{
public:
    SampleBuffer(std::unique_ptr<QByteArray> bytes, QObject *parent)
        : QBuffer(bytes.get(), parent), m_bytes(std::move(bytes))
    {
    }
    ~SampleBuffer() override { close(); }

private:
    std::unique_ptr<QByteArray> m_bytes;
};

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
            QStringLiteral("These files declare another sample rate than the session's %1 Hz; "
                           "they would be played at the wrong speed and pitch:\n\n%2\n\n"
                           "Do you want to go on with this folder?")
                .arg(fs, 0, 'g', 6)
                .arg(check.otherRate.join(QLatin1Char('\n'))),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        return answer == QMessageBox::Yes;
    }
    return true;
}

} // namespace

void MainWindow::pushButtonPractice_clicked()
{
    sessionData.nTimes = fieldToInt(lineEditNTimes->text());
    nRepetitions = sessionData.nTimes;
    comboBoxSesType->setCurrentIndex(0);
    getReadyToGo();
    pushButtonPractice->setEnabled(true);
    pushButtonExperiment->setEnabled(false);
    pushButtonGo->setEnabled(nFiles > 0);
}

void MainWindow::pushButtonExperiment_clicked()
{
    sessionData.nTimes = fieldToInt(lineEditNTimes->text());
    nRepetitions = sessionData.nTimes;
    comboBoxSesType->setCurrentIndex(1);
    getReadyToGo();
    pushButtonPractice->setEnabled(true);
    pushButtonExperiment->setEnabled(true);
    pushButtonGo->setEnabled(nFiles > 0);
}

void MainWindow::getReadyToGo()
{
    sessionData.records.clear();
    sessionData.entries.clear();
    randomSequence.clear();
    wavFileFullPath.clear();
    iTrial = 0;
    iFile = 0;
    nFiles = 0;

    sessionData.sesTypeIndex = comboBoxSesType->currentIndex();
    getParameters();

    // Without a single presentation there is no first trial to load.
    if (nRepetitions < 1) {
        QMessageBox::warning(this, QStringLiteral("Warning"),
                             QStringLiteral("The number of presentations per file must be at "
                                            "least 1 (it is %1).\nNo session was prepared.")
                                 .arg(nRepetitions));
        return;
    }

    selectFolder();
    if (nFiles <= 0)
        return;

    QStringList names;
    names.reserve(sessionData.records.size());
    for (const Record &r : std::as_const(sessionData.records))
        names.append(r.fileName);
    if (!acceptStimuli(this, checkStimuli(sessionData.wavFilePath, names, sessionData.fs),
                       sessionData.fs)) {
        sessionData.records.clear();
        sessionData.entries.clear();
        nFiles = 0;
        return;
    }

    genRandomSequence();
    genWav();
    displayWav();
    genFFT();
    displayFFT();
    updateTrend();
    updateWavTextFields();
    updateStatusString();
}

void MainWindow::genRandomSequence()
{
    randomSequence = presentationOrder(nFiles, nRepetitions, wallClockSeed());
}

void MainWindow::playWav()
{
    if (randomSequence.size() > iTrial) {
        // A precise timer: the default kind turns coarse from 2 s on and may fire 5 % late.
        QTimer::singleShot(pauseBeforeSoundMs(sessionData.duration, sessionData.si),
                           Qt::PreciseTimer, this, &MainWindow::playOneSound);
    }
    ++iTrial;
}

void MainWindow::playOneSound()
{
    if (nSoundsPlayed >= nSoundsToPlay)
        return;
    if (audioSink) {
        // A pause timer of an abandoned session fired while a sound plays.
        qWarning() << "A sound is still playing; the next one is not started.";
        return;
    }

    // nPoints follows the duration field and the session rate; a file recorded at
    // another rate holds fewer samples than that, and only those exist.
    const qsizetype nFrames =
        std::clamp<qsizetype>(sessionData.nPoints, 0, wavSamples.size());
    auto bytes = std::make_unique<QByteArray>(nFrames * qsizetype(sizeof(float)), Qt::Uninitialized);
    char *out = bytes->data();
    for (qsizetype i = 0; i < nFrames; ++i) {
        const float sample = static_cast<float>(wavSamples[i]);
        std::memcpy(out + i * qsizetype(sizeof(float)), &sample, sizeof(float));
    }

    audioByteArray = bytes.get();
    audioSink = new QAudioSink(audioFormat, this);
    // The buffer (and with it the bytes) goes with the sink.
    audioBuffer = new SampleBuffer(std::move(bytes), audioSink);
    audioBuffer->open(QIODevice::ReadOnly);
    connect(audioSink, &QAudioSink::stateChanged, this, &MainWindow::handleAudioStateChanged);
    audioSink->start(audioBuffer);

    // Without an output device start() fails at once and reports no state change,
    // so nothing would ever end the trial.
    if (audioSink->error() != QAudio::NoError || audioSink->state() == QAudio::StoppedState) {
        QAudioSink *sink = std::exchange(audioSink, nullptr);
        audioBuffer = nullptr;
        audioByteArray = nullptr;
        disconnect(sink, nullptr, this, nullptr);
        sink->deleteLater();
        qWarning() << "The audio output could not be started; no sound is played.";
        QMessageBox::warning(
            this, QStringLiteral("Warning"),
            QStringLiteral("No sound can be played: the audio output could not be opened "
                           "(is an audio output device connected and on?).\n\n"
                           "The session cannot go on. Close the listener window to return to "
                           "the experimenter window."));
        return;
    }

    ++nSoundsPlayed;
    emit soundPlaying(nSoundsPlayed);
}

void MainWindow::handleAudioStateChanged(QAudio::State audioState)
{
    switch (audioState) {
    case QAudio::IdleState: {
        if (!audioSink)
            return;
        QAudioSink *sink = std::exchange(audioSink, nullptr);
        // Disconnected first: stopping would otherwise report StoppedState from
        // within this call.
        disconnect(sink, nullptr, this, nullptr);
        sink->stop();
        audioBuffer->close();
        audioBuffer = nullptr;
        audioByteArray = nullptr;
        // This very sink is emitting: release it (with its buffer and bytes) once
        // control is back in the event loop.
        sink->deleteLater();
        if (nSoundsPlayed == nSoundsToPlay)
            soundPlayedOut();
        break;
    }
    case QAudio::StoppedState:
        if (audioSink && audioSink->error() != QAudio::NoError) {
            qWarning() << "Audio stopped unexpectedly";
            // The trial does not go on (no played-out report), but the dead sink
            // is released so that a later session can play again.
            QAudioSink *sink = std::exchange(audioSink, nullptr);
            audioBuffer = nullptr;
            audioByteArray = nullptr;
            disconnect(sink, nullptr, this, nullptr);
            sink->deleteLater();
        }
        break;
    case QAudio::ActiveState:
    case QAudio::SuspendedState:
        break;
    }
}

void MainWindow::soundPlayedOut()
{
    if (!elapsedTimer)
        elapsedTimer = std::make_unique<QElapsedTimer>();
    if (nTimerStarts == 0)
        elapsedTimer->start();
    else
        elapsedTimer->restart();
    ++nTimerStarts;
    emit soundPlaying(-1);
}
