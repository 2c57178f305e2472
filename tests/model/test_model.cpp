#include <QStandardPaths>
#include <QTest>

#include "data.h"
#include "responses.h"
#include "testsupport.h"

class TestModel : public QObject
{
    Q_OBJECT

private slots:
    void dataDefaults()
    {
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        QVERIFY(!desktop.isEmpty());
        const Data d;
        QCOMPARE(d.defaultFilePath, desktop);
        QCOMPARE(d.outputFilePath, desktop + "/CHD001");
        QCOMPARE(d.wavFilePath, desktop);
        QCOMPARE(d.subCode, QString("CHD001"));
        QCOMPARE(d.outputFileName, QString("CHD001_records.txt"));
        QCOMPARE(d.outputFileName_entries, QString("CHD001_entries.txt"));
        QCOMPARE(d.outputFileName_parameters, QString("CHD001_parameters.txt"));
        QCOMPARE(d.sesTypeNames, QStringList({"practice", "experiment"}));
        QCOMPARE(d.soundTypeNames, QStringList({".wav files", "reserved"}));
        QCOMPARE(d.mainParameterNames, QStringList({"sound files", "reserved"}));
        QCOMPARE(d.wavFileName, QString("MOV001_01.wav"));
        QCOMPARE(d.fs, 48000.0);
        QCOMPARE(d.duration, 0.25);
        QCOMPARE(d.nPoints, 12000);
        QCOMPARE(d.nPointsToPlot, 12000);
        QCOMPARE(d.nFrequencyPointsToPlot, 500);
        QCOMPARE(d.upperFrequencyToPlot, 2000.0);
        QCOMPARE(d.si, 1.0);
        QCOMPARE(d.sesNum, 1);
        QCOMPARE(d.nTimes, 1);
        QVERIFY(!d.alwaysPlotEntireWaveformFlag);
        QVERIFY(d.saveData);
        QVERIFY(d.feedBack);
        QVERIFY(d.autoPlay);
        QCOMPARE(d.threshold, 0.0);
        QCOMPARE(d.reactionTime, 0.0);
        QVERIFY(d.records.isEmpty());
        QVERIFY(d.entries.isEmpty());
    }

    // The desktop folder is read at each construction, not cached.
    void desktopQueriedAtEachConstruction()
    {
        const QByteArray oldHome = qgetenv("HOME");
        QTemporaryDir other;
        qputenv("HOME", other.path().toUtf8());
        const Data d;
        const Record r;
        const Entry e;
        qputenv("HOME", oldHome);
        QCOMPARE(d.defaultFilePath, other.path() + "/Desktop");
        QCOMPARE(r.filePath, other.path() + "/Desktop");
        QCOMPARE(e.filePath, other.path() + "/Desktop");
    }

    void recordAndEntryDefaults()
    {
        const Record r;
        QVERIFY(r.fileName.isEmpty() && r.stim.isEmpty());
        QCOMPARE(r.nMother, 0);
        QCOMPARE(r.nStranger, 0);
        QCOMPARE(r.rt, 0.0);
        QCOMPARE(r.rt_correct, 0.0);
        QCOMPARE(r.rt_incorrect, 0.0);
        const Entry e;
        QVERIFY(e.fileName.isEmpty() && e.stim.isEmpty() && e.resp.isEmpty());
        QVERIFY(!e.correctness);
        QCOMPARE(e.rt, 0.0);
    }

    void motherVoice_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("subCode");
        QTest::addColumn<bool>("mother");
        QTest::newRow("default name, default code") << "MOV001_01.wav" << "CHD001" << true;
        QTest::newRow("other number is a stranger") << "MOV002_01.wav" << "CHD001" << false;
        QTest::newRow("key anywhere in the name") << "x0012.wav" << "CHD001" << true;
        QTest::newRow("two-character code is the key") << "abQ7.wav" << "Q7" << true;
        QTest::newRow("two-character code absent") << "abQ8.wav" << "Q7" << false;
        QTest::newRow("empty code matches every file") << "anything.wav" << "" << true;
        QTest::newRow("case matters") << "mom_a1b.wav" << "SUBA1B" << false;
        QTest::newRow("case matches") << "mom_A1B.wav" << "SUBA1B" << true;
        QTest::newRow("extension is searched too") << "mother.wav" << "xwav" << true;
    }
    void motherVoice()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, subCode);
        QFETCH(bool, mother);
        QCOMPARE(isMotherVoice(fileName, subCode), mother);
        QCOMPARE(voiceCategory(fileName, subCode), mother ? QString("mother") : QString("stranger"));
    }
};

LULLEN_TEST_MAIN(TestModel)
#include "test_model.moc"
