// The summary box as the experimenter reads it: each measure rounded as the
// box promises, a dash where the answers leave one undefined, no sign on a
// value that rounds to zero.
#include "summary.h"
#include "summarypanel.h"
#include "testsupport.h"

#include <QLabel>

namespace {

const char *const kValues[] = {
    "labelSummaryAnswered",          "labelSummaryPercentCorrect",
    "labelSummaryHitRate",           "labelSummaryFalseAlarmRate",
    "labelSummaryDPrime",            "labelSummaryCriterion",
    "labelSummaryRtMotherCorrect",   "labelSummaryRtMotherIncorrect",
    "labelSummaryRtStrangerCorrect", "labelSummaryRtStrangerIncorrect",
};

} // namespace

Q_DECLARE_METATYPE(SessionSummary)

class TestSummaryPanel : public QObject
{
    Q_OBJECT

private slots:
    void rounding_data();
    void rounding();
};

void TestSummaryPanel::rounding_data()
{
    QTest::addColumn<SessionSummary>("summary");
    QTest::addColumn<int>("planned");
    QTest::addColumn<QStringList>("shown");

    SessionSummary typical;
    typical.answered = 6;
    typical.correct = 4;
    typical.motherTrials = 4;
    typical.strangerTrials = 2;
    typical.hits = 3;
    typical.falseAlarms = 1;
    typical.percentCorrect = 400.0 / 6;
    typical.hitRate = 0.75;
    typical.falseAlarmRate = 0.5;
    typical.dPrime = 0.5244005127080407;
    typical.criterion = -0.26220025635402033;
    typical.rtMotherCorrect = 512.5;  // half a millisecond rounds up
    typical.rtMotherIncorrect = 640.49;
    typical.rtStrangerCorrect = 498;
    typical.rtStrangerIncorrect = 1234.51;
    QTest::newRow("typical session")
        << typical << 8
        << QStringList{"6 of 8", "66.7 %", "0.750 (3 of 4)", "0.500 (1 of 2)", "0.52", "-0.26",
                       "513", "640", "498", "1235"};

    // c is exactly -0.0 when the two rates mirror each other, and a small
    // negative value rounds to zero: neither shows a minus sign.
    SessionSummary mirrored = typical;
    mirrored.dPrime = -0.0049;
    mirrored.criterion = -0.0;
    mirrored.percentCorrect = 100.0 / 3;
    mirrored.hits = 2;
    mirrored.motherTrials = 3;
    mirrored.hitRate = 2.0 / 3;
    QTest::newRow("values that round to zero")
        << mirrored << 6
        << QStringList{"6 of 6", "33.3 %", "0.667 (2 of 3)", "0.500 (1 of 2)", "0.00", "0.00",
                       "513", "640", "498", "1235"};

    SessionSummary none;
    const QString dash = QStringLiteral("–");
    QTest::newRow("no answers")
        << none << 12 << QStringList{"0 of 12", dash, dash, dash, dash, dash, dash, dash, dash, dash};
}

void TestSummaryPanel::rounding()
{
    QFETCH(SessionSummary, summary);
    QFETCH(int, planned);
    QFETCH(QStringList, shown);
    SummaryPanel panel;
    panel.showSummary(QStringLiteral("CHD001, experiment 2"), summary, planned);
    QCOMPARE(panel.title(), QStringLiteral("Summary: CHD001, experiment 2"));
    QStringList texts;
    for (const char *name : kValues)
        texts << panel.findChild<QLabel *>(QLatin1String(name))->text();
    QCOMPARE(texts, shown);

    panel.clearSummary();
    QCOMPARE(panel.title(), QStringLiteral("Summary"));
    for (const char *name : kValues)
        QVERIFY(panel.findChild<QLabel *>(QLatin1String(name))->text().isEmpty());
}

LULLEN_TEST_MAIN(TestSummaryPanel)
#include "test_summarypanel.moc"
