// The session journal: what it keeps, how it reads back after a crash, and the
// start-up offer to write, keep or discard an unfinished session, answered
// through the real message box and save dialog.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include "data.h"
#include "dialoganswerer.h"
#include "mainwindow.h"
#include "windowprobe.h"
#include "session.h"
#include "responses.h"
#include "resultfiles.h"
#include "sessiondriver.h"
#include "sessionjournal.h"
#include "subjectwindow.h"
#include "testsupport.h"

namespace {

using testsupport::readAll;
using testsupport::writeBytes;

// A practice session of two files and six trials, prepared in `folder`
// (odd characters in it on purpose) and saved by default under `outFolder`.
Data preparedSession(const QString &outFolder)
{
    // The numbers hang together: two files played nTimes = 3 times make the six entries resized
    // below. The entries start blank, and journalAnswers() fills them by index.
    Data d;
    d.subCode = QStringLiteral("CHD001");
    d.sesNum = 7;
    d.nTimes = 3;
    d.feedBack = false;
    d.autoPlay = true;
    d.si = 1.25;
    d.outputFilePath = outFolder;
    d.outputFileName = QStringLiteral("CHD001_practice007.txt");
    // The accent, comma and tab try the journal's encoding. Its fields are separated by tabs, so a
    // raw tab in a path would split one field in two.
    d.wavFilePath = QString::fromUtf8("/stimuli/M\xc3\xa8re, set\tA");
    for (const char *name : {"MOV001_01.wav", "MOV002_01.wav"}) {
        Record r;
        r.filePath = d.wavFilePath;
        r.fileName = QString::fromLatin1(name);
        d.records.append(r);
    }
    d.entries.resize(6);
    return d;
}

// What Session::start() hands the journal at "Go" for a session of `planned`
// trials: a seed beyond 31 bits and lab settings unlike the defaults, odd
// characters in their texts.
MethodsRecord methodsAtGo(int planned)
{
    MethodsRecord m;
    m.planned = planned;
    m.version = QStringLiteral("9.8.7");
    m.settingsKnown = true;
    // Larger than 2147483647 but still within 32 unsigned bits, so a seed read back as a signed
    // int would not survive.
    m.seed = 4000000001u;
    LabSettings &l = m.settings;
    l.silentIntervalMs = 750;
    l.listenerScreen = QStringLiteral("HDMI-1");
    l.listenerFullScreen = true;
    l.keyboardAnswers = true;
    l.keyMother = QStringLiteral("Left");
    l.keyStranger = QStringLiteral("Right");
    l.keyReady = QStringLiteral("Return");
    l.breakEvery = 40;
    // The line break would end a journal line, the tab would split a field, and the percent sign
    // is the character the journal's own escapes begin with, as in %2F. Each has to come back
    // unchanged.
    l.breakText = QString::fromUtf8("Pause\n\xe2\x80\x94 100%, a\tb");
    l.instruction = QStringLiteral("Listen.\nThen answer, 50% of the time \"Mother\".");
    l.order = LabSettings::Order::NoRepeat;
    return m;
}

// One scripted answer. `file` is an index into Data::records; the trial number is not stored,
// since it is the answer's position in the list. `rt` is in milliseconds.
struct Answered
{
    int file;
    int response;
    double rt;
};
// Mother to a mother's voice, Mother to a stranger's, Stranger to a mother's.
const QList<Answered> kAnswers = {{0, Response::Mother, 500}, {1, Response::Mother, 300},
                                  {0, Response::Stranger, 700}};

// Journals the answers as the window does: scored, then appended.
void journalAnswers(SessionJournal &journal, Data &d, const QList<Answered> &answers)
{
    // Trials are numbered from 0 on each call, so this is meant to run once per started journal,
    // with no more answers than `d` has entries. A failed QVERIFY leaves just this helper: the
    // calling test is marked failed but carries on.
    for (int k = 0; k < answers.size(); ++k) {
        d.entries[k].fileName = d.records.at(answers[k].file).fileName;
        // Scoring comes before append() because the journal is handed the finished entry, with its
        // correctness and reaction time.
        QVERIFY(scoreAnswer(d, k, answers[k].file, answers[k].response, answers[k].rt));
        QString error;
        QVERIFY2(journal.append(k, answers[k].file, d.entries.at(k), &error), qPrintable(error));
    }
}

// Expected after kAnswers. MOV001 was answered at 500 (right) and 700 (wrong), so rt is (500 +
// 700) / 2 = 600. MOV002 has one wrong answer at 300, and its rt_correct is 0 for want of a right
// one. The last row has no line break, which matters because the saved file is compared byte for
// byte.
const QByteArray kRecords = "filename\tnMother\tnStranger\trt\trt_correct\trt_incorrect\n"
                            "MOV001_01.wav\t1\t1\t600\t500\t700\n"
                            "MOV002_01.wav\t1\t0\t300\t0\t300";
// Three rows for a session of six trials: the unanswered ones are left out.
const QByteArray kEntries = "filename\tstim\tresp\tcorrectness\trt\n"
                            "MOV001_01.wav\tmother\tmother\t1\t500\n"
                            "MOV002_01.wav\tstranger\tmother\t0\t300\n"
                            "MOV001_01.wav\tmother\tstranger\t0\t700";

} // namespace

