// The stimulus folder: the listing rule on a real folder, the real folder chooser
// and question box answered as a user would, and the trial list.
#include "mainwindow.h"
#include "windowprobe.h"
#include "session.h"
#include "sessionrules.h"
#include "stimulusnames.h"
#include "dialoganswerer.h"
#include "testsupport.h"

#include <QDialogButtonBox>
#include <QLineSeries>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// One byte is enough where a test goes by the name alone: the listing keeps zeta.wav although it
// holds no sound. Tests that prepare a session need writeStimulus instead, because there the
// samples are loaded.
bool touch(const QString &path)
{
    return testsupport::writeBytes(path, "x");
}

// A quarter second of a quiet 1 kHz square wave, 16-bit mono at 48000 Hz.
bool writeStimulus(const QString &path)
{
    // 12000 samples at 48000 Hz are 0.25 s. preparedWithoutTheChooser expects exactly this many
    // samples in the session, so the two numbers have to change together.
    std::vector<int32_t> samples(12000);
    // i / 24 steps up every 24 samples and its parity picks the sign: samples 0 to 23 are -1000,
    // 24 to 47 are 1000. A full period is 48 samples, one millisecond at 48000 Hz, hence 1 kHz.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (i / 24) % 2 ? 1000 : -1000;
    return testsupport::writeWav(path, 1, 48000, 16, samples);
}

// The names go through shownStimulusName, so a byte that is not UTF-8 appears as \xNN and the
// result can be compared with kMixedListing, which is written in that form.
QStringList recordNames(const QList<Record> &records)
{
    QStringList names;
    for (const Record &r : records)
        names.append(shownStimulusName(r.fileName));
    return names;
}

// The same conversion as in recordNames, for the bare names that stimulusFileNames returns.
QStringList shown(const QStringList &names)
{
    QStringList out;
    for (const QString &name : names)
        out.append(shownStimulusName(name));
    return out;
}

// A sound under a name that is not valid UTF-8 ("caf" and the Latin-1 é).
bool writeLatin1Named(const QString &folder)
{
    // The sound is written under an ASCII name first and then renamed to raw bytes. In UTF-8 the
    // byte E9 announces two continuation bytes, and the dot after it is none, so the name cannot
    // be reached by encoding an ordinary QString. The staging name does not end in .wav and is
    // gone after the rename.
    const QString staged = QDir(folder).filePath(QStringLiteral("staged.tmp"));
    return writeStimulus(staged) && testsupport::renameToBytes(staged, "caf\xE9.wav");
}

} // namespace

// Qt Test runs the private slots in the order declared here: initTestCase once, then init and
// cleanup around each test function and each row of trialList_data. fillMixedFolder stands outside
// the slots section so that it is not run as a test itself.
class TestStimuli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void listingRule();
    void chosenFolderBecomesRecords();
    void emptyFolderAskedYesThenNo();
    void emptyFolderAnsweredNo();
    void cancelledChooserPreparesNothing();
    void chooserWithoutADesktopFolder();
    void cancelledChooserFromPractice();
    void practiceWithAFolderEnablesGo();
    void preparedWithoutTheChooser();
    void trialList_data();
    void trialList();
    void unfitEntriesNamedInTheBox();
    void onlyUnfitEntriesAreNotAnEmptyFolder();
    void stimulusBecomesAPipeDuringTheSession();

private:
    // A folder holding every kind of name the listing must judge.
    void fillMixedFolder(const QString &path);

    // Replaced by init and deleted by cleanup, so a test always starts with an empty folder. It is
    // a pointer because the folder has to be made anew within the life of one TestStimuli object.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestStimuli::initTestCase()
{
    // The chooser is expected to open at the desktop in most of these tests, and without that
    // folder it would start at the home folder, as chooserWithoutADesktopFolder shows.
    QVERIFY(QDir().mkpath(testsupport::desktop()));
}

void TestStimuli::init()
{
    // No folder kept from the test before: the chooser starts at the desktop.
    QVERIFY(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).removeRecursively());
    // Assigning a new object also deletes the folder of an earlier test, should one still be held.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestStimuli::cleanup()
{
    // A test that failed halfway returns early and may leave a dialog up, which would get in the
    // way of the next test. Dialogs go first, then the folder they may be showing.
    dialogs::closeAll();
    m_dir.reset();
}

