/*
 * Turns a session's answers into signal-detection measures and median reaction times. summarize()
 * passes the answered entries to SummaryTally::add(), which sorts each into one of four cells
 * (hit, miss, false alarm, correct rejection) and keeps its reaction time there. result() derives
 * every measure from those cells and changes nothing, so it can be asked between answers. The z
 * scores come from inverseNormal(), a rational approximation sharpened by one correction step.
 */
#include "summary.h"

#include "data.h"
#include "responses.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The lower tail's rational approximation of Acklam's inverse normal, for
// 0 < p below the break point.
double lowerTail(double p)
{
    static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01,
                                   -2.400758277161838e+00, -2.549732539343734e+00,
                                   4.374664141464968e+00,  2.938163982698783e+00};
    static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01,
                                   2.445134137142996e+00, 3.754408661907416e+00};
    // q grows as p nears 0: p = 0.01 gives q = 3.035, and the quotient then comes out near z =
    // -2.326.
    const double q = std::sqrt(-2.0 * std::log(p));
    return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5])
           / ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
}

double centralRegion(double p)
{
    static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,
                                   -2.759285104469687e+02, 1.383577518672690e+02,
                                   -3.066479806614716e+01, 2.506628277459239e+00};
    static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02,
                                   -1.556989798598866e+02, 6.680131188771972e+01,
                                   -1.328068155288572e+01};
    // Measured from the middle, the result is odd in q: p = 0.5 gives exactly 0.
    const double q = p - 0.5;
    const double r = q * q;
    return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q
           / (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
}

std::optional<double> rate(int count, int trials)
{
    // A rate over no trials is undefined, which must stay distinct from a rate of 0.
    if (trials == 0)
        return std::nullopt;
    return double(count) / trials;
}

} // namespace

double inverseNormal(double p)
{
    // Written as a negation so that a NaN argument is caught too: every comparison with NaN is
    // false.
    if (!(p > 0.0 && p < 1.0))
        return std::numeric_limits<double>::quiet_NaN();
    // The upper half as the mirror of the lower: 1 - p is exact there, and
    // the step below then never subtracts two numbers near 1.
    if (p > 0.5)
        return -inverseNormal(1.0 - p);
    // p is at most 0.5 from here on, so one break point is enough and the upper tail needs no
    // branch. The recursion above goes one level deep, since 1 - p is below 0.5.
    constexpr double breakPoint = 0.02425;
    double x = p < breakPoint ? lowerTail(p) : centralRegion(p);
    // One Halley step on Φ(x) − p, with Φ from erfc, takes the approximation's
    // error of about 1e-9 down to rounding.
    const double e = 0.5 * std::erfc(-x / std::sqrt(2.0)) - p;
    // e divided by the normal density at x, which is Newton's step; the divisor in the next line
    // adds the second-order part.
    const double u = e * std::sqrt(2.0 * M_PI) * std::exp(x * x / 2.0);
    x -= u / (1.0 + x * u / 2.0);
    return x;
}

std::optional<double> median(QList<double> values)
{
    if (values.isEmpty())
        return std::nullopt;
    const qsizetype n = values.size();
    // Counted from 0, n / 2 is the middle of an odd count (index 2 of 5) and the upper middle of
    // an even one (index 2 of 4).
    const auto middle = values.begin() + n / 2;
    // Puts the right value at `middle` with none larger before it, without a full sort; the search
    // for the lower middle below depends on that. 400, 900, 500, 700 gives 700 and 500, so the
    // median is 600.
    std::nth_element(values.begin(), middle, values.end());
    if (n % 2 == 1)
        return *middle;
    // The lower middle value is the largest of those before the upper one.
    const double lower = *std::max_element(values.begin(), middle);
    return (lower + *middle) / 2.0;
}

void SummaryTally::add(bool motherVoice, bool answeredMother, double rtMs)
{
    if (motherVoice && answeredMother) {
        ++m_hits;
        m_rtHits.append(rtMs);
    } else if (motherVoice) {
        ++m_misses;
        m_rtMisses.append(rtMs);
    } else if (answeredMother) {
        ++m_falseAlarms;
        m_rtFalseAlarms.append(rtMs);
    } else {
        ++m_correctRejections;
        m_rtCorrectRejections.append(rtMs);
    }
}

SessionSummary SummaryTally::result() const
{
    SessionSummary s;
    s.motherTrials = m_hits + m_misses;
    s.strangerTrials = m_falseAlarms + m_correctRejections;
    s.answered = s.motherTrials + s.strangerTrials;
    s.correct = m_hits + m_correctRejections;
    s.hits = m_hits;
    s.falseAlarms = m_falseAlarms;
    if (s.answered > 0)
        s.percentCorrect = 100.0 * s.correct / s.answered;
    s.hitRate = rate(s.hits, s.motherTrials);
    s.falseAlarmRate = rate(s.falseAlarms, s.strangerTrials);
    if (s.motherTrials > 0 && s.strangerTrials > 0) {
        // The added 0.5 and 1 keep the rate off 0 and 1, where z is infinite and inverseNormal()
        // gives NaN. With 10 hits of 10 and 0 false alarms of 10, H = 10.5 / 11 = 0.955 and F =
        // 0.5 / 11 = 0.045, so d′ is about 3.38 and the criterion 0.
        const double zH = inverseNormal((s.hits + 0.5) / (s.motherTrials + 1.0));
        const double zF = inverseNormal((s.falseAlarms + 0.5) / (s.strangerTrials + 1.0));
        s.dPrime = zH - zF;
        s.criterion = -(zH + zF) / 2.0 + 0.0; // + 0.0: no negative zero when z(H) = -z(F)
    }
    s.rtMotherCorrect = median(m_rtHits);
    s.rtMotherIncorrect = median(m_rtMisses);
    // For a stranger's voice the correct answer is the rejection, so the false alarms are the
    // incorrect ones.
    s.rtStrangerCorrect = median(m_rtCorrectRejections);
    s.rtStrangerIncorrect = median(m_rtFalseAlarms);
    return s;
}

SessionSummary summarize(const QList<Entry> &entries)
{
    SummaryTally tally;
    for (const Entry &e : entries) {
        if (e.resp.isEmpty())
            continue;
        // Whatever is not the mother category counts as a stranger's, for the voice and for the
        // answer.
        tally.add(e.stim == motherCategory(), e.resp == motherCategory(), e.rt);
    }
    return tally.result();
}
