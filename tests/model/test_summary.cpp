// The session's measures on answer tables worked out by hand. The z values in
// the comments are the standard normal quantiles of the rates named there.
#include <QTest>

#include "data.h"
#include "responses.h"
#include "summary.h"
#include "testsupport.h"

#include <cmath>
#include <limits>
#include <optional>

namespace {

// An answer table as a lab writes one down: "hit 510" (mother's voice,
// "Mother"), "miss" (mother's voice, "Stranger"), "fa" (a stranger's voice,
// "Mother"), "cr" (a stranger's voice, "Stranger"), each with its reaction
// time in ms; "unanswered" for a trial without an answer.
QList<Entry> entriesOf(const QStringList &table)
{
    QList<Entry> entries;
    for (const QString &cell : table) {
        const QStringList f = cell.split(QLatin1Char(' '));
        Entry e;
        e.fileName = QStringLiteral("MOV001_01.wav");
        const QString kind = f.at(0);
        if (kind == QLatin1String("unanswered")) {
            e.stim = motherCategory();
            entries.append(e);
            continue;
        }
        const bool mother = kind == QLatin1String("hit") || kind == QLatin1String("miss");
        const bool saidMother = kind == QLatin1String("hit") || kind == QLatin1String("fa");
        e.stim = mother ? motherCategory() : strangerCategory();
        e.resp = saidMother ? motherCategory() : strangerCategory();
        e.correctness = e.stim == e.resp;
        e.rt = f.at(1).toDouble();
        entries.append(e);
    }
    return entries;
}

// An expected measure: a number, or none.
using Expected = std::optional<double>;
constexpr Expected none = std::nullopt;

// Compares a measure with its expected value to 1e-9 (the z values are exact
// to far better than that).
bool same(const std::optional<double> &got, const Expected &want, QString *why)
{
    if (got.has_value() != want.has_value()) {
        *why = QStringLiteral("%1 where %2 was expected")
                   .arg(got ? QString::number(*got, 'g', 17) : QStringLiteral("none"),
                        want ? QString::number(*want, 'g', 17) : QStringLiteral("none"));
        return false;
    }
    if (got && !(std::abs(*got - *want) <= 1e-9)) {
        *why = QStringLiteral("%1 where %2 was expected")
                   .arg(QString::number(*got, 'g', 17), QString::number(*want, 'g', 17));
        return false;
    }
    return true;
}

} // namespace

Q_DECLARE_METATYPE(Expected)

class TestSummary : public QObject
{
    Q_OBJECT

private slots:
    void measures_data();
    void measures();
    void inverseNormalKnownValues_data();
    void inverseNormalKnownValues();
    void inverseNormalRoundTrip();
    void inverseNormalUndefined_data();
    void inverseNormalUndefined();
    void medianOfAnyOrder_data();
    void medianOfAnyOrder();
};

