#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// Monotonic time (CLOCK_MONOTONIC, the clock QElapsedTimer reads), ns.
qint64 monotonicNowNs();

// Maps the frames of one audio output stream to the monotonic moments at
// which the sound server renders them, and back.
//
// It learns from the server's own reports of the stream's rendered position
// (µs of stream), each dated on the monotonic clock. Those reports scatter a
// little around the truth, and the server's clock drifts against the monotonic
// one (a null sink runs several hundred ppm fast, a sound card has its own crystal).
// So the mapping is a straight line fitted to the reports of the last several
// seconds: its slope is the drift, and the scatter averages out. A report
// whose moment is less certain (its round trip to the server took long)
// counts for less. Reports far
// off the line that agree among themselves mean the stream itself stepped (it
// ran dry, the server stalled); the line then starts afresh from them. A lone
// report far off the line is a misreading and is left out.
class PlayoutClock
{
public:
    // Reports older than this (ns) before the newest are dropped from the fit.
    static constexpr qint64 kWindowNs = 10000000000;
    // A report this far (µs) from the fitted line is off it: well above the
    // reports' own scatter.
    static constexpr double kStepUs = 4000.0;
    // Reports off the line that agree this closely (µs) with each other, and
    // span this long (ns), show the stream stepped: the older ones no longer apply.
    static constexpr double kStepAgreeUs = 1000.0;
    static constexpr qint64 kStepSpanNs = 40000000;
    // The slope is fitted once the reports span this long (ns); below it the
    // line runs at the nominal rate through the reports' mean. Short, because
    // a session's first sound is dated on the first second or so of reports,
    // and a drift of several hundred ppm carried at the nominal rate would
    // misdate it; the reports' own scatter tells a slope well within it.
    static constexpr qint64 kMinFitSpanNs = 500000000;
    // The clock dates nothing before its reports span this long (ns): a new
    // stream's first moments are the server's to settle.
    static constexpr qint64 kSettleNs = 300000000;
    // A position that has not moved for this long (ns) is frozen: the output
    // asks every 10 ms or so, and a playing stream moves between asks.
    static constexpr qint64 kFrozenNs = 100000000;

    explicit PlayoutClock(int rateHz = 48000) : m_rateHz(rateHz) {}

    int rateHz() const { return m_rateHz; }
    void reset();

    // renderedUs: the rendered position (µs of stream) at monotonic moment nowNs,
    // which is known to within ±uncertaintyNs. A position that has not moved
    // since the last report (the stream is not yet playing) is left out.
    void addReport(qint64 renderedUs, qint64 nowNs, qint64 uncertaintyNs = 0);

    // True once a moving position has been reported for kSettleNs.
    bool valid() const
    {
        return !m_reports.isEmpty() && m_reports.last().nowNs - m_firstReportNs >= kSettleNs;
    }
    // Monotonic moment (ns) of the newest report of a moving position; 0 before any.
    qint64 newestReportNs() const { return m_reports.isEmpty() ? 0 : m_reports.last().nowNs; }
    // Number of reports the fit stands on.
    qsizetype reportCount() const { return m_reports.size(); }
    // Stream µs per monotonic µs as fitted: 1 + drift.
    double rateRatio() const { return m_slope; }

    // The rendered position (µs of stream) at nowNs, carried on from the
    // newest report (for at most kFrozenNs); 0 before any.
    qint64 positionUsAt(qint64 nowNs) const;

    struct Report
    {
        qint64 nowNs;
        double renderedUs;
        double weight = 1.0; // in the fit, by how certain its moment is
    };
    // The reports the fit stands on, oldest first.
    const QList<Report> &reports() const { return m_reports; }

    // Monotonic moment (ns) at which stream frame `frame` is rendered.
    qint64 momentOfFrame(qint64 frame) const;
    // The first frame rendered at or after monotonic moment `momentNs`.
    qint64 frameAt(qint64 momentNs) const;

private:
    void fit();
    bool steppedTo() const;
    double predictedUs(qint64 nowNs) const;

    int m_rateHz;
    QList<Report> m_reports;
    QList<Report> m_offLine; // recent reports off the line that agree with each other
    qint64 m_firstReportNs = 0; // of the stream, kept across steps
    // The line: rendered µs = m_offsetUs + m_slope × (t − m_originNs) / 1000.
    qint64 m_originNs = 0;
    double m_offsetUs = 0.0;
    double m_slope = 1.0;
};

// The reaction clock: counts from a monotonic moment, which may be one already
// past (a sound's dated end, when the window got to it late).
class ReactionClock
{
public:
    void start(qint64 fromNs) { m_fromNs = fromNs; }
    void start() { start(monotonicNowNs()); }
    bool isValid() const { return m_fromNs >= 0; }
    qint64 nsecsElapsed() const { return isValid() ? monotonicNowNs() - m_fromNs : 0; }
    // Whole ms.
    qint64 elapsed() const { return nsecsElapsed() / 1000000; }

private:
    qint64 m_fromNs = -1;
};

// The moments of one trial, ns on the monotonic clock (-1 while not reached).
struct TrialTiming
{
    int trial = 0;            // 1-based
    QString fileName;         // the sound presented
    qint64 dueNs = -1;        // the response that scheduled it plus the pause
    qint64 onsetNs = -1;      // its first frame rendered, by the stream's position
    qint64 endNs = -1;        // the end of its last frame rendered, likewise
    qint64 buttonsOnNs = -1;  // soundPlaying(-1) handled: the answer buttons are on
    qint64 answerNs = -1;     // the answer handled
    bool presented = true;    // false: its stimulus had become unusable, silence stood in
    int presentations = 1;    // times presented, this one included; a question cut off the others
    bool afterBreak = false;  // the first trial after a break
};
