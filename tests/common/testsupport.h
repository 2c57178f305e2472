#pragma once

// Shared scaffolding for the Qt Test suites: an isolated home folder, Qt's own
// dialogs, the desktop folder, and writing WAV fixtures. Dialogs are answered
// by dialoganswerer.h.

#include "dialoganswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>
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

// The desktop folder as the program finds it under the isolated home.
inline QString desktop()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

// A file's bytes, or a marker naming the file when it cannot be read, so a
// comparison fails with a readable message.
inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable ") + path.toUtf8() + '>';
    return f.readAll();
}

// Writes `bytes` as the whole of the file; false when any of it was not written.
inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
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

// Like QTEST_MAIN, with an isolated home, Qt's own (not the desktop's) dialogs,
// and no dialog left up unanswered.
#define LULLEN_TEST_MAIN(TestObject)                                   \
    int main(int argc, char *argv[])                                   \
    {                                                                  \
        testsupport::isolateHome();                                    \
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);       \
        QApplication app(argc, argv);                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                       \
        dialogs::StrayDialogGuard strayDialogs;                        \
        TestObject tc;                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                     \
        return QTest::qExec(&tc, argc, argv);                          \
    }
