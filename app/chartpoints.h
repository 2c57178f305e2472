#pragma once

#include <QList>
#include <QPointF>

// Values 0..n-1 against x = index × xStep (ms or Hz) as chart points; x exists
// only for the points made, never for every value. Above two values per
// column, each column of equal x span gives its smallest and largest value at
// the column's first x, the pair's order alternating from column to column
// (min, max, max, min, ...) so that the joins stay short: drawn as a line at that
// width this covers the pixels every value would, at a fraction of the cost.
void curvePoints(double xStep, const QList<double> &values, qsizetype n, int columns,
                 QList<QPointF> &points);
