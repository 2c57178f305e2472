#include "session.h"

#include "realfft.h"
#include "sessionrules.h"
#include "soundoutput.h"
#include "soundstream.h"
#include "stimuluscheck.h"
#include "stimulusnames.h"
#include "wav.h"

#include <QAudioDevice>
#include <QDateTime>
#include <QDebug>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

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

Session::Session(QObject *parent) : QObject(parent)
{
    nSoundsToPlay = 1;
    elapsedTimer = std::make_unique<ReactionClock>();
    // The sound data is handed over as 32-bit float mono frames at fs.
    audioFormat.setSampleFormat(QAudioFormat::Float);
    audioFormat.setChannelCount(1);
    audioFormat.setSampleRate(static_cast<int>(sessionData.fs));
    // Only a warning: playback is still attempted for every sound.
    if (!QMediaDevices::defaultAudioOutput().isFormatSupported(audioFormat))
        qWarning("Raw audio format not supported by backend, cannot play audio.");
}

Session::~Session()
{
    // Stopped first, so the output's thread renders nothing more.
    closeSessionOutput();
}

QString Session::loadTrialSound()
{
    const bool haveTrial = iTrial >= 0 && iTrial < randomSequence.size() && randomSequence[iTrial] >= 0
                           && randomSequence[iTrial] < sessionData.records.size();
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
        reason = stimulusProblem(wavFileFullPath, sessionLimits(sessionData.fs));
        if (reason.isEmpty() && !wav.LoadFirstChannel(wavFileFullPath.toUtf8().toStdString(), wavSamples))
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

    // Nothing the reader still holds from the previous file is shown or played.
    const bool usable = reason.isEmpty();
    const quint32 channels = usable ? wav.header.numChannels : 1;
    sessionData.nPoints = usable ? static_cast<int>(wav.nSamples / channels) : 0;
    // As the listener hears it, every frame at the session's rate, whatever
    // rate the file declares: the pause before the sound counts from this.
    sessionData.duration = usable ? static_cast<double>(sessionData.nPoints) / sessionData.fs : 0.0;
    if (!usable)
        wavSamples = QList<float>();
    return reason;
}

void Session::setTransformLength(qint64 frames)
{
    nFFT = frames;
    fftLengthSec = static_cast<double>(nFFT) / sessionData.fs;
    frequencyResolution = nFFT > 0 ? 1.0 / fftLengthSec : 0.0;
}

bool Session::computeSpectrum()
{
    // Bin k lies at k × frequencyResolution Hz; the chart makes x only for the
    // points it plots.
    if (amplitudeSpectrum(wavSamples, nFFT, sessionData.nPoints, fftAmplitudes))
        return true;
    fftAmplitudes.resize(0);
    return false;
}

void Session::useStimulusFolder(const QString &folder)
{
    sessionData.wavFilePath = folder;
    sessionData.records.clear();
    // An empty path would list the working directory.
    const QStringList names = folder.isEmpty() ? QStringList() : stimulusFileNames(folder);
    for (const QString &name : names) {
        Record record;
        record.filePath = folder;
        record.fileName = name;
        sessionData.records.append(record);
    }
    nFiles = static_cast<int>(sessionData.records.size());
    initDataEntries();
}

void Session::initDataEntries()
{
    sessionData.entries.clear();
    // 64-bit product: two large counts must not wrap into a plausible trial count,
    // and trials are counted in int everywhere else.
    const qint64 n = static_cast<qint64>(nRepetitions) * nFiles;
    if (n < 1 || n > std::numeric_limits<int>::max())
        return;
    sessionData.entries.resize(n);
}

void Session::clearPrepared()
{
    sessionData.records.clear();
    sessionData.entries.clear();
    randomSequence.clear();
    wavFileFullPath.clear();
    iTrial = 0;
    iFile = 0;
    nFiles = 0;
    trialTimings.clear();
    preparedSettings.valid = false;
}

void Session::genRandomSequence()
{
    randomSequence = orderFor(labSettings.order, nFiles, nRepetitions, seed);
}

void Session::stampResponse(int response)
{
    const qint64 now = monotonicNowNs();
    pauseFromNs = now;
    if (response == Response::Ready) {
        if (!methods.ready.isValid())
            methods.ready = QDateTime::currentDateTime();
        if (onBreak)
            return; // the session goes on; its timing keeps counting from the first press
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

TrialTiming *Session::currentTiming()
{
    if (!trialTimings.isEmpty() && trialTimings.last().trial == iTrial)
        return &trialTimings.last();
    return nullptr;
}

void Session::playWav()
{
    scheduleTrial(1);
}

void Session::scheduleTrial(int presentation)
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
        timing.afterBreak = breakBefore(timing.trial);
        timing.presentations = presentation;
        trialTimings.append(timing);
        ++iTrial;
        playOneSound();
        return;
    }
    ++iTrial;
}