// Each test works on real files in two places: its own temporary folder for results and stimuli,
// and the journal folder that SessionJournal::folder() names for all of them. init() and cleanup()
// empty the latter, so no test sees another's journals.
class TestJournal : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() before and cleanup() after every test function, and for startUpOffer()
    // around every data row.
    void init();
    void cleanup();

    void readsBackWhatWasJournaled();
    void journalOfAnEarlierVersionRecovers();
    void lineCutShortByACrashIsLeftOut();
    void runningSessionIsNotOffered();
    void finishRemovesTheJournal();
    void startingAgainKeepsAnUnsettledJournal();
    void startUpOffer_data();
    void startUpOffer();
    void journalThatCannotBeWrittenIsSaidAtGo();
    void journalNoticeReplacesTheOneStillUp();

private:
    // Replaced by init(), which deletes the previous test's folder with everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestJournal::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Several tests compare the whole list from unfinishedJournals(), so one leftover journal
    // would fail them.
    QDir(SessionJournal::folder()).removeRecursively();
}

void TestJournal::cleanup()
{
    // A test that fails halfway may leave a dialog up, which would otherwise be there for the next
    // one.
    dialogs::closeAll();
    // Removing a file fails without harm when the path is a folder, and the recursive removal
    // below deals with folders. Between them both cases are covered.
    QFile::remove(SessionJournal::folder()); // a file put in its place
    QDir(SessionJournal::folder()).removeRecursively();
}

void TestJournal::readsBackWhatWasJournaled()
{
    // The journal is read back while still open and without finish(), so this also shows that
    // append() gets each answer into the file rather than holding it in a buffer.
    Data d = preparedSession(m_dir->filePath("out"));
    SessionJournal journal;
    QString error;
    QVERIFY2(journal.start(d, methodsAtGo(6), &error), qPrintable(error));
    QVERIFY(journal.path().startsWith(SessionJournal::folder() + '/'));
    journalAnswers(journal, d, kAnswers);

    const JournalContents read = readJournal(journal.path());
    QVERIFY2(read.valid, qPrintable(read.error));
    QCOMPARE(read.nTrials, 6);
    QCOMPARE(read.answered(), 3);
    // A loose window of ten minutes either way: it shows that the start time is of this run
    // without depending on the machine's speed.
    QVERIFY(qAbs(read.started.secsTo(QDateTime::currentDateTime())) < 600);
    Data back = read.data;
    // The means are worked out from the entries after reading, here as in the expected texts. The
    // original goes through the same step so that both sides are in the same state.
    averageReactionTimes(back);
    averageReactionTimes(d);
    // Cut to the three answered trials before its parameters text is set against the recovered
    // one.
    d.entries.resize(3);
    QCOMPARE(recordsText(back), QString::fromUtf8(kRecords));
    QCOMPARE(entriesText(back), QString::fromUtf8(kEntries));
    // Every setting the parameters file states comes back, odd characters too.
    QCOMPARE(parametersText(back), parametersText(d));
    // The paths are checked apart from the texts above, whose columns show the file name alone.
    QCOMPARE(back.records.at(1).filePath, d.wavFilePath);
    QCOMPARE(back.entries.at(2).filePath, d.wavFilePath);
    // The methods record's facts from "Go" come back too; the rest is unknown.
    const MethodsRecord atGo = methodsAtGo(6);
    // Marks the record as rebuilt from a journal. The journal begins at "Go", so `ready` and
    // `ended` stay invalid below and there is no sound server name.
    QVERIFY(read.methods.recovered);
    QCOMPARE(read.methods.started, read.started);
    QCOMPARE(read.methods.planned, 6);
    QCOMPARE(read.methods.version, atGo.version);
    QVERIFY(read.methods.settingsKnown);
    QCOMPARE(read.methods.seed, atGo.seed);
    QVERIFY(read.methods.settings == atGo.settings);
    QVERIFY(!read.methods.ready.isValid() && !read.methods.ended.isValid());
    QCOMPARE(read.methods.output.serverName, QString());
    QCOMPARE(read.methods.ending,
             QStringLiteral("ended early: the program stopped before the results were saved"));
}

