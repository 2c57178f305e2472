// The sound server stops answering or dies in the middle of a trial: the
// experimenter is told in a box, the session ends, and the answers given
// before are offered for saving. The suite runs its own PulseAudio daemon with
// a null sink, so it can stop and kill it without touching the one the other
// suites share.
#include "mainwindow.h"
#include "windowprobe.h"
#include "session.h"
#include "sessiondriver.h"
#include "soundstream.h"
#include "subjectwindow.h"

#include <QAudioDevice>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMediaDevices>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <csignal>

using namespace sessiondriver;

class TestSoundDeath : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void serverStoppedMidTrial_data();
    void serverStoppedMidTrial();
    void serverKilledMidSound();

private:
    // Prepares a practice of two 1 s tones, three times each, in `w`, and
    // answers its first two trials "Mother"; their sounds' names go to `answered`.
    void answerTwoTrials(MainWindow &w, const QString &stimulusFolder, QStringList &answered);
    // Checks the files saved as `records`: the two answered trials and no other.
    void checkTwoAnswered(const QString &records, const QStringList &answered);

    // Declared before the processes, so it is destroyed after them: the daemon's runtime folder
    // outlives the daemon.
    QTemporaryDir m_audio;
    QProcess m_daemon;
    QProcess m_keepAlive;
};

void TestSoundDeath::initTestCase()
{
    QVERIFY(m_audio.isValid());
    const QString runtime = m_audio.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(runtime) && QDir().mkpath(m_audio.filePath(QStringLiteral("home"))));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("HOME"), m_audio.filePath(QStringLiteral("home")));
    // An inherited value would name another server. The daemon runs without the variable, and the
    // silent stream gets the new address further down.
    env.remove(QStringLiteral("PULSE_SERVER"));
    m_daemon.setProcessEnvironment(env);
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Without daemonizing, the server stays the direct child, so processId() is the process to
    // kill. It never exits for being idle, and -n skips the default startup script, leaving just
    // the two modules named here.
    m_daemon.start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                    QStringLiteral("-n"), QStringLiteral("--load=module-null-sink"),
                    QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1")});
    QVERIFY2(m_daemon.waitForStarted(10000), qPrintable(m_daemon.errorString()));
    const QString socket = runtime + QStringLiteral("/pulse/native");
    // waitForStarted() only tells that the process was launched; the socket appears once the
    // protocol module is up.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 20000);
    // Before the first use of the audio output, which connects to the server.
    qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
    // env was copied before qputenv(), so the child needs its own entry.
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket);
    // As in scripts/audio-env.sh: a silent stream keeps the null sink rendering in step.
    m_keepAlive.setProcessEnvironment(env);
    // Zero bytes are silence in float32le, and /dev/zero has no end, so the stream lasts until it
    // is killed.
    m_keepAlive.setStandardInputFile(QStringLiteral("/dev/zero"));
    m_keepAlive.start(QStringLiteral("pacat"),
                      {QStringLiteral("--playback"), QStringLiteral("--raw"),
                       QStringLiteral("--format=float32le"), QStringLiteral("--channels=1"),
                       QStringLiteral("--rate=48000"), QStringLiteral("--latency-msec=10")});
    QVERIFY(m_keepAlive.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!QMediaDevices::defaultAudioOutput().isNull(), 20000);
}

void TestSoundDeath::cleanupTestCase()
{
    dialogs::closeAll();
    for (QProcess *p : {&m_keepAlive, &m_daemon}) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(10000);
        }
    }
}

void TestSoundDeath::answerTwoTrials(MainWindow &w, const QString &stimulusFolder,
                                     QStringList &answered)
{
    const QStringList names{QStringLiteral("MOV001_01.wav"), QStringLiteral("MOV002_01.wav")};
    for (const QString &name : names)
        QVERIFY(writeTone(QDir(stimulusFolder).filePath(name), 48000)); // 1 s
    ui<QLineEdit>(w, "lineEditSi")->setText(QStringLiteral("20.000"));
    ui<QLineEdit>(w, "lineEditNTimes")->setText(QStringLiteral("3"));
    w.show();
    {
        dialogs::DialogAnswerer folder({dialogs::chooseFile(stimulusFolder)});
        QTest::mouseClick(ui<QPushButton>(w, "pushButtonPractice"), Qt::LeftButton);
        QVERIFY2(folder.done(), qPrintable(folder.failure()));
    }
    const QString go = pressGo(&w);
    QVERIFY2(go.isEmpty(), qPrintable(go));
    SubjectWindow *sw = listenerOf(w);
    QPushButton *mother = button(sw, "pushButtonChoice2");
    QTest::mouseClick(button(sw, "pushButtonIAmReady"), Qt::LeftButton);
    for (int k = 0; k < 2; ++k) {
        QTRY_VERIFY_WITH_TIMEOUT(mother->isEnabled() && sw->isEnabled(), 15000);
        answered << sessionOf(w).sessionData.wavFileName;
        QTest::mouseClick(mother, Qt::LeftButton);
    }
    QCOMPARE(sessionOf(w).iTrial, 3);
}

