// Stimuli too large for the memory the program may use: in a process whose
// address space is limited, the check refuses them with the reason and their
// length, the reader refuses them with a line, and a trial's preparation shows
// the reason; the process ends normally, neither aborted nor killed.

#include "wavfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace wavfixture;

namespace {

constexpr quint64 kMinute = 48000ull * 60; // frames at the session's rate
// Address space left to a check or a trial: three quarters of it is less than
// the longest stimulus needs, and more than a short one with the program.
constexpr int kRoomMiB = 100;

// A canonical 16-bit mono file of `frames` frames whose samples are a hole.
bool writeSparse(const QString &path, quint64 dataBytes, uint16_t channels = 1, uint16_t bits = 16)
{
    return writeFile(path, riff({{"fmt ", fmtBody(1, channels, 48000, bits)},
                                 {"data", {}, static_cast<uint32_t>(dataBytes), false}}))
           && QFile::resize(path, static_cast<qint64>(44 + dataBytes));
}

} // namespace

class TestMemoryLimit : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // Runs the helper with `room` MiB of address space beyond its start.
    QByteArray runLimited(int roomMiB, const QStringList &args)
    {
        QProcess child;
        child.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/underlimit"));
        child.setArguments(QStringList{QString::number(roomMiB)} + args);
        child.start();
        if (!child.waitForFinished(120000)) {
            child.kill();
            child.waitForFinished();
            qWarning("the limited process did not finish");
            return {};
        }
        const QByteArray err = child.readAllStandardError();
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            qWarning("exit status %d, code %d: %s", int(child.exitStatus()), child.exitCode(), err.constData());
            return {};
        }
        m_stderr = err;
        return child.readAllStandardOutput();
    }
    QByteArray m_stderr;

private slots:
    void initTestCase()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer reserves more address space than any limit leaves");
#endif
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir(m_dir.path()).mkdir("folder"));
        // 2 minutes, the longest a stimulus may last, need 86 MiB for their
        // trial; 10 seconds about 6 MiB.
        QVERIFY(writeSparse(m_dir.filePath("folder/long.wav"), 2 * kMinute * 2));
        QVERIFY(writeSparse(m_dir.filePath("folder/short.wav"), kMinute / 6 * 2));
        QVERIFY(writeSparse(m_dir.filePath("2gib.wav"), 2147483604ull));
        QVERIFY(writeSparse(m_dir.filePath("3gib.wav"), 3221225472ull, 2, 24));
        QVERIFY(writeFile(m_dir.filePath("5gib.wav"), riff({{"fmt ", fmtBody(1, 1, 48000, 16)}, {"data", {}, 0xFFFFFFFFu, false}}))
                && QFile::resize(m_dir.filePath("5gib.wav"), 5368709120LL));
    }

    void checkRefusesWhatDoesNotFit()
    {
        const QByteArray out = runLimited(kRoomMiB, {"check", m_dir.filePath("folder")});
        QVERIFY2(out.contains("long.wav: is 2.0 minutes long, and its trial would need 86 MiB of memory, more than the "),
                 out.constData());
        QVERIFY2(out.contains("short.wav: usable"), out.constData());
    }

    void readerRefusesWhatDoesNotFit_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("mode"); // the whole file, or its first channel as a trial reads it
        for (const char *mode : {"load", "first"}) {
            QTest::addRow("valid 2 GiB file, %s", mode) << "2gib.wav" << mode;
            QTest::addRow("valid 3 GiB file, %s", mode) << "3gib.wav" << mode;
            QTest::addRow("5 GiB file stating 0xFFFFFFFF data bytes, %s", mode) << "5gib.wav" << mode;
        }
    }

    void readerRefusesWhatDoesNotFit()
    {
        QFETCH(QString, file);
        QFETCH(QString, mode);
        const QString path = m_dir.filePath(file);
        const QByteArray out = runLimited(300, {mode, path});
        QVERIFY2(out.startsWith("refused 13 is too large to be held in memory ("), out.constData());
        // One line of the reader's, after whatever Qt says at start-up.
        const QByteArray line = "Not enough memory for the samples of WAV file: " + path.toUtf8() + '\n';
        QVERIFY2(m_stderr.endsWith(line) && m_stderr.count("Not enough memory") == 1, m_stderr.constData());
    }

    void trialShowsTheReason()
    {
        const QString folder = m_dir.filePath("folder");
        QByteArray out = runLimited(kRoomMiB, {"trial", folder, "long.wav"});
        QVERIFY2(out.contains("cannot be used: it is 2.0 minutes long, and its trial would need 86 MiB"), out.constData());
        // A stimulus that fits is prepared under the same limit.
        out = runLimited(kRoomMiB, {"trial", folder, "short.wav"});
        QCOMPARE(out, QByteArray("prepared 480000 frames\n"));
    }
};

QTEST_GUILESS_MAIN(TestMemoryLimit)
#include "test_memorylimit.moc"