// Fills the folder with twelve entries the listing keeps and six files it leaves out: voice.wave,
// voice.wav.bak, .hidden.wav, nodot, target.data and wav. A new name ending in .wav also needs its
// place in kMixedListing, and the counts 12 and 24 in chosenFolderBecomesRecords change with it.
void TestStimuli::fillMixedFolder(const QString &path)
{
    QDir dir(path);
    // Created out of name order, so the order seen can only come from sorting.
    for (const char *name : {"zeta.wav", "Beta.WAV", "alpha.Wav", "a.b.c.wav", "Gamma.wav",
                             "voice.wave", "voice.wav.bak", ".hidden.wav", "nodot",
                             "target.data", "wav"})
        QVERIFY2(touch(dir.filePath(QString::fromLatin1(name))), name);
    QVERIFY(dir.mkdir(QStringLiteral("x.wav")));
    // The sound inside x.wav is absent from the expected listing: the folder itself is an entry,
    // but its contents are not.
    QVERIFY(touch(dir.filePath(QStringLiteral("x.wav/inner.wav"))));
    // The target's own name does not end in .wav, so link.wav can be listed by the name of the
    // link alone.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("target.data")),
                        dir.filePath(QStringLiteral("link.wav"))));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("x.wav")),
                        dir.filePath(QStringLiteral("folderlink.wav"))));
    // gone.data is never created, so this link leads nowhere. It must be listed all the same,
    // which a filter that asks whether the file exists would not do.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone.data")),
                        dir.filePath(QStringLiteral("dangling.wav"))));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), dir.filePath(QStringLiteral("device.wav"))));
    // mkfifo takes a path in bytes, hence encodeName, and returns 0 on success. Opening such a
    // pipe for reading blocks until something writes to it, so code that lists or checks the
    // folder must not open it.
    QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.wav"))).constData(), 0644) == 0);
    QVERIFY(writeLatin1Named(path));
}

// Every entry named *.wav, whatever it is: the check says why one that is no
// sound file cannot be presented, so nothing is left out unseen.
const QStringList kMixedListing = {"a.b.c.wav",    "alpha.Wav",      "Beta.WAV",  "caf\\xE9.wav",
                                   "dangling.wav", "device.wav",     "folderlink.wav", "Gamma.wav",
                                   "link.wav",     "pipe.wav",       "x.wav",     "zeta.wav"};

void TestStimuli::listingRule()
{
    fillMixedFolder(m_dir->path());
    QCOMPARE(shown(stimulusFileNames(m_dir->path())), kMixedListing);
}

// Takes the mixed folder through the real chooser and checks what selectFolder leaves in the
// session. Choosing does not weed out unfit entries: the pipe and the dangling link become records
// too, and their refusal comes later, when Practice checks the folder.
void TestStimuli::chosenFolderBecomesRecords()
{
    fillMixedFolder(m_dir->path());
    MainWindow w;
    sessionOf(w).nRepetitions = 2;
    // Filled through the pointer while the dialog is open, so it is declared before the answerer
    // and outlives it.
    dialogs::FileDialogSeen seen;
    // The answerer has to exist before selectFolder is called, because that call does not return
    // until the modal dialog has been answered.
    dialogs::DialogAnswerer chain({dialogs::chooseFile(m_dir->path(), &seen)});
    WindowProbe::selectFolder(w);
    QVERIFY2(chain.done(), qPrintable(chain.failure()));
    QCOMPARE(chain.titles(), QStringList{QStringLiteral("Select a folder")});
    QCOMPARE(seen.directory, testsupport::desktop());
    QVERIFY(seen.readOnly);
    QVERIFY(seen.directoriesOnly);

    QCOMPARE(sessionOf(w).sessionData.defaultFilePath, testsupport::desktop());
    // Both sides are made canonical, so a temporary folder reached through a symbolic link or
    // spelled another way still compares equal.
    QCOMPARE(QDir(sessionOf(w).sessionData.wavFilePath).canonicalPath(), QDir(m_dir->path()).canonicalPath());
    QCOMPARE(recordNames(sessionOf(w).sessionData.records), kMixedListing);
    for (const Record &r : std::as_const(sessionOf(w).sessionData.records)) {
        QCOMPARE(r.filePath, sessionOf(w).sessionData.wavFilePath); // the folder, not the file
        QVERIFY(r.stim.isEmpty());
        QCOMPARE(r.nMother + r.nStranger, 0);
    }
    QCOMPARE(sessionOf(w).nFiles, 12);
    // 12 files times 2 repetitions: choosing a folder builds the trial list as well as the
    // records.
    QCOMPARE(sessionOf(w).sessionData.entries.size(), 24);
}