void TestSummary::measures_data()
{
    QTest::addColumn<QStringList>("table");
    QTest::addColumn<int>("answered");
    QTest::addColumn<int>("hits");
    QTest::addColumn<int>("falseAlarms");
    QTest::addColumn<Expected>("percentCorrect");
    QTest::addColumn<Expected>("hitRate");
    QTest::addColumn<Expected>("falseAlarmRate");
    QTest::addColumn<Expected>("dPrime");
    QTest::addColumn<Expected>("criterion");
    QTest::addColumn<Expected>("rtMotherCorrect");
    QTest::addColumn<Expected>("rtMotherIncorrect");
    QTest::addColumn<Expected>("rtStrangerCorrect");
    QTest::addColumn<Expected>("rtStrangerIncorrect");

    // 6 hits and 2 misses, 2 false alarms and 6 correct rejections: 12 of 16
    // right. H = 6.5 / 9, F = 2.5 / 9 = 1 - H, so z(F) = -z(H) with
    // z(0.72222) = 0.5894557978497785: d′ = 2 × 0.58946 = 1.178911595699557,
    // c = 0. Medians: hits 500 510 520 530 540 700 → (520 + 530) / 2 = 525
    // (even count); misses 800 900 → 850; correct rejections 400 410 430 450
    // 470 490 → (430 + 450) / 2 = 440; false alarms 610 650 → 630.
    QTest::newRow("typical session")
        << QStringList{"hit 700", "cr 490", "hit 510", "miss 900", "fa 650", "cr 400",
                       "hit 530", "cr 470", "hit 500", "fa 610", "cr 430", "miss 800",
                       "hit 540", "cr 410", "hit 520", "cr 450"}
        << 16 << 6 << 2 << Expected(75.0) << Expected(0.75) << Expected(0.25)
        << Expected(1.178911595699557) << Expected(0.0) << Expected(525.0) << Expected(850.0)
        << Expected(440.0) << Expected(630.0);

    // Every answer right: hit rate 1, false-alarm rate 0, where z would be
    // infinite. Corrected, H = (5 + 0.5) / (5 + 1) = 0.91667 and
    // F = (0 + 0.5) / (3 + 1) = 0.125; z(H) = 1.382994127100638,
    // z(F) = -1.1503493803760079: d′ = 1.38299 + 1.15035 = 2.533343507476646,
    // c = -(1.38299 - 1.15035) / 2 = -0.1163223733623151. Medians: hits 300
    // 320 340 360 380 → 340 (odd count); correct rejections 500 520 900 → 520.
    QTest::newRow("hit rate 1, false-alarm rate 0")
        << QStringList{"hit 380", "cr 900", "hit 300", "hit 360", "cr 500", "hit 340",
                       "cr 520", "hit 320"}
        << 8 << 5 << 0 << Expected(100.0) << Expected(1.0) << Expected(0.0)
        << Expected(2.533343507476646) << Expected(-0.1163223733623151) << Expected(340.0)
        << none << Expected(520.0) << none;

    // Every answer wrong: 3 misses, 2 false alarms. H = 0.5 / 4 = 0.125,
    // F = 2.5 / 3 = 0.83333; z(H) = -1.1503493803760079,
    // z(F) = 0.9674215661017014: d′ = -1.15035 - 0.96742 = -2.1177709464777092,
    // c = -(-1.15035 + 0.96742) / 2 = 0.09146390713715324.
    QTest::newRow("all wrong")
        << QStringList{"miss 610", "fa 720", "miss 630", "fa 700", "miss 650"} << 5 << 0 << 2
        << Expected(0.0) << Expected(0.0) << Expected(1.0) << Expected(-2.1177709464777092)
        << Expected(0.09146390713715324) << none << Expected(630.0) << none << Expected(710.0);

    // Only the mother's voice answered: no false-alarm rate, so neither d′ nor c.
    QTest::newRow("only the mother's voice")
        << QStringList{"hit 450", "hit 470", "miss 800", "hit 460"} << 4 << 3 << 0
        << Expected(75.0) << Expected(0.75) << none << none << none << Expected(460.0)
        << Expected(800.0) << none << none;

    QTest::newRow("only a stranger's voice")
        << QStringList{"cr 450", "fa 500"} << 2 << 0 << 1 << Expected(50.0) << none
        << Expected(0.5) << none << none << none << none << Expected(450.0) << Expected(500.0);

    QTest::newRow("no answers") << QStringList{} << 0 << 0 << 0 << none << none << none << none
                                << none << none << none << none << none;

    QTest::newRow("trials presented, none answered")
        << QStringList{"unanswered", "unanswered"} << 0 << 0 << 0 << none << none << none << none
        << none << none << none << none << none;

    // The trials without an answer count nowhere: 1 hit, 1 correct rejection.
    // H = 1.5 / 2 = 0.75, F = 0.5 / 2 = 0.25: z = ±0.6744897501960817,
    // d′ = 1.3489795003921634, c = 0.
    QTest::newRow("unanswered trials left out")
        << QStringList{"hit 400", "unanswered", "cr 600", "unanswered"} << 2 << 1 << 0
        << Expected(100.0) << Expected(1.0) << Expected(0.0) << Expected(1.3489795003921634)
        << Expected(0.0) << Expected(400.0) << none << Expected(600.0) << none;
}

void TestSummary::measures()
{
    QFETCH(QStringList, table);
    QFETCH(int, answered);
    QFETCH(int, hits);
    QFETCH(int, falseAlarms);

    const SessionSummary s = summarize(entriesOf(table));
    QCOMPARE(s.answered, answered);
    QCOMPARE(s.hits, hits);
    QCOMPARE(s.falseAlarms, falseAlarms);
    int motherTrials = 0;
    int correct = 0;
    for (const QString &cell : table) {
        motherTrials += cell.startsWith(QLatin1String("hit")) || cell.startsWith(QLatin1String("miss"));
        correct += cell.startsWith(QLatin1String("hit")) || cell.startsWith(QLatin1String("cr"));
    }
    QCOMPARE(s.motherTrials, motherTrials);
    QCOMPARE(s.strangerTrials, answered - motherTrials);
    QCOMPARE(s.correct, correct);

    QFETCH(Expected, percentCorrect);
    QFETCH(Expected, hitRate);
    QFETCH(Expected, falseAlarmRate);
    QFETCH(Expected, dPrime);
    QFETCH(Expected, criterion);
    QFETCH(Expected, rtMotherCorrect);
    QFETCH(Expected, rtMotherIncorrect);
    QFETCH(Expected, rtStrangerCorrect);
    QFETCH(Expected, rtStrangerIncorrect);
    const struct
    {
        const char *name;
        std::optional<double> got;
        Expected want;
    } measured[] = {
        {"percent correct", s.percentCorrect, percentCorrect},
        {"hit rate", s.hitRate, hitRate},
        {"false-alarm rate", s.falseAlarmRate, falseAlarmRate},
        {"d'", s.dPrime, dPrime},
        {"c", s.criterion, criterion},
        {"median rt, mother correct", s.rtMotherCorrect, rtMotherCorrect},
        {"median rt, mother incorrect", s.rtMotherIncorrect, rtMotherIncorrect},
        {"median rt, stranger correct", s.rtStrangerCorrect, rtStrangerCorrect},
        {"median rt, stranger incorrect", s.rtStrangerIncorrect, rtStrangerIncorrect},
    };
    for (const auto &m : measured) {
        QString why;
        QVERIFY2(same(m.got, m.want, &why), qPrintable(QStringLiteral("%1: %2").arg(m.name, why)));
        if (m.got)
            QVERIFY2(std::isfinite(*m.got), m.name);
    }
}

