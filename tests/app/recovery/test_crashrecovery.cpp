// The real program killed with SIGKILL (or told to end with SIGTERM) in the
// middle of a session or in any dialog of its save, started again, and the
// session recovered: the three files must hold exactly what the answers given
// before the kill imply. A journal on a disk that fills and empties again
// mid-session says so, and keeps every answer. The windows are worked by the
// hand (hand.cpp) preloaded into the program.

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include "namespacerun.h"
#include "sessiondriver.h"
#include "testsupport.h"

using namespace sessiondriver;

namespace {

QStringList journalsUnder(const QString &dataHome)
{
    QStringList found;
    QDirIterator it(dataHome, {QStringLiteral("*.journal")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

// Six significant digits without trailing zeros, so 500.0 becomes "500". The records are compared
// as text, so this has to match the form in which the program writes its means.
QString number(double v) { return QString::number(v, 'g', 6); }

struct Answer
{
    QString file;
    bool mother;
};

// The answers the hand logged, in order.
QList<Answer> answersIn(const QString &log)
{
    QList<Answer> answers;
    for (const QString &line : log.split('\n')) {
        const QStringList f = line.split('\t');
        if (f.value(0) == QLatin1String("answer"))
            answers.append({f.value(1), f.value(2) == QLatin1String("mother")});
    }
    return answers;
}

// The hand's log lines that begin with `prefix`.
QStringList linesIn(const QString &log, const QString &prefix)
{
    QStringList found;
    for (const QString &line : log.split('\n'))
        if (line.startsWith(prefix))
            found << line;
    return found;
}

} // namespace

class TestCrashRecovery : public QObject
{
    Q_OBJECT

private slots:
    void killedSessionIsRecoveredExactly_data();
    void killedSessionIsRecoveredExactly();
    void journalOnDiskThatFillsKeepsEveryAnswer();

private:
    QProcessEnvironment programEnvironment(const QString &home, const QString &dataHome,
                                           const QString &log) const;
    // Starts the program again, takes the offer to write the unfinished
    // session's files to `saveTo`, and returns the hand's log.
    QString recover(const QString &home, const QString &dataHome, const QString &log,
                    const QString &saveTo);
};

QProcessEnvironment TestCrashRecovery::programEnvironment(const QString &home,
                                                         const QString &dataHome,
                                                         const QString &log) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(LULLEN_HAND));
    env.insert(QStringLiteral("LULLEN_HAND_LOG"), log);
    return env;
}

QString TestCrashRecovery::recover(const QString &home, const QString &dataHome,
                                   const QString &log, const QString &saveTo)
{
    QProcessEnvironment env = programEnvironment(home, dataHome, log);
    env.insert(QStringLiteral("LULLEN_HAND_SCRIPT"), QStringLiteral("recover"));
    env.insert(QStringLiteral("LULLEN_HAND_SAVE"), saveTo);
    QProcess second;
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QStringLiteral(LULLEN_PROGRAM), {});
    [&] {
        QVERIFY2(second.waitForStarted(30000), qPrintable(second.errorString()));
        QVERIFY2(second.waitForFinished(120000), qPrintable(readAll(log)));
        QVERIFY2(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0,
                 qPrintable(readAll(log) + QString::fromLocal8Bit(second.readAll())));
    }();
    const QString recoverLog = readAll(log);
    [&] {
        QVERIFY2(recoverLog.contains(QLatin1String("box\tUnfinished session\t")), qPrintable(recoverLog));
        QVERIFY2(recoverLog.contains(QLatin1String("\nsaved\n")), qPrintable(recoverLog));
        QVERIFY2(!recoverLog.contains(QLatin1String("unexpected")), qPrintable(recoverLog));
        QCOMPARE(journalsUnder(dataHome), QStringList());
    }();
    return recoverLog;
}

void TestCrashRecovery::killedSessionIsRecoveredExactly_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("nAnswers");
    QTest::addColumn<QString>("waitIn"); // the hand's stop in the save; empty: mid-session
    QTest::newRow("SIGKILL: the process vanishes") << int(SIGKILL) << 3 << QString();
    // Told to end (a logout, kill, Ctrl+C): it closes without a question that
    // nobody may be there to answer, and keeps the answers for the next start.
    QTest::newRow("SIGTERM: the program is told to end") << int(SIGTERM) << 3 << QString();
    // All answered, the results not yet saved: whatever dialog of the save is
    // up, the program ends and keeps the journal.
    for (const char *where : {"save dialog", "Results not saved", "Replace result files?"})
        QTest::addRow("SIGTERM in %s", where) << int(SIGTERM) << 6 << QString::fromLatin1(where);
}

