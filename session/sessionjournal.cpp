/*
 * Keeps a session's answers in a text file, one tab-separated line each, so they can be read back
 * if the program dies before the results are saved. start() writes the settings and the list of
 * sound files ahead of any answer; append() then adds answers through retry(), which holds on to
 * lines that did not reach the disk. finish() deletes the file, while the destructor leaves it
 * behind. A running session keeps its file locked, so unfinishedJournals() lists only the others,
 * and readJournal() rebuilds the session data by replaying the lines in order.
 */
#include "sessionjournal.h"

#include "durablewrite.h"

#include "responses.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Compared whole with a journal's first line, so changing any byte of it makes readJournal()
// refuse the journals already on disk.
const QByteArray kMagic = "lullen-journal\t1";

// Percent-encoding turns a tab into %09, a line feed into %0A and a comma into %2C, so no text can
// break the line, field or list separators.
QByteArray enc(const QString &s)
{
    return QUrl::toPercentEncoding(s);
}

// 17 significant digits bring every double back bit for bit: 0.1 is written as 0.10000000000000001
// and reads back as the same value.
QByteArray enc(double v)
{
    return QByteArray::number(v, 'g', 17);
}

QByteArray enc(int v)
{
    return QByteArray::number(v);
}

// A bare string literal given to enc() would land here, because pointer to bool is preferred over
// a conversion to QString. Pass text as a QString.
QByteArray enc(bool v)
{
    return v ? "1" : "0";
}

QByteArray enc(const QStringList &list)
{
    // The items are encoded before they are joined, so the joining commas are the only ones: "a,b"
    // and "c" become a%2Cb,c and split back into two items.
    QByteArrayList parts;
    for (const QString &s : list)
        parts << QUrl::toPercentEncoding(s);
    return parts.join(',');
}

QString decText(const QByteArray &b)
{
    return QUrl::fromPercentEncoding(b);
}

QStringList decList(const QByteArray &b)
{
    QStringList list;
    // Splitting an empty array yields one empty part, which would turn an empty list into a list
    // of one empty string.
    if (b.isEmpty())
        return list;
    for (const QByteArray &part : b.split(','))
        list << QUrl::fromPercentEncoding(part);
    return list;
}

// The first field must not be empty, since the tab is left out as long as nothing has been
// written; the calls here begin with a literal key. Later fields may be empty and still keep their
// place.
QByteArray line(std::initializer_list<QByteArray> fields)
{
    QByteArray out;
    for (const QByteArray &f : fields) {
        if (!out.isEmpty())
            out += '\t';
        out += f;
    }
    return out + '\n';
}

} // namespace

SessionJournal::~SessionJournal()
{
    // Lines still pending get one last try. The file stays on disk, and closing it releases the
    // lock, so a session that was not settled can be found by unfinishedJournals().
    if (m_fd >= 0) {
        retry();
        ::close(m_fd);
    }
}

// Qt builds this location from the organisation and application names, so these must be set before
// the first call; changing them later makes the program look for old journals in another folder.
QString SessionJournal::folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
           + QStringLiteral("/journals");
}

