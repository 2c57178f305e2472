// Whole sessions through the real windows, dialogs, WAV files and audio output:
// the experimenter prepares and starts, the listener clicks, the three result
// files are compared with what the answers imply.
#include "labsettings.h"
#include "mainwindow.h"
#include "windowprobe.h"
#include "session.h"
#include "soundoutput.h"
#include "newwindow.h"
#include "sessiondriver.h"
#include "sessionrules.h"
#include "subjectwindow.h"

#include <QByteArray>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMediaDevices>
#include <QAudioDevice>
#include <QSignalSpy>

#include <memory>

using namespace sessiondriver;

namespace {

constexpr int kFrames = 2400;      // 50 ms at 48 kHz
// The 20 ms match the 0.02 that checkResultFiles expects on the si line, and the 50 ms follow from
// kFrames. A sound is thus due 70 ms after the answer before it, so a change to kFrames needs the
// same change here.
constexpr int kPauseMs = 50 + 20;  // sound plus silent interval

// One presented trial as the listener saw and answered it.
struct Trial
{
    QString fileName;
    bool answeredMother = false;
    // A lower bound for the reaction time: the wait is spent after the buttons are on and before
    // the click, so a recorded time shorter than this means the clock started too late.
    int waitedMs = 0; // the listener's own wait before clicking
};

} // namespace

// QtTest runs the private slots in the order declared, each test once per row of its _data slot,
// with initTestCase() before them and cleanup() after each run. The helpers stand outside the
// slots so that they are not taken for tests. A QVERIFY or QCOMPARE that fails inside a helper
// leaves that helper alone, not the test, which is why callers ask QTest::currentTestFailed()
// before they go on.
class TestSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void wholeSessions_data();
    void wholeSessions();
    void labSettingsInTheMethodsRecord();
    void presentationOrder();
    void buttonStatesAfterPreparation();
    void invalidResponseChangesNoTally_data();
    void invalidResponseChangesNoTally();
    void closingListenerWindowMidSession_data();
    void closingListenerWindowMidSession();
    void presentationsBelowOneRefused_data();
    void presentationsBelowOneRefused();
    void unusableStimuliNamedInOneMessage();
    void tooManyTrialsForTheFolderRefused();
    void otherSampleRateWarned_data();
    void otherSampleRateWarned();
    void otherRatePlaysWhole_data();
    void otherRatePlaysWhole();
    void unwritableOutputFolderOffersAnother();
    void dueTimeHoldsThroughSlowPreparation();

private:
    // Reports failure through its result instead of a QVERIFY of its own, so the calling test can
    // wrap it in QVERIFY and stop at once.
    bool makeFolder(QTemporaryDir &dir, const QStringList &names, uint32_t rate = 48000);
    void runSession(MainWindow &w, bool feedBack, bool autoPlay, const QString &saveTo,
                    QList<Trial> &trials);
    void checkResultFiles(const MainWindow &w, const QString &recordsPath, const QList<Trial> &trials,
                          const QString &stimFolder, int sesTypeIndex, bool feedBack, bool autoPlay);
    void closeListener(MainWindow &w, QMessageBox::StandardButton answer);
};

void TestSession::initTestCase()
{
    // A failure here makes QtTest skip the test functions altogether, so a machine without sound
    // output gives this one message instead of a row of timeouts.
    QVERIFY2(!QMediaDevices::defaultAudioOutput().isNull(),
             "no audio output device: run the tests under scripts/test.sh (PulseAudio null sink)");
}

void TestSession::cleanup()
{
    // Runs after failed tests too, where a dialog may still be open because its answerer gave up;
    // left open it would get in the way of the next test.
    dialogs::closeAll();
    // The lab's settings of one test are not the next one's.
    QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).removeRecursively();
}

// Fills the folder with one tone of kFrames frames per name, at the given rate, and adds a text
// file. Tests that count three stimuli in such a folder thereby also show that the listing passes
// over a file that is no WAV.
bool TestSession::makeFolder(QTemporaryDir &dir, const QStringList &names, uint32_t rate)
{
    if (!dir.isValid())
        return false;
    for (const QString &name : names)
        if (!writeTone(dir.filePath(name), kFrames, rate))
            return false;
    // The return value depends on this file as well: without it on disk the folder would no longer
    // test that other files are ignored.
    QFile notes(dir.filePath(QStringLiteral("notes.txt")));
    return notes.open(QIODevice::WriteOnly) && notes.write("not a stimulus") > 0;
}

void TestSession::closeListener(MainWindow &w, QMessageBox::StandardButton answer)
{
    // Must stand before close(), because the question is put and answered while close() is still
    // running. That is also why done() is checked straight afterwards, without waiting.
    dialogs::DialogAnswerer confirm({dialogs::press(answer)});
    listenerOf(w)->close();
    QVERIFY2(confirm.done(), qPrintable(confirm.failure()));
    QCOMPARE(confirm.titles(), QStringList{QStringLiteral("Confirmation MessageBox")});
}

