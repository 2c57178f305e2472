// MainWindow: preparing a session, its presentation order, and playing one
// sound through the audio output.
#include "mainwindow.h"

#include "sessionrules.h"
#include "stimuluscheck.h"

#include <QAudioSink>
#include <QBuffer>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDebug>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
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
        // What the listener hears of each: every frame, at the session's rate.
        QStringList heard;
        for (const StimulusVerdict &v : check.verdicts) {
            if (!v.otherRate(fs))
                continue;
            const double speed = fs / v.sampleRate;
            heard.append(QStringLiteral("%1 (%2 Hz): heard whole in %3 s instead of %4 s, "
                                        "at %5 times its recorded speed and %6 in pitch")
                             .arg(v.fileName)
                             .arg(v.sampleRate)
                             .arg(v.frames / fs, 0, 'g', 4)
                             .arg(static_cast<double>(v.frames) / v.sampleRate, 0, 'g', 4)
                             .arg(speed, 0, 'g', 3)
                             .arg(speed > 1 ? QStringLiteral("higher") : QStringLiteral("lower")));
        }
        const QMessageBox::StandardButton answer = QMessageBox::warning(
            parent, QStringLiteral("Warning"),
            QStringLiteral("These files declare another sample rate than the session's %1 Hz. "
                           "Each is played whole at %1 Hz, so the listener hears it at the wrong "
                           "speed and pitch:\n\n%2\n\n"
                           "Do you want to go on with this folder?")
                .arg(fs, 0, 'g', 6)
                .arg(heard.join(QLatin1Char('\n'))),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        return answer == QMessageBox::Yes;
    }
    return true;
}

// How long a played-out sink is kept before it is stopped and released, ms.
constexpr int kSinkSettleMs = 100;