// A journal of an earlier version holds no version, seed or lab settings: it
// still recovers, and its methods record says they are unknown.
void TestJournal::journalOfAnEarlierVersionRecovers()
{
    // One tab-separated line per fact, with text percent-encoded (%2F is a slash). A trial line
    // gives the trial number, file index, file name, voice, answer, correctness and time. Both
    // numbers count from 0, so "trial 0 1" is the first trial, playing the second file, MOV002.
    // Two trials are planned and two answered.
    const QByteArray older = "lullen-journal\t1\n"
                             "started\t2027-01-03T09:14:05.250\n"
                             "trials\t2\n"
                             "fs\t48000\n"
                             "subCode\tCHD001\n"
                             "sesTypeNames\tpractice,experiment\n"
                             "sesTypeIndex\t1\n"
                             "sesNum\t2\n"
                             "nTimes\t1\n"
                             "saveData\t1\n"
                             "file\t%2Fstimuli\tMOV001_01.wav\n"
                             "file\t%2Fstimuli\tMOV002_01.wav\n"
                             "trial\t0\t1\tMOV002_01.wav\tstranger\tstranger\t1\t432\n"
                             "trial\t1\t0\tMOV001_01.wav\tmother\tmother\t1\t398\n";
    // init() removed the folder, and no SessionJournal is started here to make it again.
    QVERIFY(QDir().mkpath(SessionJournal::folder()));
    const QString path = SessionJournal::folder() + "/20270103-091405-250-1.journal";
    QVERIFY(writeBytes(path, older));
    const QString outFolder = m_dir->filePath("older");
    MainWindow w;
    {
        // The answers must be lined up before the offer is made, because the dialogs come up and
        // are answered within that call. done() then tells whether every step was used.
        dialogs::DialogAnswerer chain({dialogs::press(QMessageBox::Save),
                                       dialogs::chooseFile(outFolder + "/older.txt")});
        w.offerJournalRecovery();
        QVERIFY2(chain.done(), qPrintable(chain.failure()));
    }
    const testsupport::ParametersRead parameters = testsupport::readParameters(outFolder + "/older_parameters.txt");
    QCOMPARE(parameters.settings.at(5), QStringLiteral("subCode: CHD001"));
    QCOMPARE(parameters.settings.at(15), QStringLiteral("sesNum: 2"));
    QCOMPARE(parameters.keys, testsupport::kMethodsKeys);
    // The journal's start has milliseconds (09:14:05.250) but the parameters file keeps whole
    // seconds, hence 09:14:05.
    const QDateTime started = QDateTime::fromString(parameters.value("started"), Qt::ISODate);
    QCOMPARE(started, QDateTime(QDate(2027, 1, 3), QTime(9, 14, 5)));
    // Both planned trials were answered, so a recovered session can still count as completed; the
    // three-of-six session elsewhere reads as ended early.
    QCOMPARE(parameters.value("ending"), QStringLiteral("completed"));
    QCOMPARE(parameters.value("answered"), QStringLiteral("2 of 2"));
    const QString unknown = QStringLiteral("unknown (recovered session)");
    for (const char *key : {"ready", "ended", "version", "seed", "order", "silent interval ms",
                            "listener screen", "key mother", "break text", "instruction",
                            "sound server", "sound device", "sound device rate", "stream rate"})
        QCOMPARE(parameters.value(QLatin1String(key)), unknown);
    // Once its results are written the journal is gone, so it will not be offered again.
    QVERIFY(!QFileInfo::exists(path));
}