void Session::playOneSound()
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

void Session::watchSoundProgress()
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
    emit outputFailed(QStringLiteral("the sound server stopped answering during trial %1").arg(iTrial));
}

bool Session::openSessionOutput()
{
    if (audioSink)
        return true;
    if (!onsetTimer) {
        onsetTimer = new QTimer(this);
        onsetTimer->setSingleShot(true);
        onsetTimer->setTimerType(Qt::PreciseTimer);
        connect(onsetTimer, &QTimer::timeout, this, &Session::soundStarted);
        endTimer = new QTimer(this);
        endTimer->setSingleShot(true);
        endTimer->setTimerType(Qt::PreciseTimer);
        connect(endTimer, &QTimer::timeout, this, &Session::soundEnded);
        watchTimer = new QTimer(this);
        watchTimer->setInterval(kWatchEveryMs);
        connect(watchTimer, &QTimer::timeout, this, &Session::watchSoundProgress);
    }

    audioSink = new SoundOutput(audioFormat, this);
    audioStream = new SoundStream(audioFormat.sampleRate(), audioSink);
    connect(audioStream, &SoundStream::soundPlaced, this, &Session::soundPlaced);
    if (!audioSink->start(audioStream)) {
        qWarning().noquote() << "Sound server:" << audioSink->errorText();
        closeSessionOutput();
        qWarning() << "The audio output could not be started; no sound is played.";
        emit outputFailed(QStringLiteral("the audio output could not be opened"));
        return false;
    }
    connect(audioSink, &SoundOutput::stateChanged, this, &Session::handleAudioStateChanged);
    connect(audioSink, &SoundOutput::described, this,
            [this](const OutputDescription &description) { methods.output = description; });
    return true;
}

void Session::closeSessionOutput()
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

void Session::handleAudioStateChanged(QAudio::State audioState)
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
                emit outputFailed(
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

bool Session::reachMoment(QTimer *timer, qint64 targetNs)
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

void Session::soundPlaced(qint64 firstFrame, qint64 frames, qint64 onsetNs)
{
    soundFirstFrame = firstFrame;
    soundFrames = frames;
    soundOnsetNs = onsetNs;
    onsetTimer->start(0);
}

void Session::soundStarted()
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
    // Started under a question that came in the silence before it.
    if (questionUp && trialAwaitsAnswer())
        interrupted = true;
    ++nSoundsPlayed;
    emit soundPlaying(nSoundsPlayed);
    endTimer->start(0);
}

void Session::soundEnded()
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
    if (nSoundsPlayed == nSoundsToPlay && interrupted) {
        // Heard behind a question: no answer is timed from this end, and the
        // trial is to come again through this output.
        if (!questionUp)
            presentAgain();
        return;
    }
    if (nSoundsPlayed == nSoundsToPlay) {
        soundPlayedOut(std::min(endNs, monotonicNowNs()));
        if (timing)
            timing->buttonsOnNs = monotonicNowNs();
    }
    // The session's last sound: nothing more to play.
    if (allPresented())
        closeSessionOutput();
}

bool Session::allPresented() const
{
    return randomSequence.size() <= iTrial;
}

bool Session::nextFollowsAnswer() const
{
    return !sessionData.feedBack || sessionData.autoPlay;
}

bool Session::breakBefore(int trial) const
{
    const int every = labSettings.breakEvery;
    return every > 0 && trial > 1 && trial <= randomSequence.size() && (trial - 1) % every == 0;
}

bool Session::breakDue() const
{
    // iTrial counts the trials presented, and every one of them is answered.
    return breakBefore(iTrial + 1);
}

void Session::soundPlayedOut(qint64 endNs)
{
    if (!elapsedTimer)
        elapsedTimer = std::make_unique<ReactionClock>();
    // From the rendered end, also when the window got here late.
    elapsedTimer->start(endNs);
    ++nTimerStarts;
    emit soundPlaying(-1);
}

bool Session::start(QString *why)
{
    sessionRunning = true;
    onBreak = false;
    questionUp = false;
    interrupted = false;
    journalFailed = false;
    methods = MethodsRecord();
    methods.started = QDateTime::currentDateTime();
    methods.planned = static_cast<int>(randomSequence.size());
    methods.version = QStringLiteral(LULLEN_VERSION);
    methods.settingsKnown = true;
    methods.seed = seed;
    methods.settings = labSettings;
    if (journal.start(sessionData, methods, why))
        return true;
    journalFailed = true;
    qWarning().noquote() << QStringLiteral("cannot write the session journal: %1").arg(*why);
    return false;
}

