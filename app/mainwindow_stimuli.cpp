// MainWindow: choosing the stimulus folder and building the record and trial lists.
#include "mainwindow.h"

#include "session.h"
#include "stimulusnames.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <limits>

void MainWindow::selectFolder()
{
    for (;;) {
        // Every pass starts at the desktop, read afresh.
        session->sessionData.defaultFilePath = desktopFolder();
        // Without a desktop folder the chooser would offer its name as the choice
        // and refuse it as missing; the home folder is the nearest real start.
        const QString startFolder = QFileInfo(session->sessionData.defaultFilePath).isDir()
                                        ? session->sessionData.defaultFilePath
                                        : QDir::homePath();
        useStimulusFolder(QFileDialog::getExistingDirectory(
            this, QStringLiteral("Select a folder"), startFolder, QFileDialog::ReadOnly));
        // A cancelled chooser gives an empty path: no folder, no session, and
        // nothing to ask.
        if (session->sessionData.wavFilePath.isEmpty() || session->nFiles > 0)
            break;

        const QMessageBox::StandardButton answer = QMessageBox::question(
            this, QStringLiteral("Question"),
            QStringLiteral("The folder %1 contains no .wav files.\n"
                           "Do you want to select another folder?")
                .arg(QDir::toNativeSeparators(session->sessionData.wavFilePath)),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        if (answer != QMessageBox::Yes)
            break;
    }
}

void MainWindow::useStimulusFolder(const QString &folder)
{
    session->sessionData.wavFilePath = folder;
    session->sessionData.records.clear();
    // An empty path would list the working directory.
    const QStringList names = folder.isEmpty() ? QStringList() : stimulusFileNames(folder);
    for (const QString &name : names) {
        Record record;
        record.filePath = folder;
        record.fileName = name;
        session->sessionData.records.append(record);
    }
    session->nFiles = static_cast<int>(session->sessionData.records.size());
    initDataEntries();
}

void MainWindow::initDataEntries()
{
    session->sessionData.entries.clear();
    // 64-bit product: two large counts must not wrap into a plausible trial count,
    // and trials are counted in int everywhere else.
    const qint64 n = static_cast<qint64>(session->nRepetitions) * session->nFiles;
    if (n < 1 || n > std::numeric_limits<int>::max())
        return;
    session->sessionData.entries.resize(n);
}
