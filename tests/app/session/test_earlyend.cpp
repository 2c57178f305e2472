// Sessions that do not run to their end, through the real windows, dialogs and
// audio output: the listener window closed, the experimenter window closed,
// settings edited after preparation, stimulus names that would split a row.
// Every answer given ends on disk or is discarded by the experimenter's choice.
#include "mainwindow.h"
#include "windowprobe.h"
#include "session.h"
#include "newwindow.h"
#include "sessiondriver.h"
#include "subjectwindow.h"

#include <QAudioDevice>
#include <QCheckBox>
#include <QLineEdit>
#include <QMediaDevices>
#include <QSignalSpy>

#include <memory>
#include <optional>

using namespace sessiondriver;

namespace {

constexpr int kFrames = 2400;       // 50 ms at 48 kHz
// The 50 is kFrames in milliseconds (2400 / 48000 s), so a change to kFrames has to be carried
// over here by hand.
constexpr int kSoundAndPauseMs = 50 + 20;

// What the test clicked, kept apart from the session's own data so that the saved files can be
// compared with it. `mother` is the button pressed, not the voice in the file; the two may differ,
// and the answer is then scored as wrong.
struct Answer
{
    QString fileName;
    bool mother = false;
};


} // namespace

// Each test builds its own window and temporary folders, so the rows do not depend on one another.
// QVERIFY and QCOMPARE return only from the function they stand in: after a helper that uses them,
// the caller has to ask QTest::currentTestFailed() and return itself, or it would go on with a
// session in an unknown state.
class TestEarlyEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs after every data row, also after a failed one, so a dialog left open by one row does
    // not block the next.
    void cleanup() { dialogs::closeAll(); }

    void editAfterPreparationTurnsGoOff_data();
    void editAfterPreparationTurnsGoOff();
    void nameThatSplitsARowRefused_data();
    void nameThatSplitsARowRefused();
    void listenerClosedMidSessionKeepsAnswers_data();
    void listenerClosedMidSessionKeepsAnswers();
    void experimenterClosedMidSessionAsks_data();
    void experimenterClosedMidSessionAsks();
    void experimenterClosedAfterTheSession();
    void closeQuestionDeclinedRepeatsTheTrial_data();
    void closeQuestionDeclinedRepeatsTheTrial();
    void fieldsRefusedBeforeTheFolder_data();
    void fieldsRefusedBeforeTheFolder();
    void wholeNumbersKeepTheirForm();
    void motherVoiceCountBeforeGo_data();
    void motherVoiceCountBeforeGo();
    void goWithSavingOffSaysSo_data();
    void goWithSavingOffSaysSo();

private:
    // Starts the session and answers `n` trials (Mother, Stranger, Mother, ...);
    // with `saveTo`, the save dialog the last answer opens chooses it.
    void answerTrials(MainWindow &w, int n, QList<Answer> &answers, const QString &saveTo = {});
    // The files hold exactly `answers`, means over them, nTimes as asked, and
    // the methods record says how the session of `planned` trials ended.
    void checkFiles(const QString &recordsPath, const QList<Answer> &answers, int nTimes, int planned,
                    const QString &ending);
};

// When a check fails here, Qt Test runs none of the test functions: a missing audio device shows
// up as one clear message instead of a timeout in each test.
void TestEarlyEnd::initTestCase()
{
    QVERIFY2(!QMediaDevices::defaultAudioOutput().isNull(),
             "no audio output device: run the tests under scripts/test.sh (PulseAudio null sink)");
}

void TestEarlyEnd::answerTrials(MainWindow &w, int n, QList<Answer> &answers, const QString &saveTo)
{
    const QString go = pressGo(&w);
    QVERIFY2(go.isEmpty(), qPrintable(go));
    // Set up before the first click, because the save dialog is opened by the last answer and
    // something must already be there to operate it. The optional keeps it alive until the end of
    // the function and leaves it out when no dialog is expected.
    std::optional<dialogs::DialogAnswerer> save;
    if (!saveTo.isEmpty())
        save.emplace(QList<dialogs::Step>{dialogs::chooseFile(saveTo)}, 30000);
    SubjectWindow *sw = listenerOf(w);
    QVERIFY(sw && sw->isVisible());
    QTest::mouseClick(button(sw, "pushButtonIAmReady"), Qt::LeftButton);
    // randomSequence holds indexes into the stimulus listing, so this list must be in the same
    // order as the session's, or each expected name would be wrong.
    const QStringList names = listingOrder(kStimuli);
    for (int k = 0; k < n; ++k) {
        waitForAnswerState(sw);
        if (QTest::currentTestFailed())
            return;
        // The answer follows the trial's position and not the voice heard, so k = 0, 1, 2 gives
        // mother, stranger, mother whatever the random order is.
        const Answer a{names.at(sessionOf(w).randomSequence.at(k)), k % 2 == 0};
        // Compares the name worked out from the sequence with the one the session says it is
        // presenting, before the answer is given. A mismatch is then reported at its trial and not
        // later in the files.
        QCOMPARE(sessionOf(w).sessionData.wavFileName, a.fileName);
        // pushButtonChoice2 is the "mother" answer and pushButtonChoice4 the "stranger" answer;
        // the other tests here rely on the same pairing.
        QTest::mouseClick(button(sw, a.mother ? "pushButtonChoice2" : "pushButtonChoice4"),
                          Qt::LeftButton);
        answers.append(a);
    }
    if (save)
        QVERIFY2(save->waitDone(), qPrintable(save->failure()));
}

