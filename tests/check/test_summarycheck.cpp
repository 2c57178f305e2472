// lullen-check --summary as a lab runs it: on the result files of real sessions
// run through the windows, on files as earlier versions wrote them, on several
// folders, on broken sessions beside good ones and on folders with none. The
// expected rows are worked out by hand from the answers.
#include "checkrun.h"
#include "mainwindow.h"
#include "newwindow.h"
#include "session.h"
#include "sessiondriver.h"
#include "subjectwindow.h"
#include "testsupport.h"
#include "windowprobe.h"

#include <QAudioDevice>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace sessiondriver;

namespace {

constexpr int kFrames = 2400; // 50 ms at 48 kHz

const QString kHeader = QStringLiteral(
    "subject\tsession_type\tsession\trecords_file\tstarted\tplanned\tanswered\tcorrect\t"
    "percent_correct\tmother_trials\thits\thit_rate\tstranger_trials\tfalse_alarms\t"
    "false_alarm_rate\td_prime\tcriterion_c\trt_mother_correct\trt_mother_incorrect\t"
    "rt_stranger_correct\trt_stranger_incorrect");

const QByteArray kEntriesHeader = "filename\tstim\tresp\tcorrectness\trt";

// Writes a session's three files as `recordsPath` names them: the records file
// (whose rows the summary does not read), the entries given and the
// parameters given.
void writeSession(const QString &recordsPath, const QByteArray &entries,
                  const QByteArray &parameters)
{
    QVERIFY(QDir().mkpath(QFileInfo(recordsPath).path()));
    const QString stem = recordsPath.chopped(4); // ".txt"
    QVERIFY(testsupport::writeBytes(recordsPath, "filename\tnMother\tnStranger\trt\trt_correct\trt_incorrect"));
    QVERIFY(testsupport::writeBytes(stem + "_entries.txt", entries));
    QVERIFY(testsupport::writeBytes(stem + "_parameters.txt", parameters));
}

// An earlier version's parameters file: its 23 lines and nothing after them.
QByteArray parameters23(const QString &subCode, int sesTypeIndex, int sesNum)
{
    testsupport::ParametersFile p;
    p.subCode = subCode;
    p.sesTypeIndex = QString::number(sesTypeIndex);
    QString text = p.text();
    text.replace(QStringLiteral("sesNum: 1"), QStringLiteral("sesNum: %1").arg(sesNum));
    return text.toUtf8();
}

// Splits the table printed into its lines, the last one ended.
QStringList rowsOf(const Run &run)
{
    if (!run.out.endsWith(QLatin1Char('\n')))
        return {QStringLiteral("<no line end at the end: %1>").arg(run.out)};
    return run.out.chopped(1).split(QLatin1Char('\n'));
}

// The middle of `values`, written as the table writes numbers; empty for none.
QString medianText(QList<double> values)
{
    if (values.isEmpty())
        return {};
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return QString::number(n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2,
                           'g', 6);
}

} // namespace

class TestSummaryCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { dialogs::closeAll(); }

    void realSessions();
    void earlierAndLaterVersions();
    void brokenSessionNamed_data();
    void brokenSessionNamed();
    void eachSessionOnce();
    void unreadableFolderNamed();
    void noSession_data();
    void noSession();
    void notAFolder();
    void textsThatWouldSplitARow();
    void fullDisk();

private:
    // A folder with one good session, 5 answers (see earlierAndLaterVersions).
    void writeGoodSession(const QString &folder);
    QString goodRow(const QString &folder) const;
    // Answers `n` trials as in test_sessionsummary: the k-th answer to the
    // mother's voice is toMother[k], to a stranger's toStranger[k] (true:
    // "Mother"); the last one is saved as `saveTo`.
    void runSession(MainWindow &w, const QList<bool> &toMother, const QList<bool> &toStranger,
                    const QString &saveTo);
};

