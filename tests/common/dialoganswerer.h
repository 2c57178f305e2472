#pragma once

// Answers the modal dialogs a test expects, in order, the way a user does: in a
// file dialog it types the whole path into the name field and presses the
// dialog's own accept button; in a message box it clicks a button. A dialog
// that does not come in time, one of the wrong kind, and one nobody expected
// are each reported by failure(), and an unexpected one is closed, so a test
// never hangs on a box.
//
// Only one answerer may watch at a time: two would both answer the same box.
// Between answerers, StrayDialogGuard (run by every suite's main) fails the
// test and closes any dialog that stays up, so a box no step expected ends the
// test with its text instead of holding the suite until CTest kills it.

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <functional>
#include <utility>

namespace dialogs {

// What texts() holds for a file dialog.
inline const QString kFileDialog = QStringLiteral("<file dialog>");

// A file dialog as it was when it came up.
struct FileDialogSeen
{
    QString title;
    QString directory;    // the folder it showed
    bool directoryExisted = false;
    QString proposedPath; // what it had selected, e.g. the proposed file name
    QString selectedFilter;
    QStringList filters;
    bool directoriesOnly = false;
    bool readOnly = false;
    bool dontConfirmOverwrite = false;
    bool saving = false;
};

// A message box as it was when it came up.
struct BoxSeen
{
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    bool hasParent = false;
    bool enabled = false;
};

// One expected dialog: what it should be (for messages) and how to answer it.
// The answer returns an empty string when it answered, else why it could not.
struct Step
{
    QString expected;
    std::function<QString(QWidget *modal)> answer;
};

inline QString describe(QWidget *modal)
{
    QString what = QString::fromLatin1(modal->metaObject()->className());
    what += QStringLiteral(" \"%1\"").arg(modal->windowTitle());
    if (auto *box = qobject_cast<QMessageBox *>(modal))
        what += QStringLiteral(": ") + box->text();
    return what;
}

// Closes a dialog nobody expected, choosing the answer that ends a chain of
// questions rather than one that opens another.
inline void dismiss(QWidget *modal)
{
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        for (auto which : {QMessageBox::Discard, QMessageBox::Cancel, QMessageBox::No,
                           QMessageBox::Ok, QMessageBox::Close}) {
            if (QAbstractButton *b = box->button(which)) {
                b->click();
                return;
            }
        }
    }
    if (auto *dialog = qobject_cast<QDialog *>(modal))
        dialog->reject();
    else
        modal->close();
}

// Closes every dialog still open; for a test's cleanup after a failure.
inline void closeAll()
{
    for (int i = 0; i < 20 && QApplication::activeModalWidget(); ++i) {
        dismiss(QApplication::activeModalWidget());
        QCoreApplication::processEvents();
    }
}

class DialogAnswerer
{
public:
    explicit DialogAnswerer(QList<Step> steps, int timeoutMs = 10000)
        : m_steps(std::move(steps)), m_timeoutMs(timeoutMs)
    {
        if (watching())
            fail(QStringLiteral("a second answerer started while another one watches"));
        watching() = this;
        m_sinceLast.start();
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { poll(); });
        m_timer.start();
    }

    ~DialogAnswerer()
    {
        m_timer.stop();
        if (watching() == this)
            watching() = nullptr;
        closeAll(); // whatever a failed test left open must not block the next one
    }

    DialogAnswerer(const DialogAnswerer &) = delete;
    DialogAnswerer &operator=(const DialogAnswerer &) = delete;

    // Every expected dialog came and was answered, and nothing else came.
    bool done() const { return m_answered == m_steps.size() && m_failures.isEmpty(); }
    // Waits for done() or a failure; for dialogs that come after the call returned.
    bool waitDone(int timeoutMs = 10000)
    {
        (void)QTest::qWaitFor([this] { return done() || !m_failures.isEmpty(); }, timeoutMs);
        return done();
    }
    // What went wrong, or an empty string.
    QString failure() const
    {
        if (!m_failures.isEmpty())
            return m_failures.join(QStringLiteral("; "));
        if (m_answered < m_steps.size())
            return QStringLiteral("still waiting for dialog %1 of %2 (%3)")
                .arg(m_answered + 1)
                .arg(m_steps.size())
                .arg(m_steps[m_answered].expected);
        return QString();
    }
    // Every dialog met, in order: class names, titles, and box texts
    // (kFileDialog for a file dialog).
    QStringList kinds() const { return m_kinds; }
    QStringList titles() const { return m_titles; }
    QStringList texts() const { return m_texts; }

