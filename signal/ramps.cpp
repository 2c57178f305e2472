/*
 * Fades lists in and out by scaling samples from both ends inward. The public functions hand over
 * to applyRamp with a shape; the by-value forms work on their own copy, the pointer forms on the
 * caller's list.
 */
#include "signalutils.h"
#include "warningbox.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;

enum class Shape { Cosine, CosineSquared, Linear };

void applyRamp(QList<double> *x, int nPoints, Shape shape)
{
    if (!x)
        return;
    const qsizetype n = x->size();
    // 64-bit product: 2 * nPoints must not wrap for nPoints above 2^30.
    if (2 * qint64(nPoints) > n)
        signalutils_detail::showWarning(
                QStringLiteral("Vector size must be at least twice of nPoints"));
    // Also keeps the division by nPoints below from meeting zero.
    if (nPoints < 1)
        return;

    // With nPoints beyond the list the ramp stops at the last sample that exists.
    const qsizetype steps = std::min<qsizetype>(nPoints, n);
    double *d = x->data();
    // Both ends take the same weight, and the outermost samples become 0. Four points give linear
    // weights 0, 0.25, 0.5 and 0.75. Where the ramps overlap a sample is scaled twice: 3 samples
    // with nPoints 2 leave the middle one at 0.25 of its value.
    for (qsizetype i = 0; i < steps; ++i) {
        const double fraction = double(i) / double(nPoints);
        double &head = d[i];
        double &tail = d[n - 1 - i];
        if (shape == Shape::Linear) {
            head = head * fraction;
            tail = tail * fraction;
            continue;
        }
        // Raised cosine: 0 at fraction 0, 0.5 halfway, approaching 1 towards the end.
        const double w = (1.0 - std::cos(fraction * kPi)) * 0.5;
        if (shape == Shape::Cosine) {
            head = head * w;
            tail = tail * w;
        } else {
            head = head * w * w;
            tail = tail * w * w;
        }
    }
}

} // namespace

QList<double> cosRamp(QList<double> x, int nPoints)
{
    applyRamp(&x, nPoints, Shape::Cosine);
    return x;
}

void cosRamp(QList<double> *x, int nPoints)
{
    applyRamp(x, nPoints, Shape::Cosine);
}

QList<double> cos2Ramp(QList<double> x, int nPoints)
{
    applyRamp(&x, nPoints, Shape::CosineSquared);
    return x;
}

void cos2Ramp(QList<double> *x, int nPoints)
{
    applyRamp(x, nPoints, Shape::CosineSquared);
}

QList<double> linearRamp(QList<double> x, int nPoints)
{
    applyRamp(&x, nPoints, Shape::Linear);
    return x;
}

void linearRamp(QList<double> *x, int nPoints)
{
    applyRamp(x, nPoints, Shape::Linear);
}
