/*
 * Joins the session's stimulus check with the fields each WAV header declares, one row per listed
 * file, and renders the rows as aligned text or tab-separated lines. checkFolder() runs the check
 * once over the whole listing, then gives each row its finding by taking the matching entry out of
 * copies of the check's lists; what is left among the unusable entries becomes the folder's own
 * problems. The header fields play no part in the verdicts. Both formatters work from the finished
 * report and read no files.
 */
#include "stimulusreport.h"

#include "stimulusnames.h"

#include "data.h"
#include "responses.h"
#include "stimuluscheck.h"
#include "wav.h"

#include <algorithm>
#include <iostream>

namespace {

// The fields the file declares, also for a file the reader refused: the format
// where its format chunk was found, the length where its data chunk was too.
void readHeaderFields(const QString &path, StimulusRow &row)
{
    // The header and chunk layout only: the samples are never read.
    const WavLayout layout = probeWav(path.toStdString());
    const WavHeader &h = layout.header;
    if (!layout.formatFound)
        return;
    row.rate = h.sampleRate;
    row.bits = h.bitsPerSample;
    row.channels = h.numChannels;
    if (!layout.dataFound)
        return;
    // An accepted layout is counted by sample width and channels: 192000 data bytes at 16 bits and
    // 2 channels give 192000 / 2 / 2 = 48000 frames, 1000 ms at 48000 Hz. A refused one falls back
    // on its declared block size, and the tests for zero keep both divisions defined.
    double frames = 0.0;
    if (layout.ok() && h.numChannels > 0)
        frames = static_cast<double>(h.dataSize / (h.bitsPerSample / 8u) / h.numChannels);
    else if (h.blockAlign > 0)
        frames = static_cast<double>(h.dataSize / h.blockAlign);
    // With a declared rate of 0 the length stays unset, which the formatters show as unknown or
    // empty.
    if (h.sampleRate > 0)
        row.lengthMs = frames * 1000.0 / h.sampleRate;
}

// The entry of `list` that belongs to `name`: the check writes each entry as the
// file name followed by `separator` and its detail. Taken out of the list.
std::optional<QString> takeEntry(QStringList &list, const QString &name, const QString &separator)
{
    const QString prefix = name + separator;
    // The first match is returned and removed, so an entry serves one row at most and unmatched
    // entries stay behind for the caller.
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].startsWith(prefix)) {
            const QString detail = list[i].mid(prefix.size());
            list.removeAt(i);
            return detail;
        }
    }
    return std::nullopt;
}

QString optionalNumber(const std::optional<uint32_t> &v)
{
    // A declared 0 is written as "0"; an empty field means that no value was read.
    return v ? QString::number(*v) : QString();
}

QString lengthText(const std::optional<double> &ms)
{
    return ms ? QString::number(*ms, 'f', 3) : QString();
}

} // namespace

// Setting a null buffer makes std::cerr drop its output, and the call returns the previous buffer,
// which is kept for the destructor.
QuietReader::QuietReader() : m_saved(std::cerr.rdbuf(nullptr)) {}

QuietReader::~QuietReader()
{
    // Besides restoring the buffer, rdbuf() clears the error state that the null buffer caused, so
    // later messages appear again.
    std::cerr.rdbuf(m_saved);
}

