#pragma once

// One listening session without widgets: the prepared stimuli and their
// order, the due moment of each sound, the session's audio output and the
// reaction clock, the answers and their journal, and what is to be saved. It
// asks nobody anything: what happens is told through signals, and the
// experimenter window asks the questions and shows the boxes.

#include "data.h"
#include "labsettings.h"
#include "playoutclock.h"
#include "responses.h"
#include "resultfiles.h"
#include "sessionjournal.h"

#include <QAudio>
#include <QAudioFormat>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

class QTimer;
class SoundOutput;
class SoundStream;

class Session : public QObject
{
    Q_OBJECT

public:
    explicit Session(QObject *parent = nullptr);
    ~Session() override;

    // The records of `folder`'s .wav files and the session's empty trials; none
    // for an empty path.
    void useStimulusFolder(const QString &folder);
    void initDataEntries();
    // Drops a prepared session: no records, trials or order, trial 0.
    void clearPrepared();
    // Draws the presentation order of nFiles files, nRepetitions times each,
    // by the rule of labSettings, from `seed`.
    void genRandomSequence();

    // From "Go": the journal of the session's answers is started; false, with
    // the reason in *why, when it cannot be written (the session can still run).
    bool start(QString *why);
    // Notes when a response was handled: the next pause counts from it, and it
    // is the answer moment of the trial's timing. First thing for every code.
    void stampResponse(int response);
    // Scores an answer to the trial on show, with the reaction time from the
    // rendered end, and writes it to the journal before anything else happens.
    AnswerOutcome answer(int response);
    // Fixes the next trial's due moment (the response plus the pause), queues
    // its sound and advances iTrial.
    void playWav();
    // A question (any modal window) came up over the listener window. The
    // trial on show is interrupted when its sound has started and it has no
    // answer yet: the listener cannot answer behind the question, and the
    // reaction clock would run on. A question in the silence before the sound
    // interrupts it only if it is still up when the sound starts.
    void questionShown();
    // The question is gone. An interrupted trial is presented again after the
    // pause counted from now, and timed afresh; a sound still playing is heard
    // to its end first. Nothing is presented when the session ended meanwhile.
    void questionGone();
    // A sound is queued or playing.
    bool soundUnderWay() const;
    // Every trial of the order has been presented.
    bool allPresented() const;
    // After an answer the next sound follows by itself, unless the listener
    // sees feedback and moves on with "Next".
    bool nextFollowsAnswer() const;
    // Trial `trial` (1-based) comes after a break: one follows every
    // labSettings.breakEvery answered trials, but not the last one.
    bool breakBefore(int trial) const;
    // The trial just answered is followed by a break rather than by the next
    // sound.
    bool breakDue() const;
    // Ends a running session where it is: no sound pending or playing, the
    // trials not answered dropped, the means taken over the answers given.
    void stopEarly(const QString &why);
    // The end of the whole session: the means over the answers.
    void finish();
    // The session is over and its results were written or discarded: nothing
    // is left in the journal to recover.
    void settle();
    // Told to end (SIGTERM, logout): no question is asked again; a running
    // session stops where it is, and its answers stay in the journal.
    void abandon();
    // The log line for a program told to end `when` with answers unsaved.
    QString journalKeptText(const QString &when);

    // The session's audio output, opened at "Go" or else for the first sound;
    // false (and outputFailed) when it cannot be opened.
    bool openSessionOutput();
    // Stops the output and hands it to the event loop; after the session's
    // last sound, when the session is abandoned, and for the destructor.
    void closeSessionOutput();
    // Queues the loaded sound in the output for its due moment.
    void playOneSound();
    void handleAudioStateChanged(QAudio::State audioState);
    // The queued sound starts at stream frame firstFrame, lasts `frames`, and
    // is due to be heard from onsetNs on (-1: the stream is not dated yet).
    void soundPlaced(qint64 firstFrame, qint64 frames, qint64 onsetNs);
    // At the rendered onset: soundPlaying(1).
    void soundStarted();
    // At the rendered end: the reaction clock, soundPlaying(-1).
    void soundEnded();
    // While a sound is under way: gives the output up when the server's
    // position has stopped moving.
    void watchSoundProgress();

    // Reads the sound of trial iTrial, checked by the rule of the check before
    // the session, on the file as it is now, with its length in nPoints and
    // duration; the previous sound and spectrum go first, so two long sounds
    // are never held at once. Why it cannot be used, or empty: an unusable
    // file leaves no samples, and the trial is presented in silence.
    QString loadTrialSound();
    // nFFT, and the transform's length in s and its bin spacing from it.
    void setTransformLength(qint64 frames);
    // The loaded sound's spectrum over nFFT; false, with none, when it has none.
    bool computeSpectrum();

    // The timing of the trial being presented, or null.
    TrialTiming *currentTiming();

