#pragma once

// Shared scaffolding for the Qt Test suites: an isolated home folder, Qt's own
// dialogs, the desktop folder, and writing WAV fixtures (wavfixture.h).
// Dialogs are answered by dialoganswerer.h.

#include "dialoganswerer.h"
#include "wavfixture.h"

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
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <cstdio>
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

// Files as bytes, and canonical WAV fixtures: one set of writers for the
// tests, the benchmarks and the fuzz corpus.
using wavfixture::readAll;
using wavfixture::writeBytes;
using wavfixture::writeWav;

// Renames the file at `path` to `name` in the same folder, `name` as the file
// system holds it: a name that is not valid UTF-8 cannot be spelt as a QString.
inline bool renameToBytes(const QString &path, const QByteArray &name)
{
    const QByteArray from = QFile::encodeName(path);
    const QByteArray to = from.left(from.lastIndexOf('/') + 1) + name;
    return std::rename(from.constData(), to.constData()) == 0;
}

// The 23 lines of a parameters file, each key with its value as written; the
// values not set are those of a default session.
struct ParametersFile
{
    QString fs = QStringLiteral("48000");
    QString alwaysPlotEntireWaveformFlag = QStringLiteral("0");
    QString outputFilePath;
    QString wavFilePath;
    QString subCode = QStringLiteral("CHD001");
    QString outputFileName;
    QString outputFileNameEntries;
    QString outputFileNameParameters;
    QString sesTypeIndex = QStringLiteral("0");
    QString nTimes = QStringLiteral("1");
    QString si = QStringLiteral("1");
    QString feedBack = QStringLiteral("1");
    QString autoPlay = QStringLiteral("1");

    QStringList lines() const
    {
        return {QStringLiteral("fs: ") + fs,
                QStringLiteral("alwaysPlotEntireWaveformFlag: ") + alwaysPlotEntireWaveformFlag,
                QStringLiteral("upperFrequencyToPlot: 2000"),
                QStringLiteral("outputFilePath: ") + outputFilePath,
                QStringLiteral("wavFilePath: ") + wavFilePath,
                QStringLiteral("subCode: ") + subCode,
                QStringLiteral("outputFileName: ") + outputFileName,
                QStringLiteral("outputFileName_entries: ") + outputFileNameEntries,
                QStringLiteral("outputFileName_parameters: ") + outputFileNameParameters,
                QStringLiteral("sesTypeNames: practice, experiment"),
                QStringLiteral("sesTypeIndex: ") + sesTypeIndex,
                QStringLiteral("soundTypeNames: .wav files, reserved"),
                QStringLiteral("soundTypeIndex: 0"),
                QStringLiteral("mainParameterNames: sound files, reserved"),
                QStringLiteral("mainParameterIndex: 0"),
                QStringLiteral("sesNum: 1"),
                QStringLiteral("nTimes: ") + nTimes,
                QStringLiteral("si: ") + si,
                QStringLiteral("threshold: 0"),
                QStringLiteral("reactionTime: 0"),
                QStringLiteral("saveData: 1"),
                QStringLiteral("feedBack: ") + feedBack,
                QStringLiteral("autoPlay: ") + autoPlay};
    }
    // As the file holds it: no line end after the last line.
    QString text() const { return lines().join(QLatin1Char('\n')); }
};

// The keys of the methods record, in the order the parameters file writes
// them after its 23 lines, as the README documents them.
inline const QStringList kMethodsKeys = {
    QStringLiteral("started"),
    QStringLiteral("ready"),
    QStringLiteral("ended"),
    QStringLiteral("ending"),
    QStringLiteral("answered"),
    QStringLiteral("version"),
    QStringLiteral("seed"),
    QStringLiteral("order"),
    QStringLiteral("silent interval ms"),
    QStringLiteral("listener screen"),
    QStringLiteral("listener full screen"),
    QStringLiteral("keyboard answers"),
    QStringLiteral("key mother"),
    QStringLiteral("key stranger"),
    QStringLiteral("key ready"),
    QStringLiteral("break every"),
    QStringLiteral("break text"),
    QStringLiteral("instruction"),
    QStringLiteral("sound server"),
    QStringLiteral("sound server version"),
    QStringLiteral("sound device"),
    QStringLiteral("sound device description"),
    QStringLiteral("sound device rate"),
    QStringLiteral("stream rate")};

// A parameters file read back as a reader of it does: the 23 settings lines,
// then "key: value" lines split at the first ": ".
struct ParametersRead
{
    QStringList settings;   // the first 23 lines (fewer when the file is shorter)
    QStringList keys;       // the keys after them, in file order
    QStringList values;     // their values, likewise
    bool lineEndAtEnd = false;

    QString value(const QString &key) const { return values.value(keys.indexOf(key)); }
};

inline ParametersRead readParameters(const QString &path)
{
    const QString text = QString::fromUtf8(readAll(path));
    ParametersRead read;
    read.lineEndAtEnd = text.endsWith(QLatin1Char('\n'));
    const QStringList lines = text.split(QLatin1Char('\n'));
    read.settings = lines.mid(0, 23);
    for (const QString &line : lines.mid(23)) {
        const qsizetype colon = line.indexOf(QLatin1String(": "));
        read.keys << (colon < 0 ? line : line.left(colon));
        read.values << (colon < 0 ? QString() : line.mid(colon + 2));
    }
    return read;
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
