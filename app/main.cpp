#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <iostream>

#include <sys/socket.h>
#include <unistd.h>

#include "mainwindow.h"

// "lullen.window.info=true" in QT_LOGGING_RULES reports when the experimenter
// window is on screen; quiet otherwise.
Q_LOGGING_CATEGORY(lcWindow, "lullen.window", QtWarningMsg)

namespace {

constexpr int kUsageError = 2;

int usageError(const QCommandLineParser &parser)
{
    const QString error = parser.errorText().isEmpty()
                              ? QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().value(0))
                              : parser.errorText();
    std::cerr << "lullen: " << error.toStdString() << "\nTry 'lullen --help'." << std::endl;
    return kUsageError;
}

// The program takes no arguments but --help and --version; anything else is an
// error. They are read before any application object exists, so a wrong one is a
// usage error and the two options are answered even where no display could be
// reached. Qt's own options, which QApplication takes out later, are let through.
// Returns the exit status, or -1 to go on and open the window.
int handleArguments(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A two-alternative listening test: mother's or stranger's voice.\n"
                       "Starts the experimenter window with the built-in settings."));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    parser.addVersionOption();
    // The options documented for QGuiApplication, QApplication and the X11 platform.
    const auto qtOption = [&parser](const char *name, const QString &value) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), value);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    };
    for (const char *name : {"platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger",
                             "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "display",
                             "geometry", "title", "name", "visual", "style", "stylesheet", "dialogs"})
        qtOption(name, QStringLiteral("value"));
    for (const char *name : {"reverse", "widgetcount", "nograb", "dograb", "sync"})
        qtOption(name, QString());
    if (!parser.parse(arguments) || !parser.positionalArguments().isEmpty())
        return usageError(parser);
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        const QCoreApplication core(argc, argv); // the help names the program as it was called
        std::cout << parser.helpText().toStdString() << std::flush;
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::cout << "lullen " << LULLEN_VERSION << std::endl;
        return 0;
    }
    return -1;
}

// SIGTERM (logout, kill) and SIGINT (Ctrl+C) end the event loop, so the windows
// are taken down in order as after "Quit", instead of the process just vanishing.
int signalFds[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalFds[0], &byte, 1);
}

void quitOnTerminationSignals(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalFds) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalFds[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        notifier->setEnabled(false);
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(signalFds[1], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// Writes one log line when the window system first shows the window.
class FirstExposeReporter : public QObject
{
public:
    explicit FirstExposeReporter(QWidget *window) : QObject(window), m_window(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *handle = qobject_cast<QWindow *>(watched);
        if (event->type() == QEvent::Expose && handle && handle->isExposed()) {
            handle->removeEventFilter(this);
            QStringList sizes;
            for (const QSize &s : m_window->windowIcon().availableSizes())
                sizes.append(QString::number(s.width()));
            qCInfo(lcWindow).noquote() << "shown:" << m_window->windowTitle()
                                       << "| icon sizes:" << sizes.join(QLatin1Char(' '));
        }
        return false;
    }

private:
    QWidget *m_window;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("lullen"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LULLEN_VERSION));
    if (const int status = handleArguments(argc, argv); status >= 0)
        return status;

    // QApplication takes Qt's own options (-platform, -style, ...) out first.
    QApplication app(argc, argv);
    // Wayland matches the window to its desktop entry, and so to the menu's icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(LULLEN_APP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/TeskLab_icon/Tesk_logo_3D_original.ico")));
    quitOnTerminationSignals(app);

    int exitCode = 0;
    {
        MainWindow window;
        window.winId(); // the native window exists from here on, before it is shown
        if (QWindow *handle = window.windowHandle())
            handle->installEventFilter(new FirstExposeReporter(&window));
        window.show();
        // Sessions a crash left unfinished are offered once the loop runs.
        QTimer::singleShot(0, &window, &MainWindow::offerJournalRecovery);
        exitCode = app.exec();
    } // the window goes before the application object
    return exitCode;
}
