// Writing a set of result files on real file systems that fail: a full tmpfs,
// a tmpfs that fills part-way through the set, a folder that takes no new
// file (on a disk with room or full), a read-only file system. Each fault is
// staged in a user namespace (tests/common/namespacerun.h).

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include "data.h"
#include "dialoganswerer.h"
#include "mainwindow.h"
#include "windowprobe.h"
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

// An older set of four result files in `dir`, each with its own text.
const QStringList kSet = {"run.txt", "run_entries.txt", "run_timing.txt", "run_parameters.txt"};

bool writeOlderSet(const QString &dir, qsizetype bytesEach = 40)
{
    for (const QString &name : kSet)
        if (!writeBytes(dir + '/' + name, QByteArray(bytesEach, name.at(4).toLatin1())))
            return false;
    return true;
}

bool olderSetKept(const QString &dir, qsizetype bytesEach = 40)
{
    for (const QString &name : kSet)
        if (readAll(dir + '/' + name) != QByteArray(bytesEach, name.at(4).toLatin1()))
            return false;
    return true;
}

// The new set for kSet's names in `dir`, `bytes[i]` characters each.
QList<ResultFile> newSet(const QString &dir, const QList<qsizetype> &bytes)
{
    QList<ResultFile> files;
    for (qsizetype i = 0; i < kSet.size(); ++i)
        files.append({dir + '/' + kSet.at(i), QString(bytes.at(i), QLatin1Char('0' + char(i)))});
    return files;
}

bool holdsNewSet(const QList<ResultFile> &files)
{
    for (const ResultFile &f : files)
        if (readAll(f.path) != f.text.toUtf8())
            return false;
    return true;
}

// Takes away the write permission on `dir` itself (its files keep theirs).
bool lockFolder(const QString &dir)
{
    return QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

const QString kUnchanged = QStringLiteral("No file in %1 was changed: any older result files "
                                          "there are as they were.");

} // namespace

class TestSaveFs : public QObject
{
    Q_OBJECT

private slots:
    void fullDiskKeepsOlderSet();
    void diskFillsPartWayKeepsOlderSet();
    void lockedFolderWritesInPlace();
    void lockedFolderRefusesBeforeWriting_data();
    void lockedFolderRefusesBeforeWriting();
    void lockedFolderOnFullDiskKeepsOlderFiles();
    void readOnlyFileSystemIsNamed();
    void failureGoesToMessageLog();
    void windowOnFullDiskSaysNothingChanged();
    void windowWhenDiskFillsDuringSave();
    void windowLockedFolderOnFullDisk();
};

// The disk is full before the save: the older set keeps its bytes, and no
// empty or partial file is left under any name.
void TestSaveFs::fullDiskKeepsOlderSet()
{
    QTemporaryDir mount;
    LULLEN_IN_NAMESPACE(mount.path(), 64);
    const QString dir = namespacerun::childFolder();
    QVERIFY(writeOlderSet(dir));
    QVERIFY(fillUp(dir));

    const SaveOutcome outcome = saveResultSet(newSet(dir, {20000, 20000, 100, 100}));
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.reason, kNoSpace);
    QCOMPARE(outcome.failedPath, dir + "/run.txt");
    QVERIFY(outcome.replaced.isEmpty() && outcome.damaged.isEmpty() && !outcome.inPlace);
    QVERIFY(olderSetKept(dir));
    QCOMPARE(entryNames(dir), QStringList({"filler", "run.txt", "run_entries.txt",
                                           "run_parameters.txt", "run_timing.txt"}));
}