void TestSummaryCheck::initTestCase()
{
    QVERIFY(QFileInfo::exists(QStringLiteral(LULLEN_CHECK_PATH)));
    QVERIFY2(!QMediaDevices::defaultAudioOutput().isNull(),
             "no audio output device: run the tests under scripts/test.sh (PulseAudio null sink)");
}

void TestSummaryCheck::runSession(MainWindow &w, const QList<bool> &toMother,
                                  const QList<bool> &toStranger, const QString &saveTo)
{
    const QString go = pressGo(&w);
    QVERIFY2(go.isEmpty(), qPrintable(go));
    SubjectWindow *sw = listenerOf(w);
    QVERIFY(sw && sw->isVisible());
    QTest::mouseClick(button(sw, "pushButtonIAmReady"), Qt::LeftButton);
    const int n = int(toMother.size() + toStranger.size());
    int mothers = 0, strangers = 0;
    for (int k = 0; k < n; ++k) {
        waitForAnswerState(sw);
        if (QTest::currentTestFailed())
            return;
        const bool motherVoice =
            expectedVoice(sessionOf(w).sessionData.wavFileName) == QLatin1String("mother");
        const bool sayMother = motherVoice ? toMother.at(mothers++) : toStranger.at(strangers++);
        std::unique_ptr<dialogs::DialogAnswerer> save;
        if (k + 1 == n)
            save = std::make_unique<dialogs::DialogAnswerer>(QList<dialogs::Step>{dialogs::chooseFile(saveTo)});
        QTest::mouseClick(button(sw, sayMother ? "pushButtonChoice2" : "pushButtonChoice4"),
                          Qt::LeftButton);
        if (save)
            QVERIFY2(save->done(), qPrintable(save->failure()));
    }
    dialogs::DialogAnswerer confirm({dialogs::press(QMessageBox::Yes)});
    sw->close();
    QVERIFY2(confirm.done(), qPrintable(confirm.failure()));
    QTRY_VERIFY(w.isEnabled());
}

// A practice and then an experiment of the three stimuli twice over, through
// the windows, saved where the lab keeps them.
void TestSummaryCheck::realSessions()
{
    QTemporaryDir stim, lab;
    QVERIFY(writeStimuli(stim.path(), kFrames));
    auto w = newWindow(QStringLiteral("2"));
    prepare(*w, button(w.get(), "pushButtonPractice"), stim.path());
    if (QTest::currentTestFailed())
        return;
    const QString practice = lab.filePath(QStringLiteral("CHD001/CHD001_practice001.txt"));
    runSession(*w, {true, true, true, false}, {true, false}, practice);
    if (QTest::currentTestFailed())
        return;
    prepare(*w, button(w.get(), "pushButtonExperiment"), stim.path());
    if (QTest::currentTestFailed())
        return;
    const QString experiment = lab.filePath(QStringLiteral("CHD001/CHD001_experiment001.txt"));
    runSession(*w, {true, true, true, true}, {false, false}, experiment);
    if (QTest::currentTestFailed())
        return;

    const Run run = runCheck({QStringLiteral("--summary"), lab.path()});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    const QStringList rows = rowsOf(run);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0), kHeader);

    // The medians from the entries files as written, by voice and correctness.
    const auto medians = [](const QString &recordsPath) {
        QList<double> rts[2][2]; // [mother voice][correct]
        const QStringList lines =
            QString::fromUtf8(testsupport::readAll(recordsPath.chopped(4) + "_entries.txt")).split('\n');
        for (const QString &line : lines.mid(1)) {
            const QStringList f = line.split('\t');
            rts[f.value(1) == QLatin1String("mother")][f.value(3) == QLatin1String("1")]
                << f.value(4).toDouble();
        }
        return QStringList{medianText(rts[1][1]), medianText(rts[1][0]), medianText(rts[0][1]),
                           medianText(rts[0][0])};
    };

    // In path order: the experiment first. Every answer right: 4 hits of 4, no
    // false alarm of 2. H = 4.5 / 5 = 0.9, F = 0.5 / 3 = 0.16667;
    // z(H) = 1.28155, z(F) = -0.96742: d′ = 2.24897, c = -0.157065.
    // The practice: 3 hits of 4, 1 false alarm of 2, 4 of 6 right (66.6667 %).
    // H = 3.5 / 5 = 0.7, F = 1.5 / 3 = 0.5: d′ = z(0.7) = 0.524401, c = -0.2622.
    const struct
    {
        QString path;
        QString type;
        QStringList measures;
    } expected[] = {
        {experiment, "experiment",
         {"6", "6", "100", "4", "4", "1", "2", "0", "0", "2.24897", "-0.157065"}},
        {practice, "practice",
         {"6", "4", "66.6667", "4", "3", "0.75", "2", "1", "0.5", "0.524401", "-0.2622"}},
    };
    for (int i = 0; i < 2; ++i) {
        const QStringList f = rows.at(i + 1).split('\t');
        QCOMPARE(f.size(), 21);
        QCOMPARE(f.mid(0, 4), QStringList({"CHD001", expected[i].type, "1", expected[i].path}));
        // Written by the methods record where this version has one.
        QVERIFY2(f.at(4).isEmpty() || QDateTime::fromString(f.at(4), Qt::ISODate).isValid(),
                 qPrintable(f.at(4)));
        QVERIFY2(f.at(5).isEmpty() || f.at(5) == QLatin1String("6"), qPrintable(f.at(5)));
        QCOMPARE(f.mid(6, 11), expected[i].measures);
        QCOMPARE(f.mid(17), medians(expected[i].path));
    }
}

