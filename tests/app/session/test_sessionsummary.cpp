// The summary box after real sessions through both windows, the dialogs and
// the audio output: what the listener's answers imply, worked out by hand,
// whether the session ran to its end, ended early or had no answer; and an
// empty box again once the next session is prepared.
#include "mainwindow.h"
#include "newwindow.h"
#include "session.h"
#include "sessiondriver.h"
#include "subjectwindow.h"
#include "windowprobe.h"

#include <QAudioDevice>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMediaDevices>

#include <algorithm>
#include <cmath>

using namespace sessiondriver;

namespace {

constexpr int kFrames = 2400; // 50 ms at 48 kHz

// The box's value labels, in reading order.
const char *const kValues[] = {
    "labelSummaryAnswered",          "labelSummaryPercentCorrect",
    "labelSummaryHitRate",           "labelSummaryFalseAlarmRate",
    "labelSummaryDPrime",            "labelSummaryCriterion",
    "labelSummaryRtMotherCorrect",   "labelSummaryRtMotherIncorrect",
    "labelSummaryRtStrangerCorrect", "labelSummaryRtStrangerIncorrect",
};

// What the box shows, label by label.
QStringList shown(const MainWindow &w)
{
    QStringList texts;
    for (const char *name : kValues)
        texts << ui<QLabel>(w, name)->text();
    return texts;
}

// The darkest grey of a widget as drawn, 0 (black) to 255.
int darkest(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    int least = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            least = std::min(least, qGray(image.pixel(x, y)));
    return least;
}

QString title(const MainWindow &w)
{
    return ui<QGroupBox>(w, "groupBoxSummary")->title();
}

// The median of a handful of reaction times as the box rounds it (whole ms),
// or the dash where there are none.
QString medianShown(QList<double> rts)
{
    if (rts.isEmpty())
        return QStringLiteral("–");
    std::sort(rts.begin(), rts.end());
    const qsizetype n = rts.size();
    const double middle = n % 2 ? rts.at(n / 2) : (rts.at(n / 2 - 1) + rts.at(n / 2)) / 2;
    return QString::number(std::llround(middle));
}

} // namespace

class TestSessionSummary : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { dialogs::closeAll(); }

    void wholeSession_data();
    void wholeSession();
    void endedEarly_data();
    void endedEarly();
    void emptiedWhenTheNextSessionIsPrepared();

private:
    // Presses Go and "I am ready", then answers `n` trials: the k-th answer to
    // the mother's voice is `toMother`[k], to a stranger's `toStranger`[k]
    // (true: "Mother"). Before the last answer of a saved session the save
    // dialog is set to be answered with `saveTo`.
    void answer(MainWindow &w, int n, const QList<bool> &toMother, const QList<bool> &toStranger,
                const QString &saveTo = {});
};

void TestSessionSummary::initTestCase()
{
    QVERIFY2(!QMediaDevices::defaultAudioOutput().isNull(),
             "no audio output device: run the tests under scripts/test.sh (PulseAudio null sink)");
}

void TestSessionSummary::answer(MainWindow &w, int n, const QList<bool> &toMother,
                                const QList<bool> &toStranger, const QString &saveTo)
{
    const QString go = pressGo(&w);
    QVERIFY2(go.isEmpty(), qPrintable(go));
    SubjectWindow *sw = listenerOf(w);
    QVERIFY(sw && sw->isVisible());
    QTest::mouseClick(button(sw, "pushButtonIAmReady"), Qt::LeftButton);
    int mothers = 0, strangers = 0;
    for (int k = 0; k < n; ++k) {
        waitForAnswerState(sw);
        if (QTest::currentTestFailed())
            return;
        // Nothing is summed up while the session runs.
        QCOMPARE(title(w), QStringLiteral("Summary"));
        const bool motherVoice =
            expectedVoice(sessionOf(w).sessionData.wavFileName) == QLatin1String("mother");
        const bool sayMother = motherVoice ? toMother.at(mothers++) : toStranger.at(strangers++);
        std::unique_ptr<dialogs::DialogAnswerer> save;
        if (k + 1 == n && !saveTo.isEmpty())
            save = std::make_unique<dialogs::DialogAnswerer>(QList<dialogs::Step>{dialogs::chooseFile(saveTo)});
        QTest::mouseClick(button(sw, sayMother ? "pushButtonChoice2" : "pushButtonChoice4"),
                          Qt::LeftButton);
        if (save)
            QVERIFY2(save->done(), qPrintable(save->failure()));
    }
}