void TestJournal::lineCutShortByACrashIsLeftOut()
{
    Data d = preparedSession(m_dir->filePath("out"));
    SessionJournal journal;
    QVERIFY(journal.start(d, methodsAtGo(6)));
    journalAnswers(journal, d, kAnswers.mid(0, 2));
    {
        // A second handle on the same file, opened for appending. Its scope ends before the
        // journal is read, which flushes the half line to disk.
        QFile raw(journal.path());
        QVERIFY(raw.open(QIODevice::Append));
        // Stops inside the voice field, with no answer, time or line break. The reader has to drop
        // this line yet keep the journal valid with the two whole answers before it.
        raw.write("trial\t2\t0\tMOV001_01.wav\tmoth"); // the process died mid-write
    }
    const JournalContents read = readJournal(journal.path());
    QVERIFY2(read.valid, qPrintable(read.error));
    QCOMPARE(read.answered(), 2);
}

void TestJournal::runningSessionIsNotOffered()
{
    Data d = preparedSession(m_dir->filePath("out"));
    QString path;
    {
        // The inner scope matters: the destructor closes the journal but leaves its file, which is
        // how the same path goes from not offered to offered.
        SessionJournal journal;
        QVERIFY(journal.start(d, methodsAtGo(6)));
        path = journal.path();
        QCOMPARE(unfinishedJournals(), QStringList());
    } // closed without finish(), as when the process is killed
    QCOMPARE(unfinishedJournals(), QStringList{path});
}

void TestJournal::finishRemovesTheJournal()
{
    Data d = preparedSession(m_dir->filePath("out"));
    SessionJournal journal;
    QVERIFY(journal.start(d, methodsAtGo(6)));
    // Taken before finish(), as it is needed to look for the file afterwards.
    const QString path = journal.path();
    QVERIFY(QFileInfo::exists(path));
    journal.finish();
    QVERIFY(!journal.isOpen());
    QVERIFY(!QFileInfo::exists(path));
}

void TestJournal::startingAgainKeepsAnUnsettledJournal()
{
    Data d = preparedSession(m_dir->filePath("out"));
    SessionJournal journal;
    QVERIFY(journal.start(d, methodsAtGo(6)));
    journalAnswers(journal, d, kAnswers.mid(0, 1));
    const QString first = journal.path();
    // A second start() on an open journal must let go of the first file without deleting it, and
    // pick a new name even though the two starts follow at once.
    QVERIFY(journal.start(preparedSession(m_dir->filePath("out")), methodsAtGo(6)));
    QVERIFY(journal.path() != first);
    // The first session's answer is still there, and offered.
    QCOMPARE(unfinishedJournals(), QStringList{first});
    QCOMPARE(readJournal(first).answered(), 1);
    // Removes the second journal alone; the first still waits for the experimenter's decision.
    journal.finish();
    QCOMPARE(unfinishedJournals(), QStringList{first});
}

void TestJournal::startUpOffer_data()
{
    // The button travels as a plain int and is cast back to a StandardButton in startUpOffer().
    QTest::addColumn<int>("choice"); // QMessageBox::Save, Close or Discard
    QTest::newRow("write result files") << int(QMessageBox::Save);
    QTest::newRow("keep for later") << int(QMessageBox::Close);
    QTest::newRow("discard") << int(QMessageBox::Discard);
}