void TestSummaryCheck::writeGoodSession(const QString &folder)
{
    writeSession(folder + "/CHD001/CHD001_practice001.txt",
                 kEntriesHeader + "\n"
                                  "MOV001_01.wav\tmother\tmother\t1\t420\n"
                                  "MOV002_01.wav\tstranger\tstranger\t1\t380\n"
                                  "MOV001_02.wav\tmother\tstranger\t0\t610\n"
                                  "MOV002_02.wav\tstranger\tmother\t0\t550\n"
                                  "MOV001_03.wav\tmother\tmother\t1\t460",
                 parameters23(QStringLiteral("CHD001"), 0, 1));
}

// 2 hits (420, 460 ms) and a miss (610) of 3 mother's-voice trials, a correct
// rejection (380) and a false alarm (550) of 2: 3 of 5 right, hit rate
// 0.666667, false-alarm rate 0.5. H = 2.5 / 4 = 0.625, F = 1.5 / 3 = 0.5:
// d′ = z(0.625) = 0.318639, c = -0.15932. Median of 420 and 460: 440.
QString TestSummaryCheck::goodRow(const QString &folder) const
{
    return QStringList{"CHD001", "practice", "1", folder + "/CHD001/CHD001_practice001.txt", "", "",
                       "5", "3", "60", "3", "2", "0.666667", "2", "1", "0.5", "0.318639", "-0.15932",
                       "440", "610", "380", "550"}
        .join('\t');
}

