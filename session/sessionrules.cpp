#include "sessionrules.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <utility>

double fieldToDouble(const QString &text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? v : 0.0;
}

int fieldToInt(const QString &text)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    return ok ? v : 0;
}

QString msFieldText(double seconds)
{
    return QString::number(seconds * 1000.0, 'f', 3);
}

QString outputFileNameFor(const QString &subCode, const QString &sesTypeName, int sesNum)
{
    return subCode + QLatin1Char('_') + sesTypeName
           + QString::number(sesNum, 10).rightJustified(3, QLatin1Char('0'))
           + QStringLiteral(".txt");
}

QList<int> presentationOrder(int nFiles, int nRepetitions, uint32_t seed)
{
    QList<int> order;
    for (int r = 0; r < nRepetitions; ++r)
        for (int f = 0; f < nFiles; ++f)
            order.append(f);
    std::mt19937 generator(seed);
    const qsizetype length = order.size();
    for (qsizetype p = 0; p + 1 < length; ++p) {
        std::uniform_int_distribution<int> draw(0, static_cast<int>(length - 1 - p));
        const qsizetype d = draw(generator);
        if (d != 0)
            std::swap(order[p], order[p + d]);
    }
    return order;
}

uint32_t wallClockSeed()
{
    using namespace std::chrono;
    const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return static_cast<uint32_t>(static_cast<uint64_t>(us) & 0xFFFFFFFFu);
}

int pauseBeforeSoundMs(double duration, double si)
{
    const double ms = std::trunc((duration + si) * 1000.0);
    if (std::isnan(ms) || ms <= 0.0)
        return 0;
    if (ms >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(ms);
}

QString trialCountProblem(qint64 nTimes, qint64 nFiles, quint64 memoryBytes)
{
    // Bytes per trial: its entry, its place in the order and the list's slack.
    constexpr quint64 kTrialBytes = 256;
    const qint64 trials = nTimes * nFiles; // both at most 2^31
    if (trials > kMaxTrials)
        return QStringLiteral("%1 presentations of %2 file(s) make %3 trials, more than the %4 "
                              "a session may hold.")
            .arg(nTimes)
            .arg(nFiles)
            .arg(trials)
            .arg(kMaxTrials);
    if (memoryBytes != 0 && static_cast<quint64>(trials) * kTrialBytes > memoryBytes)
        return QStringLiteral("%1 presentations of %2 file(s) make %3 trials, too many for the "
                              "memory this computer has free.")
            .arg(nTimes)
            .arg(nFiles)
            .arg(trials);
    return {};
}