// The disk fills part-way through the set, at the entries file: not one file
// is replaced (no mixed set of two sessions), and the space the new files
// held is free again, so the next set fits.
void TestSaveFs::diskFillsPartWayKeepsOlderSet()
{
    QTemporaryDir mount;
    LULLEN_IN_NAMESPACE(mount.path(), 64);
    const QString dir = namespacerun::childFolder();
    QVERIFY(writeOlderSet(dir));

    const QList<ResultFile> tooBig = newSet(dir, {8192, 60000, 100, 100});
    const SaveOutcome outcome = saveResultSet(tooBig);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.reason, kNoSpace);
    QCOMPARE(outcome.failedPath, dir + "/run_entries.txt");
    QVERIFY(outcome.replaced.isEmpty() && outcome.damaged.isEmpty());
    QVERIFY(olderSetKept(dir));
    QCOMPARE(entryNames(dir), QStringList({"run.txt", "run_entries.txt", "run_parameters.txt",
                                           "run_timing.txt"}));

    const QList<ResultFile> fits = newSet(dir, {8192, 30000, 100, 100});
    const SaveOutcome second = saveResultSet(fits);
    QVERIFY2(second.ok, qPrintable(second.reason));
    QCOMPARE(second.replaced.size(), 4);
    QVERIFY(holdsNewSet(fits));
}

// A folder the user may not write into, holding every file of the set, each
// writable: the files are overwritten in place, longer and shorter ones alike.
void TestSaveFs::lockedFolderWritesInPlace()
{
    QTemporaryDir mount;
    if (!namespacerun::inChild()) {
        const namespacerun::Outcome outcome = namespacerun::rerun(mount.path(), 256, true);
        QVERIFY2(outcome.passed, qPrintable(outcome.output));
        return;
    }
    const QString dir = namespacerun::childFolder() + "/locked";
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(writeOlderSet(dir, 3000));
    QVERIFY(lockFolder(dir));

    const QList<ResultFile> files = newSet(dir, {10, 9000, 3000, 20000});
    const SaveOutcome outcome = saveResultSet(files);
    QVERIFY2(outcome.ok, qPrintable(outcome.reason));
    QVERIFY(outcome.inPlace);
    QCOMPARE(outcome.replaced.size(), 4);
    QVERIFY(holdsNewSet(files));
    QCOMPARE(entryNames(dir), QStringList({"run.txt", "run_entries.txt", "run_parameters.txt",
                                           "run_timing.txt"}));
}

// In a folder that takes no new file, a set with a file missing or one the
// user may not write is refused before any older file is touched.
void TestSaveFs::lockedFolderRefusesBeforeWriting_data()
{
    QTest::addColumn<QString>("blocked"); // the file that cannot be written in place
    QTest::addColumn<bool>("present");    // there, but read-only; or not there at all
    QTest::newRow("timing file missing") << "run_timing.txt" << false;
    QTest::newRow("parameters file read-only") << "run_parameters.txt" << true;
}

void TestSaveFs::lockedFolderRefusesBeforeWriting()
{
    QFETCH(QString, blocked);
    QFETCH(bool, present);
    QTemporaryDir mount;
    if (!namespacerun::inChild()) {
        const namespacerun::Outcome outcome = namespacerun::rerun(mount.path(), 256, true);
        QVERIFY2(outcome.passed, qPrintable(outcome.output));
        return;
    }
    const QString dir = namespacerun::childFolder() + "/locked";
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(writeOlderSet(dir));
    if (present)
        QVERIFY(QFile::setPermissions(dir + '/' + blocked, QFile::ReadOwner | QFile::ReadGroup));
    else
        QVERIFY(QFile::remove(dir + '/' + blocked));
    QVERIFY(lockFolder(dir));

    const SaveOutcome outcome = saveResultSet(newSet(dir, {100, 100, 100, 100}));
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.failedPath, dir + '/' + blocked);
    QCOMPARE(outcome.reason, QStringLiteral("Permission denied"));
    QVERIFY(outcome.replaced.isEmpty() && outcome.damaged.isEmpty());
    for (const QString &name : kSet)
        if (name != blocked || present)
            QCOMPARE(readAll(dir + '/' + name), QByteArray(40, name.at(4).toLatin1()));
}

