/*
 * Turns field texts, sound lengths and folder contents into the numbers, names and lists a session
 * runs on. The functions share no state, and most depend on their arguments alone;
 * updatePlotSpan() writes into the Data it is given, stimulusFileNames() reads the disk and
 * wallClockSeed() the clock. Results computed as doubles are checked for NaN and range before they
 * become an int.
 */
#include "sessionrules.h"

#include "data.h"
#include "stimulusnames.h"

#include <QFile>

#include <algorithm>

#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <utility>

#include <dirent.h>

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

int floorToInt(double x)
{
    if (std::isnan(x))
        return 0;
    const double f = std::floor(x);
    // The limits are tested before the cast because converting a double outside the int range is
    // undefined in C++.
    if (f <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (f >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(f);
}

QString msFieldText(double seconds)
{
    return QString::number(seconds * 1000.0, 'f', 3);
}

QString outputFileNameFor(const QString &subCode, const QString &sesTypeName, int sesNum)
{
    // No separator stands between type and number: "AB", "pre" and 7 give "AB_pre007.txt".
    return subCode + QLatin1Char('_') + sesTypeName
           + QString::number(sesNum, 10).rightJustified(3, QLatin1Char('0'))
           + QStringLiteral(".txt");
}

void updatePlotSpan(Data &d)
{
    d.nPointsToPlot = floorToInt(d.durationToPlot * d.fs);
    // Points and duration change together so that they keep describing the same span: 2 s at 48000
    // Hz asks for 96000 points, and a sound of 48000 cuts that to 48000 points and 1 s. A shorter
    // span than the sound stays unless the flag is set.
    if (d.nPoints < d.nPointsToPlot
        || (d.nPoints > d.nPointsToPlot && d.alwaysPlotEntireWaveformFlag)) {
        d.nPointsToPlot = d.nPoints;
        d.durationToPlot = d.nPoints / d.fs;
    }
}

qint64 fftLengthFor(qint64 nPoints)
{
    // Integer arithmetic: the logarithm form can land one power too high on exact powers.
    if (nPoints < 1)
        return 0;
    qint64 n = 1;
    // 1000 points give 1024, and 1024 stay 1024.
    while (n < nPoints)
        n <<= 1;
    return n;
}

int frequencyPointsToPlot(qint64 nFFT, double fs, double upperFrequency)
{
    const double lengthSec = static_cast<double>(nFFT) / fs;
    // Bins lie 1 / lengthSec apart: 1024 points at 48000 Hz last 0.02133 s, so 10000 Hz gives
    // 213.3, cut to 213 of the 512 available.
    const double bins = std::trunc(lengthSec * upperFrequency);
    const qint64 half = nFFT / 2;
    // Written as a negation so that NaN also ends here and never reaches the cast.
    if (!(bins < static_cast<double>(half)))
        return static_cast<int>(std::min<qint64>(half, std::numeric_limits<int>::max()));
    return bins > 0 ? static_cast<int>(bins) : 0;
}

QStringList stimulusFileNames(const QString &folder)
{
    // The system's own listing: Qt's leaves out pipes, devices and dangling
    // links, and turns a name that is not UTF-8 into one that names no file,
    // so such an entry would vanish without a word.
    QStringList names;
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray bytes(entry->d_name);
        if (bytes.startsWith('.')) // hidden, and the folder's own "." and ".."
            continue;
        // Only the part after the last dot counts: "a.WAV" is listed, "a.wav.txt" is not.
        const qsizetype dot = bytes.lastIndexOf('.');
        if (dot < 0 || bytes.mid(dot + 1).toLower() != "wav")
            continue;
        names.append(stimulusNameFromBytes(bytes));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        // readdir() promises no order. Names equal but for case are settled by an exact
        // comparison, so the same folder gives the same list, and the same file indices, each
        // time.
        const int order = a.compare(b, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a < b;
    });
    return names;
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
        // Draws from the places not yet settled, the current one included: of 4 entries, p = 0
        // draws 0..3 and p = 2 draws 0..1. Leaving out 0 would bias the shuffle. The
        // distribution's algorithm is up to the standard library, so a seed repeats its order only
        // with the same library.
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
    // Covers a negative sum too, so the pause is never below zero: 0.5 s with -0.75 s gives 0,
    // with 0.25 s it gives 750.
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
    // The limit above has already passed, so the product is at most 256,000,000 bytes.
    if (memoryBytes != 0 && static_cast<quint64>(trials) * kTrialBytes > memoryBytes)
        return QStringLiteral("%1 presentations of %2 file(s) make %3 trials, too many for the "
                              "memory this computer has free.")
            .arg(nTimes)
            .arg(nFiles)
            .arg(trials);
    return {};
}
