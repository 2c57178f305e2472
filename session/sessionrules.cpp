#include "sessionrules.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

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

namespace {

// The presentations still to place, counted per file, with the sums over files
// kept so that the presentation of a given rank is found without a pass over
// every file (a Fenwick tree).
class PresentationsLeft
{
public:
    PresentationsLeft(int nFiles, int each) : m_sums(static_cast<size_t>(nFiles) + 1, 0)
    {
        for (qsizetype i = 1; i <= nFiles; ++i) {
            m_sums[i] += each;
            if (const qsizetype up = i + (i & -i); up <= nFiles)
                m_sums[up] += m_sums[i];
        }
        while (m_top * 2 <= nFiles)
            m_top *= 2;
    }

    void takeOne(int file)
    {
        for (qsizetype i = file + 1; i < size(); i += i & -i)
            m_sums[i] -= 1;
    }

    // Presentations of the files before `file`.
    qint64 before(int file) const
    {
        qint64 sum = 0;
        for (qsizetype i = file; i > 0; i -= i & -i)
            sum += m_sums[i];
        return sum;
    }

    // The file of the presentation of 0-based rank `rank`, in file order.
    int fileAt(qint64 rank) const
    {
        qsizetype at = 0;
        for (qsizetype step = m_top; step > 0; step /= 2) {
            if (at + step < size() && m_sums[at + step] <= rank) {
                at += step;
                rank -= m_sums[at];
            }
        }
        return static_cast<int>(at);
    }

private:
    qsizetype size() const { return static_cast<qsizetype>(m_sums.size()); }

    std::vector<qint64> m_sums; // 1-based: m_sums[i] sums the files (i - (i & -i), i]
    qsizetype m_top = 1;        // the highest power of two within the file count
};

} // namespace

QList<int> noRepeatOrder(int nFiles, int nRepetitions, uint32_t seed)
{
    if (nFiles < 1 || nRepetitions < 1
        || !orderProblem(LabSettings::Order::NoRepeat, nFiles, nRepetitions).isEmpty())
        return {};
    const qint64 total = qint64(nFiles) * nRepetitions;
    QList<int> order;
    order.reserve(total);
    PresentationsLeft pool(nFiles, nRepetitions);
    std::vector<int> left(nFiles, nRepetitions);
    // How many files have each count left, for the largest count.
    std::vector<int> filesWith(static_cast<size_t>(nRepetitions) + 1, 0);
    filesWith[nRepetitions] = nFiles;
    int most = nRepetitions;
    // A file left with one more than half of an odd number of places must take
    // this place and every other one after it, or two of its presentations meet.
    // It can only be one file, and once it is there it stays so.
    int bound = -1;
    int previous = -1;
    std::mt19937 generator(seed);
    for (qint64 rest = total; rest > 0; --rest) {
        while (filesWith[most] == 0)
            --most;
        if (bound < 0 && rest % 2 == 1 && 2 * qint64(most) - 1 == rest)
            bound = static_cast<int>(std::find(left.cbegin(), left.cend(), most) - left.cbegin());
        int file = bound;
        if (bound < 0 || rest % 2 == 0) {
            // Any presentation left but the previous file's; their ranks are
            // counted as if the previous file's were not there.
            const qint64 skipped = previous >= 0 ? left[previous] : 0;
            std::uniform_int_distribution<qint64> draw(0, rest - skipped - 1);
            qint64 rank = draw(generator);
            if (previous >= 0 && rank >= pool.before(previous))
                rank += skipped;
            file = pool.fileAt(rank);
        }
        pool.takeOne(file);
        --filesWith[left[file]];
        ++filesWith[--left[file]];
        order.append(file);
        previous = file;
    }
    return order;
}

QList<int> orderFor(LabSettings::Order rule, int nFiles, int nRepetitions, uint32_t seed)
{
    return rule == LabSettings::Order::NoRepeat ? noRepeatOrder(nFiles, nRepetitions, seed)
                                                : presentationOrder(nFiles, nRepetitions, seed);
}

QString orderProblem(LabSettings::Order rule, int nFiles, int nRepetitions)
{
    // With every file presented as often, two files or more can always be
    // interleaved; a single file would follow itself.
    if (rule != LabSettings::Order::NoRepeat || nFiles != 1 || nRepetitions < 2)
        return {};
    // Named as the Settings dialog names the orders.
    return QStringLiteral("The order \"no file twice in a row\" cannot be drawn: the folder "
                          "holds one file, to be presented %1 times. Add files, or choose the "
                          "order \"shuffle\" in the Settings\u2026 dialog.")
        .arg(nRepetitions);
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