// Plays one prepared session from Go to the last answer and appends to trials what the listener
// heard and clicked. The caller must have prepared the window and must pass the feedBack and
// autoPlay that its boxes show. An empty saveTo means that no file dialog is expected. On success
// the listener window is left open with "Done" enabled; after a failure trials holds just the part
// that was reached.
void TestSession::runSession(MainWindow &w, bool feedBack, bool autoPlay, const QString &saveTo,
                             QList<Trial> &trials)
{
    // Connected before Go, so that the first sound is counted too.
    QSignalSpy playing(&w, &MainWindow::soundPlaying);
    QSignalSpy finished(&w, &MainWindow::doneDataCollection);
    // Null in a window's first session. In a later one it is the listener window of the session
    // before, which has to be replaced by a new one and be hidden.
    SubjectWindow *previous = listenerOf(w);
    // The output each sound was heard through, and whether the first one was
    // still there at each later sound.
    QList<const SoundOutput *> outputs;
    // A QPointer turns null when its object is deleted. Comparing addresses alone could miss a
    // change of output, since a new one may be allocated where the old one stood.
    QPointer<SoundOutput> firstOutput;
    bool firstOutputKept = true;
    // Receiver of the connection below, whose lambda holds references to locals of this call. It
    // is declared after them and so destroyed before them, which ends the connection; otherwise
    // the next session in the same window would write through dead references.
    QObject context;
    connect(&w, &MainWindow::soundPlaying, &context, [&](int index) {
        if (index != 1)
            return;
        // Read at the moment the sound starts, since the session lets go of its output at the end
        // and nothing could be compared then.
        if (outputs.isEmpty())
            firstOutput = sessionOf(w).audioSink;
        else if (!firstOutput)
            firstOutputKept = false;
        outputs.append(sessionOf(w).audioSink);
    });

    // An empty string stands for success; otherwise the text says what went wrong and becomes the
    // failure message.
    const QString go = pressGo(&w);
    QVERIFY2(go.isEmpty(), qPrintable(go));
    SubjectWindow *sw = listenerOf(w);
    QVERIFY(sw);
    QVERIFY(sw != previous);
    QCOMPARE(sw->parent(), &w);
    QVERIFY(sw->isVisible());
    // The experimenter's window stays disabled as long as the listener window is open, so settings
    // cannot be changed under a running session. It is checked again after the last trial.
    QVERIFY(!w.isEnabled());
    if (previous)
        QVERIFY(!previous->isVisible());

    QPushButton *ready = button(sw, "pushButtonIAmReady");
    QPushButton *mother = button(sw, "pushButtonChoice2");
    QPushButton *stranger = button(sw, "pushButtonChoice4");
    QPushButton *next = button(sw, "pushButtonNext");
    QPushButton *done = button(sw, "pushButtonDone");
    QVERIFY(ready && mother && stranger && next && done);
    QVERIFY(ready->isVisible());
    QVERIFY(!mother->isVisible());

    // Taken before the session starts, as the plan to hold it to. Each element is an index into
    // the stimuli in listing order: a 2 in first place means that the third file of the listing is
    // heard first.
    const QList<int> order = sessionOf(w).randomSequence;
    const QStringList names = listingOrder(kStimuli);
    QCOMPARE(order.size(), sessionOf(w).sessionData.entries.size());
    QTest::mouseClick(ready, Qt::LeftButton);

    for (int k = 0; k < order.size(); ++k) {
        waitForAnswerState(sw);
        // The wait is a helper, so its failure has to be passed on by hand; clicking on after a
        // timeout would just pile up misleading errors.
        if (QTest::currentTestFailed())
            return;
        const QString presented = names.at(order.at(k));
        QCOMPARE(sessionOf(w).sessionData.wavFileName, presented);
        // The trial number counts from 1 and k from 0, so it is k + 1 while trial k awaits its
        // answer.
        QCOMPARE(sessionOf(w).iTrial, k + 1);
        // Feedback pictures of the previous trial must be gone from both buttons before the next
        // answer, or the listener would see an old verdict beside a new sound.
        QVERIFY(!mother->styleSheet().contains(QLatin1String("imageFiles")));
        QVERIFY(!stranger->styleSheet().contains(QLatin1String("imageFiles")));
        // With automatic play "Next" has no use and stays hidden. Without it the button is shown
        // but disabled, because the listener has to answer before asking for another sound.
        if (autoPlay)
            QVERIFY(!next->isVisible());
        else
            QVERIFY(next->isVisible() && !next->isEnabled());

        // A fixed pattern that gives both answers whatever the shuffled order is. For six trials
        // the answers are mother, stranger, mother, mother, stranger, mother, and the waits 15,
        // 20, 25, 30, 35 and 40 ms.
        Trial t{presented, k % 3 != 1, 15 + 5 * k};
        QTest::qWait(t.waitedMs);
        QPushButton *chosen = t.answeredMother ? mother : stranger;
        const bool last = k + 1 == order.size();
        // Created for the last trial alone and before its click, because the save dialog opens
        // while that click is being handled. An answerer made after the click would come too late.
        std::unique_ptr<dialogs::DialogAnswerer> save;
        if (last && !saveTo.isEmpty())
            save = std::make_unique<dialogs::DialogAnswerer>(QList<dialogs::Step>{dialogs::chooseFile(saveTo)});
        QTest::mouseClick(chosen, Qt::LeftButton);
        trials.append(t);

        // Both sides are yes-or-no values, so a stranger's file answered "stranger" compares false
        // with false and counts as correct.
        const bool correct = t.answeredMother == (expectedVoice(presented) == QLatin1String("mother"));
        // The picture is on the chosen button as soon as the click returns, so it is checked
        // without waiting. Without feedback the chosen button must give nothing away.
        if (feedBack)
            QVERIFY(chosen->styleSheet().contains(correct ? QLatin1String("url(:/imageFiles/correct.png)")
                                                          : QLatin1String("url(:/imageFiles/incorrect.png)")));
        else
            QVERIFY(!chosen->styleSheet().contains(QLatin1String("imageFiles")));

        if (last) {
            if (save) {
                // The answerer has finished by the time the click returns, since saving is part of
                // handling the last answer.
                QVERIFY2(save->done(), qPrintable(save->failure()));
                QCOMPARE(save->kinds().first(), QStringLiteral("QFileDialog"));
            }
            // Leaves before the "Next" part: after the last answer there is no further sound to
            // ask for.
            break;
        }
        if (feedBack && !autoPlay) {
            // Nothing is scheduled until the listener asks for it.
            QVERIFY(next->isVisible() && next->isEnabled());
            const qsizetype emitted = playing.size();
            // 70 + 150 = 220 ms, well past the moment at which a sound would have started by
            // itself. checkResultFiles counts on this same wait when it demands at least kPauseMs
            // + 150 between an answer and the next due moment, so the two must change together.
            QTest::qWait(kPauseMs + 150);
            QCOMPARE(playing.size(), emitted);
            QCOMPARE(sessionOf(w).iTrial, k + 1);
            QTest::mouseClick(next, Qt::LeftButton);
        }
    }

    // Exactly one signal, already there when the last click has returned. Its three arguments are
    // compared with zero, as are the two matching kinds of values kept in the session data.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toDouble(), sessionOf(w).sessionData.threshold);
    QCOMPARE(finished.at(0).at(0).toDouble(), 0.0);
    QCOMPARE(finished.at(0).at(1).toDouble(), 0.0);
    QCOMPARE(finished.at(0).at(2).toInt(), 0);
    QCOMPARE(sessionOf(w).sessionData.threshold, 0.0);
    QCOMPARE(sessionOf(w).sessionData.reactionTime, 0.0);
    QVERIFY(done->isVisible() && done->isEnabled());
    QVERIFY(!next->isVisible());
    // The answer buttons remain in sight at the end just when there is feedback on them to be
    // seen.
    QCOMPARE(mother->isVisible(), feedBack);
    QVERIFY(!w.isEnabled());

    // Every trial: its sound started (1) and was played out (-1), in that order.
    QCOMPARE(playing.size(), 2 * order.size());
    // Six trials give twelve signals: the even places hold the starts, the odd ones the ends. Two
    // sounds overlapping or an end that is missing would break the alternation.
    for (qsizetype i = 0; i < playing.size(); ++i)
        QCOMPARE(playing.at(i).at(0).toInt(), i % 2 == 0 ? 1 : -1);
    // One output for the whole session, "Next" waits included, closed after
    // its last sound and released.
    QCOMPARE(outputs.size(), order.size());
    // Checked first, because a list of nothing but null pointers would pass the comparison that
    // follows.
    QVERIFY(outputs.first());
    // The stored pointers are compared and not followed, as the output may already be deleted by
    // now.
    for (const SoundOutput *o : std::as_const(outputs))
        QCOMPARE(o, outputs.first());
    QVERIFY(firstOutputKept);
    QVERIFY(!sessionOf(w).audioSink && !sessionOf(w).audioStream);
    // The session has dropped its pointers already, but the object itself may be deleted a little
    // later by the event loop, so this one is waited for.
    QTRY_VERIFY(firstOutput.isNull());
}