// Two passes on one window. The first ends with a usable folder, so the second, which ends with
// No, also shows that the earlier records, entries and file count are cleared.
void TestStimuli::emptyFolderAskedYesThenNo()
{
    QTemporaryDir empty;
    QTemporaryDir second;
    // The folder is not empty in the strict sense: a file that is no .wav must still lead to the
    // question.
    QVERIFY(touch(QDir(empty.path()).filePath(QStringLiteral("notes.txt"))));
    QVERIFY(writeStimulus(QDir(second.path()).filePath(QStringLiteral("mother.wav"))));
    MainWindow w;
    sessionOf(w).nRepetitions = 1;

    // Empty folder, Yes; then a folder with a sound: no question this time.
    {
        dialogs::FileDialogSeen retry;
        dialogs::BoxSeen question;
        // Three dialogs in a fixed order. Had the second folder raised the question as well, there
        // would be a fourth dialog with no step to answer it. The answerer lives in this block so
        // that it is gone before the next one is set up.
        dialogs::DialogAnswerer chain({
            dialogs::chooseFile(empty.path()),
            dialogs::press(QMessageBox::Yes, &question),
            dialogs::chooseFile(second.path(), &retry),
        });
        WindowProbe::selectFolder(w);
        QVERIFY2(chain.done(), qPrintable(chain.failure()));
        QCOMPARE(question.title, QStringLiteral("Question"));
        QCOMPARE(question.text, QStringLiteral("The folder %1 contains no .wav files.\n"
                                               "Do you want to select another folder?")
                                    .arg(empty.path()));
        QCOMPARE(question.defaultButton, QMessageBox::Yes);
        QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(retry.directory, testsupport::desktop()); // not the folder of the pass before
        QCOMPARE(recordNames(sessionOf(w).sessionData.records), QStringList{"mother.wav"});
        QCOMPARE(sessionOf(w).nFiles, 1);
        QCOMPARE(sessionOf(w).sessionData.entries.size(), 1);
    }

    // Once more: empty folder, Yes, empty again, No. Nothing of the first pass is left.
    dialogs::DialogAnswerer again({
        dialogs::chooseFile(empty.path()),
        dialogs::press(QMessageBox::Yes),
        dialogs::chooseFile(empty.path()),
        dialogs::press(QMessageBox::No),
    });
    // Before this call the window holds one record, one entry and nFiles 1 from the pass above.
    WindowProbe::selectFolder(w);
    QVERIFY2(again.done(), qPrintable(again.failure()));
    QVERIFY(sessionOf(w).sessionData.records.isEmpty());
    QVERIFY(sessionOf(w).sessionData.entries.isEmpty());
    QCOMPARE(sessionOf(w).nFiles, 0);
}

void TestStimuli::emptyFolderAnsweredNo()
{
    MainWindow w;
    // With three repetitions an empty trial list can only come from there being no files, 0 times
    // 3, and not from a repetition count of zero.
    sessionOf(w).nRepetitions = 3;
    // Only what the listing leaves out: a hidden sound, a .wave file, a hidden folder.
    QTemporaryDir onlyRejects;
    QDir dir(onlyRejects.path());
    QVERIFY(touch(dir.filePath(QStringLiteral(".hidden.wav"))));
    QVERIFY(touch(dir.filePath(QStringLiteral("voice.wave"))));
    // Hidden and a folder at once: the leading dot keeps it out, since a visible folder such as
    // x.wav is listed.
    QVERIFY(dir.mkdir(QStringLiteral(".sub.wav")));
    dialogs::DialogAnswerer no({
        dialogs::chooseFile(onlyRejects.path()),
        dialogs::press(QMessageBox::No),
    });
    WindowProbe::selectFolder(w);
    QVERIFY2(no.done(), qPrintable(no.failure()));
    // The question is the second dialog, index 1. value() gives an empty string when fewer came
    // up, so the comparison fails without an index out of range.
    QCOMPARE(no.titles().value(1), QStringLiteral("Question"));
    QVERIFY(sessionOf(w).sessionData.records.isEmpty());
    QVERIFY(sessionOf(w).sessionData.entries.isEmpty());
    QCOMPARE(sessionOf(w).nFiles, 0);
}

