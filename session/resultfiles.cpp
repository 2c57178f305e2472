/*
 * Composes the texts of a session's result files and puts them on disk as one set.
 * saveSessionResults() notes the chosen folder and names in Data, composes the texts and hands
 * them to saveResultSet(). That checks the names, writes and syncs a hidden temporary file for
 * each text, and renames them into place once all are complete; where the folder refuses new
 * files, writeInPlace() overwrites the older ones instead. SaveOutcome carries what was replaced
 * or damaged through to savedSetText(), which words it for the reader.
 */
#include "resultfiles.h"

#include "durablewrite.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "data.h"
#include "playoutclock.h"
#include "responses.h"

namespace {

// The stream's own defaults give the number form: SmartNotation, precision 6,
// C locale, no grouping.
QString numberText(double value)
{
    QString out;
    QTextStream stream(&out);
    // Six significant digits: 1234.5678 is written as 1234.57 and 1234567 as 1.23457e+06.
    stream << value;
    stream.flush();
    return out;
}

QString flagText(bool flag)
{
    return flag ? QStringLiteral("1") : QStringLiteral("0");
}

QString joined(const QStringList &lines)
{
    // No newline follows the last line, so whoever appends more text has to add one, as
    // saveSessionResults() does between the parameters and the methods.
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString resultNumber(double value)
{
    return numberText(value);
}

QString recordsText(const Data &d)
{
    // Without records the text is empty, with no heading either; saveSessionResults() still writes
    // the file.
    if (d.records.isEmpty())
        return {};
    QStringList lines;
    lines.reserve(d.records.size() + 1);
    lines << QStringLiteral("filename\tnMother\tnStranger\trt\trt_correct\trt_incorrect");
    // The reaction times are written as they stand in the record: means once
    // averageReactionTimes() has run, plain sums before that.
    for (const Record &r : d.records) {
        lines << QStringList{r.fileName,
                             QString::number(r.nMother),
                             QString::number(r.nStranger),
                             numberText(r.rt),
                             numberText(r.rt_correct),
                             numberText(r.rt_incorrect)}
                     .join(QLatin1Char('\t'));
    }
    return joined(lines);
}

QString entriesText(const Data &d)
{
    if (d.entries.isEmpty())
        return {};
    QStringList lines;
    lines.reserve(d.entries.size() + 1);
    lines << QStringLiteral("filename\tstim\tresp\tcorrectness\trt");
    // Unanswered trials get their row too, with the resp field empty.
    for (const Entry &e : d.entries) {
        lines << QStringList{e.fileName, e.stim, e.resp, flagText(e.correctness), numberText(e.rt)}
                     .join(QLatin1Char('\t'));
    }
    return joined(lines);
}

QString parametersText(const Data &d)
{
    const QString listSep = QStringLiteral(", ");
    // The output folder and file names are read from Data, so they must be set before this text is
    // composed.
    const QStringList lines{
        QStringLiteral("fs: ") + numberText(d.fs),
        QStringLiteral("alwaysPlotEntireWaveformFlag: ") + flagText(d.alwaysPlotEntireWaveformFlag),
        QStringLiteral("upperFrequencyToPlot: ") + numberText(d.upperFrequencyToPlot),
        QStringLiteral("outputFilePath: ") + d.outputFilePath,
        QStringLiteral("wavFilePath: ") + d.wavFilePath,
        QStringLiteral("subCode: ") + d.subCode,
        QStringLiteral("outputFileName: ") + d.outputFileName,
        QStringLiteral("outputFileName_entries: ") + d.outputFileName_entries,
        QStringLiteral("outputFileName_parameters: ") + d.outputFileName_parameters,
        QStringLiteral("sesTypeNames: ") + d.sesTypeNames.join(listSep),
        QStringLiteral("sesTypeIndex: ") + QString::number(d.sesTypeIndex),
        QStringLiteral("soundTypeNames: ") + d.soundTypeNames.join(listSep),
        QStringLiteral("soundTypeIndex: ") + QString::number(d.soundTypeIndex),
        QStringLiteral("mainParameterNames: ") + d.mainParameterNames.join(listSep),
        QStringLiteral("mainParameterIndex: ") + QString::number(d.mainParameterIndex),
        QStringLiteral("sesNum: ") + QString::number(d.sesNum),
        QStringLiteral("nTimes: ") + QString::number(d.nTimes),
        QStringLiteral("si: ") + numberText(d.si),
        QStringLiteral("threshold: ") + numberText(d.threshold),
        QStringLiteral("reactionTime: ") + numberText(d.reactionTime),
        QStringLiteral("saveData: ") + flagText(d.saveData),
        QStringLiteral("feedBack: ") + flagText(d.feedBack),
        QStringLiteral("autoPlay: ") + flagText(d.autoPlay),
    };
    return joined(lines);
}

QString methodsMoment(const QDateTime &moment)
{
    const int offsetMin = moment.offsetFromUtc() / 60;
    // The sign is taken off before dividing, because / and % keep it: an offset of -12600 s is
    // -210 min, and 210 gives 3 and 30, written "-03:30".
    const int absMin = offsetMin < 0 ? -offsetMin : offsetMin;
    const auto twoDigits = [](int n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); };
    // The C locale keeps the digits plain whatever the user's language, and the quotes make the T
    // a literal in the format.
    return QLocale::c().toString(moment, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"))
           + (offsetMin < 0 ? QLatin1Char('-') : QLatin1Char('+')) + twoDigits(absMin / 60)
           + QLatin1Char(':') + twoDigits(absMin % 60);
}

QString methodsText(const Data &d, const MethodsRecord &m)
{
    const QString unknown =
        m.recovered ? QStringLiteral("unknown (recovered session)") : QStringLiteral("unknown");
    // Keeps a value on one line in a form that can be turned back. Backslashes are doubled first;
    // done last, it would also double those just put in for the line breaks.
    const auto text = [](QString value) {
        return value.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
            .replace(QLatin1Char('\n'), QLatin1String("\\n"))
            .replace(QLatin1Char('\r'), QLatin1String("\\r"));
    };
    // For these values empty means that nothing was learned, so it is written as unknown.
    const auto known = [&](const QString &value) { return value.isEmpty() ? unknown : text(value); };
    const auto moment = [&](const QDateTime &t) { return t.isValid() ? methodsMoment(t) : unknown; };
    const auto rate = [&](int hz) { return hz > 0 ? QString::number(hz) : unknown; };
    const LabSettings &l = m.settings;
    // An empty setting can be a real choice, such as no instruction, so settingsKnown decides here
    // and not the value. The seed falls under the same flag.
    const auto setting = [&](const QString &value) { return m.settingsKnown ? value : unknown; };

    // A negative planned count stands for one that is not known: with 12 answers the line reads
    // "answered: 12 of unknown", and with 40 planned "answered: 12 of 40".
    const QStringList lines{
        QStringLiteral("started: ") + moment(m.started),
        QStringLiteral("ready: ") + moment(m.ready),
        QStringLiteral("ended: ") + moment(m.ended),
        QStringLiteral("ending: ") + known(m.ending),
        QStringLiteral("answered: %1 of %2")
            .arg(answeredTrials(d))
            .arg(m.planned >= 0 ? QString::number(m.planned) : unknown),
        QStringLiteral("version: ") + known(m.version),
        QStringLiteral("seed: ") + setting(QString::number(m.seed)),
        QStringLiteral("order: ") + setting(orderName(l.order)),
        QStringLiteral("silent interval ms: ") + setting(QString::number(l.silentIntervalMs)),
        QStringLiteral("listener screen: ") + setting(text(l.listenerScreen)),
        QStringLiteral("listener full screen: ") + setting(flagText(l.listenerFullScreen)),
        QStringLiteral("keyboard answers: ") + setting(flagText(l.keyboardAnswers)),
        QStringLiteral("key mother: ") + setting(text(l.keyMother)),
        QStringLiteral("key stranger: ") + setting(text(l.keyStranger)),
        QStringLiteral("key ready: ") + setting(text(l.keyReady)),
        QStringLiteral("break every: ") + setting(QString::number(l.breakEvery)),
        QStringLiteral("break text: ") + setting(text(l.breakText)),
        QStringLiteral("instruction: ") + setting(text(l.instruction)),
        QStringLiteral("sound server: ") + known(m.output.serverName),
        QStringLiteral("sound server version: ") + known(m.output.serverVersion),
        QStringLiteral("sound device: ") + known(m.output.deviceName),
        QStringLiteral("sound device description: ") + known(m.output.deviceDescription),
        QStringLiteral("sound device rate: ") + rate(m.output.deviceRateHz),
        QStringLiteral("stream rate: ") + rate(m.output.streamRateHz),
    };
    return joined(lines);
}


QString timingText(const QList<TrialTiming> &rows, qint64 readyNs, const Data &d)
{
    if (rows.isEmpty())
        return {};
    // A negative time marks a moment that did not occur and leaves its field empty. Others become
    // milliseconds since readyNs: 3250500000 with readyNs 2000000000 gives "1250.500". A moment
    // before readyNs comes out negative.
    const auto moment = [readyNs](qint64 ns) {
        return ns < 0 ? QString() : QString::number(double(ns - readyNs) / 1e6, 'f', 3);
    };
    QStringList lines;
    lines.reserve(rows.size() + 1);
    lines << QStringLiteral(
        "trial\tfilename\tdue\tonset\tend\tbuttons on\tanswer\trt\tpresented\tpresentations\tbreak");
    for (const TrialTiming &t : rows) {
        // Trials are numbered from 1 and entries from 0.
        const qsizetype entry = t.trial - 1;
        // The reaction time comes from the entry, so the row needs both the moment of an answer
        // and a scored entry; the index is checked before the entry is read.
        const bool answered = t.answerNs >= 0 && entry >= 0 && entry < d.entries.size()
                              && !d.entries.at(entry).resp.isEmpty();
        lines << QStringList{QString::number(t.trial), t.fileName, moment(t.dueNs),
                             moment(t.onsetNs), moment(t.endNs), moment(t.buttonsOnNs),
                             moment(t.answerNs),
                             answered ? QString::number(d.entries.at(entry).rt, 'f', 3) : QString(),
                             flagText(t.presented), QString::number(t.presentations),
                             flagText(t.afterBreak)}
                     .join(QLatin1Char('\t'));
    }
    return joined(lines);
}

namespace {

// Makes `folder` and any parent it lacks; on failure `err` is why the first
// one that could not be made was refused.
bool makeFolder(const QByteArray &folder, int *err)
{
    struct stat st;
    // stat follows links, so a link to a folder counts as a folder.
    if (::stat(folder.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        *err = ENOTDIR;
        return false;
    }
    // Only a missing folder is worth making. Other errors, such as a parent that may not be
    // searched, go back to the caller.
    if (errno != ENOENT) {
        *err = errno;
        return false;
    }
    // The parent is made first: for "/a/b/c" the calls climb until they meet a folder that exists.
    // A slash at index 0 means the parent is the root, which needs no making.
    const qsizetype slash = folder.lastIndexOf('/');
    if (slash > 0 && !makeFolder(folder.left(slash), err))
        return false;
    // EEXIST is accepted because another process may have made the folder since the stat above.
    if (::mkdir(folder.constData(), 0777) == 0 || errno == EEXIST)
        return true;
    *err = errno;
    return false;
}

// A file of the set as it is about to be written.
struct Target
{
    // The path as the caller gave it, used in reports; the system calls take `name`.
    QString path;
    QByteArray name; // encoded, with its folder
    QByteArray bytes;
    bool exists = false;
    // Meaningful when `exists` is true: its size, blocks and permissions guide the writing.
    struct stat older = {};
};

// A new, empty file in `folder` under a short hidden name, so that a name
// near the length limit still has its temporary file. -1 with `err` set when
// the folder takes none.
int openTemporary(const QByteArray &folder, QByteArray *name, int *err)
{
    // O_EXCL refuses a name already taken, and the counter then moves on. The temporary files of
    // one set stay until they are renamed, so the second file of a set passes over the first one's
    // number.
    for (int n = 0; n < 100; ++n) {
        *name = folder + "/.lullen-" + QByteArray::number(::getpid()) + '-' + QByteArray::number(n)
                + ".tmp";
        const int fd = ::open(name->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        // Another number helps only against a taken name; any other error would come back for each
        // of them.
        if (errno != EEXIST)
            break;
    }
    *err = errno;
    return -1;
}

// Takes the outcome gathered so far and returns it marked as failed, so the lists of files already
// replaced or damaged reach the caller.
SaveOutcome failed(SaveOutcome out, const QString &path, const QString &reason)
{
    out.ok = false;
    out.failedPath = path;
    out.reason = reason;
    qWarning().noquote() << QStringLiteral("cannot write %1: %2").arg(path, reason);
    return out;
}

// The folder takes no new file: every file of the set must be there already
// and writable, and the space the new texts need beyond the older ones must be
// free (and reserved where the file system can) before any byte is written.
// Each file is overwritten from its start and cut to its new length only
// after the new text is in it.
SaveOutcome writeInPlace(const QList<Target> &targets, int folderErr)
{
    SaveOutcome out;
    out.inPlace = true;
    for (const Target &t : targets)
        if (!t.exists) // a new name cannot be made in this folder
            return failed(out, t.path, qt_error_string(folderErr));

    // All files are opened before the first is written, so one that refuses writing is found while
    // the older results are still whole.
    QList<int> fds;
    const auto closeAll = [&fds] {
        for (const int fd : std::as_const(fds))
            ::close(fd);
    };
    for (const Target &t : targets) {
        // Without O_TRUNC, opening leaves the older content as it is.
        const int fd = ::open(t.name.constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            // Saved first, since closing the other descriptors may change errno.
            const int err = errno;
            closeAll();
            return failed(out, t.path, qt_error_string(err));
        }
        fds << fd;
    }

    struct statvfs fs;
    // The targets share one folder, so the first descriptor answers for them all. If the file
    // system gives no figures the check is skipped, and a shortage shows in the reserving or
    // writing below.
    if (::fstatvfs(fds.first(), &fs) == 0 && fs.f_frsize > 0) {
        const qint64 block = qint64(fs.f_frsize);
        qint64 needed = 0;
        for (const Target &t : targets) {
            // st_blocks counts units of 512 bytes whatever the block size: 8 of them make one
            // block of 4096.
            const qint64 have = qint64(t.older.st_blocks) * 512 / block;
            // Rounded up to whole blocks: 5000 bytes in blocks of 4096 want 2. If the older file
            // holds 1, the set needs 4096 bytes more.
            const qint64 want = (t.bytes.size() + block - 1) / block;
            // A file that shrinks counts as 0 and does not offset the others, because its blocks
            // are still in use while theirs are reserved.
            needed += std::max<qint64>(0, want - have) * block;
        }
        // f_bavail is the space open to ordinary users, without the part kept back for the
        // superuser.
        const qint64 free = qint64(fs.f_bavail) * block;
        if (needed > free) {
            closeAll();
            const QLocale locale = QLocale::system();
            // The shortage concerns the set as a whole, so the folder is reported and not one
            // file.
            return failed(out, QFileInfo(targets.first().path).absolutePath(),
                          QStringLiteral("%1 (the folder takes no new file, and overwriting the "
                                         "older files in place needs %2 more than the %3 free)")
                              .arg(qt_error_string(ENOSPC), locale.formattedDataSize(needed),
                                   locale.formattedDataSize(free)));
        }
    }
    // Reserves room for the files that grow. A file system that cannot do this answers EOPNOTSUPP,
    // which is let pass; any other refusal ends the save with the older texts unchanged.
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const Target &t = targets.at(i);
        if (t.bytes.size() <= t.older.st_size)
            continue;
        // Blocks past the end, the file's length unchanged: nothing is seen yet.
        if (::fallocate(fds.at(i), FALLOC_FL_KEEP_SIZE, 0, t.bytes.size()) != 0
            && errno != EOPNOTSUPP) {
            const int err = errno;
            closeAll();
            return failed(out, t.path, qt_error_string(err));
        }
    }
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const Target &t = targets.at(i);
        QString why;
        bool ok = writeFully(fds.at(i), t.bytes, &why);
        // A shorter text leaves the older file's tail behind it: with 900 bytes before and 600
        // now, bytes 600 to 899 would remain without the cut.
        if (ok && t.bytes.size() < t.older.st_size && ::ftruncate(fds.at(i), t.bytes.size()) != 0) {
            why = qt_error_string(errno);
            ok = false;
        }
        ok = ok && syncFully(fds.at(i), &why);
        // From the first write on, this file may hold a mixture, so it is listed as damaged. Files
        // finished earlier stay listed as replaced, and the later ones have not been touched.
        if (!ok) {
            closeAll();
            out.damaged << t.path;
            return failed(out, t.path, why);
        }
        out.replaced << t.path;
    }
    closeAll();
    out.ok = true;
    return out;
}

} // namespace

// Writes the files as a set whose folder is that of the first one; the others must name the same
// folder, since only their file names are used.
SaveOutcome saveResultSet(const QList<ResultFile> &files)
{
    SaveOutcome out;
    // An empty set succeeds without touching the disk; the code below needs a first file.
    if (files.isEmpty()) {
        out.ok = true;
        return out;
    }
    const QString folderPath = QFileInfo(files.first().path).absolutePath();
    const QByteArray folder = QFile::encodeName(folderPath);
    int err = 0;
    if (!makeFolder(folder, &err))
        return failed(out, folderPath, qt_error_string(err));

    // Every name is checked before any file is written, so that the set cannot
    // fail half-way through putting its files in place.
    const long nameMax = ::pathconf(folder.constData(), _PC_NAME_MAX);
    QList<Target> targets;
    for (const ResultFile &f : files) {
        Target t;
        t.path = f.path;
        // The limit applies to the encoded bytes and not to characters: in UTF-8 an "é" counts as
        // 2.
        const QByteArray base = QFile::encodeName(QFileInfo(f.path).fileName());
        t.name = folder + '/' + base;
        t.bytes = f.text.toUtf8();
        // pathconf gives -1 when there is no fixed limit or it cannot tell, and the length then
        // goes unchecked.
        if (nameMax > 0 && base.size() > nameMax)
            return failed(out, f.path, qt_error_string(ENAMETOOLONG));
        if (::stat(t.name.constData(), &t.older) == 0) {
            if (!S_ISREG(t.older.st_mode))
                return failed(out, f.path,
                              S_ISDIR(t.older.st_mode) ? qt_error_string(EISDIR)
                                                       : QStringLiteral("not a regular file"));
            t.exists = true;
        } else if (errno != ENOENT) {
            // Any error but a missing file leaves open what stands at that name, so nothing is
            // written.
            return failed(out, f.path, qt_error_string(errno));
        }
        targets << t;
    }

    // Runs parallel to `targets`: the temporary at index i holds the text of target i, which the
    // renaming below relies on.
    QList<QByteArray> temporaries;
    const auto removeFrom = [&temporaries](qsizetype first) {
        for (qsizetype i = first; i < temporaries.size(); ++i)
            ::unlink(temporaries.at(i).constData());
    };
    for (const Target &t : std::as_const(targets)) {
        QByteArray temporary;
        const int fd = openTemporary(folder, &temporary, &err);
        if (fd < 0) {
            removeFrom(0);
            // These two errors mean that the folder takes no new names, though the files in it may
            // still be writable. Others, such as a full disk, do not lead to overwriting the older
            // results.
            if (err == EACCES || err == EPERM)
                return writeInPlace(targets, err);
            return failed(out, t.path, qt_error_string(err));
        }
        // Listed before the writing starts, so that a failure from here on removes this file as
        // well.
        temporaries << temporary;
        // The mask drops the file-type bits that st_mode also holds. If the change is refused, the
        // file keeps the permissions it was made with and the save goes on.
        if (t.exists) // the new file keeps the older one's permissions
            ::fchmod(fd, t.older.st_mode & 07777);
        QString why;
        bool ok = writeFully(fd, t.bytes, &why) && syncFully(fd, &why);
        // close can report a write error that came late. It stands first in the condition so that
        // the descriptor is closed after a failed write too, while `ok` keeps the earlier reason
        // from being overwritten.
        if (::close(fd) != 0 && ok) {
            why = qt_error_string(errno);
            ok = false;
        }
        if (!ok) {
            removeFrom(0);
            return failed(out, t.path, why);
        }
    }
    // Every text is complete and synced by now. A rename within one folder swaps the file in one
    // step, so a reader finds either the whole older file or the whole new one.
    for (qsizetype i = 0; i < targets.size(); ++i) {
        if (::rename(temporaries.at(i).constData(), targets.at(i).name.constData()) != 0) {
            // Taken before the clean-up, whose calls may change errno.
            err = errno;
            // The temporaries before i have become result files; those from i on still carry their
            // hidden names.
            removeFrom(i);
            // Needed on failure too, because the files renamed before this one are to stay.
            syncFolder(folderPath);
            return failed(out, targets.at(i).path, qt_error_string(err));
        }
        out.replaced << targets.at(i).path;
    }
    syncFolder(folderPath);
    out.ok = true;
    return out;
}

// Lists the files that saveSessionResults() would write for this records file, in the same order,
// without touching the disk; withTiming stands for a session that has timings. "/data/s012.txt"
// gives itself, then s012_entries.txt, s012_timing.txt and s012_parameters.txt in /data. A change
// to the set has to be made in both methods.
QStringList resultSetPaths(const QString &recordsPath, bool withTiming)
{
    const CompanionNames names = companionNames(recordsPath);
    const QDir folder = QFileInfo(recordsPath).absoluteDir();
    QStringList paths{QFileInfo(recordsPath).absoluteFilePath(), folder.filePath(names.entries)};
    if (withTiming)
        paths << folder.filePath(timingFileName(recordsPath));
    paths << folder.filePath(names.parameters);
    return paths;
}

SaveOutcome saveSessionResults(Data &d, const QString &recordsPath,
                               const QList<TrialTiming> &timings, qint64 readyNs,
                               const MethodsRecord &methods)
{
    const QFileInfo chosen(recordsPath);
    // Data keeps these names even when the save fails, and a later call with another path replaces
    // them.
    d.outputFilePath = chosen.absolutePath();
    d.outputFileName = chosen.fileName();

    const CompanionNames names = companionNames(recordsPath);
    d.outputFileName_entries = names.entries;
    d.outputFileName_parameters = names.parameters;

    const QDir folder(d.outputFilePath);
    QList<ResultFile> files{{folder.filePath(d.outputFileName), recordsText(d)},
                            {folder.filePath(d.outputFileName_entries), entriesText(d)}};
    // A session without timings gets no timing file, whereas empty records or entries are still
    // written as empty files.
    if (!timings.isEmpty())
        files.append({folder.filePath(timingFileName(recordsPath)), timingText(timings, readyNs, d)});
    // Composed last, so that it lists the folder and names just chosen.
    files.append({folder.filePath(d.outputFileName_parameters),
                  parametersText(d) + QLatin1Char('\n') + methodsText(d, methods)});
    return saveResultSet(files);
}

namespace {

QString fileNames(const QStringList &paths)
{
    // The folder is already named in the sentence, so the list holds bare file names.
    QStringList names;
    for (const QString &path : paths)
        names << QFileInfo(path).fileName();
    return names.join(QStringLiteral(", "));
}

} // namespace

QString savedSetText(const SaveOutcome &outcome, const QString &folder)
{
    // Covers a save that failed before the first rename or overwrite, and an empty set.
    if (outcome.replaced.isEmpty() && outcome.damaged.isEmpty())
        return QStringLiteral("No file in %1 was changed: any older result files there are as "
                              "they were.")
            .arg(folder);
    QStringList lines{QStringLiteral("Now in %1:").arg(folder)};
    if (!outcome.replaced.isEmpty())
        lines << QStringLiteral("this session's results: %1").arg(fileNames(outcome.replaced));
    // Arises from overwriting in place. If the first of four files was finished and the second
    // failed, the first is listed above, the second here, and the last line speaks for the other
    // two.
    if (!outcome.damaged.isEmpty())
        lines << QStringLiteral("partly overwritten, neither the older results nor the new: %1")
                     .arg(fileNames(outcome.damaged));
    lines << QStringLiteral("every other file as it was.");
    return lines.join(QLatin1Char('\n'));
}