void TestJournal::startUpOffer()
{
    QFETCH(int, choice);
    // Not created beforehand: saving has to make it, and the discard row checks that it never
    // appears.
    const QString outFolder = m_dir->filePath("out/CHD001");
    QString path;
    const QDateTime goFrom = QDateTime::currentDateTime();
    {
        // Leaving this scope closes the journal unfinished, which the offer needs: a journal still
        // open is not listed.
        Data d = preparedSession(outFolder);
        SessionJournal journal;
        QVERIFY(journal.start(d, methodsAtGo(6)));
        journalAnswers(journal, d, kAnswers);
        path = journal.path();
    }
    const QDateTime goTo = QDateTime::currentDateTime();

    MainWindow w;
    // Remembered because recovery works through the window's session, which must hold its own data
    // again afterwards.
    const QString windowCode = sessionOf(w).sessionData.subCode;
    dialogs::BoxSeen box;
    dialogs::FileDialogSeen save;
    QList<dialogs::Step> steps{dialogs::press(QMessageBox::StandardButton(choice), &box)};
    if (choice == QMessageBox::Save)
        steps << dialogs::chooseFile(outFolder + "/CHD001_practice007.txt", &save);
    // Discard is asked once more; Cancel brings the question back.
    dialogs::BoxSeen sure;
    dialogs::BoxSeen askedAgain;
    // The full discard chain is Discard, Cancel at the second question, Discard when the offer
    // returns, then Discard again to confirm. The first box is recorded in `box`, the second in
    // `sure`, the third in `askedAgain`.
    if (choice == QMessageBox::Discard)
        steps << dialogs::press(QMessageBox::Cancel, &sure)
              << dialogs::press(QMessageBox::Discard, &askedAgain) << dialogs::press(QMessageBox::Discard);
    {
        dialogs::DialogAnswerer chain(steps);
        w.offerJournalRecovery();
        QVERIFY2(chain.done(), qPrintable(chain.failure()));
    }
    QCOMPARE(box.title, QStringLiteral("Unfinished session"));
    QVERIFY2(box.text.contains(QLatin1String("subject CHD001, practice session 7")), qPrintable(box.text));
    QVERIFY2(box.text.contains(QLatin1String("3 of 6 trials answered")), qPrintable(box.text));
    QCOMPARE(box.defaultButton, QMessageBox::Save);
    QCOMPARE(sessionOf(w).sessionData.subCode, windowCode); // the window's own session is back

    // Keeping leaves the file alone, so a second offer must find it. That one is discarded, which
    // takes two presses, and the row ends here.
    if (choice == QMessageBox::Close) {
        QCOMPARE(unfinishedJournals(), QStringList{path});
        // Offered again at the next start.
        dialogs::DialogAnswerer again({dialogs::press(QMessageBox::Discard), dialogs::press(QMessageBox::Discard)});
        w.offerJournalRecovery();
        QVERIFY2(again.done(), qPrintable(again.failure()));
        QCOMPARE(unfinishedJournals(), QStringList());
        return;
    }
    // Reached by the save and discard rows: both settle the journal and delete it.
    QVERIFY(!QFileInfo::exists(path));
    if (choice == QMessageBox::Discard) {
        QCOMPARE(sure.title, QStringLiteral("Discard unfinished session"));
        QVERIFY2(sure.text.contains(QLatin1String("subject CHD001? Its 3 answers")), qPrintable(sure.text));
        QCOMPARE(sure.defaultButton, QMessageBox::Cancel);
        QCOMPARE(askedAgain.title, QStringLiteral("Unfinished session"));
        QVERIFY(!QFileInfo::exists(outFolder));
        return;
    }
    // The save dialog proposes the session's own default name.
    QCOMPARE(save.proposedPath, outFolder + "/CHD001_practice007.txt");
    QCOMPARE(readAll(outFolder + "/CHD001_practice007.txt"), kRecords);
    QCOMPARE(readAll(outFolder + "/CHD001_practice007_entries.txt"), kEntries);
    const testsupport::ParametersRead parameters =
        testsupport::readParameters(outFolder + "/CHD001_practice007_parameters.txt");
    // The settings are looked up by position below, so a setting added or moved shifts these
    // indexes; the count makes that show first.
    QCOMPARE(parameters.settings.size(), 23);
    QCOMPARE(parameters.settings.at(3), "outputFilePath: " + outFolder);
    QCOMPARE(parameters.settings.at(4), QString::fromUtf8("wavFilePath: /stimuli/M\xc3\xa8re, set\tA"));
    QCOMPARE(parameters.settings.at(15), QStringLiteral("sesNum: 7"));
    QCOMPARE(parameters.settings.at(16), QStringLiteral("nTimes: 3"));
    QCOMPARE(parameters.settings.at(17), QStringLiteral("si: 1.25"));
    QCOMPARE(parameters.settings.at(21), QStringLiteral("feedBack: 0"));
    // The methods record: what the journal held, and what it could not know.
    QCOMPARE(parameters.keys, testsupport::kMethodsKeys);
    const QDateTime started = QDateTime::fromString(parameters.value("started"), Qt::ISODate);
    QVERIFY2(started.isValid(), qPrintable(parameters.value("started")));
    // The file holds whole seconds, so the lower bound drops its milliseconds. A start within
    // second 10:00:00 is written as 10:00:00 and would fall before a goFrom of 10:00:00.750
    // otherwise.
    QVERIFY(started >= goFrom.addMSecs(-goFrom.time().msec()) && started <= goTo);
    const QString unknown = QStringLiteral("unknown (recovered session)");
    // Skips `started`, checked just above. The rest follow the order of kMethodsKeys, starting
    // with ready, ended, ending and answered. Line breaks in the texts are written as a backslash
    // and an n to keep one value per line, while the tab stays as it is.
    QCOMPARE(parameters.values.mid(1),
             QStringList({unknown, unknown,
                          "ended early: the program stopped before the results were saved",
                          "3 of 6", "9.8.7", "4000000001", "no repeat", "750", "HDMI-1", "1", "1",
                          "Left", "Right", "Return", "40",
                          QString::fromUtf8("Pause\\n\xe2\x80\x94 100%, a\tb"),
                          "Listen.\\nThen answer, 50% of the time \"Mother\".", unknown, unknown,
                          unknown, unknown, unknown, unknown}));

    // The status line says what was written, from its first word on.
    auto *status = ui<QLineEdit>(w, "lineEditStatus");
    const QString said =
        QStringLiteral("recovered practice 3/6 answered, finished: 3 files saved to ") + outFolder;
    QCOMPARE(status->text(), said);
    QCOMPARE(status->toolTip(), said);
    // A line edit scrolls to keep its cursor in view, so a cursor left at the end would hide the
    // first words of a long message.
    QCOMPARE(status->cursorPosition(), 0);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Guards the check that follows: a message that fits would be shown from its start anyway and
    // prove nothing.
    QVERIFY2(status->fontMetrics().horizontalAdvance(said) > status->width(), "too short to be cut");
    // The cursor's rectangle is in the widget's coordinates, so a small left edge with the cursor
    // at 0 means the text has not been scrolled.
    const QRect cursor = status->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    QVERIFY2(cursor.left() < 10, qPrintable(QString::number(cursor.left()))); // shown from its start

    // The summary box sums up the recovered answers: a hit (500 ms), a false
    // alarm (300 ms), a miss (700 ms). H = 1.5 / 3 = 0.5, F = 1.5 / 2 = 0.75:
    // z(H) = 0, z(F) = 0.6745, so d′ = -0.67 and c = -0.34.
    QCOMPARE(ui<QGroupBox>(w, "groupBoxSummary")->title(),
             QStringLiteral("Summary: CHD001, practice 7, recovered"));
    // The rates are shown as plain fractions (1 of 2, 1 of 1), while d′ and c use the adjusted
    // ones above: c = -(0 + 0.6745) / 2 = -0.34. One right answer in three gives 33.3 %, and the
    // dash stands for a stranger's voice answered rightly, which never happened.
    QStringList summary;
    for (const char *name : {"labelSummaryAnswered", "labelSummaryPercentCorrect", "labelSummaryHitRate",
                             "labelSummaryFalseAlarmRate", "labelSummaryDPrime", "labelSummaryCriterion",
                             "labelSummaryRtMotherCorrect", "labelSummaryRtMotherIncorrect",
                             "labelSummaryRtStrangerCorrect", "labelSummaryRtStrangerIncorrect"})
        summary << ui<QLabel>(w, name)->text();
    QCOMPARE(summary, QStringList({"3 of 6", "33.3 %", "0.500 (1 of 2)", "1.000 (1 of 1)", "-0.67",
                                   "-0.34", "500", "700", "–", "300"}));
}