// A cancelled chooser hands back an empty path, and a QDir made from an empty path means the
// working directory. The test therefore moves into a folder with a sound, where a cancel treated
// as a choice would turn up cwd.wav as a record.
void TestStimuli::cancelledChooserPreparesNothing()
{
    // The working directory holds sounds: a cancel must not take them.
    QVERIFY(writeStimulus(QDir(m_dir->path()).filePath(QStringLiteral("cwd.wav"))));
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    MainWindow w;
    sessionOf(w).nRepetitions = 1;
    dialogs::DialogAnswerer chain({dialogs::cancelFileDialog()}); // any box after it is a fault
    WindowProbe::selectFolder(w);
    // Restored before the checks: a failed check returns at once, and the process would stay in a
    // folder that cleanup deletes.
    QDir::setCurrent(saved);
    QVERIFY2(chain.done(), qPrintable(chain.failure()));
    QVERIFY(sessionOf(w).sessionData.wavFilePath.isEmpty());
    QVERIFY(sessionOf(w).sessionData.records.isEmpty());
    QVERIFY(sessionOf(w).sessionData.entries.isEmpty());
    QCOMPARE(sessionOf(w).nFiles, 0);
}

// Without a desktop folder the chooser opens at the home folder and no message is shown. The
// desktop path is still kept as defaultFilePath, so the place for the output does not move to the
// home folder with it.
void TestStimuli::chooserWithoutADesktopFolder()
{
    QVERIFY(writeStimulus(QDir(m_dir->path()).filePath(QStringLiteral("a.wav"))));
    QVERIFY(QDir(testsupport::desktop()).removeRecursively());
    MainWindow w;
    sessionOf(w).nRepetitions = 1;
    // The user walks into the folder and presses Choose, typing nothing.
    QString startFolder;
    const QString folder = m_dir->path();
    dialogs::DialogAnswerer chain({{
        QStringLiteral("the folder chooser, to walk into the folder and press Choose"),
        [&startFolder, folder](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            if (!dialog)
                return QStringLiteral("not a file dialog");
            // Read before setDirectory, which replaces the folder the chooser opened in.
            startFolder = dialog->directory().absolutePath();
            dialog->setDirectory(folder);
            // In a folder chooser the button labelled Choose is the Open standard button of the
            // dialog's button box, so it is looked up by role and not by its label.
            auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            if (!buttons || !buttons->button(QDialogButtonBox::Open))
                return QStringLiteral("no Choose button");
            buttons->button(QDialogButtonBox::Open)->click();
            return QString();
        },
    }}); // a complaint about the missing desktop would be unexpected
    WindowProbe::selectFolder(w);
    // Made again before the first check that could return early, because the tests that follow
    // expect the desktop folder to be there.
    QVERIFY(QDir().mkpath(testsupport::desktop()));
    QVERIFY2(chain.done(), qPrintable(chain.failure()));
    QCOMPARE(startFolder, QDir::homePath());
    QCOMPARE(sessionOf(w).sessionData.defaultFilePath, testsupport::desktop()); // still the output base
    QCOMPARE(recordNames(sessionOf(w).sessionData.records), QStringList{"a.wav"});
}

// The same cancel as in cancelledChooserPreparesNothing, this time through the Practice button of
// a visible window. Go must stay off since there is nothing to run, and Practice must stay on so
// that the user can try again.
void TestStimuli::cancelledChooserFromPractice()
{
    QVERIFY(writeStimulus(QDir(m_dir->path()).filePath(QStringLiteral("cwd.wav"))));
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    dialogs::DialogAnswerer chain({dialogs::cancelFileDialog()});
    QTest::mouseClick(ui<QPushButton>(w, "pushButtonPractice"), Qt::LeftButton);
    QDir::setCurrent(saved);
    QVERIFY2(chain.done(), qPrintable(chain.failure()));
    QCOMPARE(sessionOf(w).nFiles, 0);
    QVERIFY(sessionOf(w).sessionData.records.isEmpty());
    QVERIFY(!ui<QPushButton>(w, "pushButtonGo")->isEnabled());
    QVERIFY(ui<QPushButton>(w, "pushButtonPractice")->isEnabled());
}

