#pragma once

// Shared scaffolding for the Qt Test suites: an isolated home folder, Qt's own
// dialogs, answering real modal dialogs from a timer, and writing WAV fixtures.

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace testsupport {

// Points HOME and the XDG folders at a fresh temporary folder, so the desktop
// folder, the file dialog's history and any settings stay out of the user's home.
// Call before the QApplication exists.
inline QTemporaryDir &isolateHome()
{
    static QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toUtf8());
    qunsetenv("XDG_DESKTOP_DIR");
    return home;
}

// Waits for the next modal widget to appear and hands it to `answer`.
// If none appears within `timeoutMs`, `failed` turns true (check it after the
// blocking call returns); pair it with closeStrayModals() so a box nobody
// expected never leaves a test hanging.
class ModalAnswerer
{
public:
    using Answer = std::function<void(QWidget *modal)>;

    explicit ModalAnswerer(Answer answer, int timeoutMs = 10000)
        : m_answer(std::move(answer)), m_timeoutMs(timeoutMs)
    {
        m_clock.start();
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { poll(); });
        m_timer.start();
    }

    bool answered() const { return m_answered; }
    bool failed() const { return m_failed; }
    QString text() const { return m_text; }
    QString title() const { return m_title; }

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            m_timer.stop();
            m_title = modal->windowTitle();
            if (auto *box = qobject_cast<QMessageBox *>(modal))
                m_text = box->text();
            m_answered = true;
            m_answer(modal);
            return;
        }
        if (m_clock.elapsed() > m_timeoutMs) {
            m_timer.stop();
            m_failed = true;
        }
    }

    Answer m_answer;
    int m_timeoutMs;
    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_answered = false;
    bool m_failed = false;
    QString m_text;
    QString m_title;
};

// Presses the given standard button of a QMessageBox.
inline ModalAnswerer::Answer pressButton(QMessageBox::StandardButton which)
{
    return [which](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (box && box->button(which))
            box->button(which)->click();
        else if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    };
}

// Closes every modal box still open; for cleanup after a failed check.
inline void closeStrayModals()
{
    for (int i = 0; i < 20; ++i) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
        QCoreApplication::processEvents();
    }
}

// Writes a canonical 44-byte-header PCM WAV file. `samples` holds integer sample
// values, channels interleaved; 8-bit values are stored unsigned (0..255).
inline bool writeWav(const QString &path, uint16_t channels, uint32_t rate, uint16_t bits,
                     const std::vector<int32_t> &samples)
{
    const uint32_t width = bits / 8u;
    const uint32_t dataSize = static_cast<uint32_t>(samples.size()) * width;
    QByteArray out;
    auto put32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    auto put16 = [&out](uint16_t v) {
        out.append(static_cast<char>(v & 0xFF));
        out.append(static_cast<char>((v >> 8) & 0xFF));
    };
    out.append("RIFF");
    put32(36 + dataSize);
    out.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(channels);
    put32(rate);
    put32(rate * channels * width);
    put16(static_cast<uint16_t>(channels * width));
    put16(bits);
    out.append("data");
    put32(dataSize);
    for (int32_t s : samples)
        for (uint32_t b = 0; b < width; ++b)
            out.append(static_cast<char>((static_cast<uint32_t>(s) >> (8 * b)) & 0xFF));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(out) == out.size();
}

} // namespace testsupport

// Like QTEST_MAIN, with an isolated home and Qt's own (not the desktop's) dialogs.
#define LULLEN_TEST_MAIN(TestObject)                                   \
    int main(int argc, char *argv[])                                   \
    {                                                                  \
        testsupport::isolateHome();                                    \
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);       \
        QApplication app(argc, argv);                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                       \
        TestObject tc;                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                     \
        return QTest::qExec(&tc, argc, argv);                          \
    }
