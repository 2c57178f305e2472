#include "playoutclock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

qint64 monotonicNowNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

void PlayoutClock::reset()
{
    m_reports.clear();
    m_offLine.clear();
    m_firstReportNs = 0;
    m_originNs = 0;
    m_offsetUs = 0.0;
    m_slope = 1.0;
}

void PlayoutClock::addReport(qint64 renderedUs, qint64 nowNs, qint64 uncertaintyNs)
{
    // A moment known to ±20 µs counts fully; one twice as uncertain a quarter.
    const double u = double(std::max<qint64>(uncertaintyNs, 20000)) / 20000.0;
    const double weight = 1.0 / (u * u);
    if (m_reports.isEmpty()) {
        if (renderedUs <= 0)
            return; // not playing yet
        if (m_firstReportNs == 0)
            m_firstReportNs = nowNs;
    } else {
        const Report &last = m_reports.last();
        if (double(renderedUs) <= last.renderedUs || nowNs <= last.nowNs)
            return;
        if (std::abs(double(renderedUs) - predictedUs(nowNs)) > kStepUs) {
            const Report report{nowNs, double(renderedUs), weight};
            // Only those off the line that agree with the newest one count.
            const auto disagrees = [&report](const Report &r) {
                const double expectedUs = report.renderedUs - double(report.nowNs - r.nowNs) / 1000.0;
                return r.renderedUs >= report.renderedUs
                       || std::abs(r.renderedUs - expectedUs) > kStepAgreeUs;
            };
            m_offLine.removeIf(disagrees);
            m_offLine.append(report);
            if (!steppedTo())
                return;
            m_reports = std::exchange(m_offLine, {});
            fit();
            return;
        }
        m_offLine.clear();
    }
    m_reports.append({nowNs, double(renderedUs), weight});
    const qint64 oldestNs = nowNs - kWindowNs;
    qsizetype stale = 0;
    while (stale < m_reports.size() - 1 && m_reports.at(stale).nowNs < oldestNs)
        ++stale;
    m_reports.remove(0, stale);
    fit();
}

bool PlayoutClock::steppedTo() const
{
    // Off the line in a row for a while, on one line of their own.
    return m_offLine.size() >= 3
           && m_offLine.last().nowNs - m_offLine.first().nowNs >= kStepSpanNs;
}

void PlayoutClock::fit()
{
    const Report &newest = m_reports.last();
    m_originNs = newest.nowNs;
    const qsizetype n = m_reports.size();
    // Weighted; x: µs before the newest report (≤ 0); y: rendered position, µs.
    double sw = 0, sx = 0, sy = 0;
    for (const Report &r : std::as_const(m_reports)) {
        sw += r.weight;
        sx += r.weight * double(r.nowNs - m_originNs) / 1000.0;
        sy += r.weight * r.renderedUs;
    }
    const double mx = sx / sw, my = sy / sw;
    double sxx = 0, sxy = 0;
    for (const Report &r : std::as_const(m_reports)) {
        const double dx = double(r.nowNs - m_originNs) / 1000.0 - mx;
        sxx += r.weight * dx * dx;
        sxy += r.weight * dx * (r.renderedUs - my);
    }
    const qint64 spanNs = newest.nowNs - m_reports.first().nowNs;
    double slope = 1.0;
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

qint64 PlayoutClock::positionUsAt(qint64 nowNs) const
{
    if (m_reports.isEmpty())
        return 0;
    const Report &newest = m_reports.last();
    const qint64 sinceNs = std::clamp<qint64>(nowNs - newest.nowNs, 0, kFrozenNs);
    return qint64(std::llround(newest.renderedUs + m_slope * double(sinceNs) / 1000.0));
}

qint64 PlayoutClock::momentOfFrame(qint64 frame) const
{
    const double frameUs = double(frame) * 1e6 / m_rateHz;
    return m_originNs + qint64(std::llround((frameUs - m_offsetUs) / m_slope * 1000.0));
}

qint64 PlayoutClock::frameAt(qint64 momentNs) const
{
    // A frame starting within a nanosecond of the moment counts as at it.
    return qint64(std::ceil(predictedUs(momentNs) * m_rateHz / 1e6 - m_rateHz * 1e-9));
}