void TestStimuli::practiceWithAFolderEnablesGo()
{
    QDir dir(m_dir->path());
    for (const char *name : {"CHD001_mother.wav", "other.wav"})
        QVERIFY(writeStimulus(dir.filePath(QString::fromLatin1(name))));
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Selecting the old content first makes the typed 3 replace it; otherwise the digit would be
    // added to the number already there.
    ui<QLineEdit>(w, "lineEditNTimes")->selectAll();
    QTest::keyClicks(ui<QLineEdit>(w, "lineEditNTimes"), QStringLiteral("3"));
    dialogs::DialogAnswerer chain({dialogs::chooseFile(m_dir->path())});
    QTest::mouseClick(ui<QPushButton>(w, "pushButtonPractice"), Qt::LeftButton);
    QVERIFY2(chain.done(), qPrintable(chain.failure()));
    QCOMPARE(sessionOf(w).nFiles, 2);
    // 2 files times the 3 typed into the field, which is also where the 6 in "practice 1/6" comes
    // from.
    QCOMPARE(sessionOf(w).sessionData.entries.size(), 6);
    QVERIFY(ui<QPushButton>(w, "pushButtonGo")->isEnabled());
    // CHD001_mother.wav carries the key 001 and other.wav does not, hence 1 of 2.
    QCOMPARE(ui<QLineEdit>(w, "lineEditStatus")->text(),
             QStringLiteral("practice 1/6 \u00b7 1 of 2 files are the mother's voice (key 001)"));
    QCOMPARE(QDir(ui<QLineEdit>(w, "lineEditWavFilePath")->text()).canonicalPath(),
             QDir(m_dir->path()).canonicalPath());
}

// What Practice does once the folder is chosen, as the benchmarks call it.
void TestStimuli::preparedWithoutTheChooser()
{
    QDir dir(m_dir->path());
    for (const char *name : {"CHD001_mother.wav", "other.wav"})
        QVERIFY(writeStimulus(dir.filePath(QString::fromLatin1(name))));
    MainWindow w;
    // The steps run in the order they need: the fields are filled, getParameters reads them, the
    // folder is set, and prepareSession comes last because it builds the session from what the
    // others left.
    ui<QLineEdit>(w, "lineEditNTimes")->setText(QStringLiteral("2"));
    WindowProbe::getParameters(w);
    sessionOf(w).nRepetitions = 2;
    sessionOf(w).useStimulusFolder(m_dir->path());
    // An empty list of steps turns the answerer into a guard: a dialog that comes up has no answer
    // waiting and is reported as a failure.
    dialogs::DialogAnswerer guard({}); // mixed voices: nothing to ask
    QVERIFY(WindowProbe::prepareSession(w));
    QVERIFY2(guard.done(), qPrintable(guard.failure()));

    QCOMPARE(recordNames(sessionOf(w).sessionData.records), QStringList({"CHD001_mother.wav", "other.wav"}));
    QCOMPARE(sessionOf(w).sessionData.entries.size(), 4);
    // The order is random, so a sorted copy is compared: files 0 and 1 must each appear twice, for
    // 2 repetitions. The session's own sequence stays as it is for the checks below.
    QList<int> order = sessionOf(w).randomSequence;
    std::sort(order.begin(), order.end());
    QCOMPARE(order, QList<int>({0, 0, 1, 1}));
    // The first trial is loaded and named, the trend starts at zero.
    QCOMPARE(sessionOf(w).iTrial, 0);
    // randomSequence holds indexes into records and iTrial is a position in randomSequence, so the
    // file of a trial is found in two steps.
    QCOMPARE(sessionOf(w).sessionData.wavFileName,
             sessionOf(w).sessionData.records.at(sessionOf(w).randomSequence.at(0)).fileName);
    QCOMPARE(ui<QLineEdit>(w, "lineEditWavFileName")->text(), sessionOf(w).sessionData.wavFileName);
    QCOMPARE(sessionOf(w).wavSamples.size(), qsizetype(12000));
    QCOMPARE(WindowProbe::trendY(w), QList<double>({0, 0}));
    // The chart's points must agree with the values in trendY, and its x axis counts from 1, not
    // 0.
    QCOMPARE(seriesOf(w, TrendChart)->points(), QList<QPointF>({QPointF(1, 0), QPointF(2, 0)}));
    QCOMPARE(ui<QLineEdit>(w, "lineEditStatus")->text(),
             QStringLiteral("practice 1/4 \u00b7 1 of 2 files are the mother's voice (key 001)"));
}