// Reads the entries first, since the response times can only be learnt from there, then works out
// from them what the records file must hold, and last checks the parameters file. `answers` must
// be in the order given, because row k + 1 of the entries is compared with answer k.
void TestEarlyEnd::checkFiles(const QString &recordsPath, const QList<Answer> &answers, int nTimes,
                             int planned, const QString &ending)
{
    const QFileInfo records(recordsPath);
    // The companion files share the chosen name without its last suffix: a records file early.txt
    // goes with early_entries.txt and early_parameters.txt in the same folder.
    const QString stem = records.absolutePath() + QLatin1Char('/') + records.completeBaseName();
    const QStringList entryLines = readAll(stem + QStringLiteral("_entries.txt")).split('\n');
    // One header line and one row per answer, so trials that were planned but not answered must
    // leave no row. A line break at the end of the text would count as one more, empty, line and
    // fail here.
    QCOMPARE(entryLines.size(), answers.size() + 1);
    QList<double> rts;
    for (int k = 0; k < answers.size(); ++k) {
        const QStringList f = entryLines.at(k + 1).split('\t');
        // Splitting at tabs gives five fields only while no file name holds a tab, which is why
        // preparation refuses such names.
        QCOMPARE(f.size(), 5);
        const QString stim = expectedVoice(answers.at(k).fileName);
        const QString resp = answers.at(k).mother ? QStringLiteral("mother") : QStringLiteral("stranger");
        // The fourth field says whether response and voice agree: a stranger's file answered
        // "mother" gives "0", answered "stranger" gives "1".
        QCOMPARE(f.mid(0, 4), QStringList({answers.at(k).fileName, stim, resp,
                                           stim == resp ? QStringLiteral("1") : QStringLiteral("0")}));
        bool ok = false;
        // The response time cannot be known beforehand. It is read from the entries and used below
        // for the expected means, which proves that the two files agree with each other.
        rts.append(f.at(4).toDouble(&ok));
        QVERIFY(ok);
    }
    const QStringList recordLines = readAll(recordsPath).split('\n');
    const QStringList names = listingOrder(kStimuli);
    // The records hold a row for each stimulus, in listing order, even for one that was not
    // answered before the session ended.
    QCOMPARE(recordLines.size(), names.size() + 1);
    QList<GivenAnswer> given;
    for (int k = 0; k < answers.size(); ++k)
        given.append({answers.at(k).fileName, answers.at(k).mother, rts.at(k)});
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(recordLines.at(i + 1).split('\t'), expectedRecordRow(names.at(i), given));
    const testsupport::ParametersRead parameters =
        testsupport::readParameters(stem + QStringLiteral("_parameters.txt"));
    // The settings are looked up by position below, so the count is checked first: a setting added
    // or removed fails here and the indexes have to be revised.
    QCOMPARE(parameters.settings.size(), 23);
    QCOMPARE(parameters.settings.at(16), QStringLiteral("nTimes: %1").arg(nTimes));
    QCOMPARE(parameters.settings.at(5), QStringLiteral("subCode: ") + kSubCode);
    QStringList presented;
    for (const Answer &a : answers)
        presented << a.fileName;
    // The count compares answers with the plan, for example "2 of 6" for a session of three files
    // played twice and closed after two answers.
    checkMethodsOfARun(parameters, presented, nTimes,
                       QStringLiteral("%1 of %2").arg(answers.size()).arg(planned), ending);
}

// `trials` is the length of the sequence after the second preparation: three stimuli times N, so 9
// for N = 3 and 3 where N stays at 1. `subCode` changes only in the row that edits it.
void TestEarlyEnd::editAfterPreparationTurnsGoOff_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("trials");
    QTest::addColumn<QString>("subCode");
    QTest::newRow("N times") << "lineEditNTimes" << "3" << 9 << kSubCode;
    QTest::newRow("subject code") << "lineEditSubCode" << "CHD003" << 3 << "CHD003";
    QTest::newRow("session number") << "lineEditSesNum" << "2" << 3 << kSubCode;
    QTest::newRow("seed") << "lineEditSeed" << "42" << 3 << kSubCode;
}

