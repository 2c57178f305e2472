// MainWindow: preparing a session, its presentation order, and playing its
// sounds through one audio output that runs for the whole session.
#include "mainwindow.h"

#include "responses.h"
#include "sessionrules.h"
#include "soundoutput.h"
#include "soundstream.h"
#include "stimuluscheck.h"

#include <QComboBox>
#include <QDebug>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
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

// A moment closer than this is waited for on the spot rather than by a timer,
// whose firing may be late by a fraction of a millisecond, ns.
constexpr qint64 kSpinNs = 2000000;
// The timer is set to fire this long before the moment, ns.
constexpr qint64 kTimerLeadNs = 1000000;
// A sound whose dated end passed this long ago has played out though the
// server's moving position still trails it: the clock was dated wrongly, ns.
constexpr qint64 kStallNs = 500000000;
// A sound server whose position has not moved for this long while a sound is
// queued or playing has stopped answering: a busy server falls behind by
// tens of milliseconds, not by a second, ns.
constexpr qint64 kGiveUpNs = 1000000000;
// How often the stream's progress is looked at while a sound is under way, ms.
constexpr int kWatchEveryMs = 100;
// The server's own position may trail the dated end by this much (its reports
// scatter a little); further behind, the end is not reached, µs.
constexpr qint64 kHeldUpUs = 5000;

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
    sessionData.nTimes = fieldToInt(lineEditNTimes->text());
    nRepetitions = sessionData.nTimes;
    comboBoxSesType->setCurrentIndex(sesTypeIndex);
    if (chooseStimulusFolder())
        prepareSession();
    // After a practice the experiment stays off until the practice has run.
    pushButtonPractice->setEnabled(true);
    pushButtonExperiment->setEnabled(sesTypeIndex == 1);
    pushButtonGo->setEnabled(nFiles > 0);
}

void MainWindow::clearPreparedSession()
{
    sessionData.records.clear();
    sessionData.entries.clear();
    randomSequence.clear();
    wavFileFullPath.clear();
    iTrial = 0;
    iFile = 0;
    nFiles = 0;
    trialTimings.clear();
}

bool MainWindow::chooseStimulusFolder()
{
    clearPreparedSession();
    sessionData.sesTypeIndex = comboBoxSesType->currentIndex();
    if (!sessionFieldsAccepted())
        return false;
    getParameters();

    // Without a single presentation there is no first trial to load.
    if (nRepetitions < 1) {
        QMessageBox::warning(this, QStringLiteral("Warning"),
                             QStringLiteral("The number of presentations per file must be at "
                                            "least 1 (it is %1).\nNo session was prepared.")
                                 .arg(nRepetitions));
        return false;
    }
    // A count no folder could make a session of is refused before the folder
    // is chosen, then again with the folder's number of files.
    const quint64 memory = sessionLimits(sessionData.fs).memoryBytes;
    if (const QString problem = trialCountProblem(nRepetitions, 1, memory); !problem.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Warning"),
                             problem + QStringLiteral("\nNo session was prepared."));
        return false;
    }

    selectFolder();
    return nFiles > 0;
}

bool MainWindow::prepareSession()
{
    const quint64 memory = sessionLimits(sessionData.fs).memoryBytes;
    if (const QString problem = trialCountProblem(nRepetitions, nFiles, memory); !problem.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Warning"),
                             problem + QStringLiteral("\nNo session was prepared."));
        clearPreparedSession();
        return false;
    }

    QStringList names;
    names.reserve(sessionData.records.size());
    for (const Record &r : std::as_const(sessionData.records))
        names.append(r.fileName);
    if (!acceptStimuli(this, checkStimuli(sessionData.wavFilePath, names, sessionLimits(sessionData.fs)),
                       sessionData.fs)) {
        clearPreparedSession();
        return false;
    }

    genRandomSequence();
    loadTrial();
    updateTrend();
    confirmPreparedSession();
    return nFiles > 0;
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

void MainWindow::genRandomSequence()
{
    randomSequence = presentationOrder(nFiles, nRepetitions, wallClockSeed());
}

void MainWindow::stampResponse(int response)
{
    const qint64 now = monotonicNowNs();
    pauseFromNs = now;
    if (response == Response::Ready) {
        readyAtNs = now;
        trialTimings.clear();
        return;
    }
    if (response != Response::Mother && response != Response::Stranger)
        return;
    // The answer to the trial on show; a second or a stray one is not its answer.
    for (TrialTiming &t : trialTimings) {
        if (t.trial == iTrial && t.buttonsOnNs >= 0 && t.answerNs < 0)
            t.answerNs = now;
    }
}