// Several folders, in any order, searched to any depth; the rows come in path
// order. Files as earlier versions wrote them (23 parameters, a trial without
// an answer, an empty entries file) and as a later one does (a methods record
// after the 23 lines, with keys this reader does not know).
void TestSummaryCheck::earlierAndLaterVersions()
{
    QTemporaryDir root;
    const QString a = root.filePath(QStringLiteral("a"));
    const QString b = root.filePath(QStringLiteral("b"));
    writeGoodSession(a);
    // Only a stranger's voice answered, and a trial without an answer: no hit
    // rate, no d′ or c.
    writeSession(b + "/CHD002_experiment003.txt",
                 kEntriesHeader + "\n"
                                  "MOV002_01.wav\tstranger\tstranger\t1\t500\n"
                                  "MOV001_01.wav\tstranger\tmother\t0\t700\n"
                                  "\t\t\t0\t0",
                 parameters23(QStringLiteral("CHD002"), 1, 3));
    // No trial at all: the entries file is empty.
    writeSession(b + "/deep/er/CHD003_practice002.txt", "", parameters23(QStringLiteral("CHD003"), 0, 2));
    // A later version's methods record. One of each voice, both right:
    // H = 1.5 / 2 = 0.75, F = 0.5 / 2 = 0.25, d′ = 2 × 0.67449 = 1.34898, c = 0.
    writeSession(a + "/CHD004_practice001.txt",
                 kEntriesHeader + "\n"
                                  "MOV004_01.wav\tmother\tmother\t1\t300\n"
                                  "MOV002_01.wav\tstranger\tstranger\t1\t400",
                 parameters23(QStringLiteral("CHD004"), 0, 1)
                     + "\nstarted: 2027-01-03T06:40:12+01:00\nanswered: 2 of 8\nseed: 4242\n"
                       "a setting of a later version: 7");

    const Run run = runCheck({QStringLiteral("--summary"), b, a});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(rowsOf(run),
             QStringList({kHeader, goodRow(a),
                          QStringList{"CHD004", "practice", "1", a + "/CHD004_practice001.txt",
                                      "2027-01-03T06:40:12+01:00", "8", "2", "2", "100", "1", "1",
                                      "1", "1", "0", "0", "1.34898", "0", "300", "", "400", ""}
                              .join('\t'),
                          QStringList{"CHD002", "experiment", "3", b + "/CHD002_experiment003.txt", "",
                                      "", "2", "1", "50", "0", "0", "", "2", "1", "0.5", "", "", "",
                                      "", "500", "700"}
                              .join('\t'),
                          QStringList{"CHD003", "practice", "2", b + "/deep/er/CHD003_practice002.txt",
                                      "", "", "0", "0", "", "0", "0", "", "0", "0", "", "", "", "",
                                      "", "", ""}
                              .join('\t')}));
}

void TestSummaryCheck::brokenSessionNamed_data()
{
    QTest::addColumn<QString>("file");   // of the broken session, after its base name
    QTest::addColumn<QByteArray>("bytes"); // what it holds; empty: removed
    QTest::addColumn<QString>("named");  // the file the complaint names, after the base name
    QTest::addColumn<QString>("why");

    const QByteArray row = "MOV001_01.wav\tmother\tmother\t1\t420";
    QTest::newRow("entries file missing") << "_entries.txt" << QByteArray() << ".txt"
                                          << "CHD009_practice001_entries.txt is missing";
    QTest::newRow("parameters file missing") << "_parameters.txt" << QByteArray() << ".txt"
                                             << "CHD009_practice001_parameters.txt is missing";
    QTest::newRow("records file missing") << ".txt" << QByteArray() << ".txt"
                                          << "CHD009_practice001.txt is missing";
    QTest::newRow("not an entries header")
        << "_entries.txt" << QByteArray("filename\tstim\tresp\tcorrectness\n" + row) << "_entries.txt"
        << "line 1 is not the header of an entries file (stim, resp, correctness, rt)";
    QTest::newRow("a field short") << "_entries.txt"
                                   << QByteArray(kEntriesHeader + "\n" + row + "\nMOV001_02.wav\tmother\tmother\t1")
                                   << "_entries.txt" << "line 3: 4 fields where the header has 5";
    QTest::newRow("rt not a number")
        << "_entries.txt" << QByteArray(kEntriesHeader + "\nMOV001_01.wav\tmother\tmother\t1\tfast")
        << "_entries.txt" << "line 2: rt \"fast\" is not a reaction time in ms";
    QTest::newRow("negative rt")
        << "_entries.txt" << QByteArray(kEntriesHeader + "\nMOV001_01.wav\tmother\tmother\t1\t-5")
        << "_entries.txt" << "line 2: rt \"-5\" is not a reaction time in ms";
    QTest::newRow("unknown voice")
        << "_entries.txt" << QByteArray(kEntriesHeader + "\nMOV001_01.wav\tMother\tmother\t1\t420")
        << "_entries.txt" << "line 2: stim \"Mother\" is neither mother nor stranger";
    QTest::newRow("answer missing")
        << "_entries.txt" << QByteArray(kEntriesHeader + "\nMOV001_01.wav\tmother\t\t0\t0")
        << "_entries.txt" << "line 2: resp \"\" is neither mother nor stranger";
    QTest::newRow("correctness against the answer")
        << "_entries.txt" << QByteArray(kEntriesHeader + "\nMOV001_01.wav\tmother\tstranger\t1\t420")
        << "_entries.txt" << "line 2: correctness \"1\" where stim mother and resp stranger make it 0";
    QTest::newRow("line too long")
        << "_entries.txt" << QByteArray(kEntriesHeader + "\n" + QByteArray(70000, 'x')) << "_entries.txt"
        << "line 2 is too long for a row of trials";
    QTest::newRow("parameters cut short")
        << "_parameters.txt" << parameters23(QStringLiteral("CHD009"), 0, 1).left(200)
        << "_parameters.txt" << "no sesTypeIndex line";
    QTest::newRow("session number not a number")
        << "_parameters.txt"
        << parameters23(QStringLiteral("CHD009"), 0, 1).replace("sesNum: 1", "sesNum: one")
        << "_parameters.txt" << "sesNum \"one\" is not a whole number";
    QTest::newRow("session type out of range")
        << "_parameters.txt" << parameters23(QStringLiteral("CHD009"), 2, 1) << "_parameters.txt"
        << "sesTypeIndex \"2\" names none of the session types";
    QTest::newRow("parameters too large")
        << "_parameters.txt"
        << QByteArray(parameters23(QStringLiteral("CHD009"), 0, 1) + "\ninstruction: "
                      + QByteArray(2 * 1024 * 1024, 'x'))
        << "_parameters.txt" << "too large for a parameters file";
}

