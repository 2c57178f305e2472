// The listener window on a real X server that has no window manager, as in a
// lab's booth running a bare X session: nobody takes the full-screen request
// there, so the window must cover the screen by itself.

#include "subjectwindow.h"

#include "testsupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

pid_t serverPid = 0;

// Starts a private X server on a free display, ended with this process even
// when it dies; the display's number, or an empty text.
QByteArray startServer()
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const QByteArray fd = QByteArray::number(fds[1]);
    serverPid = ::fork();
    if (serverPid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::close(fds[0]);
        // The server writes its display number to the pipe.
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.constData(), "-nolisten", "tcp", "-screen", "0",
                 "1280x800x24", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    QByteArray number;
    char c;
    while (serverPid > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    return number;
}

void stopServer()
{
    if (serverPid > 0) {
        ::kill(serverPid, SIGTERM);
        ::waitpid(serverPid, nullptr, 0);
    }
}

} // namespace

class TestListenerBooth : public QObject
{
    Q_OBJECT

private slots:
    void placedWithoutAWindowManager_data();
    void placedWithoutAWindowManager();
};

void TestListenerBooth::placedWithoutAWindowManager_data()
{
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("full screen: the whole screen") << true << QRect(0, 0, 1280, 800);
    // 40 % of the screen, centred.
    QTest::newRow("in a window: as it always opens") << false << QRect(384, 240, 512, 320);
}

void TestListenerBooth::placedWithoutAWindowManager()
{
    QFETCH(bool, fullScreen);
    QFETCH(QRect, expected);
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    SubjectWindow w;
    LabSettings settings;
    settings.listenerFullScreen = fullScreen;
    w.receiveLabSettings(settings);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_COMPARE(w.frameGeometry(), expected);
}

int main(int argc, char *argv[])
{
    testsupport::isolateHome();
    const QByteArray display = startServer();
    if (display.isEmpty()) {
        std::fprintf(stderr, "no private X server (Xvfb) could be started\n");
        stopServer();
        return 1;
    }
    qputenv("DISPLAY", ":" + display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("WAYLAND_DISPLAY");
    int status = 0;
    {
        QApplication app(argc, argv);
        TestListenerBooth t;
        status = QTest::qExec(&t, argc, argv);
    }
    stopServer();
    return status;
}

#include "test_listenerbooth.moc"
