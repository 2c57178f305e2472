// A result set is on the disk when its write says so: synced, and a sync
// that fails is a failed save with its reason, the older file kept.

#include "faultshim.h"
#include "resultfiles.h"
#include "testsupport.h"

#include <QRegularExpression>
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
    const SaveOutcome saved = saveResultSet({{dir.filePath(QStringLiteral("run.txt")), QStringLiteral("filename\tnMother\n")},
                                             {dir.filePath(QStringLiteral("run_entries.txt")), QStringLiteral("trial\n")}});
    QVERIFY2(saved.ok, qPrintable(saved.reason));
    QCOMPARE(faultshim::unsyncedBytes(), 0);
    QCOMPARE(testsupport::readAll(dir.filePath(QStringLiteral("run.txt"))), QByteArray("filename\tnMother\n"));
}

void TestDurable::failedSyncFailsTheSave()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("run.txt"));
    QVERIFY(testsupport::writeBytes(path, "older session"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".")));
    faultshim::watch(QFile::encodeName(dir.path()));
    faultshim::failSyncs(true);
    const SaveOutcome saved = saveResultSet({{path, QStringLiteral("filename\tnMother\n")}});
    QVERIFY(!saved.ok);
    QCOMPARE(saved.reason, qt_error_string(EIO));
    QVERIFY(saved.replaced.isEmpty());
    // The file that was there is kept as it was.
    QCOMPARE(testsupport::readAll(path), QByteArray("older session"));
}

LULLEN_TEST_MAIN(TestDurable)
#include "test_durable.moc"