// The session that runs is the one the fields describe: an edit after
// preparation turns Go off until the session is prepared again.
void TestEarlyEnd::editAfterPreparationTurnsGoOff()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(int, trials);
    QFETCH(QString, subCode);
    QTemporaryDir stim;
    QVERIFY(writeStimuli(stim.path(), kFrames));
    // The second argument false turns saving off, so the session can be ended below without a save
    // dialog.
    auto w = newWindow(QStringLiteral("1"), false);
    prepare(*w, button(w.get(), "pushButtonPractice"), stim.path());
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(sessionOf(*w).randomSequence.size(), 3);

    auto *edit = w->findChild<QLineEdit *>(field);
    QVERIFY(edit);
    // With everything selected, the typed keys replace the old text instead of adding to it. Key
    // clicks also emit textEdited(), as a user's typing does, which setText() would not.
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QCOMPARE(edit->text(), text);
    QVERIFY(!ui<QPushButton>(*w, "pushButtonGo")->isEnabled());
    QVERIFY2(ui<QLineEdit>(*w, "lineEditStatus")->text().contains(QLatin1String("prepare again")),
             qPrintable(ui<QLineEdit>(*w, "lineEditStatus")->text()));
    // Only Go is blocked; the way to prepare again has to stay open, or the edit could not be put
    // into effect.
    QVERIFY(ui<QPushButton>(*w, "pushButtonPractice")->isEnabled());

    // Prepared again, the session follows the new fields, scoring included.
    prepare(*w, button(w.get(), "pushButtonPractice"), stim.path());
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(sessionOf(*w).randomSequence.size(), trials);
    const QString go = pressGo(w.get());
    QVERIFY2(go.isEmpty(), qPrintable(go));
    QCOMPARE(sessionOf(*w).sessionData.subCode, subCode);
    QCOMPARE(sessionOf(*w).sessionData.entries.size(), trials);
    // The division undoes the three stimuli: 9 trials mean nTimes 3, and 3 trials mean nTimes 1.
    QCOMPARE(sessionOf(*w).sessionData.nTimes, trials / 3);
    // The path is copied while the session runs, so that the file can still be looked for after
    // the session has ended. The journal exists even though saving is off.
    const QString journal = sessionOf(*w).journal.path();
    QVERIFY(QFileInfo::exists(journal));
    // Has to be in place before close(), which brings up a modal question. done() is asked
    // straight afterwards, so the question must have been answered by the time close() returns.
    dialogs::DialogAnswerer confirm({dialogs::press(QMessageBox::Yes)});
    listenerOf(*w)->close();
    QVERIFY2(confirm.done(), qPrintable(confirm.failure()));
    // Saving is off: the session's end drops its journal, nothing to recover.
    QTRY_VERIFY(!QFileInfo::exists(journal));
    QVERIFY2(ui<QLineEdit>(*w, "lineEditStatus")
                 ->text()
                 .endsWith(QStringLiteral("0/%1 answered, finished: not saved").arg(trials)),
             qPrintable(ui<QLineEdit>(*w, "lineEditStatus")->text()));
}

void TestEarlyEnd::nameThatSplitsARowRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    // The name holds a real tab character, while the expected message shows it as a backslash and
    // a t, so the user can see what is wrong with it. The two rows below work the same way.
    QTest::newRow("tab") << "MOV001\t01.wav" << "MOV001\\t01.wav: its name holds a tab,";
    QTest::newRow("line feed") << "MOV001\n01.wav" << "MOV001\\n01.wav: its name holds a line feed,";
    QTest::newRow("carriage return")
        << "MOV001\r01.wav" << "MOV001\\r01.wav: its name holds a carriage return,";
}

void TestEarlyEnd::nameThatSplitsARowRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QTemporaryDir stim;
    // A good file beside the bad one: the message must name only the bad one, and the whole folder
    // is still refused.
    QVERIFY(writeTone(stim.filePath(QStringLiteral("MOV002_01.wav")), kFrames));
    QVERIFY(writeTone(stim.filePath(name), kFrames));
    auto w = newWindow(QStringLiteral("1"));

    dialogs::DialogAnswerer chain({dialogs::chooseFile(stim.path()), dialogs::press(QMessageBox::Ok)});
    QTest::mouseClick(ui<QPushButton>(*w, "pushButtonPractice"), Qt::LeftButton);
    QVERIFY2(chain.done(), qPrintable(chain.failure()));
    // Text of the second dialog, the message box, as index 0 is the folder dialog. value() gives
    // an empty string when there was no second dialog, and the next check then fails without an
    // out-of-range access.
    const QString text = chain.texts().value(1);
    QVERIFY2(text.contains(shown), qPrintable(text));
    QVERIFY(!text.contains(QLatin1String("MOV002_01.wav")));
    QVERIFY(!ui<QPushButton>(*w, "pushButtonGo")->isEnabled());
    // A refusal must not leave the session half filled with the names that were acceptable.
    QCOMPARE(sessionOf(*w).nFiles, 0);
}