// Holds the four files of one session against the answers given. It is written for sessions of
// three stimuli presented twice, as the "2" and "6 of 6" below show. The parts build on each
// other: reaction times read from the entries file become the basis for the means in the records
// file and for the last comparison in the timing file.
void TestSession::checkResultFiles(const MainWindow &w, const QString &recordsPath,
                                   const QList<Trial> &trials, const QString &stimFolder,
                                   int sesTypeIndex, bool feedBack, bool autoPlay)
{
    const QFileInfo records(recordsPath);
    const QString dir = records.absolutePath();
    // The other names are built from the one the user chose: practice.txt brings
    // practice_entries.txt, practice_parameters.txt and practice_timing.txt into the same folder.
    const QString base = records.completeBaseName();
    const QString entriesName = base + QStringLiteral("_entries.") + records.suffix();
    const QString parametersName = base + QStringLiteral("_parameters.") + records.suffix();

    // Entries: one row per trial in presentation order.
    const QString entriesText = readAll(dir + QLatin1Char('/') + entriesName);
    // Without a line end after the last row, splitting yields the header and the rows and nothing
    // else, seven parts for six trials. A final line end would add an empty eighth.
    QVERIFY(!entriesText.endsWith(QLatin1Char('\n')));
    const QStringList entryLines = entriesText.split(QLatin1Char('\n'));
    // The message lists the files in the folder and the start of the text, which tells a wrongly
    // named file from one with wrong contents.
    QVERIFY2(entryLines.size() == trials.size() + 1,
             qPrintable(QDir(dir).entryList(QDir::Files).join(QLatin1Char(' ')) + QLatin1String(": ")
                        + entriesText.left(200)));
    QCOMPARE(entryLines.at(0), QStringLiteral("filename\tstim\tresp\tcorrectness\trt"));
    QList<double> rts;
    for (int k = 0; k < trials.size(); ++k) {
        const Trial &t = trials.at(k);
        const QStringList f = entryLines.at(k + 1).split(QLatin1Char('\t'));
        QCOMPARE(f.size(), 5);
        const QString stim = expectedVoice(t.fileName);
        const QString resp = t.answeredMother ? QStringLiteral("mother") : QStringLiteral("stranger");
        QCOMPARE(f.at(0), t.fileName);
        QCOMPARE(f.at(1), stim);
        QCOMPARE(f.at(2), resp);
        QCOMPARE(f.at(3), stim == resp ? QStringLiteral("1") : QStringLiteral("0"));
        bool ok = false;
        // The listener's true reaction time is not known to the test, so it is read from the file
        // and bounded; the bounds are the wait before the click and a coarse 10 seconds.
        const double rt = f.at(4).toDouble(&ok);
        QVERIFY(ok);
        QCOMPARE(rt, std::floor(rt)); // whole ms
        // The clock ran before the buttons came on, and the listener waited after that.
        QVERIFY2(rt >= t.waitedMs && rt < 10000, qPrintable(entryLines.at(k + 1)));
        rts.append(rt);
    }

    // Records: one row per file in listing order; means from the trials' times.
    const QString recordsText = readAll(recordsPath);
    QVERIFY(!recordsText.endsWith(QLatin1Char('\n')));
    const QStringList recordLines = recordsText.split(QLatin1Char('\n'));
    const QStringList names = listingOrder(kStimuli);
    QCOMPARE(recordLines.size(), names.size() + 1);
    QCOMPARE(recordLines.at(0),
             QStringLiteral("filename\tnMother\tnStranger\trt\trt_correct\trt_incorrect"));
    // Joins what the test clicked with the times the program wrote, since the means in the records
    // file must follow from exactly those times.
    QList<GivenAnswer> given;
    for (int k = 0; k < trials.size(); ++k)
        given.append({trials.at(k).fileName, trials.at(k).answeredMother, rts.at(k)});
    for (int i = 0; i < names.size(); ++i) {
        // Rows here stand in listing order, unlike those of the entries file, so they are looked
        // up by name and not by trial.
        const QStringList expected = expectedRecordRow(names.at(i), given);
        QCOMPARE(recordLines.at(i + 1).split(QLatin1Char('\t')), expected);
        // Column 1 is nMother: the tally in memory must agree with the one that was written.
        QCOMPARE(QString::number(sessionOf(w).sessionData.records.at(i).nMother), expected.at(1));
    }

    // Parameters: the 23 settings as ever, key and value, then the methods record.
    const testsupport::ParametersRead parameters =
        testsupport::readParameters(dir + QLatin1Char('/') + parametersName);
    QVERIFY(!parameters.lineEndAtEnd);
    // Fields not set here keep the values that ParametersFile itself gives them; those set are the
    // ones this session decides. The comparison covers the whole list, so the order of the lines
    // counts as well.
    testsupport::ParametersFile file;
    file.alwaysPlotEntireWaveformFlag = QStringLiteral("1");
    file.outputFilePath = dir;
    file.wavFilePath = stimFolder;
    file.subCode = kSubCode;
    // The parameters name the files without their folder, which has its own line in
    // outputFilePath.
    file.outputFileName = records.fileName();
    file.outputFileNameEntries = entriesName;
    file.outputFileNameParameters = parametersName;
    file.sesTypeIndex = QString::number(sesTypeIndex);
    file.nTimes = QStringLiteral("2");
    // Given in seconds, whereas kPauseMs holds the same 20 ms as milliseconds.
    file.si = QStringLiteral("0.02");
    file.feedBack = QString::number(int(feedBack));
    file.autoPlay = QString::number(int(autoPlay));
    QCOMPARE(parameters.settings, file.lines());
    QStringList presented;
    for (const Trial &t : trials)
        presented << t.fileName;
    checkMethodsOfARun(parameters, presented, 2, QStringLiteral("6 of 6"), QStringLiteral("completed"));
    if (QTest::currentTestFailed())
        return;
    // The lab's settings as they stand by default.
    QCOMPARE(parameters.values.mid(8, 10),
             QStringList({"1000", "", "0", "0", "F", "J", "Space", "0",
                          "Time for a short break. Press \"I am ready\" to go on.", ""}));

    // Timing: one row per trial, moments in ms from "I am ready".
    const QString timingText =
        readAll(dir + QLatin1Char('/') + base + QStringLiteral("_timing.") + records.suffix());
    QVERIFY(!timingText.endsWith(QLatin1Char('\n')));
    const QStringList timingLines = timingText.split(QLatin1Char('\n'));
    QCOMPARE(timingLines.size(), trials.size() + 1);
    QCOMPARE(timingLines.at(0),
             QStringLiteral("trial\tfilename\tdue\tonset\tend\tbuttons on\tanswer\trt\tpresented\tpresentations\tbreak"));
    // 2400 frames at 48 kHz make 50 ms.
    const double soundMs = 1000.0 * kFrames / 48000;
    double previousAnswer = 0.0; // "I am ready" is 0
    for (int k = 0; k < trials.size(); ++k) {
        const QStringList f = timingLines.at(k + 1).split(QLatin1Char('\t'));
        QCOMPARE(f.size(), 11);
        QCOMPARE(f.at(8), QStringLiteral("1"));
        QCOMPARE(f.at(9), QStringLiteral("1")); // no question interrupted a trial
        QCOMPARE(f.at(10), QStringLiteral("0")); // no breaks unless the lab sets them
        QCOMPARE(f.at(0), QString::number(k + 1));
        QCOMPARE(f.at(1), trials.at(k).fileName);
        QList<double> v;
        // Columns 2 to 7 are the numbers with decimals: due, onset, end, buttons on, answer and
        // rt, which land in v[0] to v[5].
        for (int c = 2; c < 8; ++c) {
            // The part after the point must have three digits, so 123.456 passes and 123.5 does
            // not. The tolerance for the due moment further down depends on this precision.
            QVERIFY2(f.at(c).section(QLatin1Char('.'), 1).size() == 3, qPrintable(f.at(c)));
            v.append(f.at(c).toDouble());
        }
        // The moments are checked as a chain: due, onset, end, buttons on, answer. With an answer
        // at 500.000 and automatic play the next sound is due at 570.000. The 0.002 allowed there
        // makes room for the rounding of both numbers to three decimals, not for lateness.
        const double due = v[0], onset = v[1], end = v[2], buttonsOn = v[3], answer = v[4];
        const QString row = timingLines.at(k + 1);
        // The pause counts from the answer (or "I am ready"), or, when the
        // listener asks for each sound, from "Next" after it.
        if (k == 0 || !feedBack || autoPlay)
            QVERIFY2(std::abs(due - previousAnswer - kPauseMs) <= 0.002, qPrintable(row));
        else
            QVERIFY2(due - previousAnswer >= kPauseMs + 150, qPrintable(row));
        // A sound may start after its due moment but not before it, or the promised pause would be
        // cut short.
        QVERIFY2(onset >= due, qPrintable(row));
        // One sound length later, as the sink's position dates it. How closely
        // is the loopback harness's to measure (bench/timing): under load the
        // sink's reports step by milliseconds, so this tells one length from
        // none or two.
        QVERIFY2(std::abs(end - onset - soundMs) < soundMs / 2, qPrintable(row));
        QVERIFY2(buttonsOn >= end, qPrintable(row));
        // The click came at least waitedMs after the buttons came on, so the two moments in the
        // file must lie as far apart.
        QVERIFY2(answer >= buttonsOn + trials.at(k).waitedMs, qPrintable(row));
        // The same reaction time is written to two files, and both must tell the same.
        QCOMPARE(v[5], rts.at(k));
        previousAnswer = answer;
    }
}

