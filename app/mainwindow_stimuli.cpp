// MainWindow: choosing the stimulus folder and building the record and trial lists.
#include "mainwindow.h"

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
        sessionData.defaultFilePath = desktopFolder();
        // Without a desktop folder the chooser would offer its name as the choice
        // and refuse it as missing; the home folder is the nearest real start.
        const QString startFolder = QFileInfo(sessionData.defaultFilePath).isDir()
                                        ? sessionData.defaultFilePath
                                        : QDir::homePath();
        useStimulusFolder(QFileDialog::getExistingDirectory(
            this, QStringLiteral("Select a folder"), startFolder, QFileDialog::ReadOnly));
        // A cancelled chooser gives an empty path: no folder, no session, and
        // nothing to ask.
        if (sessionData.wavFilePath.isEmpty() || nFiles > 0)
            break;

        const QMessageBox::StandardButton answer = QMessageBox::question(
            this, QStringLiteral("Question"),
            QStringLiteral("The folder %1 contains no .wav files.\n"
                           "Do you want to select another folder?")
                .arg(QDir::toNativeSeparators(sessionData.wavFilePath)),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        if (answer != QMessageBox::Yes)
            break;
    }
}

void MainWindow::useStimulusFolder(const QString &folder)
{
    sessionData.wavFilePath = folder;
    sessionData.records.clear();
    // An empty path would list the working directory.
    const QStringList names = folder.isEmpty() ? QStringList() : stimulusFileNames(folder);
    for (const QString &name : names) {
        Record record;
        record.filePath = folder;
        record.fileName = name;
        sessionData.records.append(record);
    }
    nFiles = static_cast<int>(sessionData.records.size());
    initDataEntries();
}

void MainWindow::initDataEntries()
{
    sessionData.entries.clear();
    // 64-bit product: two large counts must not wrap into a plausible trial count,
    // and trials are counted in int everywhere else.
    const qint64 n = static_cast<qint64>(nRepetitions) * nFiles;
    if (n < 1 || n > std::numeric_limits<int>::max())
        return;
    sessionData.entries.resize(n);
}