// The expected length is files times repetitions, for instance 3 times 2 is 6, and 0 whenever that
// product is not positive or does not fit.
void TestStimuli::trialList_data()
{
    QTest::addColumn<int>("nRepetitions");
    QTest::addColumn<int>("nFiles");
    QTest::addColumn<int>("entries");
    QTest::newRow("3 files twice") << 2 << 3 << 6;
    QTest::newRow("one file once") << 1 << 1 << 1;
    QTest::newRow("no repetitions") << 0 << 3 << 0;
    // -2 times 3 is -6, which must give an empty list and not be passed on as a size.
    QTest::newRow("negative repetitions") << -2 << 3 << 0;
    QTest::newRow("no files") << 4 << 0 << 0;
    // 65536 times 32768 is 2147483648, one more than a signed 32-bit int can hold. The list must
    // come out empty instead of taking a wrapped length.
    QTest::newRow("more trials than 32 bits count") << 65536 << 32768 << 0;
}

void TestStimuli::trialList()
{
    QFETCH(int, nRepetitions);
    QFETCH(int, nFiles);
    QFETCH(int, entries);
    MainWindow w;
    // Five old entries make the rows that expect 0 meaningful: initDataEntries has to empty the
    // list, not merely add nothing to it.
    sessionOf(w).sessionData.entries.resize(5); // a stale list from before
    // Both numbers are set directly, so counts such as 32768 files need no folder on disk.
    sessionOf(w).nRepetitions = nRepetitions;
    sessionOf(w).nFiles = nFiles;
    sessionOf(w).initDataEntries();
    QCOMPARE(sessionOf(w).sessionData.entries.size(), entries);
    for (const Entry &e : std::as_const(sessionOf(w).sessionData.entries)) {
        // A fresh entry carries the desktop as its path and has no file, answer or reaction time
        // yet.
        QCOMPARE(e.filePath, testsupport::desktop());
        QVERIFY(e.fileName.isEmpty() && e.stim.isEmpty() && e.resp.isEmpty());
        QVERIFY(!e.correctness);
        QCOMPARE(e.rt, 0.0);
    }
}

// Practice on a folder whose sound files sit beside entries that are none, and
// a sound whose name is not UTF-8: the box names each with its reason, and no
// session is prepared. The pipe is never opened: the window would hang there.
void TestStimuli::unfitEntriesNamedInTheBox()
{
    QDir dir(m_dir->path());
    QVERIFY(writeStimulus(dir.filePath(QStringLiteral("MOV001_01.wav"))));
    QVERIFY(writeStimulus(dir.filePath(QStringLiteral("other.wav"))));
    // The target is relative to the link's own folder. A link that ends at a real sound file is
    // fit, so linked.wav does not appear in the box.
    QVERIFY(QFile::link(QStringLiteral("other.wav"), dir.filePath(QStringLiteral("linked.wav"))));
    QVERIFY(writeLatin1Named(m_dir->path()));
    QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.wav"))).constData(), 0644) == 0);
    QVERIFY(dir.mkdir(QStringLiteral("folder.wav")));
    // The message quotes the target as the link stores it, gone.wav without a folder.
    QVERIFY(QFile::link(QStringLiteral("gone.wav"), dir.filePath(QStringLiteral("dangling.wav"))));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), dir.filePath(QStringLiteral("device.wav"))));

    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    dialogs::BoxSeen box;
    dialogs::DialogAnswerer chain({dialogs::chooseFile(m_dir->path()), dialogs::press(QMessageBox::Ok, &box)});
    QTest::mouseClick(ui<QPushButton>(w, "pushButtonPractice"), Qt::LeftButton);
    QVERIFY2(chain.done(), qPrintable(chain.failure()));
    // Five entries in the order of the listing, compared as a whole. MOV001_01.wav, other.wav and
    // linked.wav are fit and must not be named.
    QCOMPARE(box.text,
             QStringLiteral("These files of the stimulus folder cannot be presented:\n\n"
                            "caf\\xE9.wav: its name is not valid UTF-8 (each \\xNN is a byte outside any "
                            "character), so the result files could not name it\n"
                            "dangling.wav: is a symbolic link to gone.wav, which does not exist\n"
                            "device.wav: is a symbolic link to /dev/null, a device, not to a sound file\n"
                            "folder.wav: is a folder, not a sound file\n"
                            "pipe.wav: is a named pipe (FIFO), not a sound file\n\n"
                            "Fix or remove them, then press Practice or Experiment again."));
    // Three usable sounds do not save the folder: one unfit entry is enough to prepare nothing.
    QCOMPARE(sessionOf(w).nFiles, 0);
    QVERIFY(!ui<QPushButton>(w, "pushButtonGo")->isEnabled());
    QVERIFY(sessionOf(w).sessionData.records.isEmpty());
}

