// A hand for the real program: loaded into `lullen` with LD_PRELOAD, it works
// the windows as the experimenter and the listener would, by object name,
// with mouse clicks and typed paths, and writes what it did to a log file.
//
//   LULLEN_HAND_SCRIPT=session  LULLEN_HAND_FOLDER=<stimuli>  LULLEN_HAND_ANSWERS=<n>
//       prepares a practice session with N times 2 (or LULLEN_HAND_NTIMES),
//       starts it, answers n trials (Mother, Stranger, Mother, ...) and then
//       waits, to be killed. When n is every trial, the save dialog comes up;
//       LULLEN_HAND_WAIT_IN names where the hand then waits: "save dialog",
//       "Results not saved" (the dialog cancelled) or "Replace result files?"
//       (LULLEN_HAND_SAVE, an existing file, chosen).
//     With LULLEN_HAND_FILL=<file> instead of n: after the first answer the
//       hand fills the file system of <file> and answers on until the journal
//       says it cannot be written, answers twice more, frees the space, and
//       answers until the journal says it is written again; then it waits.
//       Every "Session journal" box is logged, and left up.
//   LULLEN_HAND_SCRIPT=recover  LULLEN_HAND_SAVE=<records file>
//       answers the start-up offer with "Write result files", saves there,
//       then quits with the Quit button.
//   LULLEN_HAND_LOG=<file>  one line per step, synced, so a killed process
//       leaves every line it wrote.

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdlib>

#include <unistd.h>

namespace {

class Hand : public QObject
{
public:
    explicit Hand(QObject *parent) : QObject(parent)
    {
        m_script = qEnvironmentVariable("LULLEN_HAND_SCRIPT");
        m_log.setFileName(qEnvironmentVariable("LULLEN_HAND_LOG"));
        m_log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
        m_clock.start();
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &Hand::poll);
        timer->start(20);
        log(QStringLiteral("hand ") + m_script);
    }

private:
    void log(const QString &line)
    {
        QString one = line;
        one.replace(QLatin1Char('\n'), QLatin1Char(' '));
        m_log.write(one.toUtf8() + '\n');
        ::fsync(m_log.handle());
    }