// Automatic play goes with feedback, so it is switched off just in a row that has feedback; with
// both off there is no row.
void TestSession::wholeSessions_data()
{
    QTest::addColumn<bool>("feedBack");
    QTest::addColumn<bool>("autoPlay");
    QTest::newRow("feedback, automatic play") << true << true;
    QTest::newRow("feedback, Next after each answer") << true << false;
    QTest::newRow("no feedback") << false << true;
}

// A practice session, then an experiment session in the same window, as a user runs them.
void TestSession::wholeSessions()
{
    QFETCH(bool, feedBack);
    QFETCH(bool, autoPlay);
    QTemporaryDir stim, out;
    QVERIFY(makeFolder(stim, kStimuli));
    QVERIFY(out.isValid());
    // Two presentations of each of the three stimuli, so every session below has six trials.
    auto w = newWindow(QStringLiteral("2"));
    ui<QCheckBox>(*w, "checkBoxFeedBack")->setChecked(feedBack);
    if (feedBack)
        ui<QCheckBox>(*w, "checkBoxAutoPlay")->setChecked(autoPlay);
    // In the row without feedback the box has not been touched and must still be on, as that row
    // says.
    QCOMPARE(ui<QCheckBox>(*w, "checkBoxAutoPlay")->isChecked(), autoPlay);

    const struct { QPushButton *button; int sesType; QString file;
    } sessions[] = {
        {ui<QPushButton>(*w, "pushButtonPractice"), 0, QStringLiteral("practice.txt")},
        {ui<QPushButton>(*w, "pushButtonExperiment"), 1, QStringLiteral("experiment.txt")},
    };
    // One window serves both sessions on purpose. The second pass shows that listener window,
    // audio output, tallies and result files start afresh, and it is the pass in which runSession
    // finds a previous listener window.
    for (const auto &s : sessions) {
        prepare(*w, s.button, stim.path());
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(sessionOf(*w).sessionData.sesTypeIndex, s.sesType);
        QList<Trial> trials;
        const QString saveTo = out.filePath(s.file);
        runSession(*w, feedBack, autoPlay, saveTo, trials);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(trials.size(), 6);
        checkResultFiles(*w, saveTo, trials, stim.path(), s.sesType, feedBack, autoPlay);
        if (QTest::currentTestFailed())
            return;

        // "Done" closes the listener window; the experimenter window comes back.
        dialogs::DialogAnswerer confirm({dialogs::press(QMessageBox::Yes)});
        // The same question appears as when the listener window is closed by hand, so it needs an
        // answerer in place before the click.
        QTest::mouseClick(button(listenerOf(*w), "pushButtonDone"), Qt::LeftButton);
        QVERIFY2(confirm.done(), qPrintable(confirm.failure()));
        QVERIFY(!listenerOf(*w)->isVisible());
        QVERIFY(w->isEnabled());
        QVERIFY(ui<QPushButton>(*w, "pushButtonPractice")->isEnabled());
        QVERIFY(ui<QPushButton>(*w, "pushButtonExperiment")->isEnabled());
        // Go has to be earned again: each session needs its own preparation, with a new order and
        // empty tallies.
        QVERIFY(!ui<QPushButton>(*w, "pushButtonGo")->isEnabled());
    }
}

