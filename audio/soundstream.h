#pragma once

#include "playoutclock.h"

#include <QList>
#include <QObject>

#include <mutex>

// What a session's output stream renders for the whole session: silence, and
// each scheduled sound with its first frame at the stream frame the sound
// server renders at the sound's due moment.
//
// The output fills it on its own thread (render(), addReport()), so a busy
// window cannot starve the stream; the window schedules and reads from its
// thread. The frame is chosen only when the output asks for the samples around
// it, a buffer's length before they are heard, from the clock fed with the
// server's timing reports; so the choice rests on a mapping a few tens of
// milliseconds old, whatever the drift.
class SoundStream : public QObject
{
    Q_OBJECT

public:
    explicit SoundStream(int rateHz, QObject *parent = nullptr);

    // Queues one sound (mono samples, full scale ±1) to start at monotonic
    // moment dueNs, in place of one queued and not yet placed. A moment
    // already past, or one the stream cannot reach any more, starts the sound
    // at the first frame still to be written. False, and nothing queued, while
    // a placed sound is still being written: it is heard to its end.
    bool schedule(QList<float> samples, qint64 dueNs);
    // A sound queued and not yet placed.
    bool waitingToPlace() const;
    // The samples of the queued sound, until they have all been written.
    QList<float> samples() const;

    // The server's rendered position (µs of stream) now, from its newest
    // report; 0 before the stream plays.
    qint64 renderedUs() const;
    // The mapping as it stands.
    PlayoutClock clock() const;
    // Frames handed to the server so far.
    qint64 framesWritten() const;

    // Output thread: the next `frames` frames of the stream.
    void render(float *out, qint64 frames);
    // Output thread: the server rendered stream position renderedUs at
    // monotonic moment nowNs (± uncertaintyNs).
    void addReport(qint64 renderedUs, qint64 nowNs, qint64 uncertaintyNs);

signals:
    // The queued sound starts at stream frame firstFrame and lasts `frames`;
    // by the clock that chose the frame, it is rendered from onsetNs on (-1:
    // the stream was not yet dated). Emitted on the thread the stream lives in.
    void soundPlaced(qint64 firstFrame, qint64 frames, qint64 onsetNs);

private:
    mutable std::mutex m_mutex;
    PlayoutClock m_clock;
    qint64 m_framesWritten = 0;

    QList<float> m_samples;
    qint64 m_dueNs = 0;
    qint64 m_firstFrame = 0;
    bool m_scheduled = false;
    bool m_placed = false;
};
