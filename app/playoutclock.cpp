/*
 * Estimates which frame of a sound is rendered at which monotonic moment, from repeated reports of
 * the rendered position. addReport() drops reports that bring nothing new and keeps a recent
 * window of the rest; fit() lays a straight line through them. predictedUs() and frameAt() read
 * that line forwards, momentOfFrame() backwards, so report times and queried moments must come
 * from the same clock.
 */
#include "playoutclock.h"

#include <algorithm>
#include <chrono>
#include <cmath>

qint64 monotonicNowNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

void PlayoutClock::reset()
{
    m_reports.clear();
    m_firstReportNs = 0;
    m_originNs = 0;
    m_offsetUs = 0.0;
    m_slope = 1.0;
}

void PlayoutClock::addReport(qint64 renderedUs, qint64 nowNs)
{
    if (m_reports.isEmpty()) {
        if (renderedUs <= 0)
            return; // not playing yet
        if (m_firstReportNs == 0)
            m_firstReportNs = nowNs;
    } else {
        // A position that repeats or runs back is dropped; kept, it would pull the slope down.
        if (double(renderedUs) <= m_reports.last().renderedUs || nowNs <= m_reports.last().nowNs)
            return;
        // A report this far off the line means the position jumped, so the older reports no longer
        // describe it and the fit starts again from this one.
        if (std::abs(double(renderedUs) - predictedUs(nowNs)) > kStepUs)
            m_reports.clear();
    }
    m_reports.append({nowNs, double(renderedUs)});
    const qint64 oldestNs = nowNs - kWindowNs;
    qsizetype stale = 0;
    // Stops before the newest report, since fit() needs at least one.
    while (stale < m_reports.size() - 1 && m_reports.at(stale).nowNs < oldestNs)
        ++stale;
    m_reports.remove(0, stale);
    fit();
}

void PlayoutClock::fit()
{
    const Report &newest = m_reports.last();
    m_originNs = newest.nowNs;
    const qsizetype n = m_reports.size();
    // x: µs before the newest report (≤ 0); y: rendered position, µs.
    double sx = 0, sy = 0;
    for (const Report &r : std::as_const(m_reports)) {
        sx += double(r.nowNs - m_originNs) / 1000.0;
        sy += r.renderedUs;
    }
    const double mx = sx / double(n), my = sy / double(n);
    double sxx = 0, sxy = 0;
    for (const Report &r : std::as_const(m_reports)) {
        const double dx = double(r.nowNs - m_originNs) / 1000.0 - mx;
        sxx += dx * dx;
        sxy += dx * (r.renderedUs - my);
    }
    const qint64 spanNs = newest.nowNs - m_reports.first().nowNs;
    double slope = 1.0;
    // With too little data the slope stays 1: reports (-10000, 5000) and (0, 15100) give means
    // -5000 and 10050, hence an offset of 15050 µs.
    if (n >= 3 && spanNs >= kMinFitSpanNs && sxx > 0) {
        slope = sxy / sxx;
        // No sound server's clock is 0.5 % off; a slope like that is noise.
        if (!(std::abs(slope - 1.0) < 0.005))
            slope = 1.0;
    }
    m_slope = slope;
    m_offsetUs = my - slope * mx;
}

double PlayoutClock::predictedUs(qint64 nowNs) const
{
    return m_offsetUs + m_slope * double(nowNs - m_originNs) / 1000.0;
}

qint64 PlayoutClock::momentOfFrame(qint64 frame) const
{
    const double frameUs = double(frame) * 1e6 / m_rateHz;
    // At 48000 Hz frame 480 starts at 10000 µs; with offset 4000 and slope 1 it falls 6 ms after
    // the origin.
    return m_originNs + qint64(std::llround((frameUs - m_offsetUs) / m_slope * 1000.0));
}

qint64 PlayoutClock::frameAt(qint64 momentNs) const
{
    // A frame starting within a nanosecond of the moment counts as at it.
    return qint64(std::ceil(predictedUs(momentNs) * m_rateHz / 1e6 - m_rateHz * 1e-9));
}