// The lab's settings as kept when the window opened are the session's: each
// is on its line of the methods record, a text with a line break kept to its
// line.
void TestSession::labSettingsInTheMethodsRecord()
{
    LabSettings lab;
    lab.keyboardAnswers = true;
    lab.keyMother = QStringLiteral("Left");
    lab.keyStranger = QStringLiteral("Right");
    lab.instruction = QStringLiteral("Listen to each voice.\nThen answer: mother or stranger?");
    // Saved before the window is made, because the window takes over the settings when it opens.
    // cleanup() removes them again after the test.
    QVERIFY(lab.save());
    QTemporaryDir stim, out;
    QVERIFY(makeFolder(stim, kStimuli));
    QVERIFY(out.isValid());
    // One presentation of three stimuli, hence the "3 of 3" below.
    auto w = newWindow(QStringLiteral("1"));
    prepare(*w, ui<QPushButton>(*w, "pushButtonPractice"), stim.path());
    if (QTest::currentTestFailed())
        return;
    QList<Trial> trials;
    const QString saveTo = out.filePath(QStringLiteral("lab.txt"));
    // The answers are still clicked with the mouse, so this also shows that buttons keep working
    // while keyboard answers are on. Feedback and automatic play are expected as newWindow leaves
    // them.
    runSession(*w, true, true, saveTo, trials);
    if (QTest::currentTestFailed())
        return;
    const testsupport::ParametersRead parameters =
        testsupport::readParameters(out.filePath(QStringLiteral("lab_parameters.txt")));
    QCOMPARE(parameters.settings.size(), 23);
    // Looked up by place, the sixth of the 23 settings: the lab's own settings belong to the
    // methods record after them and must not shift these lines.
    QCOMPARE(parameters.settings.at(5), QStringLiteral("subCode: ") + kSubCode);
    QStringList presented;
    for (const Trial &t : trials)
        presented << t.fileName;
    checkMethodsOfARun(parameters, presented, 1, QStringLiteral("3 of 3"), QStringLiteral("completed"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(parameters.value(QStringLiteral("keyboard answers")), QStringLiteral("1"));
    QCOMPARE(parameters.value(QStringLiteral("key mother")), QStringLiteral("Left"));
    QCOMPARE(parameters.value(QStringLiteral("key stranger")), QStringLiteral("Right"));
    // Not set above, so it shows that a setting left alone keeps its default beside changed ones.
    QCOMPARE(parameters.value(QStringLiteral("key ready")), QStringLiteral("Space"));
    QCOMPARE(parameters.value(QStringLiteral("instruction")),
             QStringLiteral("Listen to each voice.\\nThen answer: mother or stranger?"));
}

void TestSession::presentationOrder()
{
    QTemporaryDir stim;
    QVERIFY(makeFolder(stim, kStimuli));
    auto w = newWindow(QStringLiteral("4"));
    QList<QList<int>> orders;
    // Prepares three times without pressing Go. Two equal orders are tolerated, since chance may
    // bring them; with a fair shuffle three equal ones come up about once in 34650 times 34650
    // runs, some 1.2 billion.
    for (int i = 0; i < 3; ++i) {
        prepare(*w, ui<QPushButton>(*w, "pushButtonPractice"), stim.path());
        if (QTest::currentTestFailed())
            return;
        const QList<int> order = sessionOf(*w).randomSequence;
        // Four presentations of three files make 12 trials. With the count per file below, this
        // tells a shuffle of a balanced list from independent draws, which would give some files
        // more trials than others.
        QCOMPARE(order.size(), 12);
        QCOMPARE(sessionOf(*w).sessionData.entries.size(), 12);
        for (int f = 0; f < 3; ++f)
            QCOMPARE(order.count(f), 4);
        // The first trial's sound is loaded, not yet played.
        QCOMPARE(sessionOf(*w).sessionData.wavFileName, listingOrder(kStimuli).at(order.first()));
        QCOMPARE(sessionOf(*w).iTrial, 0);
        // Preparing opens no audio output.
        QVERIFY(!sessionOf(*w).audioSink);
        orders.append(order);
    }
    // 34650 orders are possible; three equal ones would mean no shuffle.
    QVERIFY(!(orders.at(0) == orders.at(1) && orders.at(1) == orders.at(2)));
}

void TestSession::buttonStatesAfterPreparation()
{
    QTemporaryDir stim, empty;
    QVERIFY(makeFolder(stim, kStimuli));
    QVERIFY(empty.isValid());
    auto w = newWindow(QStringLiteral("1"));
    // A fresh window offers practice alone, and preparing a practice session does not change that.
    // The experiment button is enabled once a session has been run or abandoned, as other tests
    // here check.
    QVERIFY(!ui<QPushButton>(*w, "pushButtonExperiment")->isEnabled());

    prepare(*w, ui<QPushButton>(*w, "pushButtonPractice"), stim.path());
    QVERIFY(ui<QPushButton>(*w, "pushButtonPractice")->isEnabled());
    QVERIFY(!ui<QPushButton>(*w, "pushButtonExperiment")->isEnabled());
    QVERIFY(ui<QPushButton>(*w, "pushButtonGo")->isEnabled());

    // A folder without stimuli, declined: Go goes off although it was on.
    dialogs::DialogAnswerer chain({dialogs::chooseFile(empty.path()), dialogs::press(QMessageBox::No)});
    QTest::mouseClick(ui<QPushButton>(*w, "pushButtonPractice"), Qt::LeftButton);
    QVERIFY2(chain.done(), qPrintable(chain.failure()));
    QVERIFY(!ui<QPushButton>(*w, "pushButtonGo")->isEnabled());
    // The declined folder also wipes what the valid preparation before it had set up, so Go could
    // not start an old session by mistake.
    QCOMPARE(sessionOf(*w).nFiles, 0);
    QVERIFY(sessionOf(*w).randomSequence.isEmpty());
}

// The codes lie between and outside those the buttons send. A plain check of the range would stop
// 6 and -1 but let 1 and 3 through, so the rows cover both kinds.
void TestSession::invalidResponseChangesNoTally_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("1, between start and Mother") << 1;
    QTest::newRow("3, between Mother and Stranger") << 3;
    QTest::newRow("6, above Next") << 6;
    QTest::newRow("-1, negative") << -1;
}

// Brings a session to the point where an answer is due, notes its state, sends a code no button
// has and compares. Afterwards the same trial must still accept a proper answer, and count it
// once.
void TestSession::invalidResponseChangesNoTally()
{
    QFETCH(int, code);
    QTemporaryDir stim;
    QVERIFY(makeFolder(stim, kStimuli));
    auto w = newWindow(QStringLiteral("1"), false);
    prepare(*w, ui<QPushButton>(*w, "pushButtonPractice"), stim.path());
    const QString go = pressGo(w.get());
    QVERIFY2(go.isEmpty(), qPrintable(go));
    SubjectWindow *sw = listenerOf(*w);
    QTest::mouseClick(button(sw, "pushButtonIAmReady"), Qt::LeftButton);
    waitForAnswerState(sw);
    if (QTest::currentTestFailed())
        return;

    const int trial = sessionOf(*w).iTrial;
    const QList<double> trend = WindowProbe::trendY(*w);
    // A copy, so the later comparison has the old values. Trials count from 1 and entries from 0,
    // hence the - 1.
    const Entry entryBefore = sessionOf(*w).sessionData.entries.at(trial - 1);
    QList<int> mothers, strangers;
    for (const Record &r : std::as_const(sessionOf(*w).sessionData.records)) {
        mothers.append(r.nMother);
        strangers.append(r.nStranger);
    }

    dialogs::DialogAnswerer box({dialogs::press(QMessageBox::Ok)});
    // Emitted straight from the listener window, as no click can produce such a code. The box is
    // answered before the emit returns, so done() needs no wait.
    emit sw->subjectResponded(code);
    QVERIFY2(box.done(), qPrintable(box.failure()));
    QCOMPARE(box.titles(), QStringList{QStringLiteral("Warning")});
    QCOMPARE(box.texts(), QStringList{QStringLiteral("Invalid response")});

    QCOMPARE(sessionOf(*w).iTrial, trial);
    QCOMPARE(WindowProbe::trendY(*w), trend);
    QCOMPARE(sessionOf(*w).sessionData.entries.at(trial - 1).resp, entryBefore.resp);
    QCOMPARE(sessionOf(*w).sessionData.entries.at(trial - 1).rt, entryBefore.rt);
    for (int i = 0; i < sessionOf(*w).sessionData.records.size(); ++i) {
        QCOMPARE(sessionOf(*w).sessionData.records.at(i).nMother, mothers.at(i));
        QCOMPARE(sessionOf(*w).sessionData.records.at(i).nStranger, strangers.at(i));
    }

    // The trial still takes its answer, once presented again after the box.
    const int file = sessionOf(*w).iFile;
    waitForAnswerState(sw);
    QCOMPARE(sessionOf(*w).iTrial, trial);
    QTest::mouseClick(button(sw, "pushButtonChoice2"), Qt::LeftButton);
    QCOMPARE(sessionOf(*w).sessionData.entries.at(trial - 1).resp, QStringLiteral("mother"));
    // Exactly one more than before the invalid code: neither that code nor the repeated
    // presentation may have added to the tally.
    QCOMPARE(sessionOf(*w).sessionData.records.at(file).nMother, mothers.at(file) + 1);
}

void TestSession::closingListenerWindowMidSession_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("Yes ends the session") << true;
    QTest::newRow("No keeps it running") << false;
}

// Answers one of six trials, waits for the second and closes the window there. "No" must leave the
// session as it was; "Yes" must free the window for a new session that carries nothing over from
// the abandoned one.
void TestSession::closingListenerWindowMidSession()
{
    QFETCH(bool, confirm);
    QTemporaryDir stim;
    QVERIFY(makeFolder(stim, kStimuli));
    auto w = newWindow(QStringLiteral("2"), false);
    prepare(*w, ui<QPushButton>(*w, "pushButtonPractice"), stim.path());
    const QString go = pressGo(w.get());
    QVERIFY2(go.isEmpty(), qPrintable(go));
    SubjectWindow *first = listenerOf(*w);
    QTest::mouseClick(button(first, "pushButtonIAmReady"), Qt::LeftButton);
    waitForAnswerState(first);
    QTest::mouseClick(button(first, "pushButtonChoice4"), Qt::LeftButton);
    waitForAnswerState(first);
    if (QTest::currentTestFailed())
        return;

    // Trials remain: the session's output runs on between them.
    QPointer<SoundOutput> output = sessionOf(*w).audioSink;
    QVERIFY(output);
    closeListener(*w, confirm ? QMessageBox::Yes : QMessageBox::No);
    if (!confirm) {
        // The same output goes on; declining must not open a new one.
        QCOMPARE(sessionOf(*w).audioSink, output.data());
        QVERIFY(first->isVisible());
        QVERIFY(!w->isEnabled());
        // The question interrupted the answer: the trial comes again first.
        waitForAnswerState(first);
        QTest::mouseClick(button(first, "pushButtonChoice2"), Qt::LeftButton);
        // Index 1 is the second trial, so the interrupted trial has kept its number and its place
        // when it is presented again.
        QCOMPARE(sessionOf(*w).sessionData.entries.at(1).resp, QStringLiteral("mother"));
        return;
    }
    QVERIFY(!first->isVisible());
    // The abandoned session's output is closed with it.
    QVERIFY(!sessionOf(*w).audioSink);
    QTRY_VERIFY(output.isNull());
    QVERIFY(w->isEnabled());
    QVERIFY(ui<QLineEdit>(*w, "lineEditNTimes")->isEnabled());
    QVERIFY(ui<QPushButton>(*w, "pushButtonPractice")->isEnabled());
    QVERIFY(ui<QPushButton>(*w, "pushButtonExperiment")->isEnabled());
    QVERIFY(!ui<QPushButton>(*w, "pushButtonGo")->isEnabled());

    // A second session after the abandoned one runs to its end in a new window.
    prepare(*w, ui<QPushButton>(*w, "pushButtonExperiment"), stim.path());
    if (QTest::currentTestFailed())
        return;
    // Three stimuli twice again, and no answer left over from the abandoned session.
    QCOMPARE(sessionOf(*w).sessionData.entries.size(), 6);
    for (const Entry &e : std::as_const(sessionOf(*w).sessionData.entries))
        QVERIFY(e.resp.isEmpty());
    QList<Trial> trials;
    // The empty path tells runSession that this window, made with false as second argument, will
    // show no save dialog at the end.
    runSession(*w, true, true, QString(), trials);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(listenerOf(*w) != first);
    QCOMPARE(trials.size(), 6);
    int answers = 0;
    for (const Record &r : std::as_const(sessionOf(*w).sessionData.records))
        answers += r.nMother + r.nStranger;
    // The abandoned session had one answer, so tallies that were not reset would add up to 7.
    QCOMPARE(answers, 6);
}

