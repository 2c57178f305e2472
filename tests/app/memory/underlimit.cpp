// Runs the stimulus check, the reader or one trial's preparation in a process
// whose address space is limited to what it maps at start plus a given room,
// and reports what happened on standard output. Started by test_memorylimit.
//
// Usage: underlimit ROOM_MIB check FOLDER | load FILE | first FILE | trial FOLDER NAME

#include "mainwindow.h"
#include "windowprobe.h"
#include "session.h"
#include "stimuluscheck.h"
#include "dialoganswerer.h"
#include "trialschedule.h"
#include "wav.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>

#include <cstdio>
#include <iostream>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Limits the address space to what is mapped now plus `roomMiB`.
bool limitAddressSpace(quint64 roomMiB)
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return false;
    const quint64 mapped = statm.readAll().split(' ').value(0).toULongLong()
                           * static_cast<quint64>(::sysconf(_SC_PAGESIZE));
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = mapped + (roomMiB << 20);
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// Prepares one trial of `name` in `folder`: what it was refused for, or the
// frames it holds.
QString prepareTrial(MainWindow &w, const QString &folder, const QString &name)
{
    TrialSchedule::set(w, folder, {name}, {0});
    dialogs::DialogAnswerer answerer({dialogs::press(QMessageBox::Ok)});
    WindowProbe::loadTrial(w);
    return !answerer.texts().isEmpty() ? answerer.texts().first()
                                       : QStringLiteral("prepared %1 frames").arg(sessionOf(w).wavSamples.size());
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 4)
        return 2;
    const quint64 room = QByteArray(argv[1]).toULongLong();
    const QByteArray mode = argv[2];
    const QString path = QString::fromLocal8Bit(argv[3]);
    std::unique_ptr<MainWindow> window;
    if (mode == "trial")
        window = std::make_unique<MainWindow>();
    if (!limitAddressSpace(room))
        return 3;

    if (mode == "check") {
        const StimulusCheck check = checkStimuli(path, sessionLimits(48000.0));
        for (const StimulusVerdict &v : check.verdicts)
            std::cout << qPrintable(v.fileName) << ": "
                      << qPrintable(v.usable() ? QStringLiteral("usable") : v.reason) << std::endl;
    } else if (mode == "load") {
        CWav wav;
        const bool loaded = wav.LoadWav(path.toStdString());
        std::cout << (loaded ? "loaded " : "refused ") << static_cast<int>(wav.error()) << ' '
                  << wav.errorString() << std::endl;
    } else if (mode == "first") {
        CWav wav;
        QList<float> channel;
        const bool loaded = wav.LoadFirstChannel(path.toStdString(), channel);
        std::cout << (loaded ? "loaded " : "refused ") << static_cast<int>(wav.error()) << ' '
                  << wav.errorString() << std::endl;
    } else if (mode == "trial" && argc > 4) {
        std::cout << qPrintable(prepareTrial(*window, path, QString::fromLocal8Bit(argv[4])))
                  << std::endl;
    } else {
        return 2;
    }
    return 0;
}
