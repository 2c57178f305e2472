// The programs as a user starts them: lullen's two options, and the installed
// lullen opening its window on the offscreen platform and ending on SIGTERM.
#include "testsupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run
{
    // Stays -1 when the program cannot be started, runs too long or crashes, so a comparison with
    // 0 or 2 fails in those cases too.
    int exitCode = -1;
    QString out;
    QString err;
};

// No display of any kind: only arguments answered before the window system is
// reached can succeed.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // With both display variables gone, the xcb platform has nothing to connect to. A program that
    // sets up its window before answering the option ends abnormally, which run() reports as -1.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

// Runs a program to its end and keeps its two output streams apart, so a test can require one of
// them to be empty. When the program does not end normally within two minutes its output is
// dropped, and the QProcess destructor kills it if it is still running.
Run run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    Run r;
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

const QString kBuilt = QStringLiteral(LULLEN_PATH);
// The stage folder and the path are joined as adjacent string literals, so LULLEN_STAGE has to be
// defined as a quoted string.
const QString kInstalled = QStringLiteral(LULLEN_STAGE "/usr/bin/lullen");
const QString kInstalledCheck = QStringLiteral(LULLEN_STAGE "/usr/bin/lullen-check");

} // namespace

class TestPrograms : public QObject
{
    Q_OBJECT

private slots:
    void version_data();
    void version();
    void help();
    void otherArguments_data();
    void otherArguments();
    void installedProgramShowsItsWindow();
    void windowClassIsTheDesktopEntrys();
    void packageTextsCountTheResultFiles_data();
    void packageTextsCountTheResultFiles();
};

void TestPrograms::version_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("option");
    QTest::newRow("built, long") << kBuilt << "--version";
    QTest::newRow("built, short") << kBuilt << "-v";
    QTest::newRow("installed") << kInstalled << "--version";
    QTest::newRow("installed checker") << kInstalledCheck << "--version";
}

void TestPrograms::version()
{
    QFETCH(QString, program);
    QFETCH(QString, option);
    const Run r = run(program, {option}, withoutDisplay());
    QCOMPARE(r.exitCode, 0);
    // The last part of the path is the name the program must print: /usr/bin/lullen-check has to
    // answer "lullen-check", a space, the version and one line end.
    const QString name = program.section(QLatin1Char('/'), -1);
    QCOMPARE(r.out, QStringLiteral("%1 %2\n").arg(name, QStringLiteral(LULLEN_VERSION)));
    // A single warning on standard error is enough to fail, even when the version itself is right.
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
}

void TestPrograms::help()
{
    for (const QString &option : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        const Run r = run(kBuilt, {option}, withoutDisplay());
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.startsWith(QStringLiteral("Usage: ")), qPrintable(r.out));
        // Checks the end of the first line, so a path printed before the program name does not
        // matter.
        QVERIFY(r.out.section(QLatin1Char('\n'), 0, 0).endsWith(QStringLiteral("lullen [options]")));
        // The two options and Qt's own --help-all, nothing else.
        QStringList options;
        // An option line starts with two spaces and a dash. After trimming, the text up to the
        // first double space is the option itself: "-h, --help" survives whole because it holds
        // just a single space.
        for (const QString &line : r.out.split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("  -")))
                options.append(line.trimmed().section(QStringLiteral("  "), 0, 0));
        QCOMPARE(options, (QStringList{"-h, --help", "--help-all", "-v, --version"}));
    }
}

void TestPrograms::otherArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown option") << QStringList{"--fullscreen"} << "Unknown option 'fullscreen'.";
    QTest::newRow("a folder") << QStringList{"/tmp"} << "unexpected argument '/tmp'";
    QTest::newRow("version with a value") << QStringList{"--version=2"}
                                          << "Unexpected value after '--version'.";
    QTest::newRow("after Qt's own option") << QStringList{"-style", "Fusion", "--bogus"}
                                           << "Unknown option 'bogus'.";
}

void TestPrograms::otherArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QTemporaryDir home;
    env.insert(QStringLiteral("HOME"), home.path());
    // With a display and without one: the arguments are read before it is needed.
    for (const QProcessEnvironment &e : {env, withoutDisplay()}) {
        const Run r = run(kBuilt, arguments, e);
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains(QStringLiteral("lullen: ") + message + QStringLiteral("\nTry 'lullen --help'.\n")),
                 qPrintable(r.err));
    }
}