// No journal can be made (a file stands where its folder should be): "Go"
// says so before the listener starts, and the session still runs.
void TestJournal::journalThatCannotBeWrittenIsSaidAtGo()
{
    // Just the parent is made, so that the journal folder's own path is free for the blocking
    // file.
    QVERIFY(QDir().mkpath(QFileInfo(SessionJournal::folder()).path()));
    {
        QFile blocker(SessionJournal::folder());
        QVERIFY(blocker.open(QIODevice::WriteOnly) && blocker.write("x") == 1);
    }
    const QString stim = m_dir->filePath("stim");
    QVERIFY(QDir().mkpath(stim));
    // Two short files of 2400 samples, 50 ms at 48000 Hz, one for each kind of voice. They give
    // the two trials the closing status line counts.
    for (const char *name : {"MOV001_01.wav", "MOV002_01.wav"})
        QVERIFY(testsupport::writeWav(stim + '/' + name, 1, 48000, 16, std::vector<int32_t>(2400, 1000)));

    MainWindow w;
    w.show();
    {
        // The click opens the folder dialog and does not return until it is answered, so the
        // answerer has to exist first.
        dialogs::DialogAnswerer folder({dialogs::chooseFile(stim)});
        QTest::mouseClick(ui<QPushButton>(w, "pushButtonPractice"), Qt::LeftButton);
        QVERIFY2(folder.done(), qPrintable(folder.failure()));
    }
    QVERIFY(ui<QPushButton>(w, "pushButtonGo")->isEnabled());
    dialogs::BoxSeen box;
    {
        sessiondriver::GoAnswers answers;
        // The extra step dismisses the journal warning that comes up during "Go". pressGo()
        // returns what went wrong, or an empty text.
        answers.then = {dialogs::press(QMessageBox::Ok, &box)};
        const QString go = sessiondriver::pressGo(&w, answers);
        QVERIFY2(go.isEmpty(), qPrintable(go));
    }
    QVERIFY2(box.text.startsWith(QLatin1String("The session journal cannot be written (")), qPrintable(box.text));
    QVERIFY(box.text.contains(QLatin1String("its answers are lost")));
    // Running with a closed journal: the failure costs the safety copy, not the session.
    QVERIFY(sessionOf(w).sessionRunning);
    QVERIFY(!sessionOf(w).journal.isOpen());
    QVERIFY(listenerOf(w) && listenerOf(w)->isVisible());

    // Closed before the first answer: nothing to save, and no save dialog.
    dialogs::DialogAnswerer end({dialogs::press(QMessageBox::Yes)});
    // Closing the listener's window is what ends the session here, after the question answered
    // with Yes.
    listenerOf(w)->close();
    QVERIFY2(end.done(), qPrintable(end.failure()));
    QVERIFY(!sessionOf(w).sessionRunning);
    QTRY_COMPARE(ui<QLineEdit>(w, "lineEditStatus")->text(),
                 QStringLiteral("practice 0/2 answered, finished: no answer given, nothing saved"));
}

