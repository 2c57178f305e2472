#include "playoutclock.h"

#include <algorithm>

void PlayoutClock::begin(qint64 soundUs, qint64 renderedUs, qint64 nowUs)
{
    m_soundUs = soundUs;
    m_deadlineUs = nowUs + std::max<qint64>(0, soundUs - renderedUs);
    m_lastRenderedUs = renderedUs;
    m_lastProgressUs = nowUs;
    m_waiting = true;
    m_stalled = false;
}

int PlayoutClock::nextCheckMs(qint64 renderedUs, qint64 nowUs)
{
    if (!m_waiting)
        return 0;
    const qint64 leftBySinkUs = m_soundUs - renderedUs;
    if (leftBySinkUs <= kToleranceUs) {
        m_waiting = false;
        return 0;
    }
    if (renderedUs > m_lastRenderedUs) {
        m_lastRenderedUs = renderedUs;
        m_lastProgressUs = nowUs;
    } else if (nowUs - m_lastProgressUs >= kStallUs) {
        m_waiting = false;
        m_stalled = true;
        return 0;
    }
    // A tail held up in the server: the end is as far off as the sink says.
    if (leftBySinkUs - (m_deadlineUs - nowUs) > kHeldUpUs)
        m_deadlineUs = nowUs + leftBySinkUs;

    const qint64 remainingUs = m_deadlineUs - nowUs;
    if (remainingUs <= kToleranceUs) {
        m_waiting = false;
        return 0;
    }
    // Nearest whole millisecond: the check lands within half a millisecond of
    // the deadline, on either side, and an early one simply waits again.
    const qint64 ms = (remainingUs + 500) / 1000;
    return static_cast<int>(std::clamp<qint64>(ms, 1, kStallUs / 1000));
}