void TestSessionSummary::wholeSession_data()
{
    QTest::addColumn<bool>("saveData");
    QTest::newRow("results saved") << true;
    QTest::newRow("saving off") << false;
}

// Two presentations of the three files: 4 trials of the mother's voice
// answered Mother, Mother, Mother, Stranger and 2 of a stranger's answered
// Mother, Stranger. 3 hits of 4 (0.750), 1 false alarm of 2 (0.500), 4 of 6
// right (66.7 %). H = 3.5 / 5 = 0.7, F = 1.5 / 3 = 0.5: z(H) = 0.5244,
// z(F) = 0, so d′ = 0.52 and c = -0.26.
void TestSessionSummary::wholeSession()
{
    QFETCH(bool, saveData);
    QTemporaryDir stim, out;
    QVERIFY(writeStimuli(stim.path(), kFrames));
    auto w = newWindow(QStringLiteral("2"), saveData);
    prepare(*w, button(w.get(), "pushButtonPractice"), stim.path());
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(title(*w), QStringLiteral("Summary"));
    QCOMPARE(shown(*w), QStringList(std::size(kValues), QString()));

    const QString saveTo = saveData ? out.filePath(QStringLiteral("CHD001_practice001.txt")) : QString();
    answer(*w, 6, {true, true, true, false}, {true, false}, saveTo);
    if (QTest::currentTestFailed())
        return;
    // The session's end is shown at once, the listener window still up.
    QTRY_VERIFY(!sessionOf(*w).sessionRunning);
    QVERIFY(listenerOf(*w)->isVisible());

    // The reaction times as the session scored them, by voice and correctness.
    QList<double> rts[2][2]; // [mother voice][correct]
    for (const Entry &e : sessionOf(*w).sessionData.entries)
        rts[e.stim == QLatin1String("mother")][e.correctness].append(e.rt);
    QCOMPARE(rts[1][1].size(), 3);
    QCOMPARE(title(*w), QStringLiteral("Summary: CHD001, practice 1"));
    QCOMPARE(shown(*w), QStringList({"6 of 6", "66.7 %", "0.750 (3 of 4)", "0.500 (1 of 2)", "0.52",
                                     "-0.26", medianShown(rts[1][1]), medianShown(rts[1][0]),
                                     medianShown(rts[0][1]), medianShown(rts[0][0])}));
    if (saveData)
        QVERIFY(QFileInfo::exists(out.filePath(QStringLiteral("CHD001_practice001_entries.txt"))));
}

void TestSessionSummary::endedEarly_data()
{
    QTest::addColumn<bool>("saveData");
    QTest::addColumn<int>("answered");
    QTest::newRow("after two answers, saving off") << false << 2;
    QTest::newRow("after two answers, saved") << true << 2;
    QTest::newRow("before any answer") << true << 0;
}

