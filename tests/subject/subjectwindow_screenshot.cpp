// Shows the listener window as it looks right after an answer with feedback on,
// then saves what the display server shows of it and quits.
// Usage: subjectwindow_screenshot correct|incorrect OUTPUT.png
// Run under an X server (take-screenshots.sh starts one).

#include "subjectwindow.h"

#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 || (args.at(1) != "correct" && args.at(1) != "incorrect")) {
        QTextStream(stderr) << "usage: subjectwindow_screenshot correct|incorrect OUTPUT.png\n";
        return 2;
    }
    const bool correct = args.at(1) == "correct";
    const QString output = args.at(2);

    SubjectWindow window;
    // The private slots are reached the way the experimenter window's signals
    // reach them: through the meta-object.
    QMetaObject::invokeMethod(&window, "receiveFeedBackStatus", Q_ARG(bool, true));
    QMetaObject::invokeMethod(&window, "receiveAutoPlayStatus", Q_ARG(bool, false));
    QMetaObject::invokeMethod(&window, "receiveSubCode", Q_ARG(QString, QStringLiteral("CHD001")));
    window.show();

    auto *ready = window.findChild<QPushButton *>(QStringLiteral("pushButtonIAmReady"));
    auto *mother = window.findChild<QPushButton *>(QStringLiteral("pushButtonChoice2"));
    if (!ready || !mother)
        return 1;
    ready->click();
    QMetaObject::invokeMethod(
        &window, "receiveWavFileName",
        Q_ARG(QString, correct ? QStringLiteral("MOV001_01.wav") : QStringLiteral("MOV002_01.wav")));
    QMetaObject::invokeMethod(&window, "updateSubjectWindow", Q_ARG(int, 1));
    QMetaObject::invokeMethod(&window, "updateSubjectWindow", Q_ARG(int, -1));
    mother->click();

    int status = 1;
    // Give the server a moment to map and paint the window.
    QTimer::singleShot(800, &window, [&] {
        const QPixmap shot = window.screen()->grabWindow(window.winId());
        status = !shot.isNull() && shot.save(output) ? 0 : 1;
        if (status != 0)
            QTextStream(stderr) << "could not save " << output << "\n";
        app.exit(status);
    });
    return app.exec();
}