void TestEarlyEnd::listenerClosedMidSessionKeepsAnswers_data()
{
    QTest::addColumn<bool>("duringPause");
    QTest::newRow("while an answer is awaited") << false;
    QTest::newRow("while the pause before a sound runs") << true;
}

// Closing the listener window mid-session offers the answers given so far,
// and the sound that was due never plays.
void TestEarlyEnd::listenerClosedMidSessionKeepsAnswers()
{
    QFETCH(bool, duringPause);
    QTemporaryDir stim, out;
    QVERIFY(writeStimuli(stim.path(), kFrames));
    auto w = newWindow(QStringLiteral("2"));
    // A long pause, so the listener window is closed while it runs.
    ui<QLineEdit>(*w, "lineEditSi")->setText(QStringLiteral("1500.000"));
    prepare(*w, button(w.get(), "pushButtonPractice"), stim.path());
    if (QTest::currentTestFailed())
        return;
    QList<Answer> answers;
    // Returning right after the third click leaves the session in the pause before the fourth
    // sound. In the other row two answers are given, and the wait below lets the third sound play
    // out, so the close falls while its answer is due.
    answerTrials(*w, duringPause ? 3 : 2, answers);
    if (QTest::currentTestFailed())
        return;
    SubjectWindow *sw = listenerOf(*w);
    if (!duringPause) {
        waitForAnswerState(sw);
        if (QTest::currentTestFailed())
            return;
    }
    // Created after the sounds already played, so any signal it catches comes from a sound started
    // after this point.
    QSignalSpy playing(w.get(), &MainWindow::soundPlaying);
    const QString journal = sessionOf(*w).journal.path();
    QVERIFY(QFileInfo::exists(journal));

    const QString saveTo = out.filePath(QStringLiteral("early.txt"));
    // The steps are met in this order: the question whether to end the session, then the file
    // dialog for the answers given so far.
    dialogs::DialogAnswerer chain({dialogs::press(QMessageBox::Yes), dialogs::chooseFile(saveTo)});
    sw->close();
    QVERIFY2(chain.waitDone(), qPrintable(chain.failure()));
    QCOMPARE(chain.kinds(), QStringList({"QMessageBox", "QFileDialog"}));
    QVERIFY(!sw->isVisible());
    QVERIFY(w->isEnabled());
    QVERIFY(!ui<QPushButton>(*w, "pushButtonGo")->isEnabled());
    // The audio output is released as well, so the ended session has nothing left to play through.
    QVERIFY(!sessionOf(*w).audioSink);
    // The plan stays at 2 repetitions and 6 trials although fewer were answered; only the counts
    // of answers and the ending show that the session was cut short.
    checkFiles(saveTo, answers, 2, 6, QStringLiteral("ended early: the listener window was closed"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(ui<QLineEdit>(*w, "lineEditStatus")->text(),
             QStringLiteral("practice %1/6 answered, finished: 4 files saved to %2")
                 .arg(answers.size())
                 .arg(out.path()));
    // No journal is left once the files are written.
    QVERIFY(!QFileInfo::exists(journal));
    // The pause that was running when the window closed ends without a sound.
    QTest::qWait(1500 + kSoundAndPauseMs + 200);
    // The wait lasted 1500 + 70 + 200 = 1770 ms, longer than the whole pause plus one sound, so a
    // sound still due would have been caught by now.
    QCOMPARE(playing.size(), 0);
}

void TestEarlyEnd::experimenterClosedMidSessionAsks_data()
{
    QTest::addColumn<bool>("quit");
    QTest::newRow("No keeps the session") << false;
    QTest::newRow("Yes ends it and offers the answers") << true;
}

// Three of six trials are answered and the fourth is waiting for its answer when the window is
// closed. The two rows share everything up to the question and part after it.
void TestEarlyEnd::experimenterClosedMidSessionAsks()
{
    QFETCH(bool, quit);
    QTemporaryDir stim, out;
    QVERIFY(writeStimuli(stim.path(), kFrames));
    auto w = newWindow(QStringLiteral("2"));
    prepare(*w, button(w.get(), "pushButtonPractice"), stim.path());
    if (QTest::currentTestFailed())
        return;
    QList<Answer> answers;
    answerTrials(*w, 3, answers);
    if (QTest::currentTestFailed())
        return;
    SubjectWindow *sw = listenerOf(*w);
    waitForAnswerState(sw);
    if (QTest::currentTestFailed())
        return;

    const QString saveTo = out.filePath(QStringLiteral("closed.txt"));
    const QString journal = sessionOf(*w).journal.path();
    dialogs::BoxSeen question;
    // Only Yes leads on to the file dialog, so the chain has a second step in that row alone;
    // after No the answers stay in the running session.
    QList<dialogs::Step> steps{dialogs::press(quit ? QMessageBox::Yes : QMessageBox::No, &question)};
    if (quit)
        steps << dialogs::chooseFile(saveTo);
    {
        // Lives only inside this block, so it is gone before another answerer is set up further
        // down for the second question.
        dialogs::DialogAnswerer chain(steps);
        w->close(); // as the window manager's close box does
        QVERIFY2(chain.done(), qPrintable(chain.failure()));
    }
    QCOMPARE(question.title, QStringLiteral("Quit"));
    QVERIFY2(question.text.contains(QLatin1String("3 of 6 trials answered")), qPrintable(question.text));
    // With No as the default, pressing Return by reflex keeps the session going.
    QCOMPARE(question.defaultButton, QMessageBox::No);
    // The main window is disabled while a session runs, so it has to be checked that the question
    // itself still takes clicks.
    QVERIFY2(question.enabled, "the experimenter cannot answer the question");

    if (!quit) {
        QVERIFY(w->isVisible());
        QVERIFY(sw->isVisible());
        // The session goes on: the trial, presented again after the question,
        // still takes its answer.
        QVERIFY(!button(sw, "pushButtonChoice2")->isEnabled());
        waitForAnswerState(sw);
        // iTrial counts from 1, so the trial after three answers is 4, while its entry in the list
        // below has index 3.
        QCOMPARE(sessionOf(*w).iTrial, 4);
        QTest::mouseClick(button(sw, "pushButtonChoice2"), Qt::LeftButton);
        QCOMPARE(sessionOf(*w).sessionData.entries.at(3).resp, QStringLiteral("mother"));
        QVERIFY(sessionOf(*w).sessionRunning);
        // Ends the resumed session without files: Yes to the question, the file dialog cancelled,
        // then Discard in the box that follows. Cancelling the file dialog alone does not throw
        // the answers away.
        dialogs::DialogAnswerer confirm({dialogs::press(QMessageBox::Yes), dialogs::cancelFileDialog(),
                                         dialogs::press(QMessageBox::Discard)});
        sw->close();
        QVERIFY2(confirm.waitDone(), qPrintable(confirm.failure()));
        return;
    }
    // Both windows go: nothing keeps the program running.
    QVERIFY(!w->isVisible());
    QVERIFY(!sw->isVisible());
    QVERIFY(!sessionOf(*w).sessionRunning);
    checkFiles(saveTo, answers, 2, 6, QStringLiteral("ended early: the experimenter window was closed"));
    QVERIFY(!QFileInfo::exists(journal));
}

// The session is over but the listener window still shows "Done": closing
// the experimenter window asks once, then takes both windows down.
void TestEarlyEnd::experimenterClosedAfterTheSession()
{
    QTemporaryDir stim, out;
    QVERIFY(writeStimuli(stim.path(), kFrames));
    auto w = newWindow(QStringLiteral("1"));
    prepare(*w, button(w.get(), "pushButtonPractice"), stim.path());
    if (QTest::currentTestFailed())
        return;
    QList<Answer> answers;
    // Three trials are the whole session here, so the third answer ends it and opens the save
    // dialog, which is given all.txt.
    answerTrials(*w, 3, answers, out.filePath(QStringLiteral("all.txt")));
    if (QTest::currentTestFailed())
        return;
    SubjectWindow *sw = listenerOf(*w);
    QVERIFY(button(sw, "pushButtonDone")->isVisible());
    QVERIFY(!sessionOf(*w).sessionRunning);

    dialogs::BoxSeen question;
    {
        // A single step: the answers are already saved, so no file dialog may follow the question.
        dialogs::DialogAnswerer chain({dialogs::press(QMessageBox::Yes, &question)});
        w->close();
        QVERIFY2(chain.done(), qPrintable(chain.failure()));
    }
    QVERIFY2(question.text.startsWith(QLatin1String("The listener window is still open.")),
             qPrintable(question.text));
    QVERIFY(!w->isVisible());
    QVERIFY(!sw->isVisible());
    checkFiles(out.filePath(QStringLiteral("all.txt")), answers, 1, 3, QStringLiteral("completed"));
}

void TestEarlyEnd::closeQuestionDeclinedRepeatsTheTrial_data()
{
    QTest::addColumn<int>("decline"); // QMessageBox::No or Cancel
    QTest::newRow("No") << int(QMessageBox::No);
    QTest::newRow("Cancel") << int(QMessageBox::Cancel);
}

// The close question held open for 1.5 s while an answer was awaited: that
// attempt is not recorded; the same sound comes again and is timed afresh.
void TestEarlyEnd::closeQuestionDeclinedRepeatsTheTrial()
{
    QFETCH(int, decline);
    QTemporaryDir stim;
    QVERIFY(writeStimuli(stim.path(), kFrames));
    auto w = newWindow(QStringLiteral("1"), false);
    prepare(*w, button(w.get(), "pushButtonPractice"), stim.path());
    if (QTest::currentTestFailed())
        return;
    QList<Answer> answers;
    answerTrials(*w, 1, answers);
    if (QTest::currentTestFailed())
        return;
    SubjectWindow *sw = listenerOf(*w);
    waitForAnswerState(sw);
    if (QTest::currentTestFailed())
        return;
    // Kept to prove after the question that the same stimulus is presented again and not the next
    // one in the sequence.
    const QString presented = sessionOf(*w).sessionData.wavFileName;
    // The second trial's sound has already played once at this point, so the spy counts only its
    // repetition.
    QSignalSpy playing(w.get(), &MainWindow::soundPlaying);

    // A step returns an empty string when it has done its work, and otherwise a text saying what
    // went wrong.
    const dialogs::Step holdThenDecline{
        QStringLiteral("the close question, held open"), [decline](QWidget *modal) {
            // Some other modal window may turn up first; without a box that holds the wanted
            // button the step reports a failure instead of clicking through a null pointer.
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box || !box->button(QMessageBox::StandardButton(decline)))
                return QStringLiteral("not the close question");
            // qWait() keeps events running while the question is open, so timers and audio can go
            // on as they would with a real listener.
            QTest::qWait(1500); // the listener reads the question
            box->button(QMessageBox::StandardButton(decline))->click();
            return QString();
        }};
    {
        dialogs::DialogAnswerer chain({holdThenDecline});
        sw->close();
        QVERIFY2(chain.done(), qPrintable(chain.failure()));
    }
    QVERIFY(sw->isVisible());
    QVERIFY(!button(sw, "pushButtonChoice2")->isEnabled()); // waiting for the sound again
    QCOMPARE(sessionOf(*w).iTrial, 2);
    waitForAnswerState(sw);
    if (QTest::currentTestFailed())
        return;
    // The same trial's sound, started and played out once more.
    QCOMPARE(playing.size(), 2);
    QCOMPARE(playing.at(0).at(0).toInt(), 1);
    QCOMPARE(playing.at(1).at(0).toInt(), -1);
    QCOMPARE(sessionOf(*w).iTrial, 2);
    QCOMPARE(sessionOf(*w).sessionData.wavFileName, presented);
    // The entry for trial 2 exists from the start and must still be blank, since the attempt
    // broken off by the question is not an answer.
    QVERIFY(sessionOf(*w).sessionData.entries.at(1).resp.isEmpty());

    QTest::mouseClick(button(sw, "pushButtonChoice4"), Qt::LeftButton);
    const Entry &e = sessionOf(*w).sessionData.entries.at(1);
    QCOMPARE(e.fileName, presented);
    QCOMPARE(e.resp, QStringLiteral("stranger"));
    // The question alone took 1500 ms, so a time counted from the first playing of the sound would
    // be at least that long.
    QVERIFY2(e.rt < 1500, qPrintable(QString::number(e.rt))); // timed from the new sound's end
    int answersInRecords = 0;
    for (const Record &r : std::as_const(sessionOf(*w).sessionData.records))
        answersInRecords += r.nMother + r.nStranger;
    // One answer from trial 1 and one from the repeated trial 2. Had the broken-off attempt been
    // counted too, the sum would be 3.
    QCOMPARE(answersInRecords, 2);
    // The last trial ends the session normally.
    waitForAnswerState(sw);
    if (QTest::currentTestFailed())
        return;
    QTest::mouseClick(button(sw, "pushButtonChoice2"), Qt::LeftButton);
    QVERIFY(button(sw, "pushButtonDone")->isVisible());
    QCOMPARE(ui<QLineEdit>(*w, "lineEditStatus")->text(),
             QStringLiteral("practice 3/3 answered, finished: not saved"));
}

void TestEarlyEnd::fieldsRefusedBeforeTheFolder_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    // %1 takes the text as typed, so an empty field shows up as a pair of quotation marks with
    // nothing between them.
    const QString sesNum = QStringLiteral("Session must be a whole number such as 1 or 007; \"%1\" was typed.");
    const QString nTimes =
        QStringLiteral("N times per token must be a whole number of at least 1; \"%1\" was typed.");
    QTest::newRow("session in words") << "lineEditSesNum" << "two" << sesNum.arg("two");
    QTest::newRow("session with a fraction") << "lineEditSesNum" << "2.5" << sesNum.arg("2.5");
    QTest::newRow("session left empty") << "lineEditSesNum" << "" << sesNum.arg("");
    QTest::newRow("N times in letters") << "lineEditNTimes" << "abc" << nTimes.arg("abc");
    QTest::newRow("N times left empty") << "lineEditNTimes" << "" << nTimes.arg("");
    QTest::newRow("N times with a fraction") << "lineEditNTimes" << "2.5" << nTimes.arg("2.5");
    const QString seed = QStringLiteral(
        "Seed must be a whole number from 0 to 4294967295, or empty for a new one; \"%1\" was typed.");
    // The seed rows lie just outside the accepted range: -1 is one below 0, and 4294967296 is one
    // above the largest 32-bit value, 4294967295. An empty seed has no row because the message
    // allows it.
    QTest::newRow("seed below 0") << "lineEditSeed" << "-1" << seed.arg("-1");
    QTest::newRow("seed beyond 32 bits") << "lineEditSeed" << "4294967296" << seed.arg("4294967296");
    QTest::newRow("seed with a fraction") << "lineEditSeed" << "7.5" << seed.arg("7.5");
    QTest::newRow("seed in words") << "lineEditSeed" << "seven" << seed.arg("seven");
    QTest::newRow("empty subject code")
        << "lineEditSubCode" << ""
        << "The subject code is empty. Type the listener's code: the mother's-voice files are "
           "those whose names hold its last three characters.";
}

