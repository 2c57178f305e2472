/*
 * Turns sound and spectrum arrays into chart points, and works out how many of their values a
 * chart shows. The two count functions come first: their results bound the n that curvePoints
 * reads from its list. Nothing is kept between calls; results go into the caller's list or Data.
 */
#include "chartpoints.h"

#include "data.h"

#include <algorithm>
#include <cmath>
#include <limits>

template <typename T>
void curvePoints(double xStep, const QList<T> &values, qsizetype n, int columns,
                 QList<QPointF> &points)
{
    if (n <= 2 * static_cast<qsizetype>(columns)) {
        points.resize(n);
        for (qsizetype i = 0; i < n; ++i)
            points[i] = QPointF(static_cast<double>(i) * xStep, values[i]);
        return;
    }
    points.resize(2 * static_cast<qsizetype>(columns));
    for (qsizetype c = 0; c < columns; ++c) {
        // Multiplying before dividing makes neighbouring columns share a bound, so no value is
        // skipped or read twice: 10 values in 4 columns split at 0, 2, 5, 7, 10. Here n exceeds 2
        // * columns, so extremes never gets an empty range.
        const qsizetype begin = c * n / columns;
        const qsizetype end = (c + 1) * n / columns;
        const auto [lo, hi] = extremes(values.constData() + begin, end - begin);
        const double t = static_cast<double>(begin) * xStep;
        const bool rising = c % 2 == 0;
        points[2 * c] = QPointF(t, rising ? lo : hi);
        points[2 * c + 1] = QPointF(t, rising ? hi : lo);
    }
}

template void curvePoints<float>(double, const QList<float> &, qsizetype, int, QList<QPointF> &);
template void curvePoints<double>(double, const QList<double> &, qsizetype, int, QList<QPointF> &);

void updatePlotSpan(Data &d)
{
    d.nPointsToPlot = floorToInt(d.durationToPlot * d.fs);
    if (d.nPoints < d.nPointsToPlot
        || (d.nPoints > d.nPointsToPlot && d.alwaysPlotEntireWaveformFlag)) {
        // The duration follows the clamped count, keeping the two in step.
        d.nPointsToPlot = d.nPoints;
        d.durationToPlot = d.nPoints / d.fs;
    }
}

int frequencyPointsToPlot(qint64 nFFT, double fs, double upperFrequency)
{
    const double lengthSec = static_cast<double>(nFFT) / fs;
    const double bins = std::trunc(lengthSec * upperFrequency);
    const qint64 half = nFFT / 2;
    // Negated so that NaN, as from 0 / 0, also takes the half-length limit. For nFFT 65536, fs
    // 44100 and 5000 Hz, bins is 7430, below 32768, and is returned.
    if (!(bins < static_cast<double>(half)))
        return static_cast<int>(std::min<qint64>(half, std::numeric_limits<int>::max()));
    return bins > 0 ? static_cast<int>(bins) : 0;
}
