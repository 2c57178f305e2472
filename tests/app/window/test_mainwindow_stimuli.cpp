// The stimulus folder: the listing rule on a real folder, the real folder chooser
// and question box answered as a user would, and the trial list.
#include "mainwindow.h"
#include "sessionrules.h"
#include "windowtestsupport.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <vector>

namespace {

bool touch(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
}

// A quarter second of a quiet 1 kHz square wave, 16-bit mono at 48000 Hz.
bool writeStimulus(const QString &path)
{
    std::vector<int32_t> samples(12000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (i / 24) % 2 ? 1000 : -1000;
    return testsupport::writeWav(path, 1, 48000, 16, samples);
}

QStringList recordNames(const QList<Record> &records)
{
    QStringList names;
    for (const Record &r : records)
        names.append(r.fileName);
    return names;
}

} // namespace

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
    void trialList_data();
    void trialList();

private:
    // A folder holding every kind of name the listing must judge.
    void fillMixedFolder(const QString &path);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestStimuli::initTestCase()
{
    QVERIFY(QDir().mkpath(windowtest::desktop()));
}

void TestStimuli::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestStimuli::cleanup()
{
    testsupport::closeStrayModals();
    m_dir.reset();
}

void TestStimuli::fillMixedFolder(const QString &path)
{
    QDir dir(path);
    // Created out of name order, so the order seen can only come from sorting.
    for (const char *name : {"zeta.wav", "Beta.WAV", "alpha.Wav", "a.b.c.wav", "Gamma.wav",
                             "voice.wave", "voice.wav.bak", ".hidden.wav", "nodot",
                             "target.data", "wav"})
        QVERIFY2(touch(dir.filePath(QString::fromLatin1(name))), name);
    QVERIFY(dir.mkdir(QStringLiteral("x.wav")));
    QVERIFY(touch(dir.filePath(QStringLiteral("x.wav/inner.wav"))));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("target.data")),
                        dir.filePath(QStringLiteral("link.wav"))));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("x.wav")),
                        dir.filePath(QStringLiteral("folderlink.wav"))));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone.data")),
                        dir.filePath(QStringLiteral("dangling.wav"))));
}

void TestStimuli::listingRule()
{
    fillMixedFolder(m_dir->path());
    const QStringList expected = {"a.b.c.wav", "alpha.Wav", "Beta.WAV", "Gamma.wav", "link.wav",
                                  "zeta.wav"};
    QCOMPARE(stimulusFileNames(m_dir->path()), expected);
}

void TestStimuli::chosenFolderBecomesRecords()
{
    fillMixedFolder(m_dir->path());
    MainWindow w;
    w.nRepetitions = 2;
    windowtest::ChooserSeen seen;
    windowtest::ModalChain chain({windowtest::chooseFolder(m_dir->path(), &seen)});
    w.selectFolder();
    QVERIFY(!chain.timedOut());
    QCOMPARE(chain.answered(), 1);
    QCOMPARE(chain.title(0), QStringLiteral("Select a folder"));
    QCOMPARE(seen.startFolder, windowtest::desktop());
    QVERIFY(seen.readOnly);
    QVERIFY(seen.directoriesOnly);

    QCOMPARE(w.sessionData.defaultFilePath, windowtest::desktop());
    QCOMPARE(QDir(w.sessionData.wavFilePath).canonicalPath(), QDir(m_dir->path()).canonicalPath());
    QCOMPARE(recordNames(w.sessionData.records),
             QStringList({"a.b.c.wav", "alpha.Wav", "Beta.WAV", "Gamma.wav", "link.wav",
                          "zeta.wav"}));
    for (const Record &r : std::as_const(w.sessionData.records)) {
        QCOMPARE(r.filePath, w.sessionData.wavFilePath); // the folder, not the file
        QVERIFY(r.stim.isEmpty());
        QCOMPARE(r.nMother + r.nStranger, 0);
    }
    QCOMPARE(w.nFiles, 6);
    QCOMPARE(w.sessionData.entries.size(), 12);
}