// A field that cannot be read is refused, naming the field and the text,
// before the folder is asked for.
void TestEarlyEnd::fieldsRefusedBeforeTheFolder()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    auto w = newWindow(QStringLiteral("1"));
    auto *edit = w->findChild<QLineEdit *>(field);
    QVERIFY(edit);
    edit->selectAll();
    // Delete clears the selected text first. In the rows with an empty text no key is typed at
    // all, and the old contents would otherwise stay in the field.
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    // Shows that the field itself took the text, so the refusal below comes from preparing the
    // session and not from the input.
    QCOMPARE(edit->text(), text);

    dialogs::BoxSeen box;
    dialogs::DialogAnswerer chain({dialogs::press(QMessageBox::Ok, &box)});
    QTest::mouseClick(ui<QPushButton>(*w, "pushButtonPractice"), Qt::LeftButton);
    QVERIFY2(chain.done(), qPrintable(chain.failure()));
    QCOMPARE(chain.kinds(), QStringList{"QMessageBox"}); // no folder dialog
    QCOMPARE(box.text, message + QStringLiteral("\nNo session was prepared."));
    QVERIFY(!ui<QPushButton>(*w, "pushButtonGo")->isEnabled());
    QVERIFY(sessionOf(*w).randomSequence.isEmpty());
}

