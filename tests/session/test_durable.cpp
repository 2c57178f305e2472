// The result files are on the disk when their write says so: synced, and a
// sync that fails is a failed write with its reason.

#include "faultshim.h"
#include "resultfiles.h"
#include "testsupport.h"

#include <QTemporaryDir>
#include <QTest>

class TestDurable : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { faultshim::reset(); }
    void savedTextIsSynced();
    void failedSyncFailsTheSave();
};

void TestDurable::savedTextIsSynced()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    faultshim::watch(QFile::encodeName(dir.path()));
    QString error;
    QVERIFY2(saveResultText(dir.filePath(QStringLiteral("run.txt")), QStringLiteral("filename\tnMother\n"),
                            &error),
             qPrintable(error));
    QCOMPARE(faultshim::unsyncedBytes(), 0);
    QCOMPARE(testsupport::readAll(dir.filePath(QStringLiteral("run.txt"))), QByteArray("filename\tnMother\n"));
}

void TestDurable::failedSyncFailsTheSave()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("run.txt"));
    QVERIFY(testsupport::writeBytes(path, "older session"));
    faultshim::watch(QFile::encodeName(dir.path()));
    faultshim::failSyncs(true);
    QString error;
    QVERIFY(!saveResultText(path, QStringLiteral("filename\tnMother\n"), &error));
    QCOMPARE(error, qt_error_string(EIO));
    // The file that was there is kept as it was.
    QCOMPARE(testsupport::readAll(path), QByteArray("older session"));
}

LULLEN_TEST_MAIN(TestDurable)
#include "test_durable.moc"
