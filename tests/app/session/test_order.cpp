// The order of a session through the real windows, dialogs, files and audio
// output: the lab's order rule, the seed the experimenter sees and types, and
// breaks every few trials.
#include "mainwindow.h"
#include "windowprobe.h"
#include "labsettings.h"
#include "newwindow.h"
#include "session.h"
#include "sessiondriver.h"
#include "sessionjournal.h"
#include "sessionrules.h"
#include "subjectwindow.h"

#include <QAudioDevice>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMediaDevices>
#include <QSignalSpy>

#include <memory>
#include <utility>

using namespace sessiondriver;

namespace {

constexpr int kFrames = 2400; // 50 ms at 48 kHz
constexpr int kRestMs = 150;  // how long the listener rests on a break

// The lab's settings as a lab keeps them, before the window is opened.
void keepSettings(LabSettings::Order order, int breakEvery = 0,
                  const QString &breakText = QString())
{
    LabSettings l;
    l.order = order;
    l.breakEvery = breakEvery;
    if (!breakText.isEmpty())
        l.breakText = breakText;
    QVERIFY(l.save());
}

QStringList column(const QString &path, int field)
{
    QStringList values;
    const QStringList lines = readAll(path).split(QLatin1Char('\n'));
    for (qsizetype k = 1; k < lines.size(); ++k)
        values << lines.at(k).section(QLatin1Char('\t'), field, field);
    return values;
}

QString companion(const QString &recordsPath, const char *suffix)
{
    return recordsPath.chopped(4) + QLatin1String(suffix);
}

// A monotonic moment as the timing file writes it: ms from "I am ready".
double msFromReady(const MainWindow &w, qint64 ns)
{
    return double(ns - sessionOf(w).readyAtNs) / 1e6;
}

} // namespace

class TestOrder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void typedSeedRepeatsTheOrder_data();
    void typedSeedRepeatsTheOrder();
    void drawnSeedShownAndTypedBack();
    void noRepeatForOneFileRefused_data();
    void noRepeatForOneFileRefused();
    void breaks_data();
    void breaks();
    void listenerClosedOnABreakKeepsTheAnswers();

private:
    // Runs the prepared session to its end, every trial answered "Mother",
    // and saves its files to `saveTo`; the listener window is closed after.
    void runAndSave(MainWindow &w, const QString &saveTo);
};

void TestOrder::initTestCase()
{
    QVERIFY2(!QMediaDevices::defaultAudioOutput().isNull(),
             "no audio output device: run the tests under scripts/test.sh (PulseAudio null sink)");
}

void TestOrder::cleanup()
{
    dialogs::closeAll();
    QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).removeRecursively();
}

void TestOrder::runAndSave(MainWindow &w, const QString &saveTo)
{
    const QString go = pressGo(&w);
    QVERIFY2(go.isEmpty(), qPrintable(go));
    SubjectWindow *sw = listenerOf(w);
    QVERIFY(sw);
    QTest::mouseClick(button(sw, "pushButtonIAmReady"), Qt::LeftButton);
    const qsizetype trials = sessionOf(w).randomSequence.size();
    for (qsizetype k = 0; k < trials; ++k) {
        waitForAnswerState(sw);
        if (QTest::currentTestFailed())
            return;
        if (k + 1 < trials) {
            QTest::mouseClick(button(sw, "pushButtonChoice2"), Qt::LeftButton);
            continue;
        }
        dialogs::DialogAnswerer save({dialogs::chooseFile(saveTo)});
        QTest::mouseClick(button(sw, "pushButtonChoice2"), Qt::LeftButton);
        QVERIFY2(save.done(), qPrintable(save.failure()));
    }
    dialogs::DialogAnswerer confirm({dialogs::press(QMessageBox::Yes)});
    QTest::mouseClick(button(sw, "pushButtonDone"), Qt::LeftButton);
    QVERIFY2(confirm.done(), qPrintable(confirm.failure()));
    QVERIFY(w.isEnabled());
}

