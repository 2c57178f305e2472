// MainWindow: the three result files written at the end of a session.
#include "mainwindow.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "resultfiles.h"

namespace {

// Warning for one result file that could not be written; the folder and the
// name are joined so the box names a path that can be looked up.
void warnNotWritten(QWidget *parent, const QString &folder, const QString &name,
                    const QString &reason)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"),
                    QStringLiteral("could not open file for writing \r\n")
                        + QDir(folder).filePath(name),
                    QMessageBox::Ok, parent);
    box.setInformativeText(reason);
    box.exec();
}

// Asks what to do with results that are not (fully) on disk. Retry is the
// default and what Escape means, so only pressing Discard drops the data.
bool discardConfirmed(QWidget *parent, const QString &text, const QString &retryText)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Results not saved"), text,
                    QMessageBox::Retry | QMessageBox::Discard, parent);
    box.setInformativeText(retryText);
    box.setDefaultButton(QMessageBox::Retry);
    box.setEscapeButton(QMessageBox::Retry);
    return box.exec() == QMessageBox::Discard;
}

// Stores the chosen folder and names in `d` and writes records, entries,
// the trials' timing (when trials were timed) and parameters into that
// folder, in this order; a file that fails is reported and the next one is
// still tried. True when all were written.
bool writeAllResultFiles(QWidget *parent, Data &d, const QString &recordsPath,
                         const QList<TrialTiming> &timings, qint64 readyNs)
{
    const QFileInfo chosen(recordsPath);
    d.outputFilePath = chosen.absolutePath();
    d.outputFileName = chosen.fileName();
    QDir().mkpath(d.outputFilePath); // a failure here shows up as files not written

    const CompanionNames names = companionNames(recordsPath);
    d.outputFileName_entries = names.entries;
    d.outputFileName_parameters = names.parameters;

    const QDir folder(d.outputFilePath);
    bool allWritten = true;
    const auto write = [&](const QString &name, const QString &text) {
        QString reason;
        if (!saveResultText(folder.filePath(name), text, &reason)) {
            allWritten = false;
            warnNotWritten(parent, d.outputFilePath, name, reason);
        }
    };
    write(d.outputFileName, recordsText(d));
    write(d.outputFileName_entries, entriesText(d));
    if (!timings.isEmpty())
        write(timingFileName(recordsPath), timingText(timings, readyNs, d));
    // Last, so that it lists the folder and names just chosen.
    write(d.outputFileName_parameters, parametersText(d));
    return allWritten;
}

} // namespace

void MainWindow::writeDataToTxt()
{
    // The default folder exists before the dialog opens, so the dialog can start there.
    const QString defaultFolder = sessionData.outputFilePath;
    QDir().mkpath(defaultFolder);
    QString startPath = defaultFolder + QStringLiteral("/") + sessionData.outputFileName;

    for (;;) {
        QString filter = QStringLiteral("Text files (*.txt)");
        const QString recordsPath = QFileDialog::getSaveFileName(
            this, tr("Save a file"), startPath,
            QStringLiteral("All files (*.*);; Text files (*.txt)"), &filter,
            QFileDialog::DontConfirmOverwrite);

        if (recordsPath.isEmpty()) {
            // A cancelled dialog must not lose the session: ask again unless dropped.
            if (discardConfirmed(this,
                                 QStringLiteral("The results of this session are not saved yet."),
                                 QStringLiteral("Press Retry to choose a file for them, "
                                                "or Discard to drop them for good.")))
                return;
            continue;
        }

        if (writeAllResultFiles(this, sessionData, recordsPath, trialTimings, readyAtNs))
            return;

        if (discardConfirmed(this,
                             QStringLiteral("Not every result file could be written."),
                             QStringLiteral("Press Retry to save all the files in another "
                                            "folder, or Discard to leave them as they are.")))
            return;
        // The failed folder is no place to start from; offer the default one again.
        startPath = defaultFolder + QStringLiteral("/") + QFileInfo(recordsPath).fileName();
    }
}
