// Writing one result file on real file systems that fail: a full tmpfs, a
// tmpfs that fills during the write, a folder that takes no new file. Each
// fault is staged in a user namespace (tests/common/namespacerun.h).

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include "data.h"
#include "dialoganswerer.h"
#include "mainwindow.h"
#include "session.h"
#include "namespacerun.h"
#include "resultfiles.h"
#include "testsupport.h"

namespace {

using testsupport::readAll;
using testsupport::writeBytes;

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

// A finished session of `nFiles` files, each presented once.
Data bigSession(int nFiles)
{
    Data d;
    d.subCode = QStringLiteral("CHD001");
    for (int i = 0; i < nFiles; ++i) {
        Record r;
        r.fileName = QStringLiteral("MOV%1_01.wav").arg(i, 4, 10, QLatin1Char('0'));
        r.nMother = 1;
        r.rt = r.rt_correct = 400 + i % 500;
        d.records.append(r);
        Entry e;
        e.fileName = r.fileName;
        e.stim = e.resp = QStringLiteral("mother");
        e.correctness = true;
        e.rt = r.rt;
        d.entries.append(e);
    }
    return d;
}

qint64 pages(qint64 bytes)
{
    return (bytes + 4095) / 4096;
}

} // namespace

class TestSaveFs : public QObject
{
    Q_OBJECT

private slots:
    void fullDiskKeepsOlderFile();
    void diskFillsDuringWrite();
    void folderWithoutTemporaryWritesInPlace();
    void failureGoesToMessageLog();
    void windowOnFullDiskListsEveryFile();
    void windowWhenDiskFillsDuringSave();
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

// The window's save on a disk that is full already: one box names all three
// files with the real reason; after Discard the older records file is whole
// and no empty file is left under any name.
void TestSaveFs::windowOnFullDiskListsEveryFile()
{
    QTemporaryDir mount;
    LULLEN_IN_NAMESPACE(mount.path(), 64);
    const QString dir = namespacerun::childFolder();
    const QByteArray older = "filename\tnMother\nolder session\t3";
    QVERIFY(writeBytes(dir + "/full.txt", older));
    QVERIFY(fillUp(dir));

    MainWindow w;
    w.session->sessionData = bigSession(3);
    w.session->sessionData.outputFilePath = dir;
    w.session->sessionData.outputFileName = QStringLiteral("full.txt");
    dialogs::BoxSeen replace, failed;
    {
        dialogs::DialogAnswerer chain({dialogs::chooseFile(dir + "/full.txt"),
                                       dialogs::press(QMessageBox::Yes, &replace),
                                       dialogs::press(QMessageBox::Discard, &failed)});
        QVERIFY(!w.writeDataToTxt());
        QVERIFY2(chain.done(), qPrintable(chain.failure()));
    }
    QCOMPARE(replace.title, QStringLiteral("Replace result files?"));
    QCOMPARE(failed.title, QStringLiteral("Results not saved"));
    QCOMPARE(failed.text, QStringLiteral("Not every result file could be written:\n\n"
                                         "%1/full.txt: %2\n%1/full_entries.txt: %2\n"
                                         "%1/full_parameters.txt: %2")
                              .arg(dir, kNoSpace));
    QCOMPARE(readAll(dir + "/full.txt"), older);
    QCOMPARE(entryNames(dir), QStringList({"filler", "full.txt"}));
}

// A 2000-file session whose entries file does not fit: that one file is
// named, the records and parameters files are written whole, and Retry puts
// all three into another folder.
void TestSaveFs::windowWhenDiskFillsDuringSave()
{
    const Data session = bigSession(2000);
    const qint64 recordsPages = pages(recordsText(session).toUtf8().size());
    const qint64 entriesPages = pages(entriesText(session).toUtf8().size());
    QVERIFY(entriesPages >= 4);
    QTemporaryDir mount;
    LULLEN_IN_NAMESPACE(mount.path(), int(4 * (recordsPages + entriesPages / 2)));
    const QString dir = namespacerun::childFolder();
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());

    MainWindow w;
    w.session->sessionData = session;
    w.session->sessionData.outputFilePath = dir;
    w.session->sessionData.outputFileName = QStringLiteral("big.txt");
    dialogs::BoxSeen failed;
    {
        dialogs::DialogAnswerer chain({dialogs::chooseFile(dir + "/big.txt"),
                                       dialogs::press(QMessageBox::Retry, &failed),
                                       dialogs::chooseFile(elsewhere.filePath("big.txt"))});
        QVERIFY(w.writeDataToTxt());
        QVERIFY2(chain.done(), qPrintable(chain.failure()));
    }
    QCOMPARE(failed.text, QStringLiteral("Not every result file could be written:\n\n"
                                         "%1/big_entries.txt: %2")
                              .arg(dir, kNoSpace));
    QCOMPARE(entryNames(dir), QStringList({"big.txt", "big_parameters.txt"}));
    QCOMPARE(readAll(dir + "/big.txt"), recordsText(session).toUtf8());
    for (const char *name : {"big.txt", "big_entries.txt", "big_parameters.txt"})
        QVERIFY(QFileInfo(elsewhere.filePath(name)).size() > 0);
    QCOMPARE(readAll(elsewhere.filePath("big_entries.txt")), entriesText(session).toUtf8());
    QCOMPARE(readAll(elsewhere.filePath("big_parameters.txt")), parametersText(w.session->sessionData).toUtf8());
}

LULLEN_TEST_MAIN(TestSaveFs)
#include "test_savefs.moc"