// Numbers are read by value but shown as typed: " 2" with a leading space counts as 2, and the
// session "007" keeps its zeros in the output file name.
void TestEarlyEnd::wholeNumbersKeepTheirForm()
{
    QTemporaryDir stim;
    QVERIFY(writeStimuli(stim.path(), kFrames));
    auto w = newWindow(QStringLiteral(" 2"));
    ui<QLineEdit>(*w, "lineEditSesNum")->setText(QStringLiteral("007"));
    prepare(*w, button(w.get(), "pushButtonPractice"), stim.path());
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(ui<QLineEdit>(*w, "lineEditOutputFileName")->text(), QStringLiteral("CHD001_practice007.txt"));
    // Three stimuli times 2, which shows that the space before the 2 did no harm.
    QCOMPARE(sessionOf(*w).randomSequence.size(), 6);
}

void TestEarlyEnd::motherVoiceCountBeforeGo_data()
{
    QTest::addColumn<QString>("subCode");
    QTest::addColumn<QString>("warning"); // empty: none expected
    QTest::addColumn<bool>("goOn");
    QTest::addColumn<QString>("count");
    // The key is the last three characters of the subject code, and a file counts as the mother's
    // voice when its name holds it. A mixed set raises no question; none or all of the files does,
    // since a mistyped code is then likely.
    QTest::newRow("two of three: no question")
        << "CHD001" << QString() << true << "2 of 3 files are the mother's voice (key 001)";
    const QString none = QStringLiteral(
        "None of the 3 files carry the key \"042\" (the last three characters of the subject code "
        "KID042), so every file counts as a stranger's voice.");
    const QString all = QStringLiteral(
        "All of the 3 files carry the key \".wa\" (the last three characters of the subject code "
        "KID.wa), so every file counts as the mother's voice.");
    QTest::newRow("none, No to change the code")
        << "KID042" << none << false << "0 of 3 files are the mother's voice (key 042)";
    QTest::newRow("none, Yes to go on")
        << "KID042" << none << true << "0 of 3 files are the mother's voice (key 042)";
    // Each stimulus name ends in .wav and so holds ".wa", which makes this key match all three
    // files.
    QTest::newRow("all, No") << "KID.wa" << all << false << "3 of 3 files are the mother's voice (key .wa)";
    QTest::newRow("all, Yes") << "KID.wa" << all << true << "3 of 3 files are the mother's voice (key .wa)";
}

