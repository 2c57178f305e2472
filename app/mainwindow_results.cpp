// MainWindow: the three result files written at the end of a session.
#include "mainwindow.h"

#include "session.h"

#include <QAbstractButton>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>

#include <utility>

#include "responses.h"
#include "resultfiles.h"
#include "sessionjournal.h"
#include "summary.h"
#include "summarypanel.h"

namespace {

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

// When any of the files exists, one question names them with their dates and
// sizes. True to replace them (or when none exists).
bool replaceConfirmed(QWidget *parent, const QString &recordsPath, bool withTiming)
{
    QStringList existing;
    const QLocale locale = QLocale::system();
    for (const QString &path : resultSetPaths(recordsPath, withTiming)) {
        const QFileInfo info(path);
        if (!info.isFile()) // a folder of that name is no file to replace; writing reports it
            continue;
        existing << QStringLiteral("%1 (%2, %3)")
                        .arg(info.fileName(),
                             locale.toString(info.lastModified(), QLocale::ShortFormat),
                             locale.formattedDataSize(info.size()));
    }
    if (existing.isEmpty())
        return true;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Replace result files?"),
                    QStringLiteral("These result files exist already in %1:\n\n%2")
                        .arg(QFileInfo(recordsPath).absolutePath(), existing.join(QLatin1Char('\n'))),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setInformativeText(QStringLiteral("Replace them with this session's results, or choose "
                                          "another name?"));
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Replace"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Choose another name"));
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// Whether two paths name one folder, through links where both exist.
bool sameFolder(const QString &a, const QString &b)
{
    const QFileInfo fa(a), fb(b);
    if (fa.exists() && fb.exists())
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

} // namespace

bool MainWindow::writeDataToTxt()
{
    // The dialog opens in the folder last chosen for results, or else in the
    // session's default folder (the desktop's folder for the subject), which
    // exists before the dialog opens so that the dialog can start there.
    const QString defaultFolder = session->sessionData.outputFilePath;
    const auto offered = [&defaultFolder](const QString &folder) {
        if (folder == defaultFolder)
            QDir().mkpath(defaultFolder);
        return folder;
    };
    const QString startFolder =
        offered(QFileInfo(labSettings.resultFolder).isDir() ? labSettings.resultFolder : defaultFolder);
    QString startPath = startFolder + QStringLiteral("/") + session->sessionData.outputFileName;

    // Told to end, every dialog returns at once: the loop stops instead of
    // asking again.
    while (!session->toldToEnd) {
        QString filter = QStringLiteral("Text files (*.txt)");
        // The dialog's own overwrite question is off: several files are
        // written, and replaceConfirmed() asks once for all of them.
        const QString recordsPath = QFileDialog::getSaveFileName(
            this, tr("Save a file"), startPath,
            QStringLiteral("All files (*.*);; Text files (*.txt)"), &filter,
            QFileDialog::DontConfirmOverwrite);

        if (session->toldToEnd)
            break;
        if (recordsPath.isEmpty()) {
            // A cancelled dialog must not lose the session: ask again unless dropped.
            if (discardConfirmed(this,
                                 QStringLiteral("The results of this session are not saved yet."),
                                 QStringLiteral("Press Retry to choose a file for them, "
                                                "or Discard to drop them for good."))
                || session->toldToEnd)
                return false;
            continue;
        }

        const bool replace = replaceConfirmed(this, recordsPath, !session->trialTimings.isEmpty());
        if (session->toldToEnd)
            break;
        if (!replace) {
            startPath = recordsPath; // the same folder, for another name
            continue;
        }

        const SaveOutcome outcome =
            saveSessionResults(session->sessionData, recordsPath, session->trialTimings,
                               session->readyAtNs, session->methods);
        const QString chosenFolder = QFileInfo(recordsPath).absolutePath();
        if (outcome.ok) {
            // The default folder follows the subject code: choosing it keeps no
            // folder, so the next subject's dialog opens in their own.
            const QString kept = sameFolder(chosenFolder, defaultFolder) ? QString() : chosenFolder;
            if (kept != labSettings.resultFolder) {
                labSettings.resultFolder = kept;
                keepChosenFolder();
            }
            return true;
        }

        const bool discard = discardConfirmed(this,
                             QStringLiteral("The result files could not be written:\n\n%1: %2\n\n%3")
                                 .arg(outcome.failedPath, outcome.reason,
                                      savedSetText(outcome, session->sessionData.outputFilePath)),
                             QStringLiteral("Press Retry to save all the files under another "
                                            "name or in another folder. Press Discard to give up "
                                            "saving this session's results."));
        if (discard || session->toldToEnd)
            return false;
        // The failed folder is no place to start from: the dialog's first
        // folder is offered again, or the default one when that failed.
        startPath = offered(sameFolder(chosenFolder, startFolder) ? defaultFolder : startFolder)
                    + QStringLiteral("/") + QFileInfo(recordsPath).fileName();
    }
    return false;
}