void TestSession::presentationsBelowOneRefused_data()
{
    QTest::addColumn<QString>("nTimes");
    QTest::addColumn<QString>("message");
    const QString below = QStringLiteral("at least 1");
    QTest::newRow("zero") << QStringLiteral("0") << below;
    QTest::newRow("negative") << QStringLiteral("-3") << below;
    QTest::newRow("not a number") << QStringLiteral("two") << below;
    // The folder is not known yet when this is refused, so the message reckons with one file:
    // 100000000 times 1.
    QTest::newRow("a typo: 100000000") << QStringLiteral("100000000")
                                       << QStringLiteral("100000000 presentations of 1 file(s) make 100000000 trials, "
                                                         "more than the 1000000 a session may hold.");
}

void TestSession::presentationsBelowOneRefused()
{
    QFETCH(QString, nTimes);
    QFETCH(QString, message);
    QTemporaryDir stim;
    QVERIFY(makeFolder(stim, kStimuli));
    auto w = newWindow(QStringLiteral("1"));
    prepare(*w, ui<QPushButton>(*w, "pushButtonPractice"), stim.path()); // Go is on from a valid preparation
    ui<QLineEdit>(*w, "lineEditNTimes")->setText(nTimes);

    // A single step, so a folder dialog appearing first would make the answerer fail and not be
    // clicked away unnoticed.
    dialogs::DialogAnswerer box({dialogs::press(QMessageBox::Ok)});
    QTest::mouseClick(ui<QPushButton>(*w, "pushButtonPractice"), Qt::LeftButton);
    QVERIFY2(box.done(), qPrintable(box.failure()));
    // Refused before the folder is asked for.
    QCOMPARE(box.kinds(), QStringList{QStringLiteral("QMessageBox")});
    QVERIFY2(box.texts().first().contains(message), qPrintable(box.texts().first()));
    QVERIFY(!ui<QPushButton>(*w, "pushButtonGo")->isEnabled());
    // The first, valid preparation had filled these; a refused count must empty them again along
    // with switching Go off.
    QVERIFY(sessionOf(*w).randomSequence.isEmpty());
    QVERIFY(sessionOf(*w).sessionData.entries.isEmpty());
    QCOMPARE(sessionOf(*w).nFiles, 0);
}

// A count that one file would allow, but the folder's files multiply past the
// most trials a session holds: refused once the folder is known.
void TestSession::tooManyTrialsForTheFolderRefused()
{
    QTemporaryDir stim;
    QVERIFY(makeFolder(stim, kStimuli));
    // The smallest count that is too large for this folder. With a limit of 1000000 and three
    // files it is 333333 + 1 = 333334, which passes on its own, while 3 times 333334 = 1000002
    // does not.
    const qint64 nTimes = kMaxTrials / kStimuli.size() + 1;
    auto w = newWindow(QString::number(nTimes));
    dialogs::DialogAnswerer chain({dialogs::chooseFile(stim.path()), dialogs::press(QMessageBox::Ok)});
    QTest::mouseClick(ui<QPushButton>(*w, "pushButtonPractice"), Qt::LeftButton);
    QVERIFY2(chain.done(), qPrintable(chain.failure()));
    QCOMPARE(chain.kinds(), (QStringList{QStringLiteral("QFileDialog"), QStringLiteral("QMessageBox")}));
    // value(1) gives an empty string if no second dialog came, where at(1) would abort the run.
    const QString text = chain.texts().value(1);
    QVERIFY2(text.contains(QStringLiteral("%1 presentations of %2 file(s) make %3 trials, more than the 1000000")
                               .arg(nTimes)
                               .arg(kStimuli.size())
                               .arg(nTimes * kStimuli.size())),
             qPrintable(text));
    QVERIFY(!ui<QPushButton>(*w, "pushButtonGo")->isEnabled());
    QVERIFY(sessionOf(*w).sessionData.entries.isEmpty());
    QCOMPARE(sessionOf(*w).nFiles, 0);
}