void TestEarlyEnd::motherVoiceCountBeforeGo()
{
    QFETCH(QString, subCode);
    QFETCH(QString, warning);
    QFETCH(bool, goOn);
    QFETCH(QString, count);
    QTemporaryDir stim;
    QVERIFY(writeStimuli(stim.path(), kFrames));
    auto w = newWindow(QStringLiteral("1"));
    ui<QLineEdit>(*w, "lineEditSubCode")->setText(subCode);

    dialogs::BoxSeen box;
    QList<dialogs::Step> steps{dialogs::chooseFile(stim.path())};
    // The question comes after the folder has been chosen, since only then can the files be
    // counted. Without an expected warning the chain ends with the folder dialog, and `box` stays
    // unused.
    if (!warning.isEmpty())
        steps << dialogs::press(goOn ? QMessageBox::Yes : QMessageBox::No, &box);
    {
        dialogs::DialogAnswerer chain(steps);
        QTest::mouseClick(ui<QPushButton>(*w, "pushButtonPractice"), Qt::LeftButton);
        QVERIFY2(chain.done(), qPrintable(chain.failure()));
    }
    if (!warning.isEmpty()) {
        QVERIFY2(box.text.startsWith(warning), qPrintable(box.text));
        // Going on despite the warning takes a deliberate Yes.
        QCOMPARE(box.defaultButton, QMessageBox::No);
    }
    QCOMPARE(ui<QPushButton>(*w, "pushButtonGo")->isEnabled(), goOn);
    // The count is shown in both cases, so after a No the experimenter can still see why nothing
    // was prepared.
    QCOMPARE(ui<QLineEdit>(*w, "lineEditStatus")->text(), goOn
                                                              ? QStringLiteral("practice 1/3 \u00b7 ") + count
                                                              : QStringLiteral("not prepared: ") + count);
    // Declining must leave no sequence behind, in line with the disabled Go button.
    QCOMPARE(sessionOf(*w).randomSequence.isEmpty(), !goOn);
}