void MainWindow::offerJournalRecovery()
{
    for (const QString &path : unfinishedJournals()) {
        JournalContents journalRead = readJournal(path);
        if (!journalRead.valid) {
            qWarning().noquote() << QStringLiteral("the session journal %1 cannot be read: %2")
                                        .arg(path, journalRead.error);
            continue;
        }
        const Data &d = journalRead.data;
        const QString what =
            QStringLiteral("An unfinished session was found:\n\n"
                           "subject %1, %2 session %3, started %4, %5 of %6 trials answered.\n\n"
                           "Write its result files now (with the answers given), keep it for "
                           "later, or discard it?")
                .arg(d.subCode, d.sesTypeNames.value(d.sesTypeIndex))
                .arg(d.sesNum)
                .arg(QLocale::system().toString(journalRead.started, QLocale::ShortFormat))
                .arg(journalRead.answered())
                .arg(journalRead.nTrials);
        QMessageBox box(QMessageBox::Question, QStringLiteral("Unfinished session"), what,
                        QMessageBox::Save | QMessageBox::Close | QMessageBox::Discard, this);
        box.button(QMessageBox::Save)->setText(QStringLiteral("Write result files"));
        box.button(QMessageBox::Close)->setText(QStringLiteral("Keep for later"));
        box.setDefaultButton(QMessageBox::Save);
        box.setEscapeButton(QMessageBox::Close);
        int answer = box.exec();
        // The journal holds the only copy of those answers: dropping it is asked
        // once more, and Cancel goes back to the question.
        while (answer == QMessageBox::Discard && !session->toldToEnd) {
            QMessageBox sure(QMessageBox::Warning, QStringLiteral("Discard unfinished session"),
                             QStringLiteral("Discard the unfinished session of subject %1? Its %2 "
                                            "answers are deleted for good.")
                                 .arg(d.subCode)
                                 .arg(journalRead.answered()),
                             QMessageBox::Discard | QMessageBox::Cancel, this);
            sure.setDefaultButton(QMessageBox::Cancel);
            sure.setEscapeButton(QMessageBox::Cancel);
            if (sure.exec() == QMessageBox::Discard)
                break;
            answer = session->toldToEnd ? QMessageBox::Close : box.exec();
        }
        if (answer == QMessageBox::Discard && !session->toldToEnd) {
            removeJournal(path);
        } else if (answer == QMessageBox::Save) {
            // The recovered session takes the window's record only while its
            // files are written; the window's own settings come back after.
            Data recovered = journalRead.data;
            averageReactionTimes(recovered);
            QList<TrialTiming> untimed; // the session->journal keeps no timing
            std::swap(session->sessionData, recovered);
            std::swap(session->trialTimings, untimed);
            std::swap(session->methods, journalRead.methods);
            const bool saved = writeDataToTxt();
            const QString folder = session->sessionData.outputFilePath;
            std::swap(session->sessionData, recovered);
            std::swap(session->trialTimings, untimed);
            std::swap(session->methods, journalRead.methods);
            if (!saved && session->toldToEnd) {
                qWarning().noquote() << QStringLiteral("The program was told to end before the "
                                                       "unfinished session was saved; its journal "
                                                       "%1 is offered again at the next start.")
                                            .arg(path);
                return;
            }
            removeJournal(path); // written, or discarded in the save dialog's reminder
            // The journal keeps no timing: three files, not four.
            showStatus(QStringLiteral("recovered %1 %2/%3 answered, %4")
                           .arg(d.sesTypeNames.value(d.sesTypeIndex))
                           .arg(journalRead.answered())
                           .arg(journalRead.nTrials)
                           .arg(saved ? QStringLiteral("finished: 3 files saved to %1").arg(folder)
                                      : QStringLiteral("finished: results discarded, not saved")));
            showSummary(journalRead.data, journalRead.nTrials, true);
        }
        if (session->toldToEnd)
            return;
    }
}

void MainWindow::showSummary(const Data &d, int planned, bool recovered)
{
    QString name = QStringLiteral("%1, %2 %3")
                       .arg(d.subCode, d.sesTypeNames.value(d.sesTypeIndex))
                       .arg(d.sesNum);
    if (recovered)
        name += QStringLiteral(", recovered");
    summaryPanel->showSummary(name, summarize(d.entries), planned);
}
