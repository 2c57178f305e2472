#pragma once

// The lab's settings as the experimenter edits them: every option a lab keeps
// between sessions except the two folders, which follow the folder dialogs.
// OK is refused, with the reason shown in the dialog, while keyboard answers
// are on and a function has no key or shares its key with another.

#include "labsettings.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QKeySequenceEdit;
class QLabel;
class QPlainTextEdit;
class QSpinBox;

class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SettingsDialog(const LabSettings &settings, QWidget *parent = nullptr);

    // The settings as the fields show them; the folders as they were given.
    LabSettings settings() const;

    void accept() override;

private:
    // Why the keys cannot be taken, or an empty string.
    QString keyProblem() const;

    LabSettings given;

    QSpinBox *spinBoxSilentInterval = nullptr;
    QComboBox *comboBoxListenerScreen = nullptr;
    QCheckBox *checkBoxFullScreen = nullptr;
    QCheckBox *checkBoxKeyboardAnswers = nullptr;
    QKeySequenceEdit *keySequenceEditMother = nullptr;
    QKeySequenceEdit *keySequenceEditStranger = nullptr;
    QKeySequenceEdit *keySequenceEditReady = nullptr;
    QSpinBox *spinBoxBreakEvery = nullptr;
    QPlainTextEdit *plainTextEditBreakText = nullptr;
    QComboBox *comboBoxOrder = nullptr;
    QPlainTextEdit *plainTextEditInstruction = nullptr;
    QLabel *labelProblem = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
};