// A folder that takes no new file on a full disk: the new texts, longer than
// the older files, do not fit, and that is said before any file is written;
// no older file is cut.
void TestSaveFs::lockedFolderOnFullDiskKeepsOlderFiles()
{
    QTemporaryDir mount;
    if (!namespacerun::inChild()) {
        const namespacerun::Outcome outcome = namespacerun::rerun(mount.path(), 64, true);
        QVERIFY2(outcome.passed, qPrintable(outcome.output));
        return;
    }
    const QString dir = namespacerun::childFolder() + "/locked";
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(writeOlderSet(dir, 3000));
    QVERIFY(fillUp(namespacerun::childFolder()));
    QVERIFY(lockFolder(dir));

    const SaveOutcome outcome = saveResultSet(newSet(dir, {3000, 9000, 3000, 3000}));
    QVERIFY(!outcome.ok);
    QVERIFY(outcome.inPlace);
    QCOMPARE(outcome.failedPath, dir);
    QVERIFY2(outcome.reason.startsWith(kNoSpace + " (the folder takes no new file, and "
                                       "overwriting the older files in place needs "),
             qPrintable(outcome.reason));
    QVERIFY(outcome.replaced.isEmpty() && outcome.damaged.isEmpty());
    QVERIFY(olderSetKept(dir, 3000));
}

// A read-only file system holding an older set: the reason says so.
void TestSaveFs::readOnlyFileSystemIsNamed()
{
    QTemporaryDir mount;
    LULLEN_IN_NAMESPACE(mount.path(), 64);
    const QString dir = namespacerun::childFolder();
    QVERIFY(writeOlderSet(dir));
    QCOMPARE(QProcess::execute("mount", {"-o", "remount,ro", dir}), 0);

    const SaveOutcome outcome = saveResultSet(newSet(dir, {100, 100, 100, 100}));
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.reason, QStringLiteral("Read-only file system"));
    QCOMPARE(outcome.failedPath, dir + "/run.txt");
    QVERIFY(olderSetKept(dir));
}

void TestSaveFs::failureGoesToMessageLog()
{
    QTemporaryDir dir;
    QVERIFY(writeBytes(dir.filePath("blocker"), "not a folder"));
    const QString path = dir.filePath("blocker/r.txt");
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^cannot write " + QRegularExpression::escape(dir.filePath("blocker"))
                                            + ": Not a directory$"));
    QVERIFY(!saveResultSet({{path, QStringLiteral("text")}}).ok);
}

// The window's save on a disk that is full already: the box names the file
// that met the fault with the real reason, and says nothing was changed;
// after Discard the older records file is whole and no empty file is left.
void TestSaveFs::windowOnFullDiskSaysNothingChanged()
{
    QTemporaryDir mount;
    LULLEN_IN_NAMESPACE(mount.path(), 64);
    const QString dir = namespacerun::childFolder();
    const QByteArray older = "filename\tnMother\nolder session\t3";
    QVERIFY(writeBytes(dir + "/full.txt", older));
    QVERIFY(fillUp(dir));

    MainWindow w;
    sessionOf(w).sessionData = bigSession(3);
    sessionOf(w).sessionData.outputFilePath = dir;
    sessionOf(w).sessionData.outputFileName = QStringLiteral("full.txt");
    dialogs::BoxSeen replace, failed;
    {
        dialogs::DialogAnswerer chain({dialogs::chooseFile(dir + "/full.txt"),
                                       dialogs::press(QMessageBox::Yes, &replace),
                                       dialogs::press(QMessageBox::Discard, &failed)});
        QVERIFY(!WindowProbe::writeDataToTxt(w));
        QVERIFY2(chain.done(), qPrintable(chain.failure()));
    }
    QCOMPARE(replace.title, QStringLiteral("Replace result files?"));
    QCOMPARE(failed.title, QStringLiteral("Results not saved"));
    QCOMPARE(failed.text, QStringLiteral("The result files could not be written:\n\n"
                                         "%1/full.txt: %2\n\n%3")
                              .arg(dir, kNoSpace, kUnchanged.arg(dir)));
    QCOMPARE(readAll(dir + "/full.txt"), older);
    QCOMPARE(entryNames(dir), QStringList({"filler", "full.txt"}));
}