void TestOrder::typedSeedRepeatsTheOrder_data()
{
    QTest::addColumn<LabSettings::Order>("rule");
    QTest::newRow("shuffle") << LabSettings::Order::Shuffle;
    QTest::newRow("no repeat") << LabSettings::Order::NoRepeat;
}

// A seed typed once draws the same order at every preparation until it is
// edited: two real sessions present the files in the same order.
void TestOrder::typedSeedRepeatsTheOrder()
{
    QFETCH(LabSettings::Order, rule);
    keepSettings(rule);
    QTemporaryDir stim, out;
    QVERIFY(writeStimuli(stim.path(), kFrames));
    auto w = newWindow(QStringLiteral("3"));
    auto *seed = ui<QLineEdit>(*w, "lineEditSeed");
    QTest::keyClicks(seed, QStringLiteral("20270103"));

    const QStringList names = listingOrder(kStimuli);
    QStringList expected;
    for (int f : orderFor(rule, 3, 3, 20270103u))
        expected << names.at(f);
    QStringList presented[2];
    for (int run = 0; run < 2; ++run) {
        prepare(*w, ui<QPushButton>(*w, "pushButtonPractice"), stim.path());
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(seed->text(), QStringLiteral("20270103"));
        QCOMPARE(sessionOf(*w).seed, 20270103u);
        const QString saveTo = out.filePath(QStringLiteral("run%1.txt").arg(run));
        runAndSave(*w, saveTo);
        if (QTest::currentTestFailed())
            return;
        presented[run] = column(companion(saveTo, "_entries.txt"), 0);
    }
    QCOMPARE(presented[0], expected);
    QCOMPARE(presented[1], presented[0]);
    if (rule == LabSettings::Order::NoRepeat)
        for (qsizetype k = 1; k < presented[0].size(); ++k)
            QVERIFY2(presented[0].at(k) != presented[0].at(k - 1), qPrintable(presented[0].join(' ')));
}

// An empty field draws a seed at each preparation and shows it; typed back
// later, it presents that order again.
void TestOrder::drawnSeedShownAndTypedBack()
{
    QTemporaryDir stim, out;
    QVERIFY(writeStimuli(stim.path(), kFrames));
    auto w = newWindow(QStringLiteral("2"));
    auto *seed = ui<QLineEdit>(*w, "lineEditSeed");
    QVERIFY(seed->text().isEmpty());

    prepare(*w, ui<QPushButton>(*w, "pushButtonPractice"), stim.path());
    if (QTest::currentTestFailed())
        return;
    const uint32_t drawn = sessionOf(*w).seed;
    QCOMPARE(seed->text(), QString::number(drawn));
    QCOMPARE(sessionOf(*w).randomSequence, presentationOrder(3, 2, drawn));
    const QString first = out.filePath(QStringLiteral("drawn.txt"));
    runAndSave(*w, first);
    if (QTest::currentTestFailed())
        return;

    // Not typed: the next preparation draws another seed.
    prepare(*w, ui<QPushButton>(*w, "pushButtonPractice"), stim.path());
    if (QTest::currentTestFailed())
        return;
    QVERIFY(sessionOf(*w).seed != drawn);
    QCOMPARE(seed->text(), QString::number(sessionOf(*w).seed));

    // Typed back as the experimenter reads it off the first session.
    seed->selectAll();
    QTest::keyClick(seed, Qt::Key_Delete);
    QTest::keyClicks(seed, QString::number(drawn));
    QVERIFY(!ui<QPushButton>(*w, "pushButtonGo")->isEnabled());
    prepare(*w, ui<QPushButton>(*w, "pushButtonPractice"), stim.path());
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(sessionOf(*w).seed, drawn);
    const QString again = out.filePath(QStringLiteral("again.txt"));
    runAndSave(*w, again);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(column(companion(again, "_entries.txt"), 0), column(companion(first, "_entries.txt"), 0));

    // Emptied, the field draws afresh again.
    seed->selectAll();
    QTest::keyClick(seed, Qt::Key_Delete);
    prepare(*w, ui<QPushButton>(*w, "pushButtonPractice"), stim.path());
    if (QTest::currentTestFailed())
        return;
    QVERIFY(sessionOf(*w).seed != drawn);
}