void TestStimuli::emptyFolderAskedYesThenNo()
{
    QTemporaryDir empty;
    QTemporaryDir second;
    QVERIFY(touch(QDir(empty.path()).filePath(QStringLiteral("notes.txt"))));
    QVERIFY(writeStimulus(QDir(second.path()).filePath(QStringLiteral("mother.wav"))));
    MainWindow w;
    w.nRepetitions = 1;

    // Empty folder, Yes; then a folder with a sound: no question this time.
    windowtest::ChooserSeen retry;
    bool defaultIsYes = false;
    windowtest::ModalChain chain({
        windowtest::chooseFolder(empty.path()),
        [&defaultIsYes](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            defaultIsYes = box && box->defaultButton() == box->button(QMessageBox::Yes)
                           && box->button(QMessageBox::No);
            testsupport::pressButton(QMessageBox::Yes)(modal);
        },
        windowtest::chooseFolder(second.path(), &retry),
    });
    w.selectFolder();
    QVERIFY(!chain.timedOut());
    QCOMPARE(chain.answered(), 3);
    QCOMPARE(chain.title(1), QStringLiteral("Question"));
    QCOMPARE(chain.text(1), QStringLiteral("This folder contains no .wav files.\n"
                                           "Do you want to select another folder?"));
    QVERIFY(defaultIsYes);
    QCOMPARE(retry.startFolder, windowtest::desktop()); // not the folder of the pass before
    QCOMPARE(recordNames(w.sessionData.records), QStringList{"mother.wav"});
    QCOMPARE(w.nFiles, 1);
    QCOMPARE(w.sessionData.entries.size(), 1);

    // Once more: empty folder, Yes, empty again, No. Nothing of the first pass is left.
    windowtest::ModalChain again({
        windowtest::chooseFolder(empty.path()),
        testsupport::pressButton(QMessageBox::Yes),
        windowtest::chooseFolder(empty.path()),
        testsupport::pressButton(QMessageBox::No),
    });
    w.selectFolder();
    QVERIFY(!again.timedOut());
    QCOMPARE(again.answered(), 4);
    QVERIFY(w.sessionData.records.isEmpty());
    QVERIFY(w.sessionData.entries.isEmpty());
    QCOMPARE(w.nFiles, 0);
}

void TestStimuli::emptyFolderAnsweredNo()
{
    MainWindow w;
    w.nRepetitions = 3;
    // Only what the listing rejects: a hidden sound, a .wave file, a folder named .wav.
    QTemporaryDir onlyRejects;
    QDir dir(onlyRejects.path());
    QVERIFY(touch(dir.filePath(QStringLiteral(".hidden.wav"))));
    QVERIFY(touch(dir.filePath(QStringLiteral("voice.wave"))));
    QVERIFY(dir.mkdir(QStringLiteral("sub.wav")));
    windowtest::ModalChain no({
        windowtest::chooseFolder(onlyRejects.path()),
        testsupport::pressButton(QMessageBox::No),
    });
    w.selectFolder();
    QVERIFY(!no.timedOut());
    QCOMPARE(no.answered(), 2);
    QCOMPARE(no.title(1), QStringLiteral("Question"));
    QVERIFY(w.sessionData.records.isEmpty());
    QVERIFY(w.sessionData.entries.isEmpty());
    QCOMPARE(w.nFiles, 0);
}

void TestStimuli::cancelledChooserPreparesNothing()
{
    // The working directory holds sounds: a cancel must not take them.
    QVERIFY(writeStimulus(QDir(m_dir->path()).filePath(QStringLiteral("cwd.wav"))));
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    MainWindow w;
    w.nRepetitions = 1;
    bool unexpected = false;
    windowtest::ModalChain chain({
        windowtest::cancel(),
        [&unexpected](QWidget *modal) { // any box after the cancel is a fault
            unexpected = true;
            windowtest::cancel()(modal);
        },
    }, 10000);
    w.selectFolder();
    QDir::setCurrent(saved);
    QCOMPARE(chain.answered(), 1);
    QVERIFY(!unexpected);
    QVERIFY(w.sessionData.wavFilePath.isEmpty());
    QVERIFY(w.sessionData.records.isEmpty());
    QVERIFY(w.sessionData.entries.isEmpty());
    QCOMPARE(w.nFiles, 0);
}

