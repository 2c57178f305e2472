#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <cstring>
#include <iostream>

#include <sys/socket.h>
#include <unistd.h>

#include "mainwindow.h"

// "lullen.window.info=true" in QT_LOGGING_RULES reports when the experimenter
// window is on screen; quiet otherwise.
Q_LOGGING_CATEGORY(lcWindow, "lullen.window", QtWarningMsg)

namespace {

constexpr int kUsageError = 2;

// The program takes no arguments but --help and --version. Anything else is an error.
// Returns the exit status, or -1 to go on and open the window.
int handleArguments(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A two-alternative listening test: mother's or stranger's voice.\n"
                       "Starts the experimenter window with the built-in settings."));
    parser.addHelpOption();
    parser.addVersionOption();
    if (!parser.parse(arguments) || !parser.positionalArguments().isEmpty()) {
        const QString error = parser.errorText().isEmpty()
                                  ? QStringLiteral("unexpected argument '%1'")
                                        .arg(parser.positionalArguments().value(0))
                                  : parser.errorText();
        std::cerr << "lullen: " << error.toStdString() << "\nTry 'lullen --help'." << std::endl;
        return kUsageError;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::cout << parser.helpText().toStdString() << std::flush;
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::cout << "lullen " << LULLEN_VERSION << std::endl;
        return 0;
    }
    return -1;
}

// --help and --version are answered before any window system is reached, so
// they work without a display.
bool asksForInformation(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i)
        for (const char *flag : {"-h", "--help", "--help-all", "-v", "--version"})
            if (std::strcmp(argv[i], flag) == 0)
                return true;
    return false;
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
    if (asksForInformation(argc, argv)) {
        const QCoreApplication core(argc, argv);
        return handleArguments(QCoreApplication::arguments());
    }

    // QApplication takes Qt's own options (-platform, -style, ...) out first.
    QApplication app(argc, argv);
    if (const int status = handleArguments(QCoreApplication::arguments()); status >= 0)
        return status;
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