void TestPrograms::installedProgramShowsItsWindow()
{
    QVERIFY2(QFileInfo(kInstalled).isExecutable(), qPrintable(kInstalled));
    const QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Turns on the info messages of this logging category; the test waits for one of them.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("lullen.window.info=true"));
    env.insert(QStringLiteral("HOME"), home.path());
    QProcess p;
    p.setProcessEnvironment(env);
    QByteArray log;
    // Standard error can arrive in pieces, so it is gathered in one buffer and the search runs
    // over the whole of it.
    connect(&p, &QProcess::readyReadStandardError, this, [&] { log += p.readAllStandardError(); });
    p.start(kInstalled, {});
    QVERIFY(p.waitForStarted(60000));

    // The program's own line once the window system has put the window on screen,
    // with the compiled-in icon's sizes.
    const QByteArray shown = "lullen.window: shown: Tesk Lab | Lullen (v014) | Main Window"
                             " | icon sizes: 16 32 48 256\n";
    // The wait also stops when the program has ended, so an early crash fails at once instead of
    // after two minutes. The check that follows tells the two endings apart.
    QTRY_VERIFY2_WITH_TIMEOUT(log.contains(shown) || p.state() == QProcess::NotRunning,
                              log.constData(), 120000);
    QVERIFY2(log.contains(shown), log.constData());
    QCOMPARE(p.state(), QProcess::Running);

    // SIGTERM ends it through the event loop, like Quit.
    p.terminate();
    QVERIFY(p.waitForFinished(60000));
    // Collects what was still unread when the process ended, so the failure messages below show
    // the complete log.
    log += p.readAllStandardError();
    // What the program said on its way out shows why it did not end cleanly.
    QVERIFY2(p.exitStatus() == QProcess::NormalExit, log.constData());
    // Dying from the signal itself would already have failed the check above; this one catches a
    // program that handled the signal but returned an error.
    QVERIFY2(p.exitCode() == 0, log.constData());
}

// On X11 the menu ties a window to its entry by StartupWMClass: the installed
// program's window, on a private X server, must carry that class.
void TestPrograms::windowClassIsTheDesktopEntrys()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
    if (xvfb.isEmpty() || xprop.isEmpty())
        QSKIP("needs Xvfb and xprop");
    QFile entry(QStringLiteral(LULLEN_STAGE "/usr/share/applications/" LULLEN_APP_ID ".desktop"));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    QString wmClass;
    for (const QString &line : QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("StartupWMClass=")))
            wmClass = line.section(QLatin1Char('='), 1);
    QVERIFY2(!wmClass.isEmpty(), "the desktop entry has no StartupWMClass");

    // The server picks a free display and writes its number to standard output.
    QProcess server;
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
    QVERIFY(server.waitForStarted(60000));
    QByteArray number;
    QTRY_VERIFY_WITH_TIMEOUT((number += server.readAllStandardOutput()).contains('\n')
                                 || server.state() == QProcess::NotRunning,
                             60000);
    QVERIFY(number.contains('\n'));
    const QString display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());

    const QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("lullen.window.info=true"));
    env.insert(QStringLiteral("HOME"), home.path());
    // In the sanitizer build: the X keyboard library's own string copy reads past
    // the end that strict string checks hold it to.
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
    QProcess p;
    p.setProcessEnvironment(env);
    QByteArray log;
    connect(&p, &QProcess::readyReadStandardError, this, [&] { log += p.readAllStandardError(); });
    p.start(kInstalled, {});
    QVERIFY(p.waitForStarted(60000));
    QTRY_VERIFY2_WITH_TIMEOUT(log.contains("lullen.window: shown:") || p.state() == QProcess::NotRunning,
                              log.constData(), 120000);
    QVERIFY2(p.state() == QProcess::Running, log.constData());

    const Run props = run(xprop, {QStringLiteral("-display"), display, QStringLiteral("-name"),
                                  QStringLiteral("Tesk Lab | Lullen (v014) | Main Window"),
                                  QStringLiteral("WM_CLASS")},
                          env);
    p.terminate();
    QVERIFY(p.waitForFinished(60000));
    server.terminate();
    QVERIFY(server.waitForFinished(60000));
    QCOMPARE(props.exitCode, 0);
    // WM_CLASS(STRING) = "instance", "class"
    const QString classPart = props.out.section(QLatin1Char(','), 1).trimmed();
    QCOMPARE(classPart, QStringLiteral("\"%1\"").arg(wmClass));
}

// A session writes records, entries, timing and parameters: the texts a software
// centre or package manager shows say so.
void TestPrograms::packageTextsCountTheResultFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("AppStream") << QStringLiteral(LULLEN_STAGE "/usr/share/metainfo/" LULLEN_APP_ID ".metainfo.xml");
    QTest::newRow("Debian package") << QStringLiteral(LULLEN_CPACK_CONFIG);
}

void TestPrograms::packageTextsCountTheResultFiles()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    const QString text = QString::fromUtf8(file.readAll()).simplified();
    QVERIFY2(text.contains(QStringLiteral("four tab-separated result files")), qPrintable(path));
    QVERIFY(!text.contains(QStringLiteral("three tab-separated")));
}

// The environments above are copies of this process's own, so the programs started also inherit
// the XDG folders that this main points at a temporary home.
LULLEN_TEST_MAIN(TestPrograms)
#include "test_programs.moc"