private:
    static DialogAnswerer *&watching()
    {
        static DialogAnswerer *current = nullptr;
        return current;
    }
    friend class StrayDialogGuard;

    void fail(const QString &why) { m_failures << why; }

    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible() && modal != m_current.data()) {
            m_current = modal;
            m_kinds << QString::fromLatin1(modal->metaObject()->className());
            m_titles << modal->windowTitle();
            auto *box = qobject_cast<QMessageBox *>(modal);
            m_texts << (box ? box->text() : kFileDialog);
            m_sinceLast.restart();
            if (m_next < m_steps.size()) {
                const qsizetype index = m_next++;
                // Answered from the event loop, not inside this poll, so an
                // answer that opens a dialog of its own does not stop the watch.
                QTimer::singleShot(0, modal, [this, index, modal] {
                    const QString why = m_steps[index].answer(modal);
                    if (why.isEmpty()) {
                        ++m_answered;
                        return;
                    }
                    fail(QStringLiteral("dialog %1 of %2 (%3) could not be answered: %4; it was %5")
                             .arg(index + 1)
                             .arg(m_steps.size())
                             .arg(m_steps[index].expected, why, describe(modal)));
                    dismiss(modal);
                });
            } else {
                fail(QStringLiteral("unexpected dialog after the %1 expected: %2")
                         .arg(m_steps.size())
                         .arg(describe(modal)));
                QTimer::singleShot(0, modal, [modal] { dismiss(modal); });
            }
            return;
        }
        if (m_current && !m_current->isVisible())
            m_current = nullptr; // a dialog shown again later counts anew
        if (m_next < m_steps.size() && !m_timedOut && m_sinceLast.elapsed() > m_timeoutMs) {
            m_timedOut = true;
            fail(QStringLiteral("dialog %1 of %2 (%3) did not come within %4 ms")
                     .arg(m_next + 1)
                     .arg(m_steps.size())
                     .arg(m_steps[m_next].expected)
                     .arg(m_timeoutMs));
        }
    }

    QList<Step> m_steps;
    int m_timeoutMs;
    qsizetype m_next = 0;
    qsizetype m_answered = 0;
    bool m_timedOut = false;
    QStringList m_failures;
    QStringList m_kinds;
    QStringList m_titles;
    QStringList m_texts;
    QPointer<QWidget> m_current;
    QElapsedTimer m_sinceLast;
    QTimer m_timer;
};

// Watches for dialogs while no answerer does. One that stays up longer than a
// user would take to see it fails the current test, is written to the log with
// its text, and is closed.
class StrayDialogGuard
{
public:
    explicit StrayDialogGuard(int graceMs = 2000) : m_graceMs(graceMs)
    {
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { poll(); });
        m_timer.start();
    }

    StrayDialogGuard(const StrayDialogGuard &) = delete;
    StrayDialogGuard &operator=(const StrayDialogGuard &) = delete;

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || DialogAnswerer::watching()) {
            m_seen = nullptr;
            return;
        }
        if (modal != m_seen.data()) {
            m_seen = modal;
            m_since.start();
            return;
        }
        if (m_since.elapsed() < m_graceMs)
            return;
        const QByteArray what =
            QStringLiteral("a dialog came that no test step expected: %1").arg(describe(modal)).toUtf8();
        m_seen = nullptr;
        qWarning("%s", what.constData());
        QTest::qFail(what.constData(), __FILE__, __LINE__);
        dismiss(modal);
    }

    int m_graceMs;
    QPointer<QWidget> m_seen;
    QElapsedTimer m_since;
    QTimer m_timer;
};

