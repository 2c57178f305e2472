/*
 * Decides whether a file can be played as a stimulus, through a chain of refusals that ends at the
 * first one that applies: the kind of file, what probeWav reports, the header's values, then
 * length, frame count and memory. checkStimulus runs that chain for one path; stimulusProblem
 * hands on its reason, and both checkStimuli forms pass verdicts through add, which fills the
 * report lists. An empty reason is what marks a file as usable, so a refusal must set a text.
 * sessionLimits measures memory afresh at each call, and the checks then work from the limits they
 * are given.
 */
#include "stimuluscheck.h"

#include "stimulusnames.h"

#include "realfft.h"
#include "data.h"
#include "wav.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr quint64 kMiB = quint64(1) << 20;

// A trial may take this share of the memory left; the rest is for the
// program itself, the charts and the sound server's buffers.
constexpr double kMemoryShare = 0.75;

// "MemAvailable" of /proc/meminfo, bytes; the largest value when unknown.
quint64 memAvailableBytes()
{
    // Each failure below answers with the largest value, so that the minimum taken in
    // availableMemoryBytes passes over this source instead of reading it as no memory.
    QFile f(QStringLiteral("/proc/meminfo"));
    if (!f.open(QIODevice::ReadOnly))
        return std::numeric_limits<quint64>::max();
    const QByteArray text = f.readAll();
    const qsizetype at = text.indexOf("MemAvailable:");
    if (at < 0)
        return std::numeric_limits<quint64>::max();
    const qsizetype end = text.indexOf('\n', at);
    bool ok = false;
    // 13 is the length of "MemAvailable:". A line "MemAvailable:  2048 kB" leaves "2048", which
    // becomes 2097152 bytes.
    const quint64 kib = text.mid(at + 13, end - at - 13).replace("kB", "").trimmed().toULongLong(&ok);
    return ok ? kib * 1024 : std::numeric_limits<quint64>::max();
}

// Room left under a resource limit, given what is in use; the largest value
// without a limit.
quint64 roomUnder(int resource, quint64 used)
{
    struct rlimit limit;
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<quint64>::max();
    const auto cap = static_cast<quint64>(limit.rlim_cur);
    // The values are unsigned: with use already above the limit, a plain subtraction would wrap to
    // a huge room instead of none.
    return cap > used ? cap - used : 0;
}

// The process's mapped size and its data size, bytes (fields 1 and 6 of statm).
void processSizes(quint64 *mapped, quint64 *data)
{
    *mapped = 0;
    *data = 0;
    // Without this file both sizes stay 0, and roomUnder then counts the whole limit as room.
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> fields = f.readAll().simplified().split(' ');
    const auto page = static_cast<quint64>(::sysconf(_SC_PAGESIZE));
    if (fields.size() >= 6) {
        *mapped = fields[0].toULongLong() * page;
        *data = fields[5].toULongLong() * page;
    }
}

QString mib(quint64 bytes)
{
    // Rounds up, so a started MiB counts as a whole one: 1048577 bytes read as 2.
    return QString::number((bytes + kMiB - 1) / kMiB);
}

// A length in minutes, to a tenth.
QString minutes(double value)
{
    return QString::number(value, 'f', 1);
}

// `seconds`, longer than `limit`, with the fewest decimals that still show it
// longer: a file one frame over the limit must not read as the limit itself.
QString secondsOver(double seconds, double limit)
{
    // One frame over 120 s at 48000 Hz is 120.0000208 s: zero to four decimals still give 120, the
    // fifth gives 120.00002 and ends the loop. Cutting with floor, not rounding, keeps the text
    // from exceeding the true length, and the cap of nine decimals ends the loop when the excess
    // is smaller still.
    int decimals = 0;
    double scale = 1.0;
    while (decimals < 9 && std::floor(seconds * scale) / scale <= limit) {
        ++decimals;
        scale *= 10.0;
    }
    return QString::number(std::floor(seconds * scale) / scale, 'f', decimals);
}

// The text of the symbolic link at `native`, as a message shows a name.
QString linkTarget(const QByteArray &native)
{
    QByteArray target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(native.constData(), target.data(), target.size());
    // readlink writes no terminating zero, so its return value alone tells where the text ends; a
    // failure (-1) gives an empty name.
    target.resize(length > 0 ? length : 0);
    return shownStimulusName(stimulusNameFromBytes(target));
}

} // namespace

quint64 availableMemoryBytes()
{
    quint64 mapped = 0;
    quint64 data = 0;
    processSizes(&mapped, &data);
    return std::min({memAvailableBytes(), roomUnder(RLIMIT_AS, mapped), roomUnder(RLIMIT_DATA, data)});
}

