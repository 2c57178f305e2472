// The real program killed with SIGKILL (or told to end with SIGTERM) in the
// middle of a session, started again, and the session recovered: the three files must hold exactly what
// the answers given before the kill imply. The windows are worked by the hand
// (hand.cpp) preloaded into the program.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include "sessiondriver.h"
#include "testsupport.h"

using namespace sessiondriver;

namespace {

// Runs the real program twice on one throwaway home folder: the first run is ended by a signal
// after three answers, the second recovers them. The preloaded hand logs each answer after its
// click returns, and that log is the independent record from which the expected entries and means
// are rebuilt. Between the runs exactly one journal must lie under the home folder, and none after
// the recovery; the search here relies on programEnvironment() placing the data folder at
// .local/share. Reaction times cannot be predicted, so they are read from the recovered entries
// and used to check the records.
QStringList journalsUnder(const QString &home)
{
    QStringList found;
    QDirIterator it(home + QStringLiteral("/.local/share"), {QStringLiteral("*.journal")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

// Six significant digits without trailing zeros, so 500.0 becomes "500". The records are compared
// as text, so this has to match the form in which the program writes its means.
QString number(double v) { return QString::number(v, 'g', 6); }

} // namespace

// One test run once per signal. Every run gets new temporary folders, so the rows do not depend on
// each other.
class TestCrashRecovery : public QObject
{
    Q_OBJECT

private slots:
    void killedSessionIsRecoveredExactly_data();
    void killedSessionIsRecoveredExactly();

private:
    QProcessEnvironment programEnvironment(const QString &home, const QString &log) const;
};

// Points every per-user folder into the given home, so both runs see the same journal and the real
// user's files stay out of it. The hand does nothing until the caller also sets
// LULLEN_HAND_SCRIPT.
QProcessEnvironment TestCrashRecovery::programEnvironment(const QString &home,
                                                         const QString &log) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Replaces an inherited LD_PRELOAD instead of adding to it.
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(LULLEN_HAND));
    env.insert(QStringLiteral("LULLEN_HAND_LOG"), log);
    return env;
}

void TestCrashRecovery::killedSessionIsRecoveredExactly_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGKILL: the process vanishes") << int(SIGKILL);
    // Told to end (a logout, kill, Ctrl+C): it closes without a question that
    // nobody may be there to answer, and keeps the answers for the next start.
    QTest::newRow("SIGTERM: the program is told to end") << int(SIGTERM);
}