// The listener window closed mid-session: the box sums up the answers given,
// all of them right here, of the 6 planned.
void TestSessionSummary::endedEarly()
{
    QFETCH(bool, saveData);
    QFETCH(int, answered);
    QTemporaryDir stim, out;
    QVERIFY(writeStimuli(stim.path(), kFrames));
    auto w = newWindow(QStringLiteral("2"), saveData);
    prepare(*w, button(w.get(), "pushButtonPractice"), stim.path());
    if (QTest::currentTestFailed())
        return;
    answer(*w, answered, {true, true}, {false, false});
    if (QTest::currentTestFailed())
        return;
    int mothers = 0;
    for (const Entry &e : sessionOf(*w).sessionData.entries)
        mothers += e.stim == QLatin1String("mother");

    QList<dialogs::Step> steps{dialogs::press(QMessageBox::Yes)};
    if (saveData && answered > 0)
        steps << dialogs::chooseFile(out.filePath(QStringLiteral("CHD001_practice001.txt")));
    dialogs::DialogAnswerer chain(steps);
    listenerOf(*w)->close();
    QVERIFY2(chain.waitDone(), qPrintable(chain.failure()));
    QTRY_COMPARE(title(*w), QStringLiteral("Summary: CHD001, practice 1"));

    const QString dash = QStringLiteral("–");
    if (answered == 0) {
        QCOMPARE(shown(*w), QStringList({"0 of 6", dash, dash, dash, dash, dash, dash, dash, dash, dash}));
        return;
    }
    QList<double> rts[2];
    for (const Entry &e : sessionOf(*w).sessionData.entries)
        rts[e.stim == QLatin1String("mother")].append(e.rt);
    const int strangers = answered - mothers;
    // One of each voice: H = 1.5 / 2 = 0.75, F = 0.5 / 2 = 0.25, z = ±0.6745,
    // so d′ = 1.35 and c = 0. With one voice only there is neither.
    const bool both = mothers == 1;
    QCOMPARE(shown(*w),
             QStringList({"2 of 6", "100.0 %",
                          mothers ? QStringLiteral("1.000 (%1 of %1)").arg(mothers) : dash,
                          strangers ? QStringLiteral("0.000 (0 of %1)").arg(strangers) : dash,
                          both ? QStringLiteral("1.35") : dash, both ? QStringLiteral("0.00") : dash,
                          medianShown(rts[1]), dash, medianShown(rts[0]), dash}));
}

void TestSessionSummary::emptiedWhenTheNextSessionIsPrepared()
{
    QTemporaryDir stim;
    QVERIFY(writeStimuli(stim.path(), kFrames));
    auto w = newWindow(QStringLiteral("1"), false);
    prepare(*w, button(w.get(), "pushButtonPractice"), stim.path());
    if (QTest::currentTestFailed())
        return;
    answer(*w, 3, {false, false}, {false});
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY(!sessionOf(*w).sessionRunning);
    QCOMPARE(ui<QLabel>(*w, "labelSummaryAnswered")->text(), QStringLiteral("3 of 3"));
    QCOMPARE(ui<QLabel>(*w, "labelSummaryPercentCorrect")->text(), QStringLiteral("33.3 %"));
    // Read while the window is locked for the listener: drawn as dark as after.
    QVERIFY(!w->isEnabled());
    const int lockedInk = darkest(ui<QLabel>(*w, "labelSummaryPercentCorrect"));

    {
        dialogs::DialogAnswerer confirm({dialogs::press(QMessageBox::Yes)});
        listenerOf(*w)->close();
        QVERIFY2(confirm.done(), qPrintable(confirm.failure()));
    }
    // Still there once the experimenter window is back, until the next session
    // is prepared.
    QTRY_VERIFY(w->isEnabled());
    QCOMPARE(ui<QLabel>(*w, "labelSummaryAnswered")->text(), QStringLiteral("3 of 3"));
    QCOMPARE(lockedInk, darkest(ui<QLabel>(*w, "labelSummaryPercentCorrect")));
    prepare(*w, button(w.get(), "pushButtonExperiment"), stim.path());
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(title(*w), QStringLiteral("Summary"));
    QCOMPARE(shown(*w), QStringList(std::size(kValues), QString()));
}

LULLEN_TEST_MAIN(TestSessionSummary)
#include "test_sessionsummary.moc"
