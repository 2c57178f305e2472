#include <QApplication>
#include <QTimer>

#include "mainwindow.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    int exitCode = 0;
    {
        MainWindow window;
        window.show();
        // Sessions a crash left unfinished are offered once the loop runs.
        QTimer::singleShot(0, &window, &MainWindow::offerJournalRecovery);
        exitCode = app.exec();
    } // the window goes before the application object
    return exitCode;
}