// On failure no file is left open, and append() then reports that no journal is open.
bool SessionJournal::start(const Data &d, const MethodsRecord &methods, QString *error)
{
    // A journal still open belongs to a session that was never settled: it is
    // closed and kept, so the next start offers it.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path.clear();
    m_size = 0;
    m_pending.clear();
    m_cut = false;
    const QString dir = folder();
    if (!QDir().mkpath(dir)) {
        if (error)
            *error = QStringLiteral("the folder %1 cannot be made").arg(dir);
        return false;
    }
    // Taken once, so the file name and the "started" line carry the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    // Named by the start time, so the listing is in start order; a second
    // session started within the same millisecond gets a number after it.
    const QString stem = dir + QLatin1Char('/') + now.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"))
                         + QStringLiteral("-%1").arg(QCoreApplication::applicationPid());
    // Only a name already taken leads to another try, with -1, -2 and so on up to -99 added; any
    // other error would repeat itself and ends the loop.
    for (int n = 0; n < 100 && m_fd < 0; ++n) {
        m_path = stem + (n ? QStringLiteral("-%1").arg(n) : QString()) + QStringLiteral(".journal");
        // O_EXCL keeps an existing journal from being reused. O_APPEND puts the next write at the
        // new end after retry() has truncated the file. O_CLOEXEC keeps a started child program
        // from inheriting the descriptor, and with it the lock, beyond this program's end. Mode
        // 0600 lets only the user read the answers.
        m_fd = ::open(QFile::encodeName(m_path).constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0) {
        if (error)
            *error = qt_error_string(errno);
        m_path.clear();
        return false;
    }
    // Held while the session runs; the kernel lets go when the process dies.
    ::flock(m_fd, LOCK_EX | LOCK_NB);

    QByteArray head = kMagic + '\n';
    head += line({"started", now.toString(Qt::ISODateWithMs).toUtf8()});
    head += line({"trials", enc(methods.planned)});
    head += line({"fs", enc(d.fs)});
    head += line({"alwaysPlotEntireWaveformFlag", enc(d.alwaysPlotEntireWaveformFlag)});
    head += line({"upperFrequencyToPlot", enc(d.upperFrequencyToPlot)});
    head += line({"defaultFilePath", enc(d.defaultFilePath)});
    head += line({"outputFilePath", enc(d.outputFilePath)});
    head += line({"wavFilePath", enc(d.wavFilePath)});
    head += line({"subCode", enc(d.subCode)});
    head += line({"outputFileName", enc(d.outputFileName)});
    head += line({"sesTypeNames", enc(d.sesTypeNames)});
    head += line({"sesTypeIndex", enc(d.sesTypeIndex)});
    head += line({"soundTypeNames", enc(d.soundTypeNames)});
    head += line({"soundTypeIndex", enc(d.soundTypeIndex)});
    head += line({"mainParameterNames", enc(d.mainParameterNames)});
    head += line({"mainParameterIndex", enc(d.mainParameterIndex)});
    head += line({"sesNum", enc(d.sesNum)});
    head += line({"nTimes", enc(d.nTimes)});
    head += line({"si", enc(d.si)});
    head += line({"threshold", enc(d.threshold)});
    head += line({"reactionTime", enc(d.reactionTime)});
    head += line({"saveData", enc(d.saveData)});
    head += line({"feedBack", enc(d.feedBack)});
    head += line({"autoPlay", enc(d.autoPlay)});
    // What the methods record needs of the session's start; a reader that
    // does not know these lines passes them by.
    const LabSettings &l = methods.settings;
    head += line({"version", enc(methods.version)});
    // enc() has no unsigned overload. Written as unsigned, a seed above 2147483647 keeps its
    // value, and the reader takes it with toUInt().
    head += line({"seed", QByteArray::number(methods.seed)});
    head += line({"order", enc(orderName(l.order))});
    head += line({"silentIntervalMs", enc(l.silentIntervalMs)});
    head += line({"listenerScreen", enc(l.listenerScreen)});
    head += line({"listenerFullScreen", enc(l.listenerFullScreen)});
    head += line({"keyboardAnswers", enc(l.keyboardAnswers)});
    head += line({"keyMother", enc(l.keyMother)});
    head += line({"keyStranger", enc(l.keyStranger)});
    head += line({"keyReady", enc(l.keyReady)});
    head += line({"breakEvery", enc(l.breakEvery)});
    head += line({"breakText", enc(l.breakText)});
    head += line({"instruction", enc(l.instruction)});
    // The order of these lines is the numbering: a trial line names its file by position, counted
    // from 0. They must therefore stand before the first trial line, or the reader rejects that
    // trial as out of order.
    for (const Record &r : d.records)
        head += line({"file", enc(r.filePath), enc(r.fileName)});

    QString why;
    // A journal without its complete head could not be read back, so a failure here deletes the
    // file through finish().
    if (!writeFully(m_fd, head, &why) || !syncFully(m_fd, &why)) {
        if (error)
            *error = why;
        finish();
        return false;
    }
    syncFolder(dir);
    // From here on m_size is the length known to be written and synced, the point to which retry()
    // cuts back.
    m_size = head.size();
    return true;
}

// False means not yet on disk, but the line stays in m_pending and goes out with the next append()
// or retry(). Do not append the same trial again after a failure: the reader expects each trial
// number once.
bool SessionJournal::append(int trial, int file, const Entry &entry, QString *error)
{
    if (m_fd < 0) {
        if (error)
            *error = QStringLiteral("no journal is open");
        return false;
    }
    // Key and seven values make the eight fields that readJournal() checks for; a change to their
    // number or order has to be made there too.
    m_pending += line({"trial", enc(trial), enc(file), enc(entry.fileName), enc(entry.stim),
                       enc(entry.resp), enc(entry.correctness), enc(entry.rt)});
    return retry(error);
}

bool SessionJournal::retry(QString *error)
{
    if (m_pending.isEmpty())
        return true;
    // What a failed write left of a line goes, so the lines stay whole.
    if (m_cut && ::ftruncate(m_fd, m_size) != 0) {
        if (error)
            *error = qt_error_string(errno);
        return false;
    }
    // Set before the write, so that any failure below leaves it set. If m_size is 5000 and 30
    // bytes of a line got out, the next try truncates to 5000 and writes all pending lines again.
    m_cut = true;
    // One write per try: a crash leaves at most a last line cut short.
    if (!writeFully(m_fd, m_pending, error) || !syncFully(m_fd, error))
        return false;
    // Moves only after a successful sync; a line written but not synced is cut off and written
    // anew.
    m_size += m_pending.size();
    m_pending.clear();
    m_cut = false;
    return true;
}

// Deletes the journal along with anything pending, so call it only when the answers are no longer
// needed from it. A second call does nothing.
void SessionJournal::finish()
{
    m_pending.clear();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_path.isEmpty()) {
        removeJournal(m_path);
        m_path.clear();
    }
}