StimulusLimits sessionLimits(double fs)
{
    StimulusLimits limits;
    limits.fs = fs;
    const quint64 available = availableMemoryBytes();
    // In StimulusLimits 0 means not limited, so unknown memory maps to 0, while a computer with
    // nothing left must not: its share of 0 is raised to 1 byte, which refuses any file by its
    // memory.
    limits.memoryBytes = available == std::numeric_limits<quint64>::max()
                             ? 0
                             : std::max<quint64>(1, static_cast<quint64>(available * kMemoryShare));
    return limits;
}

quint64 trialMemoryBytes(quint64 frames)
{
    // The first channel as floats; the file is read through a buffer of a few
    // dozen KiB.
    const quint64 sound = frames * sizeof(float);
    // For 5760000 frames (2 minutes at 48000 Hz) and a transform of 2^23 points, the sound takes
    // 23040000 bytes and the spectrum 67108880, together about 86 MiB.
    const quint64 nFFT = static_cast<quint64>(fftLengthFor(static_cast<qint64>(frames)));
    // The spectrum list is the transform's buffer and keeps its size while
    // the sound plays, beside the sound (the output shares it).
    return sound + (nFFT + 2) * 8;
}

bool StimulusVerdict::otherRate(double fs) const
{
    // A rate of zero or less becomes 0 before the cast to unsigned; no usable file declares 0, so
    // each one then counts as having another rate.
    const quint32 sessionRate = static_cast<quint32>(floorToInt(fs) > 0 ? floorToInt(fs) : 0);
    return usable() && sampleRate != sessionRate;
}

QString stimulusKindProblem(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat entry;
    // lstat describes the link itself, where stat would follow it and hide that there is one.
    if (::lstat(native.constData(), &entry) != 0)
        return {};
    const bool link = S_ISLNK(entry.st_mode);
    // For a path that is no link the first answer already describes the target; only a link needs
    // the second call, which follows a chain of links to its end.
    struct stat target = entry;
    if (link && ::stat(native.constData(), &target) != 0) {
        // Kept at once, since building the message calls functions that may change errno.
        const int error = errno;
        if (error == ENOENT)
            return QStringLiteral("is a symbolic link to %1, which does not exist").arg(linkTarget(native));
        return QStringLiteral("is a symbolic link to %1, which cannot be followed (%2)")
            .arg(linkTarget(native), QString::fromLocal8Bit(std::strerror(error)));
    }
    if (S_ISREG(target.st_mode))
        return {};
    const QString kind = S_ISDIR(target.st_mode)    ? QStringLiteral("a folder")
                         : S_ISFIFO(target.st_mode) ? QStringLiteral("a named pipe (FIFO)")
                         : S_ISSOCK(target.st_mode) ? QStringLiteral("a socket")
                                                    : QStringLiteral("a device");
    if (link)
        return QStringLiteral("is a symbolic link to %1, %2, not to a sound file").arg(linkTarget(native), kind);
    return QStringLiteral("is %1, not a sound file").arg(kind);
}

StimulusVerdict checkStimulus(const QString &path, const StimulusLimits &limits)
{
    StimulusVerdict v;
    v.fileName = QFileInfo(path).fileName();
    // Must come before probeWav, which reads the file and could block on a pipe.
    v.reason = stimulusKindProblem(path);
    if (!v.reason.isEmpty())
        return v;
    const WavLayout layout = probeWav(path.toStdString());
    if (!layout.ok()) {
        v.reason = QString::fromStdString(layout.errorString);
        return v;
    }
    const WavHeader &h = layout.header;
    // Filled in before the tests, so a file refused by one of them still carries its declared
    // values.
    v.sampleRate = h.sampleRate;
    v.channels = h.numChannels;
    // 192000 bytes of 16-bit stereo are 96000 samples, or 48000 frames; an incomplete last frame
    // is dropped by the division.
    const quint64 nSamples = h.dataSize / (h.bitsPerSample / 8u);
    v.frames = h.numChannels ? nSamples / h.numChannels : 0;

    if (h.numChannels == 0) {
        v.reason = QStringLiteral("has no channels");
    } else if (h.sampleRate < kLowestSampleRate || h.sampleRate > kHighestSampleRate) {
        v.reason = QStringLiteral("declares a sample rate of %1 Hz, outside the %2 to %3 Hz "
                                  "a sound card plays")
                       .arg(h.sampleRate)
                       .arg(kLowestSampleRate)
                       .arg(kHighestSampleRate);
    } else if (v.frames == 0) {
        v.reason = QStringLiteral("has no sound frames");
    } else if (layout.dataInFile < h.dataSize) {
        v.reason = QStringLiteral("has a data area shorter than its header says (%1 of %2 bytes)")
                       .arg(layout.dataInFile)
                       .arg(h.dataSize);
    } else {
        // The listener hears the frames at the session's rate.
        const double rate = limits.fs > 0 ? limits.fs : h.sampleRate;
        // 5760000 frames declared at 96000 Hz last 60 s by their header but 120 s in a 48000 Hz
        // session. That is exactly 2 minutes and passes a limit of 2, as only a greater length is
        // refused.
        const double seconds = static_cast<double>(v.frames) / rate;
        const double length = seconds / 60.0; // min
        const quint64 memory = trialMemoryBytes(v.frames);
        if (length > limits.maxMinutes)
            v.reason = QStringLiteral("lasts %1 s as played at %2 Hz, longer than the %3 s "
                                      "(%4 minutes) a stimulus may last")
                           .arg(secondsOver(seconds, limits.maxMinutes * 60.0))
                           .arg(rate, 0, 'g', 6)
                           .arg(limits.maxMinutes * 60.0, 0, 'g', 6)
                           .arg(limits.maxMinutes, 0, 'g', 6);
        else if (v.frames > static_cast<quint64>(RealFft::maxLength)
                 || v.frames > static_cast<quint64>(std::numeric_limits<int>::max()))
            v.reason = QStringLiteral("has %1 frames, more than the %2 its spectrum can be computed for")
                           .arg(v.frames)
                           .arg(RealFft::maxLength);
        else if (limits.memoryBytes != 0 && memory > limits.memoryBytes)
            v.reason = QStringLiteral("is %1 minutes long, and its trial would need %2 MiB of memory, "
                                      "more than the %3 MiB this computer can give it")
                           .arg(minutes(length), mib(memory), mib(limits.memoryBytes));
    }
    return v;
}