    Data sessionData;
    // The lab's settings the session was prepared with.
    LabSettings labSettings;
    // The seed the presentation order was drawn with.
    uint32_t seed = 0;
    // What the parameters file's methods record says of the session: begun at
    // "Go", the output's description once it plays, the end as it came.
    MethodsRecord methods;

    // Trial state.
    QList<int> randomSequence;   // record index presented at each trial
    int iTrial = 0;              // trials scheduled so far
    int iFile = 0;               // record index of the loaded sound
    int nRepetitions = 0;        // nTimes taken when the session was prepared
    int nFiles = 0;              // .wav files found
    int nSoundsToPlay = 0;       // sounds per trial
    int nSoundsPlayed = 0;       // sounds started in the current trial
    int nTimerStarts = 0;
    std::unique_ptr<ReactionClock> elapsedTimer; // reaction clock, from the rendered end
    QString wavFileFullPath;
    bool sessionRunning = false; // from "Go" until the session ends or is abandoned
    // The listener is on a break: no sound is scheduled until "I am ready",
    // and the pause before the next sound counts from that press.
    bool onBreak = false;
    SessionJournal journal;      // the running session's answers, durable
    bool journalFailed = false;  // the last answer is not in the journal; told once
    // Told to end: no question is asked again, and results not yet saved stay
    // in their journal for the next start.
    bool toldToEnd = false;

    // The loaded sound, read afresh for each trial: first channel, full scale
    // -1..+1. Floats hold every 8-, 16- and 24-bit sample exactly, and the
    // output plays this list itself.
    QList<float> wavSamples;
    // The loaded sound's spectrum.
    qint64 nFFT = 0;             // transform length, frames
    double fftLengthSec = 0.0;   // nFFT / fs, s
    double frequencyResolution = 0.0; // fs / nFFT, Hz: bin k lies at k × this
    QList<double> fftAmplitudes;  // linear, nFFT/2 bins

    // The status line's text: session type and trial count.
    QString statusString;
    // The field texts a prepared session was built from.
    struct PreparedSettings
    {
        bool valid = false;
        QString subCode;
        QString sesNum;
        QString nTimes;
        QString seed;
    };
    PreparedSettings preparedSettings;

    // Playback. The output lives for a whole session, from "Go" to its last
    // sound (or until the session is abandoned), rendering silence between the
    // sounds; both pointers are null outside a session.
    QAudioFormat audioFormat;
    SoundOutput *audioSink = nullptr;    // child: the stream to the sound server
    SoundStream *audioStream = nullptr;  // child of audioSink: what it renders
    qint64 pauseFromNs = -1;   // monotonic moment of the response the next pause counts from
    qint64 soundDueNs = -1;    // due moment of the sound playWav scheduled, until it is queued
    qint64 soundFirstFrame = -1; // stream frame of the placed sound's onset; -1 when none
    qint64 soundFrames = 0;      // its length, frames
    qint64 soundOnsetNs = -1;    // its rendered onset, by the clock that placed it
    QTimer *onsetTimer = nullptr; // child; fires at the rendered onset
    QTimer *endTimer = nullptr;   // child; fires at the rendered end
    QTimer *watchTimer = nullptr; // child; looks at the stream's progress while a sound is under way
    qint64 watchFromNs = -1;      // when the sound under way was queued, monotonic
    qint64 readyAtNs = -1;        // "I am ready", monotonic: the timing file's zero
    QList<TrialTiming> trialTimings; // one per trial scheduled since "I am ready"

signals:
    // index: 1-based number of the sound starting in the trial; -1 once the
    // trial's sound has been played out and an answer may be given.
    void soundPlaying(int index);
    // The audio output could not be opened, died or stopped answering; `what`
    // says which, for the experimenter.
    void outputFailed(const QString &what);
    // The journal failed to take an answer (written false), or takes them
    // again; `text` tells the experimenter.
    void journalNotice(bool written, const QString &text);

private:
    // True once monotonic moment targetNs has come; otherwise `timer` is set to
    // look again shortly before it.
    bool reachMoment(QTimer *timer, qint64 targetNs);
    // The trial's sound has been rendered, its end at monotonic moment endNs:
    // start the reaction clock from there, emit soundPlaying(-1).
    void soundPlayedOut(qint64 endNs);
    // Schedules trial iTrial as its presentation number `presentation`: due
    // after the pause from the response, its sound queued; advances iTrial.
    void scheduleTrial(int presentation);
    // The trial on show has been scheduled in the running session and has no
    // answer yet.
    bool trialAwaitsAnswer() const;
    // The interrupted trial once more, in place of its interrupted
    // presentation, after the pause from the question's end.
    void presentAgain();
    // Journals answered trial `trial` of the loaded record; journalNotice when
    // the journal fails and when it works again.
    void journalAnswer(int trial);

    bool questionUp = false;    // a question is up over the listener window
    bool interrupted = false;   // the trial on show is to be presented again
    qint64 questionGoneNs = -1; // monotonic moment the last question went
};