// The result counts only when valid is set, which happens last; after an error, data may hold the
// part read so far.
JournalContents readJournal(const QString &path)
{
    JournalContents j;
    j.path = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        j.error = file.errorString();
        return j;
    }
    const QByteArray all = file.readAll();
    // Splitting gives at least one piece even for an empty file, so there is something to remove.
    // A last line without its line feed is dropped, and a half-written answer is never taken for a
    // whole one.
    QList<QByteArray> lines = all.split('\n');
    // Every complete line ends in a line feed; what follows the last one was
    // cut short (or is the empty rest after it).
    lines.removeLast();
    if (lines.isEmpty() || lines.first() != kMagic) {
        j.error = QStringLiteral("not a session journal");
        return j;
    }
    Data &d = j.data;
    d.records.clear();
    // Must start empty, because the number of entries is the trial number expected next.
    d.entries.clear();
    MethodsRecord &m = j.methods;
    m.recovered = true;
    LabSettings &l = m.settings;
    bool haveSettings = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines.at(i).split('\t');
        const QByteArray &key = f.first();
        const QByteArray value = f.value(1);
        if (key == "trial") {
            if (f.size() != 8) {
                j.error = QStringLiteral("line %1 is not a trial").arg(i + 1);
                return j;
            }
            const int trial = f.at(1).toInt();
            const int fileIndex = f.at(2).toInt();
            // Trials count from 0 without gaps: after three entries only trial 3 is accepted. The
            // file index is checked before it is used to look up the record.
            if (trial != d.entries.size() || fileIndex < 0 || fileIndex >= d.records.size()) {
                j.error = QStringLiteral("trial on line %1 is out of order").arg(i + 1);
                return j;
            }
            Entry e;
            e.filePath = d.records.at(fileIndex).filePath;
            e.fileName = decText(f.at(3));
            d.entries.append(e);
            // Any text other than the mother category is taken as Stranger.
            const int response = decText(f.at(5)) == motherCategory() ? Response::Mother
                                                                     : Response::Stranger;
            // The answer is scored anew from the response and reaction time; the stored stimulus
            // and correctness, fields 4 and 6, are not read. The entry is appended first, so that
            // index trial exists.
            scoreAnswer(d, trial, fileIndex, response, f.at(7).toDouble());
            continue;
        }
        // Any line other than a trial sets this, even one with an unknown key; the check after the
        // loop also demands a valid start time.
        haveSettings = true;
        if (key == "started")
            j.started = QDateTime::fromString(QString::fromUtf8(value), Qt::ISODateWithMs);
        else if (key == "trials")
            j.nTrials = value.toInt();
        else if (key == "fs")
            d.fs = value.toDouble();
        else if (key == "alwaysPlotEntireWaveformFlag")
            d.alwaysPlotEntireWaveformFlag = value == "1";
        else if (key == "upperFrequencyToPlot")
            d.upperFrequencyToPlot = value.toDouble();
        else if (key == "defaultFilePath")
            d.defaultFilePath = decText(value);
        else if (key == "outputFilePath")
            d.outputFilePath = decText(value);
        else if (key == "wavFilePath")
            d.wavFilePath = decText(value);
        else if (key == "subCode")
            d.subCode = decText(value);
        else if (key == "outputFileName")
            d.outputFileName = decText(value);
        else if (key == "sesTypeNames")
            d.sesTypeNames = decList(value);
        else if (key == "sesTypeIndex")
            d.sesTypeIndex = value.toInt();
        else if (key == "soundTypeNames")
            d.soundTypeNames = decList(value);
        else if (key == "soundTypeIndex")
            d.soundTypeIndex = value.toInt();
        else if (key == "mainParameterNames")
            d.mainParameterNames = decList(value);
        else if (key == "mainParameterIndex")
            d.mainParameterIndex = value.toInt();
        else if (key == "sesNum")
            d.sesNum = value.toInt();
        else if (key == "nTimes")
            d.nTimes = value.toInt();
        else if (key == "si")
            d.si = value.toDouble();
        else if (key == "threshold")
            d.threshold = value.toDouble();
        else if (key == "reactionTime")
            d.reactionTime = value.toDouble();
        else if (key == "saveData")
            d.saveData = value == "1";
        else if (key == "feedBack")
            d.feedBack = value == "1";
        else if (key == "autoPlay")
            d.autoPlay = value == "1";
        else if (key == "version")
            m.version = decText(value);
        else if (key == "seed") {
            m.settingsKnown = true; // the lab settings follow it
            m.seed = value.toUInt();
        }
        else if (key == "order")
            l.order = decText(value) == orderName(LabSettings::Order::NoRepeat)
                          ? LabSettings::Order::NoRepeat
                          : LabSettings::Order::Shuffle;
        else if (key == "silentIntervalMs")
            l.silentIntervalMs = value.toInt();
        else if (key == "listenerScreen")
            l.listenerScreen = decText(value);
        else if (key == "listenerFullScreen")
            l.listenerFullScreen = value == "1";
        else if (key == "keyboardAnswers")
            l.keyboardAnswers = value == "1";
        else if (key == "keyMother")
            l.keyMother = decText(value);
        else if (key == "keyStranger")
            l.keyStranger = decText(value);
        else if (key == "keyReady")
            l.keyReady = decText(value);
        else if (key == "breakEvery")
            l.breakEvery = value.toInt();
        else if (key == "breakText")
            l.breakText = decText(value);
        else if (key == "instruction")
            l.instruction = decText(value);
        else if (key == "file") {
            Record r;
            r.filePath = decText(value);
            r.fileName = decText(f.value(2));
            d.records.append(r);
        }
    }
    if (!haveSettings || !j.started.isValid()) {
        j.error = QStringLiteral("the journal's settings are incomplete");
        return j;
    }
    m.started = j.started;
    // This count also decides the ending: with 40 planned, 39 answered gives "ended early" and 40
    // gives "completed".
    m.planned = j.nTrials;
    // A journal is left only by a program that stopped before the results
    // were saved: during the session, or after its last answer.
    m.ending = j.answered() >= j.nTrials
                   ? QStringLiteral("completed")
                   : QStringLiteral("ended early: the program stopped before the results were saved");
    j.valid = true;
    return j;
}

QStringList unfinishedJournals(const QString &folder)
{
    QStringList found;
    const QFileInfoList files = QDir(folder).entryInfoList(
        {QStringLiteral("*.journal")}, QDir::Files, QDir::Name);
    for (const QFileInfo &info : files) {
        // A flock() lock belongs to the opened file, not to the process, so this separate open
        // also finds a journal busy that this same program is writing.
        const int fd = ::open(QFile::encodeName(info.absoluteFilePath()).constData(),
                              O_RDONLY | O_CLOEXEC);
        // A journal that cannot be opened is passed over without a message.
        if (fd < 0)
            continue;
        // A session that is still running holds its journal locked.
        const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
        ::close(fd);
        if (free)
            found << info.absoluteFilePath();
    }
    return found; // the names begin with the start time
}

// QFile::remove() also fails for a file that is already gone, so that too gives the warning and
// false.
bool removeJournal(const QString &path)
{
    if (!QFile::remove(path)) {
        qWarning().noquote() << QStringLiteral("cannot remove the session journal %1").arg(path);
        return false;
    }
    return true;
}
