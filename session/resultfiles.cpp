#include "resultfiles.h"

#include "durablewrite.h"

#include <QDebug>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <QTextStream>

#include "data.h"
#include "playoutclock.h"

namespace {

// The stream's own defaults give the number form: SmartNotation, precision 6,
// C locale, no grouping.
QString numberText(double value)
{
    QString out;
    QTextStream stream(&out);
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
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString resultNumber(double value)
{
    return numberText(value);
}

QString recordsText(const Data &d)
{
    if (d.records.isEmpty())
        return {};
    QStringList lines;
    lines.reserve(d.records.size() + 1);
    lines << QStringLiteral("filename\tnMother\tnStranger\trt\trt_correct\trt_incorrect");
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
    for (const Entry &e : d.entries) {
        lines << QStringList{e.fileName, e.stim, e.resp, flagText(e.correctness), numberText(e.rt)}
                     .join(QLatin1Char('\t'));
    }
    return joined(lines);
}

QString parametersText(const Data &d)
{
    const QString listSep = QStringLiteral(", ");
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

CompanionNames companionNames(const QString &recordsPath)
{
    const QFileInfo info(recordsPath);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix();
    return {base + QStringLiteral("_entries.") + suffix,
            base + QStringLiteral("_parameters.") + suffix};
}

QString timingFileName(const QString &recordsPath)
{
    const QFileInfo info(recordsPath);
    return info.completeBaseName() + QStringLiteral("_timing.") + info.suffix();
}

QString timingText(const QList<TrialTiming> &rows, qint64 readyNs, const Data &d)
{
    if (rows.isEmpty())
        return {};
    const auto moment = [readyNs](qint64 ns) {
        return ns < 0 ? QString() : QString::number(double(ns - readyNs) / 1e6, 'f', 3);
    };
    QStringList lines;
    lines.reserve(rows.size() + 1);
    lines << QStringLiteral("trial\tfilename\tdue\tonset\tend\tbuttons on\tanswer\trt\tpresented");
    for (const TrialTiming &t : rows) {
        const qsizetype entry = t.trial - 1;
        const bool answered = t.answerNs >= 0 && entry >= 0 && entry < d.entries.size()
                              && !d.entries.at(entry).resp.isEmpty();
        lines << QStringList{QString::number(t.trial), t.fileName, moment(t.dueNs),
                             moment(t.onsetNs), moment(t.endNs), moment(t.buttonsOnNs),
                             moment(t.answerNs),
                             answered ? QString::number(d.entries.at(entry).rt, 'f', 3) : QString(),
                             flagText(t.presented)}
                     .join(QLatin1Char('\t'));
    }
    return joined(lines);
}

bool saveResultText(const QString &path, const QString &text, QString *error)
{
    QSaveFile file(path);
    // A folder that takes no temporary file (no write permission on it) but
    // holds a writable file of this name is written in place; that file is
    // then not protected against a write that fails half-way.
    file.setDirectWriteFallback(true);

    QString reason;
    // Unbuffered, and written and synced on the descriptor: each step is
    // checked on its own, since commit() alone reports neither a flush that
    // met a full disk nor a sync the device refused.
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    if (!ok) {
        reason = file.errorString();
    } else {
        ok = writeFully(file.handle(), text.toUtf8(), &reason)
             && syncFully(file.handle(), &reason);
        if (!ok)
            file.cancelWriting(); // an older file of this name stays as it was
        // After a cancel, commit() removes the temporary file and returns false.
        if (!file.commit() && ok) {
            reason = file.errorString();
            ok = false;
        }
    }
    if (!ok) {
        if (reason.isEmpty())
            reason = QStringLiteral("unknown error");
        qWarning().noquote() << QStringLiteral("cannot write %1: %2").arg(path, reason);
        if (error)
            *error = reason;
    }
    return ok;
}
