/*
 * Short inputs become one point per value; longer ones are cut into columns, each reduced through
 * extremes to two points.
 */
#include "chartpoints.h"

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
        // Integer division spreads the remainder: 10 values in 4 columns start at 0, 2, 5 and 7,
        // with no gap or overlap.
        const qsizetype begin = c * n / columns;
        const qsizetype end = (c + 1) * n / columns;
        const auto [lo, hi] = extremes(values.constData() + begin, end - begin);
        const double t = static_cast<double>(begin) * xStep;
        const bool rising = c % 2 == 0;
        points[2 * c] = QPointF(t, rising ? lo : hi);
        points[2 * c + 1] = QPointF(t, rising ? hi : lo);
    }
}

// The template's body is visible only here, so another value type needs its own line.
template void curvePoints<float>(double, const QList<float> &, qsizetype, int, QList<QPointF> &);
template void curvePoints<double>(double, const QList<double> &, qsizetype, int, QList<QPointF> &);