// What the journal tells mid-session stays up without stopping the listener,
// and its newest word replaces the one still up: one box, never a pile.
void TestJournal::journalNoticeReplacesTheOneStillUp()
{
    MainWindow w;
    w.show();
    // Collects by title and visibility, so a box that is hidden but not yet deleted does not
    // count, nor does any other message box of the window.
    const auto notices = [&w] {
        QList<QMessageBox *> shown;
        for (QMessageBox *box : w.findChildren<QMessageBox *>())
            if (box->isVisible() && box->windowTitle() == QLatin1String("Session journal"))
                shown << box;
        return shown;
    };
    // Emitted straight from the session, with no journal involved. The flag tells whether
    // journaling works: false brings a warning, true an information box.
    emit sessionOf(w).journalNotice(false, QStringLiteral("The answer to trial 2 is not in the journal"));
    QCOMPARE(notices().size(), 1);
    // A QPointer turns null when its box is deleted, so the test can tell a deleted box from a
    // hidden one.
    QPointer<QMessageBox> failed = notices().at(0);
    QCOMPARE(failed->icon(), QMessageBox::Warning);
    QCOMPARE(failed->text(), QStringLiteral("The answer to trial 2 is not in the journal"));
    QCOMPARE(failed->windowModality(), Qt::NonModal);
    QCOMPARE(failed->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));

    emit sessionOf(w).journalNotice(true, QStringLiteral("The journal is written again"));
    // Checked without running the event loop, so the old box must already be destroyed when the
    // signal returns; a deferred deletion would fail here.
    QVERIFY(failed.isNull());
    QCOMPARE(notices().size(), 1);
    QPointer<QMessageBox> written = notices().at(0);
    QCOMPARE(written->icon(), QMessageBox::Information);
    QCOMPARE(written->text(), QStringLiteral("The journal is written again"));

    // Closed by the experimenter: gone, and the next word comes up alone.
    QTest::mouseClick(written->button(QMessageBox::Ok), Qt::LeftButton);
    // Here the event loop does run, since a box closed by its button may be deleted later.
    QTRY_VERIFY(written.isNull());
    // The window must not hold on to the box just deleted: replacing it a second time would touch
    // freed memory.
    emit sessionOf(w).journalNotice(false, QStringLiteral("The answer to trial 3 is not in the journal"));
    QCOMPARE(notices().size(), 1);
    QCOMPARE(notices().at(0)->text(), QStringLiteral("The answer to trial 3 is not in the journal"));
}

LULLEN_TEST_MAIN(TestJournal)
#include "test_journal.moc"
