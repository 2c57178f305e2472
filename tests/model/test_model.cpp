/*
 * Checks the session model without any window: the starting values of Data, Record and Entry, the
 * sorting of files into mother's and stranger's voice, and the bookkeeping of answers. The tests
 * build a small Data by hand and pass it to the functions under test. recordAnswer fills in the
 * entry of a trial and adds to the counts and time sums of the file's record; averageReactionTimes
 * comes last and turns those sums into means in the same fields. The default paths depend on HOME,
 * which the test main isolates and one test swaps for a moment.
 */
#include <QStandardPaths>
#include <QTest>

#include "data.h"
#include "responses.h"
#include "testsupport.h"

class TestModel : public QObject
{
    Q_OBJECT

private slots:
    void dataDefaults()
    {
        // Asked for before Data is built, so the paths below are compared with the folder of this
        // very environment and not with a fixed one.
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        QVERIFY(!desktop.isEmpty());
        const Data d;
        QCOMPARE(d.defaultFilePath, desktop);
        QCOMPARE(d.outputFilePath, desktop + "/CHD001");
        QCOMPARE(d.wavFilePath, desktop);
        QCOMPARE(d.subCode, QString("CHD001"));
        QCOMPARE(d.outputFileName, QString("CHD001_records.txt"));
        QCOMPARE(d.outputFileName_entries, QString("CHD001_entries.txt"));
        QCOMPARE(d.outputFileName_parameters, QString("CHD001_parameters.txt"));
        QCOMPARE(d.sesTypeNames, QStringList({"practice", "experiment"}));
        QCOMPARE(d.soundTypeNames, QStringList({".wav files", "reserved"}));
        QCOMPARE(d.mainParameterNames, QStringList({"sound files", "reserved"}));
        // This name contains 001, the end of the default code CHD001, so the default file counts
        // as the mother's voice.
        QCOMPARE(d.wavFileName, QString("MOV001_01.wav"));
        QCOMPARE(d.fs, 48000.0);
        QCOMPARE(d.duration, 0.25);
        // The sizes agree with each other: 48000 samples per second for 0.25 s are 12000 points.
        // Over that length the frequency step is 4 Hz, so 2000 Hz is reached after 500 points.
        QCOMPARE(d.nPoints, 12000);
        QCOMPARE(d.nPointsToPlot, 12000);
        QCOMPARE(d.nFrequencyPointsToPlot, 500);
        QCOMPARE(d.upperFrequencyToPlot, 2000.0);
        QCOMPARE(d.si, 1.0);
        QCOMPARE(d.sesNum, 1);
        QCOMPARE(d.nTimes, 1);
        QVERIFY(!d.alwaysPlotEntireWaveformFlag);
        QVERIFY(d.saveData);
        QVERIFY(d.feedBack);
        QVERIFY(d.autoPlay);
        QCOMPARE(d.threshold, 0.0);
        QCOMPARE(d.reactionTime, 0.0);
        QVERIFY(d.records.isEmpty());
        QVERIFY(d.entries.isEmpty());
    }

    // The desktop folder is read at each construction, not cached.
    void desktopQueriedAtEachConstruction()
    {
        // HOME belongs to the whole process, so the old value is kept and put back for the tests
        // that follow.
        const QByteArray oldHome = qgetenv("HOME");
        QTemporaryDir other;
        qputenv("HOME", other.path().toUtf8());
        const Data d;
        const Record r;
        const Entry e;
        // Restored before the comparisons, because a failing QCOMPARE returns from the function at
        // once and would leave HOME pointing at a folder that is then deleted.
        qputenv("HOME", oldHome);
        QCOMPARE(d.defaultFilePath, other.path() + "/Desktop");
        QCOMPARE(r.filePath, other.path() + "/Desktop");
        QCOMPARE(e.filePath, other.path() + "/Desktop");
    }

    void recordAndEntryDefaults()
    {
        // The counts and sums have to start at zero because answers are added to them.
        const Record r;
        QVERIFY(r.fileName.isEmpty() && r.stim.isEmpty());
        QCOMPARE(r.nMother, 0);
        QCOMPARE(r.nStranger, 0);
        QCOMPARE(r.rt, 0.0);
        QCOMPARE(r.rt_correct, 0.0);
        QCOMPARE(r.rt_incorrect, 0.0);
        const Entry e;
        QVERIFY(e.fileName.isEmpty() && e.stim.isEmpty() && e.resp.isEmpty());
        QVERIFY(!e.correctness);
        QCOMPARE(e.rt, 0.0);
    }