QString stimulusProblem(const QString &path, const StimulusLimits &limits, quint32 *sampleRate)
{
    const StimulusVerdict v = checkStimulus(path, limits);
    // A refused file gives 0 even when its header declared a rate.
    if (sampleRate)
        *sampleRate = v.usable() ? v.sampleRate : 0;
    return v.reason;
}

namespace {

void add(StimulusCheck &check, StimulusVerdict v, double fs)
{
    if (!v.usable())
        check.unusable.append(shownStimulusName(v.fileName) + QStringLiteral(": ") + v.reason);
    else if (v.otherRate(fs))
        check.otherRate.append(QStringLiteral("%1 (%2 Hz)").arg(v.fileName).arg(v.sampleRate));
    // The move comes last because the texts above still read v.
    check.verdicts.append(std::move(v));
}

} // namespace

StimulusCheck checkStimuli(const QString &folder, const QStringList &fileNames,
                           const StimulusLimits &limits)
{
    StimulusCheck result;
    result.verdicts.reserve(fileNames.size());
    for (const QString &name : fileNames) {
        StimulusVerdict v = checkStimulus(folder + QLatin1Char('/') + name, limits);
        // checkStimulus keeps only the last part of the path; this restores the name as the caller
        // listed it.
        v.fileName = name;
        // A name that would split its row refuses the file, whatever it holds.
        if (const QString problem = stimulusNameProblem(name); !problem.isEmpty())
            v.reason = problem;
        // Comes after the name check, because add sorts by the final reason.
        add(result, std::move(v), limits.fs);
    }
    return result;
}

StimulusCheck checkStimuli(const QString &folderOrFile, const StimulusLimits &limits)
{
    if (QFileInfo(folderOrFile).isDir())
        return checkStimuli(folderOrFile, stimulusFileNames(folderOrFile), limits);
    StimulusCheck result;
    add(result, checkStimulus(folderOrFile, limits), limits.fs);
    return result;
}

QStringList otherRateHeard(const StimulusCheck &check, double fs)
{
    QStringList heard;
    for (const StimulusVerdict &v : check.verdicts) {
        if (!v.otherRate(fs))
            continue;
        // The division is sound because otherRate passes only usable files, whose rate is at least
        // kLowestSampleRate. A 96000 Hz file of 480000 frames at fs 48000 gives speed 0.5: heard
        // in 10 s instead of 5 s, and lower.
        const double speed = fs / v.sampleRate;
        heard.append(QStringLiteral("%1 (%2 Hz): heard whole in %3 s instead of %4 s, "
                                    "at %5 times its recorded speed and %6 in pitch")
                         .arg(v.fileName)
                         .arg(v.sampleRate)
                         .arg(v.frames / fs, 0, 'g', 4)
                         .arg(static_cast<double>(v.frames) / v.sampleRate, 0, 'g', 4)
                         .arg(speed, 0, 'g', 3)
                         .arg(speed > 1 ? QStringLiteral("higher") : QStringLiteral("lower")));
    }
    return heard;
}
