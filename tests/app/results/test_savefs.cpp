// Writing one result file on real file systems that fail: a full tmpfs, a
// tmpfs that fills during the write, a folder that takes no new file. Each
// fault is staged in a user namespace (tests/common/namespacerun.h).

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include "namespacerun.h"
#include "resultfiles.h"
#include "testsupport.h"

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable ") + path.toUtf8() + '>';
    return f.readAll();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

QStringList entryNames(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

// Fills the file system of `folder` to the last byte with one file.
bool fillUp(const QString &folder)
{
    QFile filler(folder + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(1024, 'f');
    while (filler.write(block) > 0) {
    }
    filler.close();
    return QStorageInfo(folder).bytesAvailable() == 0;
}

const QString kNoSpace = QStringLiteral("No space left on device");

} // namespace

class TestSaveFs : public QObject
{
    Q_OBJECT

private slots:
    void fullDiskKeepsOlderFile();
    void diskFillsDuringWrite();
    void folderWithoutTemporaryWritesInPlace();
    void failureGoesToMessageLog();
};

// The disk is full before the save: the older file keeps its bytes, and no
// empty or partial file is left under any name.
void TestSaveFs::fullDiskKeepsOlderFile()
{
    QTemporaryDir mount;
    LULLEN_IN_NAMESPACE(mount.path(), 64);
    const QString dir = namespacerun::childFolder();
    const QByteArray older = "filename\tnMother\nolder session\t3";
    QVERIFY(writeBytes(dir + "/full.txt", older));
    QVERIFY(fillUp(dir));

    QString error;
    QVERIFY(!saveResultText(dir + "/full.txt", QString(20000, QLatin1Char('n')), &error));
    QCOMPARE(error, kNoSpace);
    QCOMPARE(readAll(dir + "/full.txt"), older);

    error.clear();
    QVERIFY(!saveResultText(dir + "/full_parameters.txt", QStringLiteral("fs: 48000"), &error));
    QCOMPARE(error, kNoSpace);
    QCOMPARE(entryNames(dir), QStringList({"filler", "full.txt"}));
}

// The disk fills part-way through a large file: the write is cancelled, the
// older file of that name stays whole, and the space it took is free again.
void TestSaveFs::diskFillsDuringWrite()
{
    QTemporaryDir mount;
    LULLEN_IN_NAMESPACE(mount.path(), 64);
    const QString dir = namespacerun::childFolder();
    const QByteArray older(4096, 'o');
    QVERIFY(writeBytes(dir + "/run_entries.txt", older));
    QVERIFY(writeBytes(dir + "/run.txt", QByteArray(8192, 'r')));

    QString error;
    QVERIFY(!saveResultText(dir + "/run_entries.txt", QString(73444, QLatin1Char('e')), &error));
    QCOMPARE(error, kNoSpace);
    QCOMPARE(readAll(dir + "/run_entries.txt"), older);
    QCOMPARE(entryNames(dir), QStringList({"run.txt", "run_entries.txt"}));

    // What the cancelled write held is given back: the next file fits.
    const QString parameters(40000, QLatin1Char('p'));
    QVERIFY2(saveResultText(dir + "/run_parameters.txt", parameters, &error), qPrintable(error));
    QCOMPARE(readAll(dir + "/run_parameters.txt"), parameters.toUtf8());
}

// A folder the user may not write into, holding a result file the user may
// write: the file is written in place; a new name there cannot be made.
void TestSaveFs::folderWithoutTemporaryWritesInPlace()
{
    QTemporaryDir base;
    const QString dir = base.filePath("locked");
    if (!namespacerun::inChild()) {
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(writeBytes(dir + "/rec.txt", QByteArray(3000, 'o')));
        QVERIFY(writeBytes(dir + "/kept.txt", "read-only"));
        QVERIFY(QFile::setPermissions(dir + "/kept.txt", QFile::ReadOwner | QFile::ReadGroup
                                                             | QFile::ReadOther));
        QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                               | QFile::ExeGroup | QFile::ReadOther
                                               | QFile::ExeOther));
        const namespacerun::Outcome outcome = namespacerun::rerun(dir, 0);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY2(outcome.passed, qPrintable(outcome.output));
        return;
    }
    const QString locked = namespacerun::childFolder();

    QString error;
    QVERIFY2(saveResultText(locked + "/rec.txt", QStringLiteral("new records"), &error),
             qPrintable(error));
    QCOMPARE(readAll(locked + "/rec.txt"), QByteArray("new records")); // shorter: truncated

    QVERIFY(!saveResultText(locked + "/new.txt", QStringLiteral("x"), &error));
    QCOMPARE(error, QStringLiteral("Permission denied"));
    error.clear();
    QVERIFY(!saveResultText(locked + "/kept.txt", QStringLiteral("x"), &error));
    QVERIFY2(error.endsWith(QLatin1String("is not writable")), qPrintable(error));
    QCOMPARE(readAll(locked + "/kept.txt"), QByteArray("read-only"));
    QCOMPARE(entryNames(locked), QStringList({"kept.txt", "rec.txt"}));
}

void TestSaveFs::failureGoesToMessageLog()
{
    QTemporaryDir dir;
    QVERIFY(writeBytes(dir.filePath("blocker"), "not a folder"));
    const QString path = dir.filePath("blocker/r.txt");
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^cannot write " + QRegularExpression::escape(path)
                                            + ": .+"));
    QVERIFY(!saveResultText(path, QStringLiteral("text")));
}

LULLEN_TEST_MAIN(TestSaveFs)
#include "test_savefs.moc"