    // The rows fit a key made of the last three characters of the code, or the whole code when it
    // is shorter, searched for as it stands. CHD001 gives 001, which is in MOV001_01.wav but not
    // in MOV002_01.wav; a key of two characters, 01, would wrongly match both.
    void motherVoice_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("subCode");
        QTest::addColumn<bool>("mother");
        QTest::newRow("default name, default code") << "MOV001_01.wav" << "CHD001" << true;
        QTest::newRow("other number is a stranger") << "MOV002_01.wav" << "CHD001" << false;
        QTest::newRow("key anywhere in the name") << "x0012.wav" << "CHD001" << true;
        QTest::newRow("two-character code is the key") << "abQ7.wav" << "Q7" << true;
        QTest::newRow("two-character code absent") << "abQ8.wav" << "Q7" << false;
        // An empty string is contained in every string, so without a code no file can be a
        // stranger's.
        QTest::newRow("empty code matches every file") << "anything.wav" << "" << true;
        QTest::newRow("case matters") << "mom_a1b.wav" << "SUBA1B" << false;
        QTest::newRow("case matches") << "mom_A1B.wav" << "SUBA1B" << true;
        // The key here is "wav", which the name holds in its extension and nowhere else.
        QTest::newRow("extension is searched too") << "mother.wav" << "xwav" << true;
    }
    void motherVoice()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, subCode);
        QFETCH(bool, mother);
        QCOMPARE(isMotherVoice(fileName, subCode), mother);
        // Both functions are checked with the same row, so the yes-or-no answer and the category
        // text cannot drift apart.
        QCOMPARE(voiceCategory(fileName, subCode), mother ? QString("mother") : QString("stranger"));
    }

    // One answer to a session of two files under the code CHD001: file 0 is
    // the mother's voice, file 1 a stranger's, two trials.
    void recordAnswer_data()
    {
        QTest::addColumn<int>("trial");
        QTest::addColumn<int>("file");
        QTest::addColumn<QString>("entryName"); // the entry's name before the answer
        QTest::addColumn<int>("response");
        QTest::addColumn<double>("rt");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("stim");       // of the entry and its record
        QTest::addColumn<QString>("resp");
        QTest::addColumn<bool>("correct");
        QTest::addColumn<QList<int>>("counts");  // the record's nMother, nStranger
        QTest::addColumn<QList<double>>("sums"); // its rt, rt_correct, rt_incorrect

        // The outcomes travel through the table as plain numbers, and the result is cast the same
        // way before it is compared.
        const int recorded = int(AnswerOutcome::Recorded);
        const int noTrial = int(AnswerOutcome::NoTrial);
        const int M = Response::Mother;
        const int S = Response::Stranger;
        // In the recorded rows stim follows the voice and resp follows the button, and the answer
        // is correct when the two agree. The time is added to rt and to just one of the other two
        // sums.
        QTest::newRow("mother's voice, Mother: correct")
            << 0 << 0 << "" << M << 512.0 << recorded << "mother" << "mother" << true
            << QList<int>{1, 0} << QList<double>{512, 512, 0};
        // Trial 1 plays file 0 here, so mixing up the two indices would put the answer in the
        // wrong place.
        QTest::newRow("mother's voice, Stranger: incorrect")
            << 1 << 0 << "" << S << 640.0 << recorded << "mother" << "stranger" << false
            << QList<int>{0, 1} << QList<double>{640, 0, 640};
        QTest::newRow("stranger's voice, Stranger: correct")
            << 0 << 1 << "" << S << 333.0 << recorded << "stranger" << "stranger" << true
            << QList<int>{0, 1} << QList<double>{333, 333, 0};
        // The counts follow the button and not the voice: Mother pressed for a stranger's file
        // raises nMother, while the time goes to the incorrect sum.
        QTest::newRow("stranger's voice, Mother: incorrect")
            << 1 << 1 << "" << M << 1200.0 << recorded << "stranger" << "mother" << false
            << QList<int>{1, 0} << QList<double>{1200, 0, 1200};
        // The entry's own name decides, not the name the window shows.
        QTest::newRow("entry named already keeps its name")
            << 0 << 0 << "other.wav" << M << 450.0 << recorded << "stranger" << "mother" << false
            << QList<int>{1, 0} << QList<double>{450, 0, 450};
        // With two trials and two files, -1 and 2 are the nearest indices outside the valid range.
        // Either index being out of range has to give NoTrial.
        QTest::newRow("trial -1 (before the first)")
            << -1 << 0 << "" << M << 450.0 << noTrial << "" << "" << false
            << QList<int>{0, 0} << QList<double>{0, 0, 0};
        QTest::newRow("trial 2 (past the last)")
            << 2 << 0 << "" << M << 450.0 << noTrial << "" << "" << false
            << QList<int>{0, 0} << QList<double>{0, 0, 0};
        QTest::newRow("file -1")
            << 0 << -1 << "" << M << 450.0 << noTrial << "" << "" << false
            << QList<int>{0, 0} << QList<double>{0, 0, 0};
        QTest::newRow("file 2 (past the last)")
            << 0 << 2 << "" << S << 450.0 << noTrial << "" << "" << false
            << QList<int>{0, 0} << QList<double>{0, 0, 0};
    }
    void recordAnswer()
    {
        QFETCH(int, trial);
        QFETCH(int, file);
        QFETCH(QString, entryName);
        QFETCH(int, response);
        QFETCH(double, rt);
        QFETCH(int, outcome);
        QFETCH(QString, stim);
        QFETCH(QString, resp);
        QFETCH(bool, correct);
        QFETCH(QList<int>, counts);
        QFETCH(QList<double>, sums);

        const QStringList names{"MOV001_01.wav", "MOV002_01.wav"};
        Data d;
        for (const QString &name : names) {
            Record r;
            r.fileName = name;
            d.records.append(r);
        }
        // Creates two default entries, which then get the name from the row; an empty name stands
        // for a trial that has not been given its file yet.
        d.entries.resize(2);
        for (Entry &e : d.entries)
            e.fileName = entryName;
        // value() returns the second argument for an index out of range, where at() would stop the
        // program, so the rows with file -1 or 2 still pass a name. That name belongs to no
        // record.
        const QString shown = names.value(file, "MOV009_01.wav");

        // The leading :: is needed: inside the class the plain name means this test slot, which
        // takes no arguments.
        QCOMPARE(int(::recordAnswer(d, trial, file, shown, response, rt)), outcome);

        // A refused answer must leave every entry and record as it was. The early return also
        // keeps the at() calls below from seeing an index out of range.
        if (outcome == int(AnswerOutcome::NoTrial)) {
            for (const Entry &e : std::as_const(d.entries)) {
                QCOMPARE(e.fileName, entryName);
                QVERIFY(e.resp.isEmpty() && e.stim.isEmpty());
                QCOMPARE(e.rt, 0.0);
            }
            for (const Record &r : std::as_const(d.records)) {
                QCOMPARE(r.nMother + r.nStranger, 0);
                QCOMPARE(r.rt, 0.0);
                QVERIFY(r.stim.isEmpty());
            }
            return;
        }
        // From here on trial and file are each 0 or 1, so 1 - trial and 1 - file pick the other
        // one of the two.
        const Entry &e = d.entries.at(trial);
        // An entry without a name takes the one shown in the window, while a name already there is
        // kept and also decides the voice.
        QCOMPARE(e.fileName, entryName.isEmpty() ? names.at(file) : entryName);
        QCOMPARE(e.stim, stim);
        QCOMPARE(e.resp, resp);
        QCOMPARE(e.correctness, correct);
        QCOMPARE(e.rt, rt);
        // The other trial is untouched.
        QVERIFY(d.entries.at(1 - trial).resp.isEmpty());
        // The record is found by its index and not by name: the answer to the entry named
        // other.wav is still added to record 0, which is called MOV001_01.wav.
        const Record &r = d.records.at(file);
        QCOMPARE(r.stim, stim);
        QCOMPARE(QList<int>({r.nMother, r.nStranger}), counts);
        QCOMPARE(QList<double>({r.rt, r.rt_correct, r.rt_incorrect}), sums);
        const Record &other = d.records.at(1 - file);
        QCOMPARE(other.nMother + other.nStranger, 0);
        QCOMPARE(other.rt, 0.0);
    }

    // A trial is answered once: a second answer changes nothing.
    void recordAnswerTakesOneAnswerPerTrial()
    {
        Data d;
        Record r;
        r.fileName = "MOV001_01.wav";
        d.records = {r};
        d.entries.resize(1);
        QCOMPARE(::recordAnswer(d, 0, 0, r.fileName, Response::Mother, 400.0), AnswerOutcome::Recorded);
        // The second answer differs in both button and time, so any part of it that got through
        // would show: nStranger would become 1, or rt would grow from 400 to 1300.
        QCOMPARE(::recordAnswer(d, 0, 0, r.fileName, Response::Stranger, 900.0),
                 AnswerOutcome::AnsweredAlready);
        const Entry &e = d.entries.at(0);
        QCOMPARE(e.resp, QString("mother"));
        QVERIFY(e.correctness);
        QCOMPARE(e.rt, 400.0);
        const Record &after = d.records.at(0);
        QCOMPARE(after.nMother, 1);
        QCOMPARE(after.nStranger, 0);
        QCOMPARE(after.rt, 400.0);
        QCOMPARE(after.rt_correct, 400.0);
        QCOMPARE(after.rt_incorrect, 0.0);
    }

    // The means of one file under the code CHD001 after its answers, in ms.
    void averageReactionTimes_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QList<int>>("responses");
        QTest::addColumn<QList<double>>("rts");
        QTest::addColumn<double>("rt");
        QTest::addColumn<double>("rtCorrect");
        QTest::addColumn<double>("rtIncorrect");

        const int M = Response::Mother;
        const int S = Response::Stranger;
        const QString mother = "MOV001_01.wav";
        const QString stranger = "MOV002_01.wav";
        // With no answers the counts are zero, and the means have to stay 0 instead of becoming
        // the result of 0 / 0.
        QTest::newRow("never answered") << mother << QList<int>{} << QList<double>{} << 0.0 << 0.0 << 0.0;
        // One kind of answer is missing in this row and the three after it, so the mean of that
        // kind has no answers to divide by and must be 0.
        QTest::newRow("mother's voice, only correctly")
            << mother << QList<int>{M, M} << QList<double>{400, 600} << 500.0 << 500.0 << 0.0;
        QTest::newRow("stranger's voice, only correctly")
            << stranger << QList<int>{S, S, S} << QList<double>{300, 600, 900} << 600.0 << 600.0 << 0.0;
        QTest::newRow("mother's voice, only incorrectly")
            << mother << QList<int>{S} << QList<double>{700} << 700.0 << 0.0 << 700.0;
        QTest::newRow("stranger's voice, only incorrectly")
            << stranger << QList<int>{M, M} << QList<double>{200, 500} << 350.0 << 0.0 << 350.0;
        // 100 + 800 + 300 + 500 over 4; 100, 300, 500 correct; 800 not.
        QTest::newRow("mother's voice, mixed")
            << mother << QList<int>{M, S, M, M} << QList<double>{100, 800, 300, 500} << 425.0
            << 300.0 << 800.0;
        // 900 + 200 + 500 over 3; 200 and 500 correct; 900 not.
        QTest::newRow("stranger's voice, mixed")
            << stranger << QList<int>{M, S, S} << QList<double>{900, 200, 500} << 1600.0 / 3
            << 350.0 << 900.0;
    }
    // Which count belongs to the correct answers depends on the voice: nMother for the mother's,
    // nStranger for a stranger's. The mixed rows have unequal counts so that a swap shows. For the
    // mother's voice the correct times add up to 900 over 3 answers, giving 300; divided by the
    // one incorrect answer they would give 900.
    void averageReactionTimes()
    {
        QFETCH(QString, fileName);
        QFETCH(QList<int>, responses);
        QFETCH(QList<double>, rts);
        QFETCH(double, rt);
        QFETCH(double, rtCorrect);
        QFETCH(double, rtIncorrect);

        Data d;
        Record r;
        r.fileName = fileName;
        d.records = {r};
        // A trial takes a single answer, so there is one entry for each response, and all of them
        // belong to file 0. The two lists of a row must be equally long because they are read with
        // the same index.
        d.entries.resize(responses.size());
        for (int i = 0; i < responses.size(); ++i)
            QCOMPARE(::recordAnswer(d, i, 0, fileName, responses[i], rts[i]), AnswerOutcome::Recorded);
        ::averageReactionTimes(d);
        // From here the three time fields hold means and no longer sums.
        const Record &after = d.records.at(0);
        // QCOMPARE allows doubles a tiny relative difference, which suits a mean such as 1600 / 3
        // that has no exact binary form.
        QCOMPARE(after.rt, rt);
        QCOMPARE(after.rt_correct, rtCorrect);
        QCOMPARE(after.rt_incorrect, rtIncorrect);
    }
};

// This main isolates the home folder before the application object exists, so the desktop paths
// checked above lie in a temporary folder.
LULLEN_TEST_MAIN(TestModel)
#include "test_model.moc"
