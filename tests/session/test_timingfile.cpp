// The fourth result file: one row per trial with its moments in ms from
// "I am ready", and its name beside the chosen records file.
#include "data.h"
#include "playoutclock.h"
#include "resultfiles.h"
#include "testsupport.h"

class TestTimingFile : public QObject
{
    Q_OBJECT

private slots:
    void fileName_data();
    void fileName();
    void rowsInMsFromReady();
    void unreachedMomentsStayEmpty();
    void noRowsNoText();
};

namespace {

constexpr qint64 kReadyNs = 7000000000; // an arbitrary monotonic moment

Data twoTrials()
{
    Data d;
    d.entries.resize(2);
    d.entries[0].fileName = QStringLiteral("MOV001_01.wav");
    d.entries[0].resp = QStringLiteral("mother");
    d.entries[0].rt = 412;
    d.entries[1].fileName = QStringLiteral("MOV002_01.wav");
    d.entries[1].resp = QStringLiteral("stranger");
    d.entries[1].rt = 3;
    return d;
}

TrialTiming row(int trial, const QString &name, qint64 dueUs, qint64 soundUs, qint64 answerUs)
{
    TrialTiming t;
    t.trial = trial;
    t.fileName = name;
    t.dueNs = kReadyNs + dueUs * 1000;
    t.onsetNs = t.dueNs + 4321; // 0.004 ms after the due moment
    t.endNs = t.onsetNs + soundUs * 1000;
    t.buttonsOnNs = t.endNs + 120000;
    t.answerNs = kReadyNs + answerUs * 1000;
    return t;
}

} // namespace

void TestTimingFile::fileName_data()
{
    QTest::addColumn<QString>("records");
    QTest::addColumn<QString>("timing");
    QTest::newRow("default name") << "/home/u/Desktop/CHD001/CHD001_practice001.txt"
                                  << "CHD001_practice001_timing.txt";
    QTest::newRow("dots in the name") << "/r/s.1.final.csv" << "s.1.final_timing.csv";
    QTest::newRow("no suffix") << "/r/results" << "results_timing.";
}

void TestTimingFile::fileName()
{
    QFETCH(QString, records);
    QFETCH(QString, timing);
    QCOMPARE(timingFileName(records), timing);
    // The same pattern as its companions.
    QCOMPARE(timingFileName(records).replace(QStringLiteral("_timing."), QStringLiteral("_entries.")),
             companionNames(records).entries);
}

void TestTimingFile::rowsInMsFromReady()
{
    const Data d = twoTrials();
    // The second trial was presented a second time after a question, and
    // came after a break.
    QList<TrialTiming> rows{row(1, d.entries[0].fileName, 1250000, 250000, 1912345),
                            row(2, d.entries[1].fileName, 3162345, 250000, 3415000)};
    rows[1].presentations = 2;
    rows[1].afterBreak = true;
    QCOMPARE(timingText(rows, kReadyNs, d),
             QStringLiteral("trial\tfilename\tdue\tonset\tend\tbuttons on\tanswer\trt\tpresented\tpresentations\tbreak\n"
                            "1\tMOV001_01.wav\t1250.000\t1250.004\t1500.004\t1500.124\t1912.345\t412.000\t1\t1\t0\n"
                            "2\tMOV002_01.wav\t3162.345\t3162.349\t3412.349\t3412.469\t3415.000\t3.000\t1\t2\t1"));
}

// A session that ends at an unanswered trial (it is left, or its sound could
// not be heard) keeps the row with what was reached.
void TestTimingFile::unreachedMomentsStayEmpty()
{
    Data d = twoTrials();
    d.entries[1].resp.clear();
    TrialTiming second = row(2, d.entries[1].fileName, 3000000, 250000, 0);
    second.endNs = second.buttonsOnNs = second.answerNs = -1;
    const QList<TrialTiming> rows{row(1, d.entries[0].fileName, 1250000, 250000, 1912345), second};
    const QStringList lines = timingText(rows, kReadyNs, d).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(2), QStringLiteral("2\tMOV002_01.wav\t3000.000\t3000.004\t\t\t\t\t1\t1\t0"));
}

void TestTimingFile::noRowsNoText()
{
    QCOMPARE(timingText({}, kReadyNs, twoTrials()), QString());
}

LULLEN_TEST_MAIN(TestTimingFile)
#include "test_timingfile.moc"