TrialTiming *MainWindow::currentTiming()
{
    if (!trialTimings.isEmpty() && trialTimings.last().trial == iTrial)
        return &trialTimings.last();
    return nullptr;
}

void MainWindow::playWav()
{
    const qint64 fromNs = std::exchange(pauseFromNs, -1);
    if (randomSequence.size() > iTrial) {
        // The pause counts from the response, taken before the trial was
        // prepared, so loading and charting the sound cannot delay it.
        const int pauseMs = pauseBeforeSoundMs(sessionData.duration, sessionData.si);
        soundDueNs = (fromNs >= 0 ? fromNs : monotonicNowNs()) + qint64(pauseMs) * 1000000;
        TrialTiming timing;
        timing.trial = iTrial + 1;
        timing.fileName = sessionData.wavFileName;
        timing.dueNs = soundDueNs;
        // A stimulus found unusable when its trial was loaded leaves no
        // samples: silence stands in for it.
        timing.presented = !wavSamples.isEmpty();
        trialTimings.append(timing);
        ++iTrial;
        playOneSound();
        return;
    }
    ++iTrial;
}

void MainWindow::playOneSound()
{
    if (nSoundsPlayed >= nSoundsToPlay)
        return;
    if (soundFirstFrame >= 0 || (audioStream && audioStream->waitingToPlace())) {
        // One sound at a time: the last one has not been heard to its end.
        qWarning() << "A sound is still playing; the next one is not started.";
        return;
    }
    if (!audioSink && !openSessionOutput())
        return;

    // Every frame loaded plays, at the session's rate. nPoints, recomputed from
    // the duration field, may differ from it: the field shows the length
    // rounded to a microsecond. The stream shares the list, so the sound is
    // not held twice.
    const qint64 due = soundDueNs >= 0 ? std::exchange(soundDueNs, -1) : monotonicNowNs();
    if (!audioStream->schedule(wavSamples, due)) {
        qWarning() << "A sound is still playing; the next one is not started.";
        return;
    }
    watchFromNs = monotonicNowNs();
    watchTimer->start();
}

void MainWindow::watchSoundProgress()
{
    if (!audioStream)
        return;
    const qint64 now = monotonicNowNs();
    const qint64 movedNs = audioStream->clock().newestReportNs();
    // A stream that has not played yet may wait for its device as long as an
    // output may take to open; one that has played must keep moving. Moving
    // before the sound was queued does not count for it.
    const bool stopped = movedNs > 0
                             ? now - std::max(movedNs, watchFromNs) >= kGiveUpNs
                             : now - watchFromNs >= qint64(SoundOutput::kOpenTimeoutMs) * 1000000;
    if (!stopped)
        return;
    qWarning() << "The sound server stopped answering; the audio output is given up.";
    // As for an output that died: the trial does not go on, and it has no answer.
    closeSessionOutput();
    soundOutputFailed(QStringLiteral("the sound server stopped answering during trial %1").arg(iTrial));
}

bool MainWindow::openSessionOutput()
{
    if (audioSink)
        return true;
    if (!onsetTimer) {
        onsetTimer = new QTimer(this);
        onsetTimer->setSingleShot(true);
        onsetTimer->setTimerType(Qt::PreciseTimer);
        connect(onsetTimer, &QTimer::timeout, this, &MainWindow::soundStarted);
        endTimer = new QTimer(this);
        endTimer->setSingleShot(true);
        endTimer->setTimerType(Qt::PreciseTimer);
        connect(endTimer, &QTimer::timeout, this, &MainWindow::soundEnded);
        watchTimer = new QTimer(this);
        watchTimer->setInterval(kWatchEveryMs);
        connect(watchTimer, &QTimer::timeout, this, &MainWindow::watchSoundProgress);
    }

    audioSink = new SoundOutput(audioFormat, this);
    audioStream = new SoundStream(audioFormat.sampleRate(), audioSink);
    connect(audioStream, &SoundStream::soundPlaced, this, &MainWindow::soundPlaced);
    if (!audioSink->start(audioStream)) {
        qWarning().noquote() << "Sound server:" << audioSink->errorText();
        closeSessionOutput();
        qWarning() << "The audio output could not be started; no sound is played.";
        soundOutputFailed(QStringLiteral("the audio output could not be opened"));
        return false;
    }
    connect(audioSink, &SoundOutput::stateChanged, this, &MainWindow::handleAudioStateChanged);
    return true;
}