    static QWidget *topLevel(const char *className)
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && qstrcmp(w->metaObject()->className(), className) == 0)
                return w;
        return nullptr;
    }

    template <typename T>
    static T *child(QWidget *w, const char *name)
    {
        return w ? w->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }

    // Clicks from the event loop, so a click that opens a modal dialog does
    // not block this poll; the step moves on first.
    void clickLater(QAbstractButton *button)
    {
        QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
    }

    // A click as the window system brings it, so that a modal window blocks
    // it as it would block the listener's.
    static void clickThroughWindow(QAbstractButton *button)
    {
        QWidget *top = button->window();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {},
                          button->mapTo(top, button->rect().center()));
    }

    // Types `path` into a file dialog's name field and presses its accept
    // button; tried again while the dialog stays open (it may still be
    // settling its own proposal when it first shows).
    void fillFileDialog(QWidget *modal, const QString &path)
    {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        auto *name = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
        auto *buttons = dialog ? dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox")) : nullptr;
        if (!name || !buttons || (m_sinceFill.isValid() && m_sinceFill.elapsed() < 500))
            return;
        // As a user clicks into the field first: typed into a field without
        // the focus, the dialog rewrites the text from its list's selection,
        // and a second selected entry turns its Save button off for good.
        if (!dialog->isActiveWindow()) {
            dialog->activateWindow();
            return;
        }
        name->setFocus(Qt::MouseFocusReason);
        if (!name->hasFocus())
            return;
        m_sinceFill.start();
        name->selectAll();
        QTest::keyClick(name, Qt::Key_Delete);
        name->insert(path);
        QAbstractButton *accept = nullptr;
        for (QAbstractButton *b : buttons->buttons())
            if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole)
                accept = b;
        log(QStringLiteral("typed\t%1\tin %2\tselected %3\taccept %4\tfocus %5")
                .arg(name->text(), dialog->directory().path(), dialog->selectedFiles().join(QLatin1Char('|')),
                     accept && accept->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"),
                     name->hasFocus() ? QStringLiteral("yes") : QStringLiteral("no")));
        if (accept && accept->isEnabled())
            QTest::mouseClick(accept, Qt::LeftButton);
    }

    void poll()
    {
        if (m_clock.elapsed() > 90000) {
            log(QStringLiteral("timeout in step %1").arg(m_step));
            std::_Exit(3);
        }
        if (m_script == QLatin1String("session"))
            session();
        else if (m_script == QLatin1String("recover"))
            recover();
    }

    void session()
    {
        QWidget *main = topLevel("MainWindow");
        QWidget *modal = QApplication::activeModalWidget();
        switch (m_step) {
        case 0: // the settings, then Practice
            if (!main)
                return;
            child<QLineEdit>(main, "lineEditNTimes")
                ->setText(qEnvironmentVariable("LULLEN_HAND_NTIMES", QStringLiteral("2")));
            child<QLineEdit>(main, "lineEditSi")->setText(QStringLiteral("20.000"));
            m_step = 1;
            clickLater(child<QPushButton>(main, "pushButtonPractice"));
            return;
        case 1: // the folder chooser
            if (qobject_cast<QFileDialog *>(modal)) {
                fillFileDialog(modal, qEnvironmentVariable("LULLEN_HAND_FOLDER"));
                m_sawDialog = true;
            } else if (m_sawDialog) {
                m_step = 2;
            }
            return;
        case 2:
            if (modal || !child<QPushButton>(main, "pushButtonGo")->isEnabled())
                return;
            m_step = 3;
            clickLater(child<QPushButton>(main, "pushButtonGo"));
            return;
        case 3: // the warning that the listener can see this window: "Go on"
            if (auto *box = qobject_cast<QMessageBox *>(modal);
                box && box->windowTitle() == QLatin1String("Listener's screen")) {
                if (QAbstractButton *goOn = box->button(QMessageBox::Ok); goOn && !m_answeredView) {
                    m_answeredView = true;
                    log(QStringLiteral("box\t%1\tgo on").arg(box->windowTitle()));
                    clickLater(goOn);
                }
                return;
            }
            if (QWidget *listener = topLevel("SubjectWindow")) {
                m_listener = listener;
                m_step = 4;
                clickLater(child<QPushButton>(listener, "pushButtonIAmReady"));
            }
            return;
        case 4: { // one answer whenever the choices are on
            journalBoxes();
            auto *mother = child<QPushButton>(m_listener, "pushButtonChoice2");
            auto *stranger = child<QPushButton>(m_listener, "pushButtonChoice4");
            if (!m_listener->isEnabled() || !mother->isEnabled() || !stranger->isEnabled())
                return;
            const bool saidMother = m_answered % 2 == 0;
            const QString file = child<QLineEdit>(main, "lineEditWavFileName")->text();
            const bool last = m_answered + 1 == qEnvironmentVariableIntValue("LULLEN_HAND_ANSWERS");
            if (last && !qEnvironmentVariableIsEmpty("LULLEN_HAND_WAIT_IN")) {
                // The last answer opens the modal save dialog: clicked from
                // the event loop, so that this poll goes on.
                log(QStringLiteral("answer\t%1\t%2").arg(file, saidMother ? "mother" : "stranger"));
                clickLater(saidMother ? mother : stranger);
                ++m_answered;
                log(QStringLiteral("answered %1").arg(m_answered));
                m_step = 6;
                return;
            }
            // Clicked here, not later: once the click returns, the program has
            // journaled the answer, and only then is it logged.
            clickThroughWindow(saidMother ? mother : stranger);
            ++m_answered;
            log(QStringLiteral("answer\t%1\t%2").arg(file, saidMother ? "mother" : "stranger"));
            if (last || fillDone()) {
                log(QStringLiteral("answered %1").arg(m_answered));
                m_step = 5;
            }
            return;
        }
        case 6: // the save dialog, then what LULLEN_HAND_WAIT_IN asks for
            waitIn(qEnvironmentVariable("LULLEN_HAND_WAIT_IN"));
            return;
        default: // waiting to be killed
            return;
        }
    }

    // The journal's notices, each logged once and left up: they must not
    // stop the listener's answers.
    void journalBoxes()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || !box->isVisible() || box->windowTitle() != QLatin1String("Session journal")
                || m_boxesSeen.contains(QPointer<QObject>(box)))
                continue;
            m_boxesSeen << box;
            log(QStringLiteral("box\t%1\t%2\t%3")
                    .arg(box->windowTitle(), box->icon() == QMessageBox::Warning ? "warning" : "information",
                         box->text()));
            if (box->icon() == QMessageBox::Warning)
                m_failedAt = m_answered;
            else
                m_writtenAgain = true;
        }
    }

    // With LULLEN_HAND_FILL: fills after the first answer, frees two answers
    // after the journal failed. True once the journal is written again.
    bool fillDone()
    {
        const QString filler = qEnvironmentVariable("LULLEN_HAND_FILL");
        if (filler.isEmpty())
            return false;
        if (m_answered == 1) {
            QFile file(filler);
            file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
            const QByteArray block(4096, 'f');
            while (file.write(block) > 0) {
            }
            log(QStringLiteral("filled"));
        }
        if (m_failedAt > 0 && m_answered == m_failedAt + 2 && QFile::exists(filler)) {
            QFile::remove(filler);
            log(QStringLiteral("freed"));
        }
        return m_writtenAgain;
    }

    void waitIn(const QString &where)
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal != m_lastModal) {
            // What came up in the save, for a failure to show.
            m_lastModal = modal;
            log(QStringLiteral("modal\t%1\t%2")
                    .arg(modal ? modal->metaObject()->className() : "none",
                         modal ? modal->windowTitle() : QString()));
        }
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (where == QLatin1String("save dialog") && qobject_cast<QFileDialog *>(modal)) {
            log(QStringLiteral("waiting in ") + where);
            m_step = 5;
        } else if (box && box->windowTitle() == where) {
            log(QStringLiteral("waiting in ") + where);
            m_step = 5;
        } else if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            if (where == QLatin1String("Results not saved"))
                QTimer::singleShot(0, dialog, &QDialog::reject);
            else
                fillFileDialog(modal, qEnvironmentVariable("LULLEN_HAND_SAVE"));
        }
    }

    void recover()
    {
        QWidget *modal = QApplication::activeModalWidget();
        switch (m_step) {
        case 0:
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                log(QStringLiteral("box\t%1\t%2").arg(box->windowTitle(), box->text()));
                if (QAbstractButton *save = box->button(QMessageBox::Save)) {
                    m_step = 1;
                    clickLater(save);
                }
            }
            return;
        case 1:
            if (qobject_cast<QFileDialog *>(modal)) {
                fillFileDialog(modal, qEnvironmentVariable("LULLEN_HAND_SAVE"));
                m_sawDialog = true;
            } else if (m_sawDialog) {
                m_step = 2;
            }
            return;
        case 2:
            if (modal) {
                if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                    log(QStringLiteral("unexpected box\t%1").arg(box->text()));
                    m_step = 9;
                } else if (m_clock.elapsed() > 80000) {
                    log(QStringLiteral("still open: %1 %2").arg(modal->metaObject()->className(), modal->windowTitle()));
                    m_step = 9;
                }
                return;
            }
            log(QStringLiteral("saved"));
            m_step = 3;
            clickLater(child<QPushButton>(topLevel("MainWindow"), "pushButtonQuit"));
            return;
        default:
            return;
        }
    }

    QString m_script;
    QFile m_log;
    QElapsedTimer m_clock;
    QElapsedTimer m_sinceFill;
    QPointer<QWidget> m_lastModal;
    bool m_sawDialog = false;
    bool m_answeredView = false;
    int m_step = 0;
    int m_answered = 0;
    int m_failedAt = 0;        // answers given when the journal said it failed
    bool m_writtenAgain = false;
    QList<QPointer<QObject>> m_boxesSeen; // a deleted box's address may come again
    QWidget *m_listener = nullptr;
};

void startHand()
{
    if (qEnvironmentVariableIsEmpty("LULLEN_HAND_SCRIPT"))
        return;
    // The widget-based dialogs, which the hand can fill in.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    new Hand(QCoreApplication::instance());
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startHand)