// A 2000-file session whose entries file does not fit beside an older set: the
// box names that file, the older set stays whole, and Retry puts the new set
// into another folder.
void TestSaveFs::windowWhenDiskFillsDuringSave()
{
    const Data session = bigSession(2000);
    const qint64 recordsPages = pages(recordsText(session).toUtf8().size());
    const qint64 entriesPages = pages(entriesText(session).toUtf8().size());
    QVERIFY(entriesPages >= 4);
    QTemporaryDir mount;
    LULLEN_IN_NAMESPACE(mount.path(), int(4 * (2 + recordsPages + entriesPages / 2)));
    const QString dir = namespacerun::childFolder();
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    QVERIFY(writeBytes(dir + "/big.txt", "older records"));
    QVERIFY(writeBytes(dir + "/big_parameters.txt", "older parameters"));

    MainWindow w;
    sessionOf(w).sessionData = session;
    sessionOf(w).sessionData.outputFilePath = dir;
    sessionOf(w).sessionData.outputFileName = QStringLiteral("big.txt");
    dialogs::BoxSeen failed;
    {
        dialogs::DialogAnswerer chain({dialogs::chooseFile(dir + "/big.txt"),
                                       dialogs::press(QMessageBox::Yes),
                                       dialogs::press(QMessageBox::Retry, &failed),
                                       dialogs::chooseFile(elsewhere.filePath("big.txt"))});
        QVERIFY(WindowProbe::writeDataToTxt(w));
        QVERIFY2(chain.done(), qPrintable(chain.failure()));
    }
    QCOMPARE(failed.text, QStringLiteral("The result files could not be written:\n\n"
                                         "%1/big_entries.txt: %2\n\n%3")
                              .arg(dir, kNoSpace, kUnchanged.arg(dir)));
    QCOMPARE(entryNames(dir), QStringList({"big.txt", "big_parameters.txt"}));
    QCOMPARE(readAll(dir + "/big.txt"), QByteArray("older records"));
    QCOMPARE(readAll(dir + "/big_parameters.txt"), QByteArray("older parameters"));
    QCOMPARE(readAll(elsewhere.filePath("big.txt")), recordsText(session).toUtf8());
    QCOMPARE(readAll(elsewhere.filePath("big_entries.txt")), entriesText(session).toUtf8());
    const Data &saved = sessionOf(w).sessionData;
    QCOMPARE(readAll(elsewhere.filePath("big_parameters.txt")),
             (parametersText(saved) + '\n' + methodsText(saved, sessionOf(w).methods)).toUtf8());
}

// The window's save into a folder that takes no new file, on a full disk:
// the box gives the true cause and says that no older file was changed.
void TestSaveFs::windowLockedFolderOnFullDisk()
{
    QTemporaryDir mount;
    if (!namespacerun::inChild()) {
        const namespacerun::Outcome outcome = namespacerun::rerun(mount.path(), 64, true);
        QVERIFY2(outcome.passed, qPrintable(outcome.output));
        return;
    }
    const QString dir = namespacerun::childFolder() + "/locked";
    QVERIFY(QDir().mkpath(dir));
    const QList<QByteArray> older{"older records", "older entries", "older parameters"};
    const QStringList names{"run.txt", "run_entries.txt", "run_parameters.txt"};
    for (int i = 0; i < 3; ++i)
        QVERIFY(writeBytes(dir + '/' + names.at(i), older.at(i)));
    QVERIFY(fillUp(namespacerun::childFolder()));
    QVERIFY(lockFolder(dir));

    MainWindow w;
    sessionOf(w).sessionData = bigSession(200); // more than the older files' pages hold
    dialogs::BoxSeen failed;
    {
        dialogs::DialogAnswerer chain({dialogs::chooseFile(dir + "/run.txt"),
                                       dialogs::press(QMessageBox::Yes),
                                       dialogs::press(QMessageBox::Discard, &failed)});
        QVERIFY(!WindowProbe::writeDataToTxt(w));
        QVERIFY2(chain.done(), qPrintable(chain.failure()));
    }
    const QString head = QStringLiteral("The result files could not be written:\n\n%1: %2 (the "
                                        "folder takes no new file, and overwriting the older "
                                        "files in place needs ")
                             .arg(dir, kNoSpace);
    QVERIFY2(failed.text.startsWith(head), qPrintable(failed.text));
    QVERIFY2(failed.text.endsWith(" free)\n\n" + kUnchanged.arg(dir)), qPrintable(failed.text));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(readAll(dir + '/' + names.at(i)), older.at(i));
    QCOMPARE(entryNames(dir), names);
}

LULLEN_TEST_MAIN(TestSaveFs)
#include "test_savefs.moc"
