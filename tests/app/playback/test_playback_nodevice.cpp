// With no reachable audio server a sound cannot start: the experimenter is told
// so, nothing is left half-built, and closing the listener window recovers; a
// server that takes the connection and never answers is given up on, not
// waited for. Registered with PULSE_SERVER pointing at a socket that does not
// exist.
#include "mainwindow.h"
#include "windowprobe.h"
#include "session.h"
#include "soundoutput.h"
#include "sessiondriver.h"
#include "subjectwindow.h"

#include <QLineEdit>
#include <QCheckBox>
#include <QSignalSpy>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

using namespace sessiondriver;

class TestPlayback : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { dialogs::closeAll(); }
    void experimenterToldAtOnce();
    void closingListenerWindowRecovers();
    void silentServerIsGivenUp();
};

void TestPlayback::experimenterToldAtOnce()
{
    MainWindow w;
    sessionOf(w).wavSamples = QList<float>(2400, 0.25f);
    sessionOf(w).sessionData.nPoints = 2400;
    QSignalSpy playing(&w, &MainWindow::soundPlaying);

    dialogs::DialogAnswerer box({dialogs::press(QMessageBox::Ok)}, 5000);
    sessionOf(w).playOneSound();
    QVERIFY2(box.done(), qPrintable(box.failure()));
    QCOMPARE(box.titles(), QStringList{QStringLiteral("Warning")});
    QVERIFY2(box.texts().first().contains(QLatin1String("No sound can be played")),
             qPrintable(box.texts().first()));
    QCOMPARE(playing.size(), 0);
    QVERIFY(!sessionOf(w).audioSink && !sessionOf(w).audioStream);
    QCOMPARE(sessionOf(w).nSoundsPlayed, 0);
    // The failed sink is released, not left behind.
    QTRY_VERIFY(w.findChildren<SoundOutput *>().isEmpty());
}

void TestPlayback::closingListenerWindowRecovers()
{
    QTemporaryDir stim;
    QVERIFY(stim.isValid());
    QVERIFY(writeTone(stim.filePath(QStringLiteral("MOV001_01.wav")), 2400));
    MainWindow w;
    ui<QLineEdit>(w, "lineEditSi")->setText(QStringLiteral("20.000"));
    ui<QCheckBox>(w, "checkBoxSaveData")->setChecked(false);
    w.show();

    {
        // One file, the mother's voice: the all-mother warning is answered Yes.
        dialogs::DialogAnswerer folder({dialogs::chooseFile(stim.path()), dialogs::press(QMessageBox::Yes)});
        QTest::mouseClick(ui<QPushButton>(w, "pushButtonPractice"), Qt::LeftButton);
        QVERIFY2(folder.done(), qPrintable(folder.failure()));
    }
    QVERIFY(ui<QPushButton>(w, "pushButtonGo")->isEnabled());
    // Saving is off and the listener's view, said first; then the session's
    // output is opened at Go, and the box comes.
    {
        dialogs::BoxSeen noSound;
        GoAnswers answers;
        answers.then = {dialogs::press(QMessageBox::Ok, &noSound)};
        const QString go = pressGo(&w, answers);
        QVERIFY2(go.isEmpty(), qPrintable(go));
        QVERIFY(noSound.text.contains(QLatin1String("Close the listener window")));
        QTRY_VERIFY(w.findChildren<SoundOutput *>().isEmpty());
    }
    SubjectWindow *sw = listenerOf(w);
    QVERIFY(sw && sw->isVisible());
    QVERIFY(!sessionOf(w).audioSink);

    // Tried again for the sound, and told again.
    {
        dialogs::DialogAnswerer box({dialogs::press(QMessageBox::Ok)}, 5000);
        QTest::mouseClick(button(sw, "pushButtonIAmReady"), Qt::LeftButton);
        QVERIFY2(box.waitDone(5000), qPrintable(box.failure()));
        QVERIFY(box.texts().first().contains(QLatin1String("Close the listener window")));
        QVERIFY(!w.isEnabled());
        QVERIFY(!button(sw, "pushButtonChoice2")->isEnabled());
    }

    dialogs::DialogAnswerer confirm({dialogs::press(QMessageBox::Yes)});
    sw->close();
    QVERIFY2(confirm.done(), qPrintable(confirm.failure()));
    QVERIFY(!sw->isVisible());
    QVERIFY(w.isEnabled());
    QVERIFY(ui<QPushButton>(w, "pushButtonPractice")->isEnabled());
    QVERIFY(!ui<QPushButton>(w, "pushButtonGo")->isEnabled());
    QVERIFY(!sessionOf(w).audioSink);
}

// A socket that takes connections and never says a word, as a hung server does.
void TestPlayback::silentServerIsGivenUp()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray path = dir.filePath(QStringLiteral("native")).toUtf8();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    QVERIFY(size_t(path.size()) < sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0);
    QVERIFY(::listen(fd, 8) == 0);
    const QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:" + path);

    MainWindow w;
    sessionOf(w).wavSamples = QList<float>(2400, 0.25f);
    sessionOf(w).sessionData.nPoints = 2400;
    QSignalSpy playing(&w, &MainWindow::soundPlaying);
    QElapsedTimer waited;
    waited.start();
    dialogs::DialogAnswerer box({dialogs::press(QMessageBox::Ok)}, 4 * SoundOutput::kOpenTimeoutMs);
    sessionOf(w).playOneSound();
    const bool told = box.done();
    qputenv("PULSE_SERVER", server);
    ::close(fd);
    QVERIFY2(told, qPrintable(box.failure()));
    // Given up at the deadline, not before: the server might still have answered.
    QVERIFY(waited.elapsed() >= SoundOutput::kOpenTimeoutMs);
    QVERIFY2(box.texts().first().contains(QLatin1String("No sound can be played")),
             qPrintable(box.texts().first()));
    QCOMPARE(playing.size(), 0);
    QVERIFY(!sessionOf(w).audioSink && !sessionOf(w).audioStream);
    QTRY_VERIFY(w.findChildren<SoundOutput *>().isEmpty());
}

LULLEN_TEST_MAIN(TestPlayback)
#include "test_playback_nodevice.moc"