void TestEarlyEnd::goWithSavingOffSaysSo_data()
{
    QTest::addColumn<bool>("ok");
    QTest::newRow("OK starts the session") << true;
    QTest::newRow("Cancel does not") << false;
}

void TestEarlyEnd::goWithSavingOffSaysSo()
{
    QFETCH(bool, ok);
    QTemporaryDir stim;
    QVERIFY(writeStimuli(stim.path(), kFrames));
    auto w = newWindow(QStringLiteral("1"), false);
    prepare(*w, button(w.get(), "pushButtonPractice"), stim.path());
    if (QTest::currentTestFailed())
        return;
    dialogs::BoxSeen notice;
    GoAnswers answers;
    // Tells pressGo() which button to press in the notice; the notice itself is recorded in
    // `notice` for the checks below.
    answers.savingOff = ok ? QMessageBox::Ok : QMessageBox::Cancel;
    answers.savingOffSeen = &notice;
    const QString go = pressGo(w.get(), answers);
    // Cancel is an expected answer here, so pressGo() has to report no failure in either row.
    QVERIFY2(go.isEmpty(), qPrintable(go));
    QCOMPARE(notice.text, QStringLiteral("Saving is off: the results of this session will not be saved."));
    QCOMPARE(notice.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(sessionOf(*w).sessionRunning, ok);
    // The experimenter window is disabled while a session runs and stays usable when the start was
    // cancelled.
    QCOMPARE(w->isEnabled(), !ok);
    QCOMPARE(listenerOf(*w) != nullptr, ok);
    if (!ok) {
        QVERIFY(ui<QPushButton>(*w, "pushButtonGo")->isEnabled()); // still prepared
        return;
    }
    QVERIFY(listenerOf(*w)->isVisible());
    // With saving off there is nothing to store, so one Yes ends the session and no file dialog
    // follows.
    dialogs::DialogAnswerer confirm({dialogs::press(QMessageBox::Yes)});
    listenerOf(*w)->close();
    QVERIFY2(confirm.done(), qPrintable(confirm.failure()));
}

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included here,
// after the class, or its meta-object code would be missing.
LULLEN_TEST_MAIN(TestEarlyEnd)
#include "test_earlyend.moc"
