#pragma once

#include <QtGlobal>

// When the last frame handed to an audio sink has really been rendered.
//
// A sink's idle report only means every byte has gone to the sound server,
// which may still hold a buffer's worth (0.1 s and more) to render; stopping
// the sink then cuts that tail off. At that report the sink's processed time
// (QAudioSink::processedUSecs(), on PulseAudio the server's playback clock)
// gives the rendered position to about 0.1 ms, so the end is due after the
// rest of the sound. Near the end that clock lags the rendering by a
// millisecond or two, so it is not waited for; it is only watched for a tail
// that was held up (the deadline moves) or stopped (the wait gives up).
class PlayoutClock
{
public:
    // Half a millisecond: the pacing timer counts whole milliseconds.
    static constexpr qint64 kToleranceUs = 500;
    // The sink's position may trail the deadline by this much before the
    // deadline is moved: more than its lag at the end, less than a held-up tail.
    static constexpr qint64 kHeldUpUs = 5000;
    // A position that has not moved for this long will not reach the end (the
    // server stalled or was suspended); the sound then counts as played out.
    static constexpr qint64 kStallUs = 500000;

    // soundUs: length of the sound written to the sink; renderedUs: the sink's
    // rendered position at its idle report; nowUs: monotonic time then.
    void begin(qint64 soundUs, qint64 renderedUs, qint64 nowUs);

    // renderedUs: the sink's rendered position (µs of sound) at nowUs (µs).
    // Returns how long to wait (ms, at least 1) before looking again, or 0
    // once the sound has been rendered to its end (or its position stalled).
    int nextCheckMs(qint64 renderedUs, qint64 nowUs);

    bool waiting() const { return m_waiting; }
    // True when the last wait ended on a stalled position, not at the end.
    bool stalled() const { return m_stalled; }
    // Monotonic time (µs) at which the last frame is due to be rendered.
    qint64 deadlineUs() const { return m_deadlineUs; }

private:
    qint64 m_soundUs = 0;
    qint64 m_deadlineUs = 0;
    qint64 m_lastRenderedUs = -1;
    qint64 m_lastProgressUs = 0;
    bool m_waiting = false;
    bool m_stalled = false;
};