// Monotonic time, µs, for pacing waits against the sink's clock.
qint64 monotonicUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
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
    // A count no folder could make a session of is refused before the folder
    // is chosen, then again with the folder's number of files.
    const quint64 memory = sessionLimits(sessionData.fs).memoryBytes;
    if (const QString problem = trialCountProblem(nRepetitions, 1, memory); !problem.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Warning"),
                             problem + QStringLiteral("\nNo session was prepared."));
        return;
    }

    selectFolder();
    if (nFiles <= 0)
        return;
    if (const QString problem = trialCountProblem(nRepetitions, nFiles, memory); !problem.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Warning"),
                             problem + QStringLiteral("\nNo session was prepared."));
        sessionData.records.clear();
        sessionData.entries.clear();
        nFiles = 0;
        return;
    }

    QStringList names;
    names.reserve(sessionData.records.size());
    for (const Record &r : std::as_const(sessionData.records))
        names.append(r.fileName);
    if (!acceptStimuli(this,
                       checkStimuli(sessionData.wavFilePath, names, sessionLimits(sessionData.fs)),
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
        // Even so the kernel lets a long wait run 0.1 % over (2.5 ms on 2.5 s), so
        // the pause ends on a short second wait for the few milliseconds left.
        const int pauseMs = pauseBeforeSoundMs(sessionData.duration, sessionData.si);
        const int leadMs = 2 + pauseMs / 500;
        if (pauseMs <= leadMs) {
            QTimer::singleShot(pauseMs, Qt::PreciseTimer, this, &MainWindow::playOneSound);
        } else {
            const QDeadlineTimer due(pauseMs, Qt::PreciseTimer);
            QTimer::singleShot(pauseMs - leadMs, Qt::PreciseTimer, this, [this, due] {
                const qint64 leftMs = (due.remainingTimeNSecs() + 500000) / 1000000;
                QTimer::singleShot(int(std::max<qint64>(0, leftMs)), Qt::PreciseTimer, this,
                                   &MainWindow::playOneSound);
            });
        }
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

    // Every frame loaded plays, at the session's rate. nPoints, recomputed from
    // the duration field, may differ from it: the field shows the length at
    // the file's own rate, rounded to a microsecond.
    const qsizetype nFrames = wavSamples.size();
    auto bytes = std::make_unique<QByteArray>(nFrames * qsizetype(sizeof(float)), Qt::Uninitialized);
    char *out = bytes->data();
    for (qsizetype i = 0; i < nFrames; ++i) {
        const float sample = static_cast<float>(wavSamples[i]);
        std::memcpy(out + i * qsizetype(sizeof(float)), &sample, sizeof(float));
    }

    audioByteArray = bytes.get();
    // No parent: Qt 6.4 gives the sink's platform object the same parent as the
    // sink, so both would be deleted with this window and the sink would delete
    // its platform object a second time. This window releases the sink itself
    // (deferred, or in retireSettlingSinks() when the window goes).
    audioSink = new QAudioSink(audioFormat);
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
    case QAudio::IdleState:
        // Idle: every byte has gone to the sound server, which still renders up
        // to a buffer's worth (about 0.1 s). Stopping now would cut that off, and
        // the reaction clock would start before the sound has ended.
        if (!audioSink || playoutClock.waiting())
            return;
        if (!playoutTimer) {
            playoutTimer = new QTimer(this);
            playoutTimer->setSingleShot(true);
            playoutTimer->setTimerType(Qt::PreciseTimer);
            connect(playoutTimer, &QTimer::timeout, this, &MainWindow::awaitPlayout);
        }
        playoutClock.begin(audioFormat.durationForBytes(audioByteArray->size()),
                           audioSink->processedUSecs(), monotonicUs());
        awaitPlayout();
        break;
    case QAudio::StoppedState:
        if (audioSink && audioSink->error() != QAudio::NoError) {
            qWarning() << "Audio stopped unexpectedly";
            // The trial does not go on (no played-out report), but the dead sink
            // is released so that a later session can play again.
            if (playoutTimer)
                playoutTimer->stop();
            playoutClock = PlayoutClock();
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

void MainWindow::awaitPlayout()
{
    if (!audioSink || !playoutClock.waiting())
        return;
    // The sink's processed time is the server's playback clock: the rendered
    // position, not what has been handed over.
    const int waitMs = playoutClock.nextCheckMs(audioSink->processedUSecs(), monotonicUs());
    if (waitMs > 0) {
        playoutTimer->start(waitMs);
        return;
    }
    if (playoutClock.stalled())
        qWarning() << "The audio output stopped advancing before the end of the sound.";

    // The trial's playback objects are done with: the members are cleared now,
    // and the sink (owning its buffer and bytes) is stopped and released a
    // little later. Right at the end of a stream the sound server reports the
    // underrun from its own thread, and Qt 6.4's sink crashes when it is
    // stopped and deleted while that report is on its way.
    QAudioSink *sink = std::exchange(audioSink, nullptr);
    disconnect(sink, nullptr, this, nullptr);
    audioBuffer = nullptr;
    audioByteArray = nullptr;
    settlingSinks.removeIf([](const QPointer<QAudioSink> &settling) { return settling.isNull(); });
    settlingSinks.append(sink);
    QTimer::singleShot(kSinkSettleMs, sink, [sink] {
        sink->stop();
        sink->deleteLater();
    });
    if (nSoundsPlayed == nSoundsToPlay)
        soundPlayedOut();
}

void MainWindow::retireSettlingSinks()
{
    // Deleting a sink from here, inside the window's destructor, crashed Qt 6.4's
    // sink even after it had settled; from the event loop it is released cleanly.
    // So the sinks outlive this window by a moment (their settle timers carry on).
    for (const QPointer<QAudioSink> &sink : std::as_const(settlingSinks))
        if (sink)
            sink->deleteLater();
    settlingSinks.clear();
    if (QAudioSink *sink = std::exchange(audioSink, nullptr)) {
        disconnect(sink, nullptr, this, nullptr);
        sink->deleteLater();
    }
    audioBuffer = nullptr;
    audioByteArray = nullptr;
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