// A broken session is named with why; the good one beside it is still printed.
void TestSummaryCheck::brokenSessionNamed()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, named);
    QFETCH(QString, why);
    QTemporaryDir root;
    writeGoodSession(root.path());
    const QString base = root.filePath(QStringLiteral("CHD009/CHD009_practice001"));
    writeSession(base + ".txt", kEntriesHeader + "\nMOV001_01.wav\tmother\tmother\t1\t420",
                 parameters23(QStringLiteral("CHD009"), 0, 1));
    if (bytes.isEmpty())
        QVERIFY(QFile::remove(base + file));
    else
        QVERIFY(testsupport::writeBytes(base + file, bytes));

    const Run run = runCheck({QStringLiteral("--summary"), root.path()});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, QStringLiteral("lullen-check: %1: %2; left out of the summary\n").arg(base + named, why));
    QCOMPARE(rowsOf(run), QStringList({kHeader, goodRow(root.path())}));
}

// A folder given twice, a folder inside another one given, and two links back
// up the tree (followed, they would branch without end): every session once,
// and the search ends.
void TestSummaryCheck::eachSessionOnce()
{
    QTemporaryDir root;
    writeGoodSession(root.path());
    QVERIFY(QFile::link(root.path(), root.filePath(QStringLiteral("CHD001/back up"))));
    QVERIFY(QFile::link(root.path(), root.filePath(QStringLiteral("CHD001/up again"))));
    const Run run = runCheck({QStringLiteral("--summary"), root.path(), root.path() + "/CHD001/..",
                              root.filePath(QStringLiteral("CHD001"))});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(rowsOf(run), QStringList({kHeader, goodRow(root.path())}));
}