void TestCrashRecovery::killedSessionIsRecoveredExactly()
{
    QFETCH(int, signal);
    QFETCH(int, nAnswers);
    QFETCH(QString, waitIn);
    QTemporaryDir home, stim, out;
    QVERIFY(home.isValid() && stim.isValid() && out.isValid());
    const QString dataHome = home.filePath(QStringLiteral(".local/share"));
    for (const QString &name : kStimuli) {
        std::vector<int32_t> samples(2400);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (i % 48 < 24 ? 8000 : -8000) & 0xFFFF;
        QVERIFY(testsupport::writeWav(stim.filePath(name), 1, 48000, 16, samples));
    }
    // An older records file for the replace question to name.
    const QString older = out.filePath(QStringLiteral("older.txt"));
    QVERIFY(testsupport::writeBytes(older, "older records"));

    // First run: the answers, then the signal mid-session or in the save.
    const QString log1 = out.filePath(QStringLiteral("session.log"));
    QProcessEnvironment env = programEnvironment(home.path(), dataHome, log1);
    env.insert(QStringLiteral("LULLEN_HAND_SCRIPT"), QStringLiteral("session"));
    env.insert(QStringLiteral("LULLEN_HAND_FOLDER"), stim.path());
    env.insert(QStringLiteral("LULLEN_HAND_ANSWERS"), QString::number(nAnswers));
    env.insert(QStringLiteral("LULLEN_HAND_WAIT_IN"), waitIn);
    env.insert(QStringLiteral("LULLEN_HAND_SAVE"), older);
    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(QStringLiteral(LULLEN_PROGRAM), {});
    QVERIFY2(first.waitForStarted(30000), qPrintable(first.errorString()));
    const QString ready = waitIn.isEmpty() ? QStringLiteral("answered %1").arg(nAnswers)
                                           : QStringLiteral("waiting in ") + waitIn;
    QTRY_VERIFY2_WITH_TIMEOUT(readAll(log1).contains(ready) || first.state() == QProcess::NotRunning,
                              qPrintable(readAll(log1)), 90000);
    if (first.state() != QProcess::Running) {
        // A failure message is cut short; the program's last words are what tell.
        qWarning().noquote() << readAll(log1) << "\n"
                             << QString::fromLocal8Bit(first.readAll().right(4000));
        QFAIL("the program ended before the signal");
    }
    QElapsedTimer ending;
    ending.start();
    ::kill(static_cast<pid_t>(first.processId()), signal);
    QVERIFY2(first.waitForFinished(30000), "the program did not end");
    qInfo("ended %lld ms after the signal", static_cast<long long>(ending.elapsed()));
    if (signal == SIGKILL) {
        QCOMPARE(first.exitStatus(), QProcess::CrashExit);
    } else {
        const QString said = QString::fromLocal8Bit(first.readAll());
        // Ended by the signal's handler, through the event loop: its last words say why not.
        QVERIFY2(first.exitStatus() == QProcess::NormalExit && first.exitCode() == 0,
                 qPrintable(QStringLiteral("exit status %1, code %2; the program's last output:\n%3\n%4")
                                .arg(int(first.exitStatus()))
                                .arg(first.exitCode())
                                .arg(said.right(4000), readAll(log1).right(2000))));
        QVERIFY2(said.contains(QStringLiteral("told to end %1; its %2 answers stay in the session journal")
                                   .arg(waitIn.isEmpty() ? QStringLiteral("during a session")
                                                         : QStringLiteral("before the results were saved"))
                                   .arg(nAnswers)),
                 qPrintable(said));
    }
    QCOMPARE(journalsUnder(dataHome).size(), 1);
    QCOMPARE(readAll(older), QStringLiteral("older records"));

    const QList<Answer> answers = answersIn(readAll(log1));
    QCOMPARE(answers.size(), nAnswers);

    // Second run: the program offers the session; its files are written.
    const QString saveTo = out.filePath(QStringLiteral("recovered.txt"));
    const QString recoverLog = recover(home.path(), dataHome, out.filePath(QStringLiteral("recover.log")), saveTo);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(recoverLog.contains(QLatin1String("subject CHD001, practice session 1")), qPrintable(recoverLog));
    QVERIFY2(recoverLog.contains(QStringLiteral("%1 of 6 trials answered").arg(nAnswers)),
             qPrintable(recoverLog));

    // Entries: the answered trials, in order.
    const QStringList entries = readAll(out.filePath(QStringLiteral("recovered_entries.txt"))).split('\n');
    QCOMPARE(entries.size(), nAnswers + 1);
    QCOMPARE(entries.at(0), QStringLiteral("filename\tstim\tresp\tcorrectness\trt"));
    QList<double> rts;
    for (int k = 0; k < nAnswers; ++k) {
        const QStringList f = entries.at(k + 1).split('\t');
        const QString stim = expectedVoice(answers[k].file);
        const QString resp = answers[k].mother ? QStringLiteral("mother") : QStringLiteral("stranger");
        QCOMPARE(f.mid(0, 4), QStringList({answers[k].file, stim, resp,
                                           stim == resp ? QStringLiteral("1") : QStringLiteral("0")}));
        bool ok = false;
        const double rt = f.value(4).toDouble(&ok);
        QVERIFY(ok && rt >= 0 && rt < 60000);
        rts.append(rt);
    }
    // Records: every file, with the means of its recovered answers.
    const QStringList records = readAll(saveTo).split('\n');
    const QStringList names = listingOrder(kStimuli);
    QCOMPARE(records.size(), 4);
    for (int i = 0; i < 3; ++i) {
        int nMother = 0, nStranger = 0, nCorrect = 0, nIncorrect = 0;
        double all = 0, correct = 0, incorrect = 0;
        for (int k = 0; k < nAnswers; ++k) {
            if (answers[k].file != names[i])
                continue;
            (answers[k].mother ? nMother : nStranger)++;
            all += rts[k];
            if (answers[k].mother == (expectedVoice(names[i]) == QLatin1String("mother"))) {
                ++nCorrect;
                correct += rts[k];
            } else {
                ++nIncorrect;
                incorrect += rts[k];
            }
        }
        QCOMPARE(records.at(i + 1).split('\t'),
                 QStringList({names[i], QString::number(nMother), QString::number(nStranger),
                              number(nMother + nStranger ? all / (nMother + nStranger) : 0.0),
                              number(nCorrect ? correct / nCorrect : 0.0),
                              number(nIncorrect ? incorrect / nIncorrect : 0.0)}));
    }
    // Parameters: the session that ran, the N times that was asked for.
    const testsupport::ParametersRead read =
        testsupport::readParameters(out.filePath(QStringLiteral("recovered_parameters.txt")));
    const QStringList &parameters = read.settings;
    QCOMPARE(parameters.size(), 23);
    QCOMPARE(parameters.at(3), QStringLiteral("outputFilePath: ") + out.path());
    QCOMPARE(parameters.at(4), QStringLiteral("wavFilePath: ") + stim.path());
    QCOMPARE(parameters.at(5), QStringLiteral("subCode: ") + kSubCode);
    QCOMPARE(parameters.at(6), QStringLiteral("outputFileName: recovered.txt"));
    QCOMPARE(parameters.at(10), QStringLiteral("sesTypeIndex: 0"));
    QCOMPARE(parameters.at(16), QStringLiteral("nTimes: 2"));
    QCOMPARE(parameters.at(17), QStringLiteral("si: 0.02"));

    // The methods record: what the journal kept from "Go", and the rest said
    // to be unknown.
    QCOMPARE(read.keys, testsupport::kMethodsKeys);
    const QDateTime started = QDateTime::fromString(read.value(QStringLiteral("started")), Qt::ISODate);
    QVERIFY2(started.isValid() && started.secsTo(QDateTime::currentDateTime()) < 600,
             qPrintable(read.value(QStringLiteral("started"))));
    QCOMPARE(read.value(QStringLiteral("answered")), QStringLiteral("%1 of 6").arg(nAnswers));
    QCOMPARE(read.value(QStringLiteral("ending")),
             nAnswers == 6 ? QStringLiteral("completed")
                           : QStringLiteral("ended early: the program stopped before the results were saved"));
    QCOMPARE(read.value(QStringLiteral("version")), QStringLiteral(LULLEN_VERSION));
    bool ok = false;
    const uint seed = read.value(QStringLiteral("seed")).toUInt(&ok);
    QVERIFY(ok);
    QStringList redrawn, presented;
    for (const int file : presentationOrder(int(names.size()), 2, seed).mid(0, nAnswers))
        redrawn << names.at(file);
    for (const Answer &a : answers)
        presented << a.file;
    QCOMPARE(redrawn, presented);
    QCOMPARE(read.value(QStringLiteral("order")), QStringLiteral("shuffle"));
    QCOMPARE(read.value(QStringLiteral("silent interval ms")), QStringLiteral("1000"));
    for (const char *key : {"ready", "ended", "sound server", "sound server version", "sound device",
                            "sound device description", "sound device rate", "stream rate"})
        QCOMPARE(read.value(QLatin1String(key)), QStringLiteral("unknown (recovered session)"));
}