AnswerOutcome Session::answer(int response)
{
    const double rt = (elapsedTimer && elapsedTimer->isValid())
                          ? static_cast<double>(elapsedTimer->elapsed())
                          : 0.0; // ms
    const int trial = iTrial - 1;
    const AnswerOutcome outcome =
        recordAnswer(sessionData, trial, iFile, sessionData.wavFileName, response, rt);
    if (outcome != AnswerOutcome::Recorded)
        return outcome;
    // Durable before anything else happens: a crash from here on keeps it.
    if (journal.isOpen())
        journalAnswer(trial);
    return outcome;
}

void Session::journalAnswer(int trial)
{
    QString why;
    const bool written = journal.append(trial, iFile, sessionData.entries.at(trial), &why);
    if (written == !journalFailed)
        return; // as before: nothing new to tell
    journalFailed = !written;
    QString text;
    if (!written) {
        text = QStringLiteral("The answer to trial %1 cannot be written to the session journal "
                              "%2: %3.\n\nThe session goes on: every answer is kept in memory "
                              "and saved at its end as usual. If the program stops before then, "
                              "the answers from trial %1 on are lost. The journal is tried again "
                              "at each answer.")
                   .arg(trial + 1)
                   .arg(journal.path(), why);
    } else {
        text = QStringLiteral("The session journal %1 is written again: it holds all %2 answers "
                              "given so far.")
                   .arg(journal.path())
                   .arg(answeredTrials(sessionData));
    }
    qWarning().noquote() << text;
    emit journalNotice(written, text);
}

QString Session::journalKeptText(const QString &when)
{
    journal.retry(); // a last try for answers a failing disk held back
    const int answered = answeredTrials(sessionData);
    QString text = QStringLiteral("The program was told to end %1; its %2 answers stay in the "
                                  "session journal %3 and are offered at the next start.")
                       .arg(when)
                       .arg(answered - journal.unwritten())
                       .arg(journal.path());
    if (journal.unwritten() > 0)
        text += QStringLiteral(" The last %1 answers could not be written to it and are lost.")
                    .arg(journal.unwritten());
    return text;
}

bool Session::soundUnderWay() const
{
    return soundFirstFrame >= 0 || (audioStream && audioStream->waitingToPlace());
}

bool Session::trialAwaitsAnswer() const
{
    const int trial = iTrial - 1;
    return sessionRunning && trial >= 0 && trial < sessionData.entries.size()
           && sessionData.entries.at(trial).resp.isEmpty();
}

void Session::questionShown()
{
    questionUp = true;
    const TrialTiming *timing = currentTiming();
    if (trialAwaitsAnswer() && timing && timing->onsetNs >= 0)
        interrupted = true;
}

void Session::questionGone()
{
    questionUp = false;
    questionGoneNs = monotonicNowNs();
    // A sound still playing is heard to its end; soundEnded() goes on from there.
    if (interrupted && !soundUnderWay())
        presentAgain();
}

void Session::presentAgain()
{
    interrupted = false;
    if (!trialAwaitsAnswer())
        return; // the question ended the session
    const int trial = iTrial - 1;
    qDebug() << "Trial" << trial + 1 << "was interrupted by a question; presented again";
    // One row per trial: the interrupted presentation gives way to this one,
    // which counts it.
    int presentation = 1;
    if (const TrialTiming *timing = currentTiming()) {
        presentation = timing->presentations + 1;
        trialTimings.removeLast();
    }
    // The loaded sound is still this trial's.
    iTrial = trial;
    nSoundsPlayed = 0;
    pauseFromNs = questionGoneNs;
    scheduleTrial(presentation);
}

void Session::stopEarly(const QString &why)
{
    if (!sessionRunning)
        return;
    sessionRunning = false;
    closeSessionOutput(); // a sound queued or playing never reaches the listener
    methods.ended = QDateTime::currentDateTime();
    methods.ending = QStringLiteral("ended early: ") + why;
    const int answered = answeredTrials(sessionData);
    qWarning().noquote() << QStringLiteral("The session ended early (%1) after %2 of %3 trials.")
                                .arg(why)
                                .arg(answered)
                                .arg(sessionData.entries.size());
    // The files hold exactly the trials that were answered.
    sessionData.entries.resize(answered);
    trialTimings.removeIf([answered](const TrialTiming &t) { return t.trial > answered; });
    averageReactionTimes(sessionData);
}

void Session::finish()
{
    sessionRunning = false;
    methods.ended = QDateTime::currentDateTime();
    methods.ending = QStringLiteral("completed");
    averageReactionTimes(sessionData);
}

void Session::settle()
{
    journal.finish();
}

void Session::abandon()
{
    toldToEnd = true;
    if (!sessionRunning)
        return;
    qWarning().noquote() << journalKeptText(QStringLiteral("during a session"));
    sessionRunning = false;
    closeSessionOutput();
}