void TestSummaryCheck::unreadableFolderNamed()
{
    QTemporaryDir root;
    QVERIFY(QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                   | QFile::ReadOther | QFile::ExeOther));
    writeGoodSession(root.path());
    for (const QString &path : {root.path() + "/CHD001", root.path() + "/CHD001/CHD001_practice001.txt",
                                root.path() + "/CHD001/CHD001_practice001_entries.txt",
                                root.path() + "/CHD001/CHD001_practice001_parameters.txt"})
        QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFile::ReadOther
                                                | (QFileInfo(path).isDir() ? QFile::ExeOther
                                                                           : QFile::Permissions())));
    writeSession(root.path() + "/closed/CHD002_practice001.txt",
                 kEntriesHeader + "\nMOV001_01.wav\tmother\tmother\t1\t420",
                 parameters23(QStringLiteral("CHD002"), 0, 1));
    QVERIFY(QFile::setPermissions(root.path() + "/closed", QFile::ReadOwner | QFile::WriteOwner
                                                               | QFile::ExeOwner));
    const Run run = runCheck({QStringLiteral("--summary"), root.path()}, true);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, QStringLiteral("lullen-check: %1/closed: the folder cannot be read; left out "
                                     "of the summary\n")
                          .arg(root.path()));
    QCOMPARE(rowsOf(run), QStringList({kHeader, goodRow(root.path())}));
}

void TestSummaryCheck::noSession_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::newRow("empty folder") << QStringList{};
    QTest::newRow("stimuli and notes") << QStringList{"MOV001_01.wav", "notes.txt", "sub/readme.txt"};
    // Named like a companion, but with no partner and no records file: a
    // records file of its own, or a stray.
    QTest::newRow("a lone companion") << QStringList{"CHD001_practice001_entries.txt"};
    QTest::newRow("hidden files") << QStringList{".CHD001.txt", ".CHD001_entries.txt", ".CHD001_parameters.txt"};
}

void TestSummaryCheck::noSession()
{
    QFETCH(QStringList, files);
    QTemporaryDir root;
    for (const QString &name : files) {
        QVERIFY(QDir().mkpath(QFileInfo(root.filePath(name)).path()));
        QVERIFY(testsupport::writeBytes(root.filePath(name), kEntriesHeader));
    }
    const Run run = runCheck({QStringLiteral("--summary"), root.path()});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err, QStringLiteral("lullen-check: no saved session (a records file with its "
                                     "_entries and _parameters files) in %1\n")
                          .arg(root.path()));
}

void TestSummaryCheck::notAFolder()
{
    QTemporaryDir root;
    writeGoodSession(root.path());
    for (const QString &arg : {root.filePath(QStringLiteral("nothing-here")),
                               root.filePath(QStringLiteral("CHD001/CHD001_practice001.txt"))}) {
        const Run run = runCheck({QStringLiteral("--summary"), root.path(), arg});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QString());
        QVERIFY2(run.err.startsWith(QStringLiteral("lullen-check: ") + arg + QStringLiteral(": ")),
                 qPrintable(run.err));
    }
}

// A subject code or folder name holding a tab would split its row: written out.
void TestSummaryCheck::textsThatWouldSplitARow()
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("lab\tA"));
    writeSession(folder + "/CHD\t01_practice001.txt", kEntriesHeader + "\nMOV001_01.wav\tmother\tmother\t1\t420",
                 parameters23(QStringLiteral("CHD\t01"), 0, 1));
    const Run run = runCheck({QStringLiteral("--summary"), root.path()});
    QCOMPARE(run.exitCode, 0);
    const QStringList rows = rowsOf(run);
    QCOMPARE(rows.size(), 2);
    const QStringList f = rows.at(1).split('\t');
    QCOMPARE(f.size(), 21);
    QCOMPARE(f.at(0), QStringLiteral("CHD\\t01"));
    QCOMPARE(f.at(3), root.path() + QStringLiteral("/lab\\tA/CHD\\t01_practice001.txt"));
}

// A table that never reached the disk is no summary: a status of its own.
void TestSummaryCheck::fullDisk()
{
    QTemporaryDir root;
    writeGoodSession(root.path());
    QVERIFY(QFileInfo::exists(QStringLiteral("/dev/full")));
    const Run run = runCheck({QStringLiteral("--summary"), root.path()}, false, QStringLiteral("/dev/full"));
    QCOMPARE(run.exitCode, 3);
    QCOMPARE(run.err, QStringLiteral("lullen-check: the output could not be written\n"));
}

LULLEN_TEST_MAIN(TestSummaryCheck)
#include "test_summarycheck.moc"