void TestSession::unusableStimuliNamedInOneMessage()
{
    QTemporaryDir stim;
    // One usable stimulus among the bad ones. It must not be named in the message, and it does not
    // save the folder either: no files are taken at all.
    QVERIFY(makeFolder(stim, {QStringLiteral("MOV001_01.wav")}));
    // Opening for writing creates the file, and the temporary object closes it again at once,
    // which leaves zero bytes.
    QFile(stim.filePath(QStringLiteral("empty.wav"))).open(QIODevice::WriteOnly);
    {
        // The block ends the life of the file object, so the text is on disk before the folder is
        // read.
        QFile text(stim.filePath(QStringLiteral("letter.wav")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        // Twice 55 characters make 110 bytes, more than the 44 of a plain WAV header, so the file
        // is refused for what it contains and not for being too short.
        text.write(QByteArray("Dear listener, this is not a sound at all, only words.\n").repeated(2));
    }
    QVERIFY(testsupport::writeWav(stim.filePath(QStringLiteral("nochannels.wav")), 0, 48000, 16, {}));
    QVERIFY(testsupport::writeWav(stim.filePath(QStringLiteral("noframes.wav")), 1, 48000, 16, {}));
    // The samples are there and the channel count is valid; the 32 bits per sample are the one
    // thing to complain about.
    QVERIFY(testsupport::writeWav(stim.filePath(QStringLiteral("wide.wav")), 1, 48000, 32, {1, 2, 3}));

    auto w = newWindow(QStringLiteral("1"));
    dialogs::DialogAnswerer chain({dialogs::chooseFile(stim.path()), dialogs::press(QMessageBox::Ok)});
    QTest::mouseClick(ui<QPushButton>(*w, "pushButtonPractice"), Qt::LeftButton);
    QVERIFY2(chain.done(), qPrintable(chain.failure()));
    QCOMPARE(chain.kinds(), (QStringList{QStringLiteral("QFileDialog"), QStringLiteral("QMessageBox")}));
    const QString text = chain.texts().at(1);
    // All five faults have to appear in the one box, each with the name of its file, so that the
    // user can mend the folder in one go.
    for (const char *line : {"empty.wav: is empty", "letter.wav: is not a WAV file",
                             "nochannels.wav: has no channels", "noframes.wav: has no sound frames",
                             "wide.wav: has 32 bits per sample"})
        QVERIFY2(text.contains(QLatin1String(line)), qPrintable(text));
    QVERIFY(!text.contains(QLatin1String("MOV001_01.wav")));
    QVERIFY(!ui<QPushButton>(*w, "pushButtonGo")->isEnabled());
    QCOMPARE(sessionOf(*w).nFiles, 0);
    QVERIFY(sessionOf(*w).randomSequence.isEmpty());
}

void TestSession::otherSampleRateWarned_data()
{
    QTest::addColumn<bool>("goOn");
    QTest::newRow("stop") << false;
    QTest::newRow("go on") << true;
}

void TestSession::otherSampleRateWarned()
{
    QFETCH(bool, goOn);
    QTemporaryDir stim;
    QVERIFY(makeFolder(stim, {QStringLiteral("MOV001_01.wav")}));
    QVERIFY(writeTone(stim.filePath(QStringLiteral("MOV002_slow.wav")), kFrames, 44100));

    auto w = newWindow(QStringLiteral("2"), false);
    QString text;
    {
        // The warning is a question: "No" drops the folder, "Yes" keeps both files. The block
        // around it removes the answerer before the session starts.
        dialogs::DialogAnswerer chain({dialogs::chooseFile(stim.path()), dialogs::press(goOn ? QMessageBox::Yes : QMessageBox::No)});
        QTest::mouseClick(ui<QPushButton>(*w, "pushButtonPractice"), Qt::LeftButton);
        QVERIFY2(chain.done(), qPrintable(chain.failure()));
        text = chain.texts().value(1);
    }
    QVERIFY2(text.contains(QLatin1String("MOV002_slow.wav (44100 Hz)")), qPrintable(text));
    // The file at 48 kHz must not be blamed along with the other.
    QVERIFY(!text.contains(QLatin1String("MOV001_01.wav")));
    QCOMPARE(ui<QPushButton>(*w, "pushButtonGo")->isEnabled(), goOn);
    if (!goOn) {
        QCOMPARE(sessionOf(*w).nFiles, 0);
        return;
    }
    // The 44.1 kHz file lasts longer at 48 kHz than it holds samples for; it
    // plays what it holds and the session runs to its end.
    QCOMPARE(sessionOf(*w).nFiles, 2);
    const QString go = pressGo(w.get());
    QVERIFY2(go.isEmpty(), qPrintable(go));
    SubjectWindow *sw = listenerOf(*w);
    QTest::mouseClick(button(sw, "pushButtonIAmReady"), Qt::LeftButton);
    // Two files presented twice make four trials. All are answered "mother", so each file must end
    // with a tally of 2.
    for (int k = 0; k < 4; ++k) {
        waitForAnswerState(sw);
        if (QTest::currentTestFailed())
            return;
        QTest::mouseClick(button(sw, "pushButtonChoice2"), Qt::LeftButton);
    }
    QTRY_VERIFY(button(sw, "pushButtonDone")->isVisible());
    for (const Record &r : std::as_const(sessionOf(*w).sessionData.records))
        QCOMPARE(r.nMother, 2);
}

// After the other-rate warning is accepted, every trial of such a file plays all
// of its frames at the session's rate, with automatic play and with "Next".
void TestSession::otherRatePlaysWhole_data()
{
    QTest::addColumn<int>("rate");     // the file's, Hz
    QTest::addColumn<bool>("autoPlay");
    QTest::addColumn<QString>("heard"); // what the warning says of it
    // The text follows from the 9600 frames used below. At 96000 Hz they last 0.1 s, at the
    // session's 48000 Hz 0.2 s, which is half the speed. At 24000 Hz they last 0.4 s, so 0.2 s is
    // twice the speed.
    const QString faster = QStringLiteral("MOV002_other.wav (96000 Hz): heard whole in 0.2 s instead of 0.1 s, "
                                          "at 0.5 times its recorded speed and lower in pitch");
    QTest::newRow("96 kHz, automatic play") << 96000 << true << faster;
    QTest::newRow("96 kHz, Next") << 96000 << false << faster;
    QTest::newRow("24 kHz, Next") << 24000 << false
                                  << QStringLiteral("MOV002_other.wav (24000 Hz): heard whole in 0.2 s instead of 0.4 s, "
                                                    "at 2 times its recorded speed and higher in pitch");
}

void TestSession::otherRatePlaysWhole()
{
    QFETCH(int, rate);
    QFETCH(bool, autoPlay);
    QFETCH(QString, heard);
    constexpr int kOtherFrames = 9600; // 0.2 s at the session's 48 kHz
    QTemporaryDir stim;
    QVERIFY(stim.isValid());
    QVERIFY(writeTone(stim.filePath(QStringLiteral("MOV002_other.wav")), kOtherFrames, static_cast<uint32_t>(rate)));

    // One file three times, so three trials.
    auto w = newWindow(QStringLiteral("3"), false);
    ui<QCheckBox>(*w, "checkBoxFeedBack")->setChecked(true);
    ui<QCheckBox>(*w, "checkBoxAutoPlay")->setChecked(autoPlay);
    {
        // The one file is a stranger's voice: the none-of-the-files question is answered Yes.
        dialogs::DialogAnswerer chain({dialogs::chooseFile(stim.path()), dialogs::press(QMessageBox::Yes),
                                       dialogs::press(QMessageBox::Yes)});
        QTest::mouseClick(ui<QPushButton>(*w, "pushButtonPractice"), Qt::LeftButton);
        QVERIFY2(chain.done(), qPrintable(chain.failure()));
        const QString text = chain.texts().value(1);
        QVERIFY2(text.contains(heard), qPrintable(text));
    }
    // Its length as heard, and the pause from it: 200 ms and the 20 ms interval.
    QCOMPARE(ui<QLineEdit>(*w, "lineEditDuration")->text(), QStringLiteral("200.000"));

    // The frames handed to the output for each sound, and how many were played out.
    QList<qsizetype> played;
    int playedOut = 0;
    connect(w.get(), &MainWindow::soundPlaying, w.get(), [&](int index) {
        // Records how many frames were handed over for this sound, or -1 if it was given no first
        // frame, so that a sound that was not placed cannot pass for a whole one.
        if (index > 0)
            played.append(sessionOf(*w).soundFirstFrame >= 0 ? qsizetype(sessionOf(*w).soundFrames) : -1);
        else
            ++playedOut;
    });
    const QString go = pressGo(w.get());
    QVERIFY2(go.isEmpty(), qPrintable(go));
    SubjectWindow *sw = listenerOf(*w);
    QPushButton *next = button(sw, "pushButtonNext");
    QTest::mouseClick(button(sw, "pushButtonIAmReady"), Qt::LeftButton);
    for (int k = 0; k < 3; ++k) {
        waitForAnswerState(sw);
        if (QTest::currentTestFailed())
            return;
        QTest::mouseClick(button(sw, "pushButtonChoice4"), Qt::LeftButton);
        // "Next" is needed between the trials but not after the third, where the session is over.
        if (!autoPlay && k < 2) {
            QTRY_VERIFY(next->isEnabled());
            QTest::mouseClick(next, Qt::LeftButton);
        }
    }
    QTRY_VERIFY(button(sw, "pushButtonDone")->isVisible());
    QCOMPARE(played, (QList<qsizetype>{kOtherFrames, kOtherFrames, kOtherFrames}));
    QCOMPARE(playedOut, 3);
    // Played at 48 kHz: every sound lasts its 200 ms, not the 100 ms of half
    // its frames, by the rendered moments (soundPlaying(1) itself may come
    // late when the machine holds the program up; the dating's own scatter is
    // measured by bench/timing).
    QCOMPARE(sessionOf(*w).trialTimings.size(), 3);
    for (const TrialTiming &t : std::as_const(sessionOf(*w).trialTimings)) {
        // From nanoseconds to milliseconds. The limit of 150 lies midway between the 200 ms of a
        // whole sound and the 100 ms of half of one, so scatter in the dating does not matter.
        const double heardMs = double(t.endNs - t.onsetNs) / 1e6;
        QVERIFY2(heardMs >= 150.0, qPrintable(QString::number(heardMs)));
        // The answer buttons must wait for the true end of the sound as heard, not for the length
        // the file had at its own rate.
        QVERIFY(t.buttonsOnNs >= t.endNs);
    }
    // With automatic play each sound is due the pause after the answer before it.
    for (int k = 1; k < 3 && autoPlay; ++k)
        QCOMPARE(sessionOf(*w).trialTimings.at(k).dueNs - sessionOf(*w).trialTimings.at(k - 1).answerNs,
                 qint64(220) * 1000000);
}

// The session's data survive a folder that cannot be written: the folder is
// reported, another is offered, and all four files land there.
void TestSession::unwritableOutputFolderOffersAnother()
{
    QTemporaryDir stim, out;
    QVERIFY(makeFolder(stim, kStimuli));
    // Under a regular file no folder can be made, whoever runs the test.
    QFile blocker(out.filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly) && blocker.write("x") == 1);
    blocker.close();
    // The path runs through blocker, a regular file, so making the folder sub beneath it must
    // fail.
    const QString badPath = out.filePath(QStringLiteral("blocker/sub/results.txt"));
    const QString goodPath = out.filePath(QStringLiteral("results.txt"));

    auto w = newWindow(QStringLiteral("1"));
    prepare(*w, ui<QPushButton>(*w, "pushButtonPractice"), stim.path());
    const QString go = pressGo(w.get());
    QVERIFY2(go.isEmpty(), qPrintable(go));
    SubjectWindow *sw = listenerOf(*w);
    QTest::mouseClick(button(sw, "pushButtonIAmReady"), Qt::LeftButton);
    for (int k = 0; k < 3; ++k) {
        waitForAnswerState(sw);
        if (QTest::currentTestFailed())
            return;
        if (k < 2) {
            QTest::mouseClick(button(sw, "pushButtonChoice2"), Qt::LeftButton);
            continue;
        }
        // The whole exchange in order: the bad path, the report answered with Retry, and a second
        // file dialog that gets the good path. All of it happens within the last click.
        dialogs::DialogAnswerer chain({dialogs::chooseFile(badPath), dialogs::press(QMessageBox::Retry),
                                       dialogs::chooseFile(goodPath)});
        QTest::mouseClick(button(sw, "pushButtonChoice4"), Qt::LeftButton);
        QVERIFY2(chain.done(), qPrintable(chain.failure()));
        // The box names the folder that could not be made, with its reason.
        const QString box = chain.texts().at(1);
        QVERIFY2(box.startsWith(QStringLiteral("The result files could not be written:\n\n%1: Not a directory")
                                    .arg(QFileInfo(badPath).absolutePath())),
                 qPrintable(box));
        QCOMPARE(chain.kinds().last(), QStringLiteral("QFileDialog"));
    }
    QVERIFY(QFileInfo(out.filePath(QStringLiteral("results.txt"))).size() > 0);
    const QStringList entries = readAll(out.filePath(QStringLiteral("results_entries.txt"))).split('\n');
    // The header and three trials, with nothing lost through the failed first attempt.
    QCOMPARE(entries.size(), 4);
    // Field 2 of the last row is the response, here the third trial's "stranger", the answer that
    // was being handled when saving failed.
    QCOMPARE(entries.at(3).section(QLatin1Char('\t'), 2, 2), QStringLiteral("stranger"));
    // Three line ends separate four lines, as the last has none.
    QCOMPARE(readAll(out.filePath(QStringLiteral("results_timing.txt"))).count(QLatin1Char('\n')), 3);
    const QString parameters = readAll(out.filePath(QStringLiteral("results_parameters.txt")));
    // The folder noted is the one the files really went to. The line end in the search text
    // matters, because the refused folder begins with the same path.
    QVERIFY(parameters.contains(QStringLiteral("outputFilePath: ") + out.path() + QLatin1Char('\n')));
}

// One long sound presented twice: the second trial's sound is loaded and
// charted (tens of milliseconds) between the answer and its own onset. Its due
// moment still counts from the answer, and it starts then.
void TestSession::dueTimeHoldsThroughSlowPreparation()
{
    QTemporaryDir stim;
    QVERIFY(stim.isValid());
    // 144000 frames, 3 s of sound, long enough for loading and charting to take noticeable time.
    QVERIFY(writeTone(stim.filePath(QStringLiteral("MOV001_long.wav")), 3 * 48000));
    auto w = newWindow(QStringLiteral("2"), false);
    {
        // The one file is the mother's voice: the all-files question is answered Yes.
        dialogs::DialogAnswerer chain({dialogs::chooseFile(stim.path()), dialogs::press(QMessageBox::Yes)});
        QTest::mouseClick(ui<QPushButton>(*w, "pushButtonPractice"), Qt::LeftButton);
        QVERIFY2(chain.done(), qPrintable(chain.failure()));
    }
    const QString go = pressGo(w.get());
    QVERIFY2(go.isEmpty(), qPrintable(go));
    SubjectWindow *sw = listenerOf(*w);
    QTest::mouseClick(button(sw, "pushButtonIAmReady"), Qt::LeftButton);
    waitForAnswerState(sw);
    if (QTest::currentTestFailed())
        return;

    // Measures the click's handling for the log alone; no limit is set on it, as it depends on the
    // machine.
    QElapsedTimer handling;
    handling.start();
    QTest::mouseClick(button(sw, "pushButtonChoice2"), Qt::LeftButton);
    qInfo("the answer's handling, with the long sound's preparation: %lld ms",
          static_cast<long long>(handling.elapsed()));
    waitForAnswerState(sw);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(sessionOf(*w).trialTimings.size(), 2);
    const TrialTiming &first = sessionOf(*w).trialTimings.at(0);
    const TrialTiming &second = sessionOf(*w).trialTimings.at(1);
    QVERIFY(first.answerNs > first.buttonsOnNs);
    // Computed by the program's own rule from the session's duration and interval, then turned
    // from milliseconds into nanoseconds. The next check pins it to 3000 + 20 = 3020 ms, so a
    // wrong rule cannot confirm itself.
    const qint64 pauseNs =
        qint64(pauseBeforeSoundMs(sessionOf(*w).sessionData.duration, sessionOf(*w).sessionData.si)) *
        1000000;
    QCOMPARE(pauseNs, qint64(3020) * 1000000);
    // Compared exactly, in whole nanoseconds: the due moment is calculated from the answer and not
    // measured after the preparation.
    QCOMPARE(second.dueNs - first.answerNs, pauseNs);
    // Placed at its due frame: not late by the preparation.
    QVERIFY(second.onsetNs >= second.dueNs);
    // The 5 ms allowed are less than the tens of milliseconds of preparation, so an onset that
    // slipped by that work would be noticed.
    QVERIFY2(second.onsetNs - second.dueNs < 5000000,
             qPrintable(QStringLiteral("onset %1 ms after the due moment")
                            .arg(double(second.onsetNs - second.dueNs) / 1e6)));
    // Answers the second and last trial, so the session ends properly instead of being cut off
    // when the window is destroyed.
    QTest::mouseClick(button(sw, "pushButtonChoice2"), Qt::LeftButton);
    QTRY_VERIFY(button(sw, "pushButtonDone")->isVisible());
}

LULLEN_TEST_MAIN(TestSession)
#include "test_session.moc"