// A folder whose only .wav entry is no sound file holds something named .wav:
// it is named with its reason, not called empty.
void TestStimuli::onlyUnfitEntriesAreNotAnEmptyFolder()
{
    QVERIFY(::mkfifo(QFile::encodeName(QDir(m_dir->path()).filePath(QStringLiteral("pipe.wav"))).constData(),
                     0644)
            == 0);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    dialogs::BoxSeen box;
    dialogs::DialogAnswerer chain({dialogs::chooseFile(m_dir->path()), dialogs::press(QMessageBox::Ok, &box)});
    QTest::mouseClick(ui<QPushButton>(w, "pushButtonPractice"), Qt::LeftButton);
    QVERIFY2(chain.done(), qPrintable(chain.failure()));
    // The line breaks at both ends make sure that the entry and its reason fill a line of their
    // own. The check leaves the wording around it to unfitEntriesNamedInTheBox.
    QVERIFY2(box.text.contains(QStringLiteral("\npipe.wav: is a named pipe (FIFO), not a sound file\n")),
             qPrintable(box.text));
    QVERIFY(!ui<QPushButton>(w, "pushButtonGo")->isEnabled());
}

// A stimulus replaced by a pipe after the folder was checked: its trial is
// named unusable when it is prepared, without opening the pipe.
void TestStimuli::stimulusBecomesAPipeDuringTheSession()
{
    QDir dir(m_dir->path());
    for (const char *name : {"CHD001_mother.wav", "other.wav"})
        QVERIFY(writeStimulus(dir.filePath(QString::fromLatin1(name))));
    MainWindow w;
    WindowProbe::getParameters(w);
    sessionOf(w).nRepetitions = 1;
    sessionOf(w).useStimulusFolder(m_dir->path());
    {
        // The guard ends with this block, before the answerer that expects a box is made.
        dialogs::DialogAnswerer guard({});
        QVERIFY(WindowProbe::prepareSession(w));
        QVERIFY2(guard.done(), qPrintable(guard.failure()));
    }
    const QString other = dir.filePath(QStringLiteral("other.wav"));
    // mkfifo fails when the name is already taken, so the sound has to go first.
    QVERIFY(QFile::remove(other));
    QVERIFY(::mkfifo(QFile::encodeName(other).constData(), 0644) == 0);
    // The listing is sorted, so CHD001_mother.wav is record 0 and other.wav is record 1. With one
    // repetition indexOf(1) finds the single trial that plays other.wav, wherever the random order
    // put it.
    sessionOf(w).iTrial = static_cast<int>(sessionOf(w).randomSequence.indexOf(1));
    dialogs::BoxSeen box;
    dialogs::DialogAnswerer chain({dialogs::press(QMessageBox::Ok, &box)});
    WindowProbe::genWav(w);
    QVERIFY2(chain.done(), qPrintable(chain.failure()));
    QCOMPARE(box.title, QStringLiteral("Unusable sound file"));
    QVERIFY2(box.text.contains(QStringLiteral("it is a named pipe (FIFO), not a sound file.")), qPrintable(box.text));
    // prepareSession had already loaded the samples of the first trial. They must be gone now, or
    // a sound belonging to another trial could be taken for this one.
    QVERIFY(sessionOf(w).wavSamples.isEmpty());
}

LULLEN_TEST_MAIN(TestStimuli)
#include "test_mainwindow_stimuli.moc"
