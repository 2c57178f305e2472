#pragma once

#include <QList>
#include <QPointF>

#include <utility>

// Smallest and largest of n >= 1 values, without branches: minmax_element
// compares the values in pairs, and on a noisy sound which of a pair is larger
// is a coin toss for the branch predictor.
template <typename T>
std::pair<T, T> extremes(const T *values, qsizetype n)
{
    T lo = values[0];
    T hi = values[0];
    for (qsizetype i = 1; i < n; ++i) {
        lo = values[i] < lo ? values[i] : lo;
        hi = values[i] > hi ? values[i] : hi;
    }
    return {lo, hi};
}

// Values 0..n-1 against x = index × xStep (ms or Hz) as chart points; x exists
// only for the points made, never for every value. Above two values per
// column, each column of equal x span gives its smallest and largest value at
// the column's first x, the pair's order alternating from column to column
// (min, max, max, min, ...) so that the joins stay short: drawn as a line at that
// width this covers the pixels every value would, at a fraction of the cost.
// For float (the sound) and double (the spectrum).
template <typename T>
void curvePoints(double xStep, const QList<T> &values, qsizetype n, int columns,
                 QList<QPointF> &points);