void TestOrder::noRepeatForOneFileRefused_data()
{
    QTest::addColumn<QString>("nTimes");
    QTest::addColumn<bool>("refused");
    QTest::newRow("one file twice") << "2" << true;
    QTest::newRow("one file once") << "1" << false;
}

void TestOrder::noRepeatForOneFileRefused()
{
    QFETCH(QString, nTimes);
    QFETCH(bool, refused);
    keepSettings(LabSettings::Order::NoRepeat);
    QTemporaryDir stim;
    QVERIFY(writeTone(stim.filePath(QStringLiteral("MOV001_01.wav")), kFrames));
    auto w = newWindow(nTimes);
    if (!refused) {
        // A single file is all of the mother's voice: the one question asked.
        dialogs::DialogAnswerer chain({dialogs::chooseFile(stim.path()), dialogs::press(QMessageBox::Yes)});
        QTest::mouseClick(ui<QPushButton>(*w, "pushButtonPractice"), Qt::LeftButton);
        QVERIFY2(chain.done(), qPrintable(chain.failure()));
        QCOMPARE(sessionOf(*w).randomSequence, QList<int>{0});
        QVERIFY(ui<QPushButton>(*w, "pushButtonGo")->isEnabled());
        return;
    }
    dialogs::BoxSeen box;
    dialogs::DialogAnswerer chain({dialogs::chooseFile(stim.path()), dialogs::press(QMessageBox::Ok, &box)});
    QTest::mouseClick(ui<QPushButton>(*w, "pushButtonPractice"), Qt::LeftButton);
    QVERIFY2(chain.done(), qPrintable(chain.failure()));
    QCOMPARE(box.title, QStringLiteral("Warning"));
    QCOMPARE(box.text, orderProblem(LabSettings::Order::NoRepeat, 1, 2)
                           + QStringLiteral("\nNo session was prepared."));
    QVERIFY(!ui<QPushButton>(*w, "pushButtonGo")->isEnabled());
    QVERIFY(sessionOf(*w).randomSequence.isEmpty());
    QCOMPARE(sessionOf(*w).nFiles, 0);
}

void TestOrder::breaks_data()
{
    QTest::addColumn<int>("every");
    QTest::addColumn<bool>("feedBack");
    QTest::addColumn<bool>("autoPlay");
    QTest::newRow("every 2 trials, feedback, automatic play") << 2 << true << true;
    QTest::newRow("every 2 trials, feedback and Next") << 2 << true << false;
    QTest::newRow("every 4 trials, no feedback") << 4 << false << true;
    QTest::newRow("every 6 trials: none after the last") << 6 << false << true;
}