void TestCrashRecovery::killedSessionIsRecoveredExactly()
{
    QFETCH(int, signal);
    QTemporaryDir home, stim, out;
    QVERIFY(home.isValid() && stim.isValid() && out.isValid());
    for (const QString &name : kStimuli) {
        std::vector<int32_t> samples(2400);
        // A square wave with a period of 48 samples, 1 kHz at this rate, lasting 50 ms. The mask
        // turns a negative sample into its 16-bit pattern: -8000 becomes 57536.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (i % 48 < 24 ? 8000 : -8000) & 0xFFFF;
        QVERIFY(testsupport::writeWav(stim.filePath(name), 1, 48000, 16, samples));
    }

    // First run: three answers, then SIGKILL in the middle of the session.
    const QString log1 = out.filePath(QStringLiteral("session.log"));
    QProcessEnvironment env = programEnvironment(home.path(), log1);
    env.insert(QStringLiteral("LULLEN_HAND_SCRIPT"), QStringLiteral("session"));
    env.insert(QStringLiteral("LULLEN_HAND_FOLDER"), stim.path());
    // Three files with the N times of 2 typed by the hand give 6 trials, so after 3 answers the
    // session is still under way.
    env.insert(QStringLiteral("LULLEN_HAND_ANSWERS"), QStringLiteral("3"));
    QProcess first;
    first.setProcessEnvironment(env);
    // Error output is merged in, so the readAll() calls below find messages from either channel.
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(QStringLiteral(LULLEN_PROGRAM), {});
    QVERIFY2(first.waitForStarted(30000), qPrintable(first.errorString()));
    // The hand writes this line only after the third click has returned, so the signal cannot
    // overtake that answer. The second condition ends the wait early if the program dies, and the
    // next check tells the two cases apart.
    QTRY_VERIFY2_WITH_TIMEOUT(readAll(log1).contains(QLatin1String("answered 3")) || first.state() == QProcess::NotRunning,
                              qPrintable(readAll(log1)), 90000);
    QVERIFY2(first.state() == QProcess::Running,
             qPrintable(readAll(log1) + QString::fromLocal8Bit(first.readAll())));
    ::kill(static_cast<pid_t>(first.processId()), signal);
    QVERIFY2(first.waitForFinished(30000), "the program did not end");
    if (signal == SIGKILL) {
        // Qt reports a process ended by an unhandled signal as CrashExit; a handled SIGTERM has to
        // look like an ordinary exit with code 0.
        QCOMPARE(first.exitStatus(), QProcess::CrashExit);
    } else {
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(QString::fromLocal8Bit(first.readAll()).contains(
            QLatin1String("told to end during a session; its 3 answers stay in the session journal")));
    }
    // Both ways of ending must leave the journal behind for the second run.
    QCOMPARE(journalsUnder(home.path()).size(), 1);

    struct Answer
    {
        QString file;
        bool mother;
    };
    QList<Answer> answers;
    // Lines have the form answer, file, mother or stranger, separated by tabs. value() returns an
    // empty string for a missing field, so other lines and the empty piece after the last newline
    // are passed over.
    for (const QString &line : readAll(log1).split('\n')) {
        const QStringList f = line.split('\t');
        if (f.value(0) == QLatin1String("answer"))
            answers.append({f.value(1), f.value(2) == QLatin1String("mother")});
    }
    QCOMPARE(answers.size(), 3);

    // Second run: the program offers the session; its files are written.
    const QString log2 = out.filePath(QStringLiteral("recover.log"));
    const QString saveTo = out.filePath(QStringLiteral("recovered.txt"));
    // Same home folder, so the journal is found; a newly built environment, so the variables of
    // the session script do not carry over.
    env = programEnvironment(home.path(), log2);
    env.insert(QStringLiteral("LULLEN_HAND_SCRIPT"), QStringLiteral("recover"));
    env.insert(QStringLiteral("LULLEN_HAND_SAVE"), saveTo);
    QProcess second;
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QStringLiteral(LULLEN_PROGRAM), {});
    QVERIFY2(second.waitForStarted(30000), qPrintable(second.errorString()));
    // Longer than the hand's own limit of 90 s, so a stuck run ends by itself with code 3 and
    // names the step in its log.
    QVERIFY2(second.waitForFinished(120000), qPrintable(readAll(log2)));
    QVERIFY2(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0,
             qPrintable(readAll(log2) + QString::fromLocal8Bit(second.readAll())));
    const QString recoverLog = readAll(log2);
    QVERIFY2(recoverLog.contains(QLatin1String("box\tUnfinished session\t")), qPrintable(recoverLog));
    QVERIFY2(recoverLog.contains(QLatin1String("subject CHD001, practice session 1")), qPrintable(recoverLog));
    QVERIFY2(recoverLog.contains(QLatin1String("3 of 6 trials answered")), qPrintable(recoverLog));
    // The newlines on both sides make this match a whole line. The hand writes it once the save
    // dialog has closed and no other modal window is up.
    QVERIFY2(recoverLog.contains(QLatin1String("\nsaved\n")), qPrintable(recoverLog));
    QVERIFY(!recoverLog.contains(QLatin1String("unexpected")));
    QCOMPARE(journalsUnder(home.path()), QStringList());

    // Entries: the three answered trials, in order.
    const QStringList entries = readAll(out.filePath(QStringLiteral("recovered_entries.txt"))).split('\n');
    // The header and three answers, with no newline at the end.
    QCOMPARE(entries.size(), 4);
    QCOMPARE(entries.at(0), QStringLiteral("filename\tstim\tresp\tcorrectness\trt"));
    QList<double> rts;
    for (int k = 0; k < 3; ++k) {
        const QStringList f = entries.at(k + 1).split('\t');
        const QString stim = expectedVoice(answers[k].file);
        const QString resp = answers[k].mother ? QStringLiteral("mother") : QStringLiteral("stranger");
        QCOMPARE(f.mid(0, 4), QStringList({answers[k].file, stim, resp,
                                           stim == resp ? QStringLiteral("1") : QStringLiteral("0")}));
        bool ok = false;
        const double rt = f.value(4).toDouble(&ok);
        // Only a plausible range can be asked of a measured time. The value is kept for the means
        // below.
        QVERIFY(ok && rt >= 0 && rt < 60000);
        rts.append(rt);
    }
    // Records: every file, with the means of its recovered answers.
    const QStringList records = readAll(saveTo).split('\n');
    const QStringList names = listingOrder(kStimuli);
    QCOMPARE(records.size(), 4);
    // Rows follow the listing order of the files, not the order of the answers, so each file
    // gathers its own answers from the log.
    for (int i = 0; i < 3; ++i) {
        int nMother = 0, nStranger = 0, nCorrect = 0, nIncorrect = 0;
        double all = 0, correct = 0, incorrect = 0;
        for (int k = 0; k < 3; ++k) {
            if (answers[k].file != names[i])
                continue;
            (answers[k].mother ? nMother : nStranger)++;
            all += rts[k];
            // Correct means that answer and voice agree: Stranger to a stranger's voice compares
            // false with false and counts as correct too.
            if (answers[k].mother == (expectedVoice(names[i]) == QLatin1String("mother"))) {
                ++nCorrect;
                correct += rts[k];
            } else {
                ++nIncorrect;
                incorrect += rts[k];
            }
        }
        // A mean over no answers is written as 0, so an unplayed file reads 0 in all five columns.
        // A mother's file answered Mother after 500 and Stranger after 700 would read 1, 1, 600,
        // 500, 700.
        QCOMPARE(records.at(i + 1).split('\t'),
                 QStringList({names[i], QString::number(nMother), QString::number(nStranger),
                              number(nMother + nStranger ? all / (nMother + nStranger) : 0.0),
                              number(nCorrect ? correct / nCorrect : 0.0),
                              number(nIncorrect ? incorrect / nIncorrect : 0.0)}));
    }
    // Parameters: the session that ran, the N times that was asked for.
    const QStringList parameters = readAll(out.filePath(QStringLiteral("recovered_parameters.txt"))).split('\n');
    QCOMPARE(parameters.size(), 23);
    QCOMPARE(parameters.at(3), QStringLiteral("outputFilePath: ") + out.path());
    QCOMPARE(parameters.at(4), QStringLiteral("wavFilePath: ") + stim.path());
    QCOMPARE(parameters.at(5), QStringLiteral("subCode: ") + kSubCode);
    QCOMPARE(parameters.at(6), QStringLiteral("outputFileName: recovered.txt"));
    QCOMPARE(parameters.at(10), QStringLiteral("sesTypeIndex: 0"));
    // Still the 2 that was asked for, although only half of the trials were answered.
    QCOMPARE(parameters.at(16), QStringLiteral("nTimes: 2"));
    // The hand typed 20.000 into the window; the file states a thousandth of that.
    QCOMPARE(parameters.at(17), QStringLiteral("si: 0.02"));
}

// The windows live in the child processes, so the test itself needs no GUI application.
QTEST_GUILESS_MAIN(TestCrashRecovery)
#include "test_crashrecovery.moc"
