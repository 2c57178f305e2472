#include "resultsummary.h"

#include "resultnames.h"
#include "responses.h"
#include "stimulusnames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

// No row of an entries file comes near this (a file name is at most a few
// hundred bytes): a longer line is not one, and is not held whole.
constexpr qint64 kMaxEntriesLine = 64 * 1024;
// A parameters file is a few kilobytes even with a long instruction text.
constexpr qint64 kMaxParametersFile = 1024 * 1024;

QString left(const QString &path, const QString &why)
{
    return QStringLiteral("%1: %2").arg(path, why);
}

// A result file's line without its line end (a line feed, perhaps after a
// carriage return from an editor).
QString lineText(QByteArray line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

// The entries file's answers into `tally`; false with why.
bool readEntries(const QString &path, SummaryTally *tally, QString *why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return false;
    }
    int stim = -1, resp = -1, correctness = -1, rt = -1;
    qsizetype nFields = 0;
    for (qint64 lineNumber = 1;; ++lineNumber) {
        // One byte more than a line may hold, however readLine counts its limit.
        const QByteArray raw = file.readLine(kMaxEntriesLine + 2);
        if (raw.isEmpty()) {
            if (file.error() != QFileDevice::NoError) {
                *why = file.errorString();
                return false;
            }
            // An empty file is a session without trials.
            return true;
        }
        if (raw.size() > kMaxEntriesLine) {
            *why = QStringLiteral("line %1 is too long for a row of trials").arg(lineNumber);
            return false;
        }
        const QString line = lineText(raw);
        if (lineNumber > 1 && line.isEmpty())
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (lineNumber == 1) {
            stim = int(fields.indexOf(QLatin1String("stim")));
            resp = int(fields.indexOf(QLatin1String("resp")));
            correctness = int(fields.indexOf(QLatin1String("correctness")));
            rt = int(fields.indexOf(QLatin1String("rt")));
            nFields = fields.size();
            if (stim < 0 || resp < 0 || correctness < 0 || rt < 0) {
                *why = QStringLiteral("line 1 is not the header of an entries file (stim, resp, "
                                      "correctness, rt)");
                return false;
            }
            continue;
        }
        const auto bad = [&](const QString &what) {
            *why = QStringLiteral("line %1: %2").arg(lineNumber).arg(what);
            return false;
        };
        if (fields.size() != nFields)
            return bad(QStringLiteral("%1 fields where the header has %2").arg(fields.size()).arg(nFields));
        const QString &s = fields.at(stim);
        const QString &r = fields.at(resp);
        // A trial that was never answered, as earlier versions wrote one.
        if (s.isEmpty() && r.isEmpty())
            continue;
        const auto isVoice = [](const QString &v) {
            return v == motherCategory() || v == strangerCategory();
        };
        if (!isVoice(s))
            return bad(QStringLiteral("stim \"%1\" is neither mother nor stranger").arg(s));
        if (!isVoice(r))
            return bad(QStringLiteral("resp \"%1\" is neither mother nor stranger").arg(r));
        const QString expected = s == r ? QStringLiteral("1") : QStringLiteral("0");
        if (fields.at(correctness) != expected)
            return bad(QStringLiteral("correctness \"%1\" where stim %2 and resp %3 make it %4")
                           .arg(fields.at(correctness), s, r, expected));
        bool ok = false;
        const double ms = fields.at(rt).toDouble(&ok);
        if (!ok || !std::isfinite(ms) || ms < 0)
            return bad(QStringLiteral("rt \"%1\" is not a reaction time in ms").arg(fields.at(rt)));
        tally->add(s == motherCategory(), r == motherCategory(), ms);
    }
}