FolderReport checkFolder(const QString &folder, const QString &subCode)
{
    FolderReport report;
    report.fs = Data().fs;
    const QStringList names = stimulusFileNames(folder);
    if (names.isEmpty()) {
        report.status = FolderReport::Status::NoStimuli;
        return report;
    }

    // Needs a name: an unnamed temporary would be destroyed at the end of this statement. It lives
    // until the function returns and so covers both the check and the header probes in the loop.
    const QuietReader quiet;
    const StimulusCheck check = checkStimuli(folder, names, sessionLimits(report.fs));
    // Copies, because takeEntry() consumes them row by row; the untouched check.unusable still
    // decides the folder's status after the loop.
    QStringList unusable = check.unusable;
    QStringList otherRate = check.otherRate;
    const QString rateReason =
        QStringLiteral("declares another sample rate than the session's %1 Hz; "
                       "it would be played at the wrong speed and pitch")
            .arg(report.fs, 0, 'g', 6);
    for (const QString &name : names) {
        StimulusRow row;
        row.name = shownStimulusName(name); // a tab or line end would split its line
        row.voice = voiceCategory(name, subCode);
        const QString path = folder + QLatin1Char('/') + name;
        // Only a file has a header: a pipe is never opened.
        if (stimulusKindProblem(path).isEmpty())
            readHeaderFields(path, row);
        // Its length as the listener hears it: every frame at the session's rate.
        if (row.lengthMs && row.rate && *row.rate > 0)
            *row.lengthMs *= *row.rate / report.fs;
        // Refusal is looked up first, so a file with entries in both lists is shown as refused. A
        // file with neither keeps the default verdict, Usable, and an empty reason.
        if (const auto problem = takeEntry(unusable, row.name, QStringLiteral(": "))) {
            row.verdict = StimulusRow::Verdict::Refused;
            row.reason = *problem;
        } else if (takeEntry(otherRate, name, QStringLiteral(" ("))) {
            row.verdict = StimulusRow::Verdict::OtherRate;
            row.reason = rateReason;
        }
        report.rows.append(row);
    }
    // Whatever the check found that names no file of the listing still counts.
    report.folderProblems = unusable;
    // Tested on the full list, so a problem that belongs to no row also blocks the session. Files
    // at another rate alone leave the status at SessionCanStart.
    if (!check.unusable.isEmpty())
        report.status = FolderReport::Status::Refused;
    // The window counts the voices of the files it would present.
    int nFiles = 0;
    int nMother = 0;
    for (const StimulusRow &row : std::as_const(report.rows)) {
        if (row.verdict == StimulusRow::Verdict::Refused)
            continue;
        // With 10 files listed and 2 refused, the voice rule is applied to 8.
        ++nFiles;
        nMother += row.voice == motherCategory() ? 1 : 0;
    }
    report.voiceWarning = voiceKeyWarning(nMother, nFiles, subCode);
    return report;
}

QString verdictName(StimulusRow::Verdict verdict)
{
    switch (verdict) {
    case StimulusRow::Verdict::Usable:
        return QStringLiteral("ok");
    case StimulusRow::Verdict::OtherRate:
        return QStringLiteral("other rate");
    case StimulusRow::Verdict::Refused:
        return QStringLiteral("refused");
    }
    // Reached only by a value outside the enumeration; the switch has no default label, so
    // compiler warnings can point out a verdict added later.
    return {};
}