void TestStimuli::chooserWithoutADesktopFolder()
{
    QVERIFY(writeStimulus(QDir(m_dir->path()).filePath(QStringLiteral("a.wav"))));
    QVERIFY(QDir(windowtest::desktop()).removeRecursively());
    MainWindow w;
    w.nRepetitions = 1;
    // The user walks into the folder and presses Choose, typing nothing.
    QStringList seen;
    windowtest::ModalChain chain({
        [this, &seen](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            seen.append(dialog->directory().absolutePath());
            dialog->setDirectory(m_dir->path());
            auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            QVERIFY(buttons);
            buttons->button(QDialogButtonBox::Open)->click();
        },
        [&seen](QWidget *modal) { // a complaint about the missing folder
            seen.append(modal->windowTitle());
            windowtest::cancel()(modal);
        },
    }, 3000);
    w.selectFolder();
    QVERIFY(QDir().mkpath(windowtest::desktop()));
    QCOMPARE(chain.answered(), 1);
    QCOMPARE(seen, QStringList{QDir::homePath()});
    QCOMPARE(w.sessionData.defaultFilePath, windowtest::desktop()); // still the output base
    QCOMPARE(recordNames(w.sessionData.records), QStringList{"a.wav"});
}

void TestStimuli::cancelledChooserFromPractice()
{
    QVERIFY(writeStimulus(QDir(m_dir->path()).filePath(QStringLiteral("cwd.wav"))));
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QStringList titles;
    windowtest::ModalChain chain({
        windowtest::cancel(),
        [&titles](QWidget *modal) {
            titles.append(modal->windowTitle());
            windowtest::cancel()(modal);
        },
    });
    QTest::mouseClick(w.pushButtonPractice, Qt::LeftButton);
    QDir::setCurrent(saved);
    QCOMPARE(chain.answered(), 1);
    QVERIFY2(titles.isEmpty(), qPrintable(titles.join(", ")));
    QCOMPARE(w.nFiles, 0);
    QVERIFY(w.sessionData.records.isEmpty());
    QVERIFY(!w.pushButtonGo->isEnabled());
    QVERIFY(w.pushButtonPractice->isEnabled());
}

void TestStimuli::practiceWithAFolderEnablesGo()
{
    QDir dir(m_dir->path());
    for (const char *name : {"CHD001_mother.wav", "other.wav"})
        QVERIFY(writeStimulus(dir.filePath(QString::fromLatin1(name))));
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.lineEditNTimes->selectAll();
    QTest::keyClicks(w.lineEditNTimes, QStringLiteral("3"));
    windowtest::ModalChain chain({windowtest::chooseFolder(m_dir->path())});
    QTest::mouseClick(w.pushButtonPractice, Qt::LeftButton);
    QVERIFY(!chain.timedOut());
    QCOMPARE(w.nFiles, 2);
    QCOMPARE(w.sessionData.entries.size(), 6);
    QVERIFY(w.pushButtonGo->isEnabled());
    QCOMPARE(w.lineEditStatus->text(), QStringLiteral("practice 1/6"));
    QCOMPARE(QDir(w.lineEditWavFilePath->text()).canonicalPath(), QDir(m_dir->path()).canonicalPath());
}

void TestStimuli::trialList_data()
{
    QTest::addColumn<int>("nRepetitions");
    QTest::addColumn<int>("nFiles");
    QTest::addColumn<int>("entries");
    QTest::newRow("3 files twice") << 2 << 3 << 6;
    QTest::newRow("one file once") << 1 << 1 << 1;
    QTest::newRow("no repetitions") << 0 << 3 << 0;
    QTest::newRow("negative repetitions") << -2 << 3 << 0;
    QTest::newRow("no files") << 4 << 0 << 0;
    QTest::newRow("more trials than 32 bits count") << 65536 << 32768 << 0;
}

void TestStimuli::trialList()
{
    QFETCH(int, nRepetitions);
    QFETCH(int, nFiles);
    QFETCH(int, entries);
    MainWindow w;
    w.sessionData.entries.resize(5); // a stale list from before
    w.nRepetitions = nRepetitions;
    w.nFiles = nFiles;
    w.initDataEntries();
    QCOMPARE(w.sessionData.entries.size(), entries);
    for (const Entry &e : std::as_const(w.sessionData.entries)) {
        QCOMPARE(e.filePath, windowtest::desktop());
        QVERIFY(e.fileName.isEmpty() && e.stim.isEmpty() && e.resp.isEmpty());
        QVERIFY(!e.correctness);
        QCOMPARE(e.rt, 0.0);
    }
}

LULLEN_TEST_MAIN(TestStimuli)
#include "test_mainwindow_stimuli.moc"