void TestSoundDeath::checkTwoAnswered(const QString &records, const QStringList &answered)
{
    const QFileInfo info(records);
    const auto companion = [&info](const char *part) {
        return info.dir().filePath(info.completeBaseName() + QLatin1String(part));
    };
    const QStringList entries = readAll(companion("_entries.txt")).split('\n');
    QCOMPARE(entries.size(), 3);
    for (int k = 0; k < 2; ++k)
        QCOMPARE(entries.at(k + 1).section('\t', 0, 2),
                 answered.at(k) + QLatin1Char('\t') + expectedVoice(answered.at(k))
                     + QStringLiteral("\tmother"));
    const QStringList timing = readAll(companion("_timing.txt")).split('\n');
    QCOMPARE(timing.size(), 3);
    QCOMPARE(timing.at(2).section('\t', 0, 1), QStringLiteral("2\t") + answered.at(1));
    const testsupport::ParametersRead parameters = testsupport::readParameters(companion("_parameters.txt"));
    QCOMPARE(parameters.settings.value(16), QStringLiteral("nTimes: 3"));
    QCOMPARE(parameters.value(QStringLiteral("answered")), QStringLiteral("2 of 6"));
    QCOMPARE(parameters.value(QStringLiteral("ending")), QStringLiteral("ended early: the sound output failed"));
}

void TestSoundDeath::serverStoppedMidTrial_data()
{
    // When the server stops, in ms after the third sound's onset (-1: in the
    // pause before it). As when it is stopped by a debugger or a frozen
    // session: it keeps its socket and never answers.
    QTest::addColumn<int>("afterOnsetMs");
    QTest::newRow("in the pause before the sound") << -1;
    QTest::newRow("at the onset") << 0;
    // Closer to its end than a stalled end was once waited for.
    QTest::newRow("near the end of the sound") << 700;
}

void TestSoundDeath::serverStoppedMidTrial()
{
    QFETCH(int, afterOnsetMs);
    QTemporaryDir stim, out;
    MainWindow w;
    QStringList answered;
    answerTwoTrials(w, stim.path(), answered);
    if (QTest::currentTestFailed())
        return;
    if (afterOnsetMs < 0) {
        QVERIFY(sessionOf(w).audioStream && sessionOf(w).audioStream->waitingToPlace() &&
                sessionOf(w).nSoundsPlayed == 0);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(sessionOf(w).audioSink && sessionOf(w).nSoundsPlayed == 1, 15000);
        const qint64 stopAtNs = sessionOf(w).trialTimings.last().onsetNs + qint64(afterOnsetMs) * 1000000;
        while (monotonicNowNs() < stopAtNs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QVERIFY2(sessionOf(w).soundFirstFrame >= 0, "the sound ended before the server was stopped");
    }

    const QString saveTo = out.filePath(QStringLiteral("stalled.txt"));
    dialogs::BoxSeen box;
    QElapsedTimer sinceStop;
    qint64 boxAfterMs = -1;
    dialogs::Step ok = dialogs::press(QMessageBox::Ok, &box);
    ok.answer = [answer = ok.answer, &sinceStop, &boxAfterMs](QWidget *modal) {
        boxAfterMs = sinceStop.elapsed();
        return answer(modal);
    };
    dialogs::DialogAnswerer chain({ok, dialogs::chooseFile(saveTo)}, 20000);
    const auto daemon = static_cast<pid_t>(m_daemon.processId());
    sinceStop.start();
    ::kill(daemon, SIGSTOP);
    const bool done = chain.waitDone(30000);
    ::kill(daemon, SIGCONT);
    QVERIFY2(done, qPrintable(chain.failure()));
    qInfo("box %lld ms after the server was stopped", boxAfterMs);
    // Given up after a bound of its own, not when a wait of the answerer ran
    // out; the margin takes a loaded machine.
    QVERIFY2(boxAfterMs < 4000, qPrintable(QString::number(boxAfterMs)));
    QCOMPARE(box.title, QStringLiteral("Warning"));
    QVERIFY2(box.text.startsWith(QLatin1String(
                 "No sound can be played: the sound server stopped answering during trial 3")),
             qPrintable(box.text));
    QVERIFY2(box.text.contains(QLatin1String("after 2 of 6 trials")), qPrintable(box.text));
    QVERIFY(!sessionOf(w).sessionRunning);
    QVERIFY(!sessionOf(w).audioSink);
    // The third trial was never open for an answer.
    QCOMPARE(sessionOf(w).nTimerStarts, 2);
    QVERIFY(button(listenerOf(w), "pushButtonDone")->isVisible());
    checkTwoAnswered(saveTo, answered);
}

void TestSoundDeath::serverKilledMidSound()
{
    QTemporaryDir stim, out;
    MainWindow w;
    QStringList answered;
    answerTwoTrials(w, stim.path(), answered);
    if (QTest::currentTestFailed())
        return;
    SubjectWindow *sw = listenerOf(w);
    // The third sound starts; the server goes while it plays.
    QTRY_VERIFY_WITH_TIMEOUT(sessionOf(w).audioSink && sessionOf(w).nSoundsPlayed == 1, 15000);

    const QString saveTo = out.filePath(QStringLiteral("cut.txt"));
    dialogs::BoxSeen box;
    dialogs::DialogAnswerer chain({dialogs::press(QMessageBox::Ok, &box), dialogs::chooseFile(saveTo)},
                                  20000);
    ::kill(static_cast<pid_t>(m_daemon.processId()), SIGKILL);
    QVERIFY2(chain.waitDone(30000), qPrintable(chain.failure()));
    QCOMPARE(box.title, QStringLiteral("Warning"));
    QVERIFY2(box.enabled, "the experimenter cannot answer the box");
    QVERIFY2(box.text.startsWith(QLatin1String("No sound can be played: the audio output stopped during trial 3")),
             qPrintable(box.text));
    QVERIFY2(box.text.contains(QLatin1String("after 2 of 6 trials")), qPrintable(box.text));
    QVERIFY(!sessionOf(w).sessionRunning);
    QVERIFY(!sessionOf(w).audioSink);
    // The listener sees the end of the session.
    QVERIFY(button(sw, "pushButtonDone")->isVisible());

    checkTwoAnswered(saveTo, answered);
}

LULLEN_TEST_MAIN(TestSoundDeath)
#include "test_sounddeath.moc"