QString formatText(const FolderReport &report, const QString &folder)
{
    const QString unknown(QChar(0x2013)); // a field the file does not tell
    QList<QStringList> cells;
    for (const StimulusRow &row : report.rows) {
        // The order of these seven cells is fixed by the column numbers tested below: 0 is the
        // name, 5 the voice, 6 the verdict with its reason.
        cells.append({row.name,
                      row.rate ? QStringLiteral("%1 Hz").arg(*row.rate) : unknown,
                      row.bits ? QStringLiteral("%1 bit").arg(*row.bits) : unknown,
                      row.channels ? QStringLiteral("%1 ch").arg(*row.channels) : unknown,
                      row.lengthMs ? lengthText(row.lengthMs) + QStringLiteral(" ms") : unknown,
                      row.voice,
                      row.reason.isEmpty() ? verdictName(row.verdict)
                                           : verdictName(row.verdict) + QStringLiteral(": ") + row.reason});
    }
    // Each width is that of the longest cell in its column: names of 5 and 9 characters give 9.
    // The last column is not measured and its entry stays 0.
    QList<qsizetype> widths(7, 0);
    for (const QStringList &line : std::as_const(cells))
        for (int c = 0; c < 6; ++c)
            widths[c] = std::max(widths[c], line[c].size());

    QString out;
    for (const QStringList &line : std::as_const(cells)) {
        QString text;
        for (int c = 0; c < 7; ++c) {
            // Names and words to the left, numbers to the right.
            const bool left = c == 0 || c >= 5;
            if (c > 0)
                text += QStringLiteral("  ");
            // The last column is written unpadded, so a long reason does not widen the other lines
            // and no line gets trailing spaces from it.
            text += c == 6 ? line[c]
                    : left ? line[c].leftJustified(widths[c])
                           : line[c].rightJustified(widths[c]);
        }
        out += text + QLatin1Char('\n');
    }
    for (const QString &problem : report.folderProblems)
        out += problem + QLatin1Char('\n');

    const auto count = [&report](StimulusRow::Verdict v) {
        return std::count_if(report.rows.cbegin(), report.rows.cend(),
                             [v](const StimulusRow &r) { return r.verdict == v; });
    };
    switch (report.status) {
    case FolderReport::Status::NoStimuli:
        out += folder + QStringLiteral(": This folder contains no .wav files; no session can start.\n");
        break;
    case FolderReport::Status::Refused:
        out += QStringLiteral("%1 of %2 files cannot be presented; no session can start until "
                              "they are fixed or removed.\n")
                   .arg(count(StimulusRow::Verdict::Refused))
                   .arg(report.rows.size());
        break;
    case FolderReport::Status::SessionCanStart: {
        QStringList warnings;
        if (const auto other = count(StimulusRow::Verdict::OtherRate))
            warnings << QStringLiteral("the warning about %1 of them").arg(other);
        // Printed only when a session can start; for a refused folder the warning stays in the
        // report but is not shown.
        if (!report.voiceWarning.isEmpty()) {
            out += report.voiceWarning + QLatin1Char('\n');
            warnings << QStringLiteral("the warning about the subject code");
        }
        // Each warning adds a phrase to the closing sentence. With 2 files at another rate and a
        // subject code warning it ends "once the warning about 2 of them and the warning about the
        // subject code are answered with Yes."; a single warning takes "is".
        if (warnings.isEmpty())
            out += QStringLiteral("A session can start with these %1 files.\n").arg(report.rows.size());
        else
            out += QStringLiteral("A session can start with these %1 files once %2 %3 answered with Yes.\n")
                       .arg(report.rows.size())
                       .arg(warnings.join(QStringLiteral(" and ")),
                            warnings.size() > 1 ? QStringLiteral("are") : QStringLiteral("is"));
        break;
    }
    }
    return out;
}

QString formatTsv(const FolderReport &report)
{
    // The column names must keep the order of the fields list below. A folder without stimuli
    // yields this header alone, and the folder's problems, voice warning and status are not
    // written here.
    QString out = QStringLiteral("file\trate_hz\tbits\tchannels\tlength_ms\tvoice\tverdict\treason\n");
    // A tab or line break inside a name or reason would shift the columns.
    const auto field = [](QString s) {
        // Works on a copy, so the report keeps its text; a carriage return and line feed pair
        // becomes two spaces.
        s.replace(QLatin1Char('\t'), QLatin1Char(' '));
        s.replace(QLatin1Char('\n'), QLatin1Char(' '));
        s.replace(QLatin1Char('\r'), QLatin1Char(' '));
        return s;
    };
    for (const StimulusRow &row : report.rows) {
        const QStringList fields = {
            field(row.name),
            optionalNumber(row.rate),
            row.bits ? QString::number(*row.bits) : QString(),
            row.channels ? QString::number(*row.channels) : QString(),
            lengthText(row.lengthMs),
            row.voice,
            verdictName(row.verdict),
            field(row.reason),
        };
        out += fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return out;
}