// The parameters the row needs, from their "key: value" lines; false with why.
bool readParameters(const QString &path, SavedSession *session, QString *why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return false;
    }
    if (file.size() > kMaxParametersFile) {
        *why = QStringLiteral("too large for a parameters file");
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *why = file.errorString();
        return false;
    }
    // The first line of a key counts: the 23 settings come before anything appended.
    QHash<QString, QString> values;
    for (const QByteArray &raw : bytes.split('\n')) {
        const QString line = lineText(raw);
        const qsizetype colon = line.indexOf(QLatin1String(": "));
        if (colon > 0 && !values.contains(line.left(colon)))
            values.insert(line.left(colon), line.mid(colon + 2));
    }
    for (const char *key : {"subCode", "sesTypeNames", "sesTypeIndex", "sesNum"}) {
        if (!values.contains(QLatin1String(key))) {
            *why = QStringLiteral("no %1 line").arg(QLatin1String(key));
            return false;
        }
    }
    bool ok = false;
    const int typeIndex = values.value(QStringLiteral("sesTypeIndex")).toInt(&ok);
    const QStringList types = values.value(QStringLiteral("sesTypeNames")).split(QStringLiteral(", "));
    if (!ok || typeIndex < 0 || typeIndex >= types.size()) {
        *why = QStringLiteral("sesTypeIndex \"%1\" names none of the session types")
                   .arg(values.value(QStringLiteral("sesTypeIndex")));
        return false;
    }
    session->sesNum = values.value(QStringLiteral("sesNum")).toInt(&ok);
    if (!ok) {
        *why = QStringLiteral("sesNum \"%1\" is not a whole number").arg(values.value(QStringLiteral("sesNum")));
        return false;
    }
    session->subCode = values.value(QStringLiteral("subCode"));
    session->sesType = types.at(typeIndex);

    // The methods record, when this version wrote one: a moment or "unknown".
    const QString started = values.value(QStringLiteral("started"));
    if (!started.startsWith(QLatin1String("unknown")))
        session->started = started;
    // "answered: 8 of 16"
    const QStringList answered = values.value(QStringLiteral("answered")).split(QStringLiteral(" of "));
    if (answered.size() == 2) {
        const int planned = answered.at(1).toInt(&ok);
        if (ok && planned >= 0)
            session->planned = planned;
    }
    return true;
}

// The records file a companion name stands for, or empty when `name` is none:
// B_entries.S and B_parameters.S go with B.S, or B when S is empty.
QString recordsNameOf(const QString &name)
{
    for (const QLatin1String tag : {QLatin1String("_entries."), QLatin1String("_parameters.")}) {
        const qsizetype at = name.lastIndexOf(tag);
        if (at <= 0)
            continue;
        const QString suffix = name.mid(at + tag.size());
        if (suffix.contains(QLatin1Char('.')))
            continue;
        return suffix.isEmpty() ? name.left(at) : name.left(at) + QLatin1Char('.') + suffix;
    }
    return {};
}

// The records files of one folder's sessions: every file with a companion,
// and the name both companions point to where the records file is gone. A
// companion that names no records file and has no partner is a records file
// of its own that happens to be called so, or a stray: passed over.
QStringList sessionsIn(const QDir &dir, const QStringList &files)
{
    const QSet<QString> present(files.cbegin(), files.cend());
    QSet<QString> found;
    for (const QString &name : files) {
        const CompanionNames c = companionNames(name);
        if (present.contains(c.entries) || present.contains(c.parameters))
            found.insert(name);
        const QString records = recordsNameOf(name);
        if (!records.isEmpty() && !present.contains(records)) {
            const CompanionNames both = companionNames(records);
            if (present.contains(both.entries) && present.contains(both.parameters))
                found.insert(records);
        }
    }
    QStringList paths;
    for (const QString &name : std::as_const(found))
        paths << dir.filePath(name);
    return paths;
}

