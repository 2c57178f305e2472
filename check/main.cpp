// lullen-check: tells, without a display, whether a session would start with a
// stimulus folder, prints the header report of WAV files, and sums up the
// sessions saved under result folders.
#include "resultsummary.h"
#include "stimulusreport.h"

#include "data.h"
#include "responses.h"
#include "stimuluscheck.h"
#include "wav.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <iostream>

namespace {

// Exit statuses.
constexpr int kSessionCanStart = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;
constexpr int kOutputLost = 3; // standard output could not be written, e.g. a full disk

// Flushes after each piece, so a failed write marks std::cout at once; the mark stays set and
// finish() finds it at the end. Flushing also keeps the output in order with the lines complain()
// sends to standard error.
void print(const QString &text)
{
    std::cout << text.toStdString() << std::flush;
}

// One line on standard error, after the program's name.
void complain(const QString &text)
{
    std::cerr << "lullen-check: " << text.toStdString() << std::endl;
}

int usageError(const QString &text)
{
    complain(text);
    std::cerr << "Try 'lullen-check --help'." << std::endl;
    return kUsage;
}

int checkFolderCommand(const QString &folder, const QString &subCode, bool tsv)
{
    const QFileInfo info(folder);
    if (!info.exists())
        return usageError(QStringLiteral("%1: no such folder").arg(folder));
    if (!info.isDir())
        return usageError(QStringLiteral("%1: not a folder").arg(folder));
    if (!info.isReadable() || !info.isExecutable()) {
        complain(QStringLiteral("%1: the folder cannot be read; no session can start").arg(folder));
        return kRefused;
    }

    // The window refuses an empty code before it looks at the folder.
    if (subCode.isEmpty()) {
        complain(emptySubjectCodeProblem() + QStringLiteral(" No session can start."));
        return kRefused;
    }

    const FolderReport report = checkFolder(folder, subCode);
    if (tsv) {
        print(formatTsv(report));
        if (report.status == FolderReport::Status::NoStimuli)
            complain(QStringLiteral("%1: This folder contains no .wav files").arg(folder));
        if (!report.voiceWarning.isEmpty())
            complain(report.voiceWarning);
    } else {
        print(formatText(report, folder));
    }
    return report.status == FolderReport::Status::SessionCanStart ? kSessionCanStart : kRefused;
}

// The reader's header report of each file; a file that cannot be read as WAV gets
// one line with the reason instead. Refused files still show what they declare.
int headerCommand(const QStringList &files)
{
    int status = kSessionCanStart;
    bool first = true;
    for (const QString &file : files) {
        if (files.size() > 1) {
            print(QStringLiteral("%1==> %2 <==\n").arg(first ? QString() : QStringLiteral("\n"), file));
            first = false;
        }
        // A folder, pipe or device has no header to show; a pipe is not opened.
        if (const QString kind = stimulusKindProblem(file); !kind.isEmpty()) {
            complain(QStringLiteral("%1: %2").arg(file, kind));
            status = kRefused;
            continue;
        }
        if (!QFileInfo::exists(file)) {
            complain(QStringLiteral("%1: no such file").arg(file));
            status = kRefused;
            continue;
        }
        QString problem;
        bool headerRead = false;
        CWav reader;
        {
            const QuietReader quiet;
            problem = stimulusProblem(file, sessionLimits(Data().fs));
            // The header as a load would leave it, without reading the samples.
            const WavLayout layout = probeWav(file.toStdString());
            reader.header = layout.header;
            // A refused file's report only where its format chunk was found:
            // other fields would be whatever bytes stood there.
            headerRead = layout.ok() || layout.formatFound;
        }
        if (headerRead)
            reader.DisplayHeader();
        if (!problem.isEmpty()) {
            complain(QStringLiteral("%1: %2").arg(file, problem));
            status = kRefused;
        }
    }
    return status;
}

// One row per session saved under `folders`; a session that cannot be read is
// named on standard error with why, and the others are still printed.
int summaryCommand(const QStringList &folders)
{
    for (const QString &folder : folders) {
        const QFileInfo info(folder);
        if (!info.exists())
            return usageError(QStringLiteral("%1: no such folder").arg(folder));
        if (!info.isDir())
            return usageError(QStringLiteral("%1: not a folder").arg(folder));
    }
    const SummaryScan scan = scanResultFolders(folders);
    for (const QString &problem : scan.problems)
        complain(problem + QStringLiteral("; left out of the summary"));
    if (scan.sessions.isEmpty()) {
        if (scan.problems.isEmpty())
            complain(QStringLiteral("no saved session (a records file with its _entries and "
                                    "_parameters files) in %1")
                         .arg(folders.join(QStringLiteral(", "))));
        return kRefused;
    }
    print(summaryTable(scan.sessions));
    return scan.problems.isEmpty() ? kSessionCanStart : kRefused;
}

// Reads the arguments and does what they ask; returns the exit status.
int run()
{
    QCoreApplication::setApplicationName(QStringLiteral("lullen-check"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LULLEN_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Checks a stimulus folder as a session does before it starts: one line per "
                       ".wav file with its rate, bits, channels, length and voice, and the reason "
                       "for every file that would be refused or warned about.\n"
                       "With --summary, prints one tab-separated row per session saved in the "
                       "FOLDERs and below them: its subject, type and number, then percent "
                       "correct, hit and false-alarm rates, d' and c (log-linear correction) and "
                       "the median reaction times by voice and correctness.\n"
                       "Exit status: 0 a session could start (perhaps after a warning the window asks "
                       "about), 1 a file or the subject code would be refused (or there is no file), 2 usage error, 3 the output could not be written. "
                       "With --summary: 0 every session was read, 1 a session could not be read "
                       "or none was found."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QString defaultCode = Data().subCode;
    const QCommandLineOption subjectOption(
        QStringLiteral("subject"),
        QStringLiteral("Subject code for the mother-voice rule (default %1).").arg(defaultCode),
        QStringLiteral("CODE"), defaultCode);
    const QCommandLineOption tsvOption(
        QStringLiteral("tsv"), QStringLiteral("Print the table as tab-separated values with a header row."));
    const QCommandLineOption headerOption(
        QStringLiteral("header"), QStringLiteral("Print the header report of each FILE instead."));
    const QCommandLineOption summaryOption(
        QStringLiteral("summary"),
        QStringLiteral("Print the summary of every session saved in each FOLDER instead."));
    parser.addOptions({subjectOption, tsvOption, headerOption, summaryOption});
    parser.addPositionalArgument(QStringLiteral("FOLDER"), QStringLiteral("The stimulus folder."),
                                 QStringLiteral("FOLDER | --header FILE... | --summary FOLDER..."));

    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        print(parser.helpText());
        return kSessionCanStart;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        print(QStringLiteral("lullen-check %1\n").arg(QCoreApplication::applicationVersion()));
        return kSessionCanStart;
    }

    const QStringList arguments = parser.positionalArguments();
    if (parser.isSet(summaryOption)) {
        if (parser.isSet(tsvOption) || parser.isSet(subjectOption) || parser.isSet(headerOption))
            return usageError(QStringLiteral("--summary takes no --tsv, --subject or --header"));
        if (arguments.isEmpty())
            return usageError(QStringLiteral("--summary needs at least one FOLDER"));
        return summaryCommand(arguments);
    }
    if (parser.isSet(headerOption)) {
        if (parser.isSet(tsvOption) || parser.isSet(subjectOption))
            return usageError(QStringLiteral("--header takes no --tsv or --subject"));
        if (arguments.isEmpty())
            return usageError(QStringLiteral("--header needs at least one FILE"));
        return headerCommand(arguments);
    }
    if (arguments.size() != 1)
        return usageError(arguments.isEmpty() ? QStringLiteral("no FOLDER given")
                                              : QStringLiteral("one FOLDER only"));
    return checkFolderCommand(arguments.first(), parser.value(subjectOption), parser.isSet(tsvOption));
}

// A table cut short by a full disk must not pass for a verdict.
int finish(int status)
{
    // A failure in an earlier print() is still recorded in the stream here, and it overrides the
    // status passed in: a 0 or 1 becomes 3.
    std::cout.flush();
    if (!std::cout) {
        complain(QStringLiteral("the output could not be written"));
        return kOutputLost;
    }
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    // Must exist before run(), which reads QCoreApplication::arguments().
    const QCoreApplication app(argc, argv);
    return finish(run());
}
