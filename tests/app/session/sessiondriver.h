#pragma once

// Drives a session as the experimenter and the listener do: writes stimulus
// folders, finds the listener's buttons by name. Dialogs are answered by
// dialoganswerer.h.

#include "dialoganswerer.h"
#include "sessionrules.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QStringList>

#include <cmath>

namespace sessiondriver {

// The session folder for subject CHD001: the two mother's-voice files carry
// 001, one of them away from the front.
inline const QString kSubCode = QStringLiteral("CHD001");
inline const QStringList kStimuli = {QStringLiteral("MOV002_01.wav"), QStringLiteral("MOV001_01.wav"),
                                     QStringLiteral("mov003_001.wav")};

// The category each of kStimuli is, written from its name for the result files'
// "stim" column; what a right answer is.
inline QString expectedVoice(const QString &fileName)
{
    if (fileName == QLatin1String("MOV001_01.wav") || fileName == QLatin1String("mov003_001.wav"))
        return QStringLiteral("mother");
    if (fileName == QLatin1String("MOV002_01.wav"))
        return QStringLiteral("stranger");
    return QStringLiteral("<not a stimulus of the folder: %1>").arg(fileName);
}

// One answered trial as the listener gave it, with the reaction time the
// entries file wrote for it (ms).
struct GivenAnswer
{
    QString fileName;
    bool mother = false;
    double rtMs = 0.0;
};

// The records file's row for one stimulus, worked out from the answers given:
// name, nMother, nStranger, then the mean reaction time over all, the right
// and the wrong answers (0 where there are none), as the files write numbers.
inline QStringList expectedRecordRow(const QString &name, const QList<GivenAnswer> &answers)
{
    const auto number = [](double v) { return QString::number(v, 'g', 6); };
    int nMother = 0, nStranger = 0, nCorrect = 0, nIncorrect = 0;
    double all = 0, correct = 0, incorrect = 0;
    const bool isMother = expectedVoice(name) == QLatin1String("mother");
    for (const GivenAnswer &a : answers) {
        if (a.fileName != name)
            continue;
        (a.mother ? nMother : nStranger)++;
        all += a.rtMs;
        if (a.mother == isMother) {
            ++nCorrect;
            correct += a.rtMs;
        } else {
            ++nIncorrect;
            incorrect += a.rtMs;
        }
    }
    return {name, QString::number(nMother), QString::number(nStranger),
            number(nMother + nStranger ? all / (nMother + nStranger) : 0.0),
            number(nCorrect ? correct / nCorrect : 0.0),
            number(nIncorrect ? incorrect / nIncorrect : 0.0)};
}

// A 16-bit sine of `frames` frames at `rate` Hz, amplitude 0.5 of full scale.
inline bool writeTone(const QString &path, int frames, uint32_t rate = 48000, uint16_t channels = 1)
{
    std::vector<int32_t> samples;
    samples.reserve(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        const double v = 0.5 * std::sin(2.0 * M_PI * 440.0 * i / rate);
        for (uint16_t c = 0; c < channels; ++c)
            samples.push_back(static_cast<int32_t>(std::lround(v * 32767.0)) & 0xFFFF);
    }
    return testsupport::writeWav(path, channels, rate, 16, samples);
}

// Writes each of kStimuli into `folder` as a tone of `frames` frames.
inline bool writeStimuli(const QString &folder, int frames)
{
    for (const QString &name : kStimuli)
        if (!writeTone(QDir(folder).filePath(name), frames))
            return false;
    return true;
}

inline QPushButton *button(QWidget *window, const char *name)
{
    return window ? window->findChild<QPushButton *>(QString::fromLatin1(name)) : nullptr;
}

// Prepares a session with `which` (Practice or Experiment) on `folder`: the
// folder dialog is the one box that comes, and "Go" is on afterwards.
inline void prepare(QWidget &experimenter, QPushButton *which, const QString &folder)
{
    QVERIFY(which && which->isEnabled());
    dialogs::DialogAnswerer chain({dialogs::chooseFile(folder)});
    QTest::mouseClick(which, Qt::LeftButton);
    QVERIFY2(chain.done(), qPrintable(chain.failure()));
    QCOMPARE(chain.kinds(), QStringList{QStringLiteral("QFileDialog")});
    QPushButton *go = button(&experimenter, "pushButtonGo");
    QVERIFY(go && go->isEnabled());
}

// Waits until the listener may answer: both answer buttons and the window on.
inline void waitForAnswerState(QWidget *listener)
{
    QPushButton *mother = button(listener, "pushButtonChoice2");
    QPushButton *stranger = button(listener, "pushButtonChoice4");
    QVERIFY(mother && stranger);
    QTRY_VERIFY_WITH_TIMEOUT(mother->isEnabled() && stranger->isEnabled() && listener->isEnabled(),
                             10000);
}

// The box at "Go" that warns that the listener can see the experimenter
// window: answered with `which` (Ok is "Go on"), after checking it is that box.
inline dialogs::Step answerListenerView(QMessageBox::StandardButton which = QMessageBox::Ok,
                                        dialogs::BoxSeen *seen = nullptr)
{
    return {QStringLiteral("the box that the listener can see this window"),
            [which, seen](QWidget *modal) {
                auto *box = qobject_cast<QMessageBox *>(modal);
                if (!box || box->windowTitle() != QLatin1String("Listener's screen"))
                    return QStringLiteral("not the listener's screen box");
                return dialogs::press(which, seen).answer(modal);
            }};
}

// How the boxes at "Go" are answered.
struct GoAnswers
{
    // The notice that saving is off (asked only with saving off).
    QMessageBox::StandardButton savingOff = QMessageBox::Ok;
    dialogs::BoxSeen *savingOffSeen = nullptr;
    // The warning that the listener can see this window: Ok ("Go on") or
    // Cancel; NoButton where it must not come (the listener's window covers
    // this one, or is on another screen).
    QMessageBox::StandardButton listenerView = QMessageBox::Ok;
    dialogs::BoxSeen *listenerViewSeen = nullptr;
    // The boxes that come after these, within the press.
    QList<dialogs::Step> then;
};

// Presses "Go" in the experimenter window and answers its boxes as `answers`
// say; any other box within the press is a failure. It watches for them
// itself, so no other answerer may watch then. Returns what went wrong, or an
// empty string.
inline QString pressGo(QWidget *experimenter, const GoAnswers &answers = {})
{
    QPushButton *go = button(experimenter, "pushButtonGo");
    auto *save = experimenter->findChild<QCheckBox *>(QStringLiteral("checkBoxSaveData"));
    if (!go || !save)
        return QStringLiteral("no Go button or save box");
    QList<dialogs::Step> steps;
    bool goesOn = true;
    if (!save->isChecked()) {
        steps << dialogs::press(answers.savingOff, answers.savingOffSeen);
        goesOn = answers.savingOff == QMessageBox::Ok;
    }
    if (goesOn && answers.listenerView != QMessageBox::NoButton) {
        steps << answerListenerView(answers.listenerView, answers.listenerViewSeen);
        goesOn = answers.listenerView == QMessageBox::Ok;
    }
    if (goesOn)
        steps << answers.then;
    dialogs::DialogAnswerer chain(steps);
    QTest::mouseClick(go, Qt::LeftButton);
    return chain.done() ? QString() : chain.failure();
}

// Stimulus names as the folder lists them: case ignored.
inline QStringList listingOrder(QStringList names)
{
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

// A result file as text.
inline QString readAll(const QString &path)
{
    return QString::fromUtf8(testsupport::readAll(path));
}

// The value after "`field`: " in what `pactl info` says of the test command's
// sound server, asked apart from the program.
inline QString soundServerSays(const QString &field)
{
    QProcess pactl;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    pactl.setProcessEnvironment(env);
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("info")});
    if (!pactl.waitForFinished(10000))
        return QStringLiteral("<pactl info did not answer>");
    for (const QString &line : QString::fromUtf8(pactl.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.startsWith(field + QLatin1String(": ")))
            return line.mid(field.size() + 2);
    return QStringLiteral("<pactl info names no %1>").arg(field);
}

// The methods record of a session run through the window on kStimuli with
// `nTimes` presentations, whose entries file lists `presented`: every key in
// order, the moments in order and recent, how it ended, the program's version,
// a seed that draws that order again, and the test command's null sink
// (scripts/audio-env.sh) as the sound device.
inline void checkMethodsOfARun(const testsupport::ParametersRead &p, const QStringList &presented,
                               int nTimes, const QString &answered, const QString &ending)
{
    QCOMPARE(p.keys, testsupport::kMethodsKeys);
    const QDateTime started = QDateTime::fromString(p.value(QStringLiteral("started")), Qt::ISODate);
    const QDateTime ready = QDateTime::fromString(p.value(QStringLiteral("ready")), Qt::ISODate);
    const QDateTime ended = QDateTime::fromString(p.value(QStringLiteral("ended")), Qt::ISODate);
    const QString moments = p.values.mid(0, 3).join(QStringLiteral(", "));
    QVERIFY2(started.isValid() && ready.isValid() && ended.isValid(), qPrintable(moments));
    const QDateTime now = QDateTime::currentDateTime();
    QVERIFY2(started <= ready && ready <= ended && ended <= now && started.secsTo(now) < 600,
             qPrintable(moments));
    // Local time, with its offset from UTC.
    QCOMPARE(started.offsetFromUtc(), now.offsetFromUtc());
    QCOMPARE(p.value(QStringLiteral("ending")), ending);
    QCOMPARE(p.value(QStringLiteral("answered")), answered);
    QCOMPARE(p.value(QStringLiteral("version")), QStringLiteral(LULLEN_VERSION));

    bool ok = false;
    const uint seed = p.value(QStringLiteral("seed")).toUInt(&ok);
    QVERIFY2(ok, qPrintable(p.value(QStringLiteral("seed"))));
    const QStringList names = listingOrder(kStimuli);
    QStringList redrawn;
    for (const int file : presentationOrder(int(names.size()), nTimes, seed))
        redrawn << names.at(file);
    QCOMPARE(redrawn.mid(0, presented.size()), presented);
    QCOMPARE(p.value(QStringLiteral("order")), QStringLiteral("shuffle"));

    QCOMPARE(p.value(QStringLiteral("sound server")), soundServerSays(QStringLiteral("Server Name")));
    QCOMPARE(p.value(QStringLiteral("sound server version")),
             soundServerSays(QStringLiteral("Server Version")));
    QCOMPARE(p.value(QStringLiteral("sound device")), QStringLiteral("null"));
    QCOMPARE(p.value(QStringLiteral("sound device description")), QStringLiteral("Null Output"));
    // LULLEN_AUDIO_SINK="FORMAT CHANNELS RATE" sets another rate for the sink.
    const QString sink = qEnvironmentVariable("LULLEN_AUDIO_SINK", QStringLiteral("float32le 1 48000"));
    QCOMPARE(p.value(QStringLiteral("sound device rate")), sink.section(QLatin1Char(' '), 2, 2));
    QCOMPARE(p.value(QStringLiteral("stream rate")), QStringLiteral("48000"));
}

} // namespace sessiondriver
