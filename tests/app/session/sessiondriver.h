#pragma once

// Drives a session as the experimenter and the listener do: answers the folder,
// save and message dialogs in turn, writes stimulus folders, finds the
// listener's buttons by name.

#include "testsupport.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>

#include <cmath>

namespace sessiondriver {

// Answers a chain of modal dialogs, one step per dialog, in order, then stops
// watching. A step whose dialog does not come within the timeout makes
// failed() true.
class ModalSequence
{
public:
    using Step = testsupport::ModalAnswerer::Answer;

    explicit ModalSequence(QList<Step> steps, int timeoutMs = 10000)
        : m_steps(std::move(steps)), m_timeoutMs(timeoutMs)
    {
        m_clock.start();
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { poll(); });
        m_timer.start();
    }

    bool done() const { return m_next == m_steps.size(); }
    bool failed() const { return m_failed; }
    QStringList titles() const { return m_titles; }
    QStringList texts() const { return m_texts; }
    // Class names of the dialogs met, in order ("QFileDialog", "QMessageBox").
    QStringList kinds() const { return m_kinds; }

private:
    void poll()
    {
        if (done()) {
            m_timer.stop();
            return;
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible() && modal != m_last.data()) {
            m_last = modal;
            m_titles.append(modal->windowTitle());
            m_kinds.append(QString::fromLatin1(modal->metaObject()->className()));
            auto *box = qobject_cast<QMessageBox *>(modal);
            m_texts.append(box ? box->text() : QString());
            // Answered from the event loop, not from inside this poll: an
            // answer that opens a box of its own must not stop the polling.
            Step step = m_steps[m_next++];
            QTimer::singleShot(0, modal, [step, modal] { step(modal); });
            if (done()) // later boxes belong to whoever expects them
                m_timer.stop();
            m_clock.restart();
            return;
        }
        if (!done() && m_clock.elapsed() > m_timeoutMs) {
            m_failed = true;
            m_timer.stop();
        }
    }

    QList<Step> m_steps;
    int m_timeoutMs;
    qsizetype m_next = 0;
    bool m_failed = false;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QPointer<QWidget> m_last;
    QStringList m_titles;
    QStringList m_texts;
    QStringList m_kinds;
};

// Picks `folder` in Qt's own folder chooser.
inline ModalSequence::Step chooseFolder(const QString &folder)
{
    return [folder](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        dialog->setDirectory(folder);
        if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(folder);
        static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept() through the public base
    };
}

// Saves as `path` in Qt's own save dialog.
inline ModalSequence::Step saveAs(const QString &path)
{
    return [path](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        // Typed into the name field, as a user would.
        if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(path);
        else
            dialog->selectFile(path);
        static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept() through the public base
    };
}

inline ModalSequence::Step press(QMessageBox::StandardButton which)
{
    return testsupport::pressButton(which);
}

// A 16-bit sine of `frames` frames at `rate` Hz, amplitude 0.5 of full scale.
inline bool writeTone(const QString &path, int frames, uint32_t rate = 48000, uint16_t channels = 1)
{
    std::vector<int32_t> samples;
    samples.reserve(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        const double v = 0.5 * std::sin(2.0 * M_PI * 440.0 * i / rate);
        for (uint16_t c = 0; c < channels; ++c)
            samples.push_back(static_cast<int32_t>(std::lround(v * 32767.0)) & 0xFFFF);
    }
    return testsupport::writeWav(path, channels, rate, 16, samples);
}

inline QPushButton *button(QWidget *window, const char *name)
{
    return window ? window->findChild<QPushButton *>(QString::fromLatin1(name)) : nullptr;
}

// Stimulus names as the folder lists them: case ignored.
inline QStringList listingOrder(QStringList names)
{
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

inline QString readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<cannot open %1>").arg(path);
    return QString::fromUtf8(f.readAll());
}

} // namespace sessiondriver
