// MainWindow: the lab's settings, edited in the Settings dialog and kept
// between sessions.
#include "mainwindow.h"

#include "sessionrules.h"
#include "settingsdialog.h"

#include <QDebug>
#include <QLineEdit>
#include <QMessageBox>

// The dialog edits its own copy, so Cancel leaves labSettings as it was. After OK the new values
// are in use before the save is tried; a failed write therefore costs only their survival to the
// next session.
void MainWindow::pushButtonSettings_clicked()
{
    SettingsDialog dialog(labSettings, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    labSettings = dialog.settings();
    showLabSettings();
    checkPreparedSettings();
    if (!labSettings.save())
        QMessageBox::warning(this, QStringLiteral("Settings not saved"),
                             QStringLiteral("The settings could not be written to %1.\n\n"
                                            "They apply until the program ends; at its next "
                                            "start the settings saved before come back.")
                                 .arg(LabSettings::fileName()));
}

void MainWindow::showLabSettings()
{
    // msFieldText() takes seconds and multiplies by 1000 again: 500 ms goes in as 0.5 and shows as
    // "500.000".
    lineEditSi->setText(msFieldText(labSettings.silentIntervalMs / 1000.0));
}

void MainWindow::keepChosenFolder()
{
    // A failed write is only logged, so selectFolder() goes on without another message box.
    if (!labSettings.save())
        qWarning().noquote() << QStringLiteral("The settings could not be written to %1; the "
                                               "folder last chosen is kept until the program ends.")
                                    .arg(LabSettings::fileName());
}
