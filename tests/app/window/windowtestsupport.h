#pragma once

// Answering several modal dialogs in a row, as a user would: each answer waits
// for its own dialog, and a dialog nobody expected is rejected and counted.

#include "testsupport.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QLineEdit>
#include <QStandardPaths>

#include <memory>
#include <vector>

namespace windowtest {

class ModalChain
{
public:
    using Answer = testsupport::ModalAnswerer::Answer;

    // Arms the first answer; each one arms the next once it has answered.
    explicit ModalChain(std::vector<Answer> answers, int timeoutMs = 10000)
        : m_answers(std::move(answers)), m_timeoutMs(timeoutMs)
    {
        arm(0);
    }

    // Answers given so far.
    int answered() const { return m_given; }
    // True when an expected dialog never came within the time.
    bool timedOut() const
    {
        for (const auto &a : m_answerers)
            if (a->failed())
                return true;
        return false;
    }
    // Title of the n-th dialog answered.
    QString title(int n) const { return m_titles.value(n); }
    QString text(int n) const { return m_texts.value(n); }

private:
    void arm(size_t i)
    {
        if (i >= m_answers.size())
            return;
        m_answerers.push_back(std::make_unique<testsupport::ModalAnswerer>(
            [this, i](QWidget *modal) {
                ++m_given;
                m_titles.append(modal->windowTitle());
                auto *box = qobject_cast<QMessageBox *>(modal);
                m_texts.append(box ? box->text() : QString());
                m_answers[i](modal);
                arm(i + 1);
            },
            m_timeoutMs));
    }

    std::vector<Answer> m_answers;
    int m_timeoutMs;
    std::vector<std::unique_ptr<testsupport::ModalAnswerer>> m_answerers;
    int m_given = 0;
    QStringList m_titles;
    QStringList m_texts;
};

// What the folder chooser looked like when it was answered.
struct ChooserSeen
{
    QString startFolder;
    bool readOnly = false;
    bool directoriesOnly = false;
};

// Picks `folder` in Qt's own folder chooser: types it into the name field and accepts.
inline ModalChain::Answer chooseFolder(const QString &folder, ChooserSeen *seen = nullptr)
{
    return [folder, seen](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        if (seen) {
            seen->startFolder = dialog->directory().absolutePath();
            seen->readOnly = dialog->testOption(QFileDialog::ReadOnly);
            seen->directoriesOnly = dialog->fileMode() == QFileDialog::Directory;
        }
        auto *nameEdit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (nameEdit)
            nameEdit->setText(folder);
        // Press the chooser's own accept button, as a user would.
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QPushButton *choose = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        if (choose && choose->isEnabled())
            choose->click();
        else
            dialog->reject();
    };
}

// Cancels whatever dialog comes.
inline ModalChain::Answer cancel()
{
    return [](QWidget *modal) {
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    };
}

inline QString desktop()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

} // namespace windowtest