void TestSummary::inverseNormalKnownValues_data()
{
    QTest::addColumn<double>("p");
    QTest::addColumn<double>("z");
    QTest::newRow("0.975") << 0.975 << 1.959963984540054;
    QTest::newRow("0.025") << 0.025 << -1.959963984540054;
    QTest::newRow("median") << 0.5 << 0.0;
    QTest::newRow("one standard deviation") << 0.8413447460685429 << 1.0;
    QTest::newRow("0.9") << 0.9 << 1.2815515655446004;
    QTest::newRow("lower break point") << 0.02425 << -1.9729610513118845;
    QTest::newRow("upper break point") << 0.97575 << 1.9729610513118847;
    QTest::newRow("lower tail 0.001") << 0.001 << -3.090232306167813;
    QTest::newRow("far lower tail 1e-10") << 1e-10 << -6.361340902404056;
    QTest::newRow("upper tail 0.999999") << 0.999999 << 4.753424308817089;
}

void TestSummary::inverseNormalKnownValues()
{
    QFETCH(double, p);
    QFETCH(double, z);
    const double got = inverseNormal(p);
    // Relative to the value, absolute near 0.
    QVERIFY2(std::abs(got - z) <= 1e-12 * std::max(1.0, std::abs(z)),
             qPrintable(QStringLiteral("z(%1) = %2, not %3")
                            .arg(p, 0, 'g', 17)
                            .arg(got, 0, 'g', 17)
                            .arg(z, 0, 'g', 17)));
}

// Φ(z(p)) gives p back across both tails and the centre, each region of the
// approximation and its seams.
void TestSummary::inverseNormalRoundTrip()
{
    for (double p = 1e-12; p < 0.5; p *= 1.37) {
        for (const double q : {p, 1.0 - p}) {
            const double z = inverseNormal(q);
            // The tail beyond z, taken from its own side so that nothing near 1
            // is subtracted: Φ(z) below the median, 1 - Φ(z) above.
            const double beyond = 0.5 * std::erfc(std::abs(z) / std::sqrt(2.0));
            const double tail = std::min(q, 1.0 - q);
            QVERIFY2(std::abs(beyond - tail) <= 1e-12 * tail,
                     qPrintable(QStringLiteral("p = %1: z = %2 leaves a tail of %3")
                                    .arg(q, 0, 'g', 17)
                                    .arg(z, 0, 'g', 17)
                                    .arg(beyond, 0, 'g', 17)));
        }
    }
}

void TestSummary::inverseNormalUndefined_data()
{
    QTest::addColumn<double>("p");
    QTest::newRow("0") << 0.0;
    QTest::newRow("1") << 1.0;
    QTest::newRow("below 0") << -0.25;
    QTest::newRow("above 1") << 1.5;
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
}

void TestSummary::inverseNormalUndefined()
{
    QFETCH(double, p);
    QVERIFY(std::isnan(inverseNormal(p)));
}

void TestSummary::medianOfAnyOrder_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<Expected>("middle");
    QTest::newRow("none") << QList<double>{} << none;
    QTest::newRow("one") << QList<double>{512} << Expected(512.0);
    QTest::newRow("two") << QList<double>{700, 300} << Expected(500.0);
    QTest::newRow("odd, unsorted") << QList<double>{9, 1, 5, 3, 7} << Expected(5.0);
    QTest::newRow("even, unsorted") << QList<double>{8, 2, 6, 4} << Expected(5.0);
    QTest::newRow("even, middle repeated") << QList<double>{4, 1, 4, 9} << Expected(4.0);
    QTest::newRow("half a millisecond") << QList<double>{511, 512} << Expected(511.5);
}

void TestSummary::medianOfAnyOrder()
{
    QFETCH(QList<double>, values);
    QFETCH(Expected, middle);
    QString why;
    QVERIFY2(same(median(values), middle, &why), qPrintable(why));
}

LULLEN_TEST_MAIN(TestSummary)
#include "test_summary.moc"
