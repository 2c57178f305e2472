#pragma once

#include "playoutclock.h"

#include <QIODevice>
#include <QList>

class QAudioSink;

// What a session's audio sink pulls from for the whole session (pull mode):
// silence, and each scheduled sound with its first frame at the stream frame
// the sink renders at the sound's due moment.
//
// The frame is chosen only when the sink asks for the samples around it, a
// buffer's length before it is heard, from the clock fed with the sink's
// rendered position at every request; so the choice rests on a mapping a few
// tens of milliseconds old, whatever the drift.
class SoundStream : public QIODevice
{
    Q_OBJECT

public:
    explicit SoundStream(int rateHz, QObject *parent = nullptr);

    // The sink whose rendered position dates the frames. Not owned.
    void setSink(QAudioSink *sink) { m_sink = sink; }

    // Queues one sound (mono samples, full scale ±1) to start at monotonic
    // moment dueNs, in place of one queued and not yet placed. A moment
    // already past, or one the stream cannot reach any more, starts the sound
    // at the first frame still to be written. False, and nothing queued, while
    // a placed sound is still being written: it is heard to its end.
    bool schedule(QList<float> samples, qint64 dueNs);
    // A sound queued and not yet placed.
    bool waitingToPlace() const { return m_scheduled && !m_placed; }
    // The samples of the queued sound, until they have all been written.
    const QList<float> &samples() const { return m_samples; }

    // Reads the sink's rendered position now into the clock.
    void sampleClock();
    // The sink's rendered position (µs of stream) at the last reading.
    qint64 renderedUs() const { return m_renderedUs; }
    const PlayoutClock &clock() const { return m_clock; }
    // Frames handed to the sink so far.
    qint64 framesWritten() const { return m_framesWritten; }

    bool isSequential() const override { return true; }
    bool atEnd() const override { return false; }
    qint64 bytesAvailable() const override;

signals:
    // The queued sound starts at stream frame firstFrame and lasts `frames`;
    // by the clock that chose the frame, it is rendered from onsetNs on.
    void soundPlaced(qint64 firstFrame, qint64 frames, qint64 onsetNs);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    QAudioSink *m_sink = nullptr;
    PlayoutClock m_clock;
    qint64 m_framesWritten = 0;
    qint64 m_renderedUs = 0;

    QList<float> m_samples;
    qint64 m_dueNs = 0;
    qint64 m_firstFrame = 0;
    bool m_scheduled = false;
    bool m_placed = false;
};
