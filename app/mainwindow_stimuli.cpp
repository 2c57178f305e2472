// MainWindow: choosing the stimulus folder and building the record and trial lists.
#include "mainwindow.h"

#include "session.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

void MainWindow::selectFolder()
{
    for (;;) {
        // Every pass starts at the folder last chosen with sounds in it, or
        // else at the desktop, read afresh. A kept folder that is gone (a
        // drive not mounted today) stays kept for when it is back.
        session->sessionData.defaultFilePath = desktopFolder();
        // Without a desktop folder the chooser would offer its name as the choice
        // and refuse it as missing; the home folder is the nearest real start.
        const QString &desktop = session->sessionData.defaultFilePath;
        const QString &kept = labSettings.stimulusFolder;
        const QString startFolder = QFileInfo(kept).isDir()      ? kept
                                    : QFileInfo(desktop).isDir() ? desktop
                                                                 : QDir::homePath();
        session->useStimulusFolder(QFileDialog::getExistingDirectory(
            this, QStringLiteral("Select a folder"), startFolder, QFileDialog::ReadOnly));
        if (session->nFiles > 0 && labSettings.stimulusFolder != session->sessionData.wavFilePath) {
            labSettings.stimulusFolder = session->sessionData.wavFilePath;
            keepChosenFolder();
        }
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
