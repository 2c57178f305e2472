// A read that fails in the middle of a file's samples, as a failing disk or a
// removed medium makes it: no part of the sound is kept, so no trial plays or
// charts half a stimulus.

#include "faultshim.h"
#include "testsupport.h"
#include "wav.h"

#include <QTemporaryDir>
#include <QTest>

#include <vector>

class TestReadFaults : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { faultshim::reset(); }
    void readErrorKeepsNoSamples_data();
    void readErrorKeepsNoSamples();
};

void TestReadFaults::readErrorKeepsNoSamples_data()
{
    QTest::addColumn<bool>("firstChannel");
    QTest::addColumn<qint64>("failFrom"); // byte of the file
    // Several read pieces long, so the error comes after whole pieces arrived.
    QTest::newRow("all channels, error after three pieces") << false << qint64(44 + 3 * 49152);
    QTest::newRow("all channels, error in the first piece") << false << qint64(44 + 1000);
    QTest::newRow("first channel, error after three pieces") << true << qint64(44 + 3 * 49152);
    QTest::newRow("first channel, error in the first piece") << true << qint64(44 + 1000);
}

void TestReadFaults::readErrorKeepsNoSamples()
{
    QFETCH(bool, firstChannel);
    QFETCH(qint64, failFrom);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("long.wav"));
    std::vector<int32_t> values(200000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<int32_t>(i % 2000) - 1000;
    QVERIFY(testsupport::writeWav(path, 2, 48000, 16, values));

    // Read whole first, so what a failed read leaves cannot be an earlier load's.
    CWav wav;
    QList<float> channel;
    QVERIFY(firstChannel ? wav.LoadFirstChannel(path.toStdString(), channel)
                         : wav.LoadWav(path.toStdString()));
    QCOMPARE(firstChannel ? channel.size() : wav.samples.size(), qsizetype(firstChannel ? 100000 : 200000));

    faultshim::watch(QFile::encodeName(path));
    faultshim::failReadsFrom(failFrom);
    if (firstChannel)
        wav.LoadFirstChannel(path.toStdString(), channel);
    else
        wav.LoadWav(path.toStdString());
    QVERIFY(wav.bytesRead < failFrom); // the fault was met
    QCOMPARE(firstChannel ? channel.size() : wav.samples.size(), qsizetype(0));
}

LULLEN_TEST_MAIN(TestReadFaults)
#include "test_readfaults.moc"