// After every few answers the listener rests: the break text and "I am ready"
// instead of the next sound (and of "Next"). The pause before the next sound
// counts from that press, and the timing file marks the trial after the break.
void TestOrder::breaks()
{
    QFETCH(int, every);
    QFETCH(bool, feedBack);
    QFETCH(bool, autoPlay);
    const QString rest = QStringLiteral("Take a rest. Press \"I am ready\" when you want to go on.");
    keepSettings(LabSettings::Order::Shuffle, every, rest);
    QTemporaryDir stim, out;
    QVERIFY(writeStimuli(stim.path(), kFrames));
    auto w = newWindow(QStringLiteral("2"));
    ui<QCheckBox>(*w, "checkBoxFeedBack")->setChecked(feedBack);
    if (feedBack)
        ui<QCheckBox>(*w, "checkBoxAutoPlay")->setChecked(autoPlay);
    prepare(*w, ui<QPushButton>(*w, "pushButtonPractice"), stim.path());
    if (QTest::currentTestFailed())
        return;
    const QString go = pressGo(w.get());
    QVERIFY2(go.isEmpty(), qPrintable(go));
    SubjectWindow *sw = listenerOf(*w);
    QVERIFY(sw);
    QPushButton *ready = button(sw, "pushButtonIAmReady");
    QPushButton *mother = button(sw, "pushButtonChoice2");
    QPushButton *next = button(sw, "pushButtonNext");
    auto *shown = sw->findChild<QLabel *>(QStringLiteral("labelBreak"));
    QVERIFY(ready && mother && next && shown);
    auto *status = ui<QLineEdit>(*w, "lineEditStatus");
    QSignalSpy playing(w.get(), &MainWindow::soundPlaying);
    QTest::mouseClick(ready, Qt::LeftButton);

    const int trials = 6;
    const qint64 pauseNs =
        qint64(pauseBeforeSoundMs(sessionOf(*w).sessionData.duration, sessionOf(*w).sessionData.si)) * 1000000;
    QMap<int, std::pair<double, double>> pressed; // trial after a break: the press, ms from "I am ready"
    const QString saveTo = out.filePath(QStringLiteral("breaks.txt"));
    for (int k = 1; k <= trials; ++k) {
        waitForAnswerState(sw);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!shown->isVisible());
        std::unique_ptr<dialogs::DialogAnswerer> save;
        if (k == trials)
            save = std::make_unique<dialogs::DialogAnswerer>(QList<dialogs::Step>{dialogs::chooseFile(saveTo)});
        QTest::mouseClick(mother, Qt::LeftButton);
        if (k == trials) {
            QVERIFY2(save->done(), qPrintable(save->failure()));
            break;
        }
        if (k % every != 0) {
            if (feedBack && !autoPlay)
                QTest::mouseClick(next, Qt::LeftButton);
            continue;
        }
        // On a break: nothing scheduled, the text and "I am ready" shown,
        // the answer's feedback still on its button.
        QCOMPARE(sessionOf(*w).trialTimings.size(), k);
        QVERIFY(shown->isVisible());
        QCOMPARE(shown->text(), rest);
        QVERIFY(ready->isVisible() && ready->isEnabled() && sw->isEnabled());
        QVERIFY(!next->isVisible());
        QVERIFY(!mother->isEnabled());
        QCOMPARE(mother->styleSheet().contains(QLatin1String("imageFiles")), feedBack);
        QCOMPARE(status->text(),
                 QStringLiteral("practice %1/6 answered \u00b7 the listener is on a break").arg(k));
        const qsizetype emitted = playing.size();
        QTest::qWait(kRestMs);
        QCOMPARE(playing.size(), emitted);

        const qint64 before = monotonicNowNs();
        QTest::mouseClick(ready, Qt::LeftButton);
        const qint64 after = monotonicNowNs();
        pressed[k + 1] = {msFromReady(*w, before), msFromReady(*w, after)};
        QVERIFY(!shown->isVisible());
        QVERIFY(!ready->isVisible());
        QVERIFY(!status->text().contains(QLatin1String("break")));
        QCOMPARE(sessionOf(*w).trialTimings.size(), k + 1);
        const TrialTiming &resumed = sessionOf(*w).trialTimings.last();
        QVERIFY(resumed.dueNs - pauseNs >= before && resumed.dueNs - pauseNs <= after);
    }
    // The last answer ends the session: no break after it.
    QVERIFY(button(sw, "pushButtonDone")->isVisible());
    QVERIFY(!shown->isVisible());
    QVERIFY(!ready->isVisible());

    const QStringList timing = readAll(companion(saveTo, "_timing.txt")).split(QLatin1Char('\n'));
    QCOMPARE(timing.size(), trials + 1);
    QVERIFY2(timing.at(0).endsWith(QLatin1String("\tpresented\tpresentations\tbreak")), qPrintable(timing.at(0)));
    QStringList marks;
    for (int k = 1; k <= trials; ++k) {
        const QStringList f = timing.at(k).split(QLatin1Char('\t'));
        marks << f.last();
        if (!pressed.contains(k))
            continue;
        // due − press is the pause, the sound's length and the silent
        // interval; the rest does not shorten it, and it is not counted
        // from the answer before the break.
        const double due = f.at(2).toDouble();
        const double pauseMs = double(pauseNs) / 1e6;
        QVERIFY2(due - pauseMs >= pressed[k].first - 0.001 && due - pauseMs <= pressed[k].second + 0.001,
                 qPrintable(timing.at(k)));
        const double answerBefore = timing.at(k - 1).split(QLatin1Char('\t')).at(6).toDouble();
        QVERIFY2(due - answerBefore >= pauseMs + kRestMs, qPrintable(timing.at(k)));
    }
    QStringList expected;
    for (int k = 1; k <= trials; ++k)
        expected << (k > 1 && (k - 1) % every == 0 ? QStringLiteral("1") : QStringLiteral("0"));
    QCOMPARE(marks, expected);
    QCOMPARE(column(companion(saveTo, "_entries.txt"), 2), QStringList(trials, QStringLiteral("mother")));
}