void scanFolder(const QString &folder, QStringList *records, QStringList *problems)
{
    const QDir dir(folder);
    const QFileInfo info(folder);
    if (!info.isReadable() || !info.isExecutable()) {
        *problems << left(folder, QStringLiteral("the folder cannot be read"));
        return;
    }
    QStringList files;
    for (const QFileInfo &entry :
         dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        if (entry.isDir()) {
            if (!entry.isSymLink())
                scanFolder(dir.filePath(entry.fileName()), records, problems);
        } else {
            files << entry.fileName();
        }
    }
    *records << sessionsIn(dir, files);
}

QString text(const QString &value)
{
    return shownStimulusName(value);
}

QString number(const std::optional<double> &value)
{
    return value ? QString::number(*value, 'g', 6) : QString();
}

// One saved session, named by its records file; false, with why in *problem
// ("path: why"), when a file is missing or cannot be read as what it should be.
bool readSavedSession(const QString &recordsPath, SavedSession *session, QString *problem)
{
    const QFileInfo records(recordsPath);
    const CompanionNames names = companionNames(recordsPath);
    const QString entriesPath = records.dir().filePath(names.entries);
    const QString parametersPath = records.dir().filePath(names.parameters);
    for (const QString &path : {recordsPath, entriesPath, parametersPath}) {
        const QFileInfo info(path);
        if (!info.isFile()) {
            *problem = left(recordsPath, (info.exists() ? QStringLiteral("%1 is not a file")
                                                        : QStringLiteral("%1 is missing"))
                                             .arg(info.fileName()));
            return false;
        }
    }
    session->recordsPath = recordsPath;
    QString why;
    if (!readParameters(parametersPath, session, &why)) {
        *problem = left(parametersPath, why);
        return false;
    }
    SummaryTally tally;
    if (!readEntries(entriesPath, &tally, &why)) {
        *problem = left(entriesPath, why);
        return false;
    }
    session->summary = tally.result();
    return true;
}

} // namespace

SummaryScan scanResultFolders(const QStringList &folders)
{
    SummaryScan scan;
    QStringList records;
    for (const QString &folder : folders)
        scanFolder(QDir::cleanPath(folder), &records, &scan.problems);
    std::sort(records.begin(), records.end());
    // A folder given twice, or inside another one given, finds its sessions again.
    QSet<QString> seen;
    for (const QString &path : std::as_const(records)) {
        const QFileInfo info(path);
        const QString same = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
        if (seen.contains(same))
            continue;
        seen.insert(same);
        SavedSession session;
        QString problem;
        if (readSavedSession(path, &session, &problem))
            scan.sessions << session;
        else
            scan.problems << problem;
    }
    return scan;
}

QString summaryTable(const QList<SavedSession> &sessions)
{
    QStringList lines{QStringList{
        "subject", "session_type", "session", "records_file", "started", "planned", "answered",
        "correct", "percent_correct", "mother_trials", "hits", "hit_rate", "stranger_trials",
        "false_alarms", "false_alarm_rate", "d_prime", "criterion_c", "rt_mother_correct",
        "rt_mother_incorrect", "rt_stranger_correct", "rt_stranger_incorrect"}
                          .join(QLatin1Char('\t'))};
    for (const SavedSession &s : sessions) {
        const SessionSummary &m = s.summary;
        lines << QStringList{text(s.subCode),
                             text(s.sesType),
                             QString::number(s.sesNum),
                             text(s.recordsPath),
                             text(s.started),
                             s.planned >= 0 ? QString::number(s.planned) : QString(),
                             QString::number(m.answered),
                             QString::number(m.correct),
                             number(m.percentCorrect),
                             QString::number(m.motherTrials),
                             QString::number(m.hits),
                             number(m.hitRate),
                             QString::number(m.strangerTrials),
                             QString::number(m.falseAlarms),
                             number(m.falseAlarmRate),
                             number(m.dPrime),
                             number(m.criterion),
                             number(m.rtMotherCorrect),
                             number(m.rtMotherIncorrect),
                             number(m.rtStrangerCorrect),
                             number(m.rtStrangerIncorrect)}
                     .join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