inline FileDialogSeen look(QFileDialog *dialog)
{
    FileDialogSeen seen;
    seen.title = dialog->windowTitle();
    seen.directory = dialog->directory().absolutePath();
    seen.directoryExisted = QFileInfo(seen.directory).isDir();
    seen.proposedPath = dialog->selectedFiles().value(0);
    seen.selectedFilter = dialog->selectedNameFilter();
    seen.filters = dialog->nameFilters();
    seen.directoriesOnly = dialog->fileMode() == QFileDialog::Directory;
    seen.readOnly = dialog->testOption(QFileDialog::ReadOnly);
    seen.dontConfirmOverwrite = dialog->testOption(QFileDialog::DontConfirmOverwrite);
    seen.saving = dialog->acceptMode() == QFileDialog::AcceptSave;
    return seen;
}

inline BoxSeen look(QMessageBox *box)
{
    BoxSeen seen;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    seen.buttons = box->standardButtons();
    seen.defaultButton = box->defaultButton() ? box->standardButton(box->defaultButton())
                                              : QMessageBox::NoButton;
    seen.hasParent = box->parentWidget() != nullptr;
    seen.enabled = box->isEnabled();
    return seen;
}

// In a file dialog (a folder chooser or a save dialog): types `path` into the
// name field and presses the accept button.
inline Step chooseFile(const QString &path, FileDialogSeen *seen = nullptr)
{
    return {QStringLiteral("a file dialog, to choose %1").arg(path), [path, seen](QWidget *modal) {
                auto *dialog = qobject_cast<QFileDialog *>(modal);
                if (!dialog)
                    return QStringLiteral("not a file dialog");
                if (seen)
                    *seen = look(dialog);
                auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
                if (!name || !buttons)
                    return QStringLiteral("no name field or buttons (a native dialog?)");
                QPushButton *accept = nullptr;
                for (QAbstractButton *b : buttons->buttons())
                    if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole)
                        accept = qobject_cast<QPushButton *>(b);
                if (!accept)
                    return QStringLiteral("no accept button");
                // With the field focused, the dialog leaves what is typed alone;
                // without, it rewrites it from its list's selection. Focus needs
                // the dialog to be the active window, as a user's click makes it.
                dialog->activateWindow();
                if (!QTest::qWaitForWindowActive(dialog))
                    return QStringLiteral("the file dialog never became the active window");
                name->setFocus(Qt::MouseFocusReason);
                if (!name->hasFocus())
                    return QStringLiteral("the name field takes no focus");
                name->selectAll();
                QTest::keyClick(name, Qt::Key_Delete);
                name->insert(path);
                if (name->text() != path)
                    return QStringLiteral("the name field holds \"%1\"").arg(name->text());
                if (!accept->isEnabled())
                    return QStringLiteral("the accept button is off");
                accept->click();
                return QString();
            }};
}

// In a file dialog: presses Cancel.
inline Step cancelFileDialog(FileDialogSeen *seen = nullptr)
{
    return {QStringLiteral("a file dialog, to cancel"), [seen](QWidget *modal) {
                auto *dialog = qobject_cast<QFileDialog *>(modal);
                if (!dialog)
                    return QStringLiteral("not a file dialog");
                if (seen)
                    *seen = look(dialog);
                auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
                QAbstractButton *cancel = buttons ? buttons->button(QDialogButtonBox::Cancel) : nullptr;
                if (!cancel)
                    return QStringLiteral("no Cancel button");
                cancel->click();
                return QString();
            }};
}

// In a message box: clicks the given button.
inline Step press(QMessageBox::StandardButton which, BoxSeen *seen = nullptr)
{
    return {QStringLiteral("a message box, to press button 0x%1").arg(uint(which), 0, 16),
            [which, seen](QWidget *modal) {
                auto *box = qobject_cast<QMessageBox *>(modal);
                if (!box)
                    return QStringLiteral("not a message box");
                if (seen)
                    *seen = look(box);
                QAbstractButton *b = box->button(which);
                if (!b)
                    return QStringLiteral("no such button");
                b->click();
                return QString();
            }};
}

// In a message box: presses a key, e.g. Escape.
inline Step pressKey(Qt::Key key, BoxSeen *seen = nullptr)
{
    return {QStringLiteral("a message box, to press key 0x%1").arg(uint(key), 0, 16),
            [key, seen](QWidget *modal) {
                auto *box = qobject_cast<QMessageBox *>(modal);
                if (!box)
                    return QStringLiteral("not a message box");
                if (seen)
                    *seen = look(box);
                QTest::keyClick(box, key);
                return QString();
            }};
}

} // namespace dialogs