// The listener window closed on a break: every answer given is in the
// journal and in the files, and the trial that waited for the break is not.
void TestOrder::listenerClosedOnABreakKeepsTheAnswers()
{
    keepSettings(LabSettings::Order::Shuffle, 2);
    QTemporaryDir stim, out;
    QVERIFY(writeStimuli(stim.path(), kFrames));
    auto w = newWindow(QStringLiteral("2"));
    prepare(*w, ui<QPushButton>(*w, "pushButtonPractice"), stim.path());
    if (QTest::currentTestFailed())
        return;
    const QString go = pressGo(w.get());
    QVERIFY2(go.isEmpty(), qPrintable(go));
    SubjectWindow *sw = listenerOf(*w);
    QTest::mouseClick(button(sw, "pushButtonIAmReady"), Qt::LeftButton);
    for (int k = 0; k < 2; ++k) {
        waitForAnswerState(sw);
        if (QTest::currentTestFailed())
            return;
        QTest::mouseClick(button(sw, k == 0 ? "pushButtonChoice2" : "pushButtonChoice4"), Qt::LeftButton);
    }
    QVERIFY(sessionOf(*w).onBreak);
    QCOMPARE(readJournal(sessionOf(*w).journal.path()).answered(), 2);

    const QString saveTo = out.filePath(QStringLiteral("rest.txt"));
    {
        dialogs::DialogAnswerer chain({dialogs::press(QMessageBox::Yes), dialogs::chooseFile(saveTo)});
        sw->close();
        QVERIFY2(chain.waitDone(), qPrintable(chain.failure()));
    }
    QVERIFY(w->isEnabled());

    const QStringList names = listingOrder(kStimuli);
    const QList<int> order = sessionOf(*w).randomSequence;
    QCOMPARE(column(companion(saveTo, "_entries.txt"), 0), QStringList({names.at(order.at(0)), names.at(order.at(1))}));
    QCOMPARE(column(companion(saveTo, "_entries.txt"), 2), QStringList({"mother", "stranger"}));
    const QStringList timing = readAll(companion(saveTo, "_timing.txt")).split(QLatin1Char('\n'));
    QCOMPARE(timing.size(), 3);
    QCOMPARE(timing.at(2).section(QLatin1Char('\t'), -1), QStringLiteral("0"));
    QVERIFY2(ui<QLineEdit>(*w, "lineEditStatus")
                 ->text()
                 .startsWith(QStringLiteral("practice 2/6 answered, finished: 4 files saved")),
             qPrintable(ui<QLineEdit>(*w, "lineEditStatus")->text()));

    // The next session starts afresh: its "I am ready" is the start, not the
    // end of the break the last one was left on.
    prepare(*w, ui<QPushButton>(*w, "pushButtonPractice"), stim.path());
    if (QTest::currentTestFailed())
        return;
    const QString goAgain = pressGo(w.get());
    QVERIFY2(goAgain.isEmpty(), qPrintable(goAgain));
    const qint64 before = monotonicNowNs();
    QTest::mouseClick(button(listenerOf(*w), "pushButtonIAmReady"), Qt::LeftButton);
    QVERIFY(sessionOf(*w).readyAtNs >= before);
    QCOMPARE(sessionOf(*w).trialTimings.size(), 1);
    QVERIFY(!sessionOf(*w).trialTimings.first().afterBreak);
    dialogs::DialogAnswerer confirm({dialogs::press(QMessageBox::Yes)});
    listenerOf(*w)->close();
    QVERIFY2(confirm.done(), qPrintable(confirm.failure()));
}

LULLEN_TEST_MAIN(TestOrder)
#include "test_order.moc"
