#include "signalutils.h"
#include "warningbox.h"

#include <QtNumeric>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

// Range counts are formed in 64 bits: max - min + 1 reaches 2^32 for the full int
// range. Draws are taken modulo the count, so for counts above 2^31 only
// [min, min + 2^31 - 1] is reached.

int randomInteger(int min, int max)
{
    if (max < min)
        signalutils_detail::showWarning(QStringLiteral("min cannot be larger than max"));
    const qint64 r = std::rand();
    const qint64 count = qint64(max) - qint64(min) + 1;
    if (count < 1)
        return max; // as randomIntegers does after the same warning
    return static_cast<int>(min + r % count);
}

QList<int> randomIntegers(int n, int min, int max)
{
    if (min > max) {
        signalutils_detail::showWarning(
                QStringLiteral("min cannot be larger than max; force min = max"));
        min = max;
    }
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    QList<int> x;
    if (n < 1)
        return x;
    const qint64 count = qint64(max) - qint64(min) + 1;
    x.reserve(n);
    for (int i = 0; i < n; ++i)
        x.append(static_cast<int>(std::rand() % count + min));
    return x;
}

double rms(const QList<int> &x)
{
    if (x.isEmpty())
        return std::numeric_limits<double>::quiet_NaN();
    // Exact 64-bit sum of squares; squares are formed in 64 bits so values beyond
    // +-46340 do not overflow. Should the sum itself overflow (several values near
    // 2^31), fall back to a double sum.
    qint64 sum = 0;
    for (int v : x) {
        const qint64 square = qint64(v) * qint64(v);
        if (qAddOverflow(sum, square, &sum)) {
            double wide = 0.0;
            for (int w : x)
                wide += double(w) * double(w);
            return std::sqrt(wide / double(x.size()));
        }
    }
    return std::sqrt(double(sum) / double(x.size()));
}

double rms(const QList<double> &x)
{
    if (x.isEmpty())
        return std::numeric_limits<double>::quiet_NaN();
    double sum = 0.0;
    for (double v : x)
        sum += v * v;
    return std::sqrt(sum / double(x.size()));
}