void MainWindow::closeSessionOutput()
{
    if (onsetTimer) {
        onsetTimer->stop();
        endTimer->stop();
        watchTimer->stop();
    }
    soundFirstFrame = -1;
    soundDueNs = -1;
    if (SoundOutput *output = std::exchange(audioSink, nullptr)) {
        disconnect(output, nullptr, this, nullptr);
        disconnect(audioStream, nullptr, this, nullptr);
        // Stopped at once: nothing more is rendered. Released from the event
        // loop, as this may run inside the output's own notification.
        output->stop();
        output->deleteLater();
    }
    audioStream = nullptr;
}

void MainWindow::handleAudioStateChanged(QAudio::State audioState)
{
    switch (audioState) {
    case QAudio::StoppedState:
        if (audioSink && audioSink->error() != QAudio::NoError) {
            qWarning() << "Audio stopped unexpectedly";
            // The trial does not go on (no played-out report); the dead output
            // is released, and the experimenter is told once the output's own
            // notification has returned.
            closeSessionOutput();
            const int trial = iTrial;
            QTimer::singleShot(0, this, [this, trial] {
                soundOutputFailed(
                    QStringLiteral("the audio output stopped during trial %1").arg(trial));
            });
        }
        break;
    case QAudio::IdleState:
    case QAudio::ActiveState:
    case QAudio::SuspendedState:
        break;
    }
}

bool MainWindow::reachMoment(QTimer *timer, qint64 targetNs)
{
    qint64 leftNs = targetNs - monotonicNowNs();
    if (leftNs > kSpinNs) {
        timer->start(int((leftNs - kTimerLeadNs) / 1000000));
        return false;
    }
    while (leftNs > 0)
        leftNs = targetNs - monotonicNowNs();
    return true;
}

void MainWindow::soundPlaced(qint64 firstFrame, qint64 frames, qint64 onsetNs)
{
    soundFirstFrame = firstFrame;
    soundFrames = frames;
    soundOnsetNs = onsetNs;
    onsetTimer->start(0);
}

void MainWindow::soundStarted()
{
    if (!audioStream || soundFirstFrame < 0)
        return;
    if (soundOnsetNs < 0) {
        // Placed before the stream played: dated as soon as it plays.
        const PlayoutClock clock = audioStream->clock();
        if (!clock.valid()) {
            onsetTimer->start(2);
            return;
        }
        soundOnsetNs = clock.momentOfFrame(soundFirstFrame);
    }
    // Dated by the clock that chose the frame, which put it at or after the
    // due moment; a moment later the clock has not learnt anything new.
    const qint64 onsetNs = soundOnsetNs;
    if (!reachMoment(onsetTimer, onsetNs))
        return;
    if (TrialTiming *timing = currentTiming())
        timing->onsetNs = onsetNs;
    ++nSoundsPlayed;
    emit soundPlaying(nSoundsPlayed);
    endTimer->start(0);
}

void MainWindow::soundEnded()
{
    if (!audioStream || soundFirstFrame < 0)
        return;
    const PlayoutClock clock = audioStream->clock();
    const qint64 endFrame = soundFirstFrame + soundFrames;
    const qint64 endNs = clock.momentOfFrame(endFrame);
    const qint64 now = monotonicNowNs();
    // Not before the sound has been handed over, and not while the server's own
    // position says the end is clearly still to come (the clock was dated
    // wrongly). A position that stopped moving dates nothing: it is waited
    // for until it moves again, or until the watch gives the server up.
    const qint64 leftUs = endFrame * 1000000 / clock.rateHz() - audioStream->renderedUs();
    const bool frozen = now - clock.newestReportNs() > PlayoutClock::kFrozenNs;
    const bool behind = audioStream->framesWritten() < endFrame || leftUs > kHeldUpUs;
    if (frozen || (behind && now < endNs + kStallNs)) {
        endTimer->start(frozen ? 5 : int(std::clamp<qint64>(leftUs / 1000, 1, 20)));
        return;
    }
    if (behind)
        qWarning() << "The audio output fell behind the dated end of the sound.";
    else if (!reachMoment(endTimer, endNs))
        return;

    soundFirstFrame = -1;
    watchTimer->stop();
    TrialTiming *timing = currentTiming();
    if (timing)
        timing->endNs = std::max(endNs, timing->onsetNs);
    if (nSoundsPlayed == nSoundsToPlay) {
        soundPlayedOut(std::min(endNs, monotonicNowNs()));
        if (timing)
            timing->buttonsOnNs = monotonicNowNs();
    }
    // The session's last sound: nothing more to play.
    if (randomSequence.size() <= iTrial)
        closeSessionOutput();
}

void MainWindow::soundPlayedOut(qint64 endNs)
{
    if (!elapsedTimer)
        elapsedTimer = std::make_unique<ReactionClock>();
    // From the rendered end, also when the window got here late.
    elapsedTimer->start(endNs);
    ++nTimerStarts;
    emit soundPlaying(-1);
}
