#include "chartpoints.h"

#include <algorithm>

void curvePoints(double xStep, const QList<double> &values, qsizetype n, int columns,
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
        const qsizetype begin = c * n / columns;
        const qsizetype end = (c + 1) * n / columns;
        const auto [lo, hi] = std::minmax_element(values.cbegin() + begin, values.cbegin() + end);
        const double t = static_cast<double>(begin) * xStep;
        const bool rising = c % 2 == 0;
        points[2 * c] = QPointF(t, rising ? *lo : *hi);
        points[2 * c + 1] = QPointF(t, rising ? *hi : *lo);
    }
}