// The disk of the journal fills after the first answer and is freed again a
// little later: the experimenter is told once, with the reason, as soon as an
// answer cannot be written, and once when the journal is whole again; killed
// then, the program recovers every answer. Staged on a small tmpfs as the
// data folder, in a user and mount namespace.
void TestCrashRecovery::journalOnDiskThatFillsKeepsEveryAnswer()
{
    QTemporaryDir mount;
    LULLEN_IN_NAMESPACE(mount.path(), 256);
    const QString dataHome = namespacerun::childFolder();
    QTemporaryDir home, stim, out;
    QVERIFY(home.isValid() && stim.isValid() && out.isValid());
    // Long names make long journal lines, so that a full disk is met within
    // a few answers, when the journal's last page is used up.
    const QString pad(200, QLatin1Char('x'));
    const QStringList names{"MOV001_01_" + pad + ".wav", "MOV002_01_" + pad + ".wav",
                            "mov003_001_" + pad + ".wav"};
    for (const QString &name : names)
        QVERIFY(testsupport::writeWav(stim.filePath(name), 1, 48000, 16,
                                      std::vector<int32_t>(2400, 4000)));

    const QString log1 = out.filePath(QStringLiteral("session.log"));
    QProcessEnvironment env = programEnvironment(home.path(), dataHome, log1);
    env.insert(QStringLiteral("LULLEN_HAND_SCRIPT"), QStringLiteral("session"));
    env.insert(QStringLiteral("LULLEN_HAND_FOLDER"), stim.path());
    env.insert(QStringLiteral("LULLEN_HAND_NTIMES"), QStringLiteral("10"));
    env.insert(QStringLiteral("LULLEN_HAND_FILL"), dataHome + QStringLiteral("/filler"));
    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(QStringLiteral(LULLEN_PROGRAM), {});
    QVERIFY2(first.waitForStarted(30000), qPrintable(first.errorString()));
    QTRY_VERIFY2_WITH_TIMEOUT(readAll(log1).contains(QLatin1String("answered ")) || first.state() == QProcess::NotRunning,
                              qPrintable(readAll(log1)), 90000);
    QVERIFY2(first.state() == QProcess::Running,
             qPrintable(readAll(log1) + QString::fromLocal8Bit(first.readAll())));
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    QVERIFY(first.waitForFinished(30000));

    const QString log = readAll(log1);
    const QStringList boxes = linesIn(log, QStringLiteral("box\tSession journal\t"));
    QCOMPARE(boxes.size(), 2);
    QVERIFY2(boxes.at(0).startsWith(QLatin1String("box\tSession journal\twarning\tThe answer to trial ")),
             qPrintable(boxes.at(0)));
    QVERIFY2(boxes.at(0).contains(QLatin1String(": No space left on device.")),
             qPrintable(boxes.at(0)));
    QVERIFY2(boxes.at(1).contains(QLatin1String("is written again: it holds all ")), qPrintable(boxes.at(1)));
    // Between the two: the disk was freed, after answers that were held in
    // memory only.
    QVERIFY2(log.indexOf(boxes.at(0)) < log.indexOf(QLatin1String("\nfreed\n"))
                 && log.indexOf(QLatin1String("\nfreed\n")) < log.indexOf(boxes.at(1)),
             qPrintable(log));
    const QList<Answer> answers = answersIn(log);
    QVERIFY(answers.size() >= 4 && answers.size() < 30);

    const QString saveTo = out.filePath(QStringLiteral("recovered.txt"));
    const QString recoverLog = recover(home.path(), dataHome, out.filePath(QStringLiteral("recover.log")), saveTo);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(recoverLog.contains(QStringLiteral("%1 of 30 trials answered").arg(answers.size())),
             qPrintable(recoverLog + log));
    const QStringList entries = readAll(out.filePath(QStringLiteral("recovered_entries.txt"))).split('\n');
    QCOMPARE(entries.size(), answers.size() + 1);
    for (int k = 0; k < answers.size(); ++k) {
        const QStringList f = entries.at(k + 1).split('\t');
        QCOMPARE(f.value(0), answers[k].file);
        QCOMPARE(f.value(2), answers[k].mother ? QStringLiteral("mother") : QStringLiteral("stranger"));
    }
}

// The windows live in the child processes, so the test itself needs no GUI application.
QTEST_GUILESS_MAIN(TestCrashRecovery)
#include "test_crashrecovery.moc"
