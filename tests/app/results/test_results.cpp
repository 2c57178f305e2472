// The three result files: their text from small Data fixtures, and the save
// path of the experimenter window driven through the real save dialog.

#include <QDir>
#include <QLocale>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include "data.h"
#include "mainwindow.h"
#include "windowprobe.h"
#include "session.h"
#include "resultfiles.h"
#include "dialoganswerer.h"
#include "testsupport.h"

// Checks how session results become text and how that text reaches the disk. The text tests feed
// small fixtures to the formatting functions and compare whole strings. The save tests go through
// runSave(), which fills a fresh window with fillSession(), scripts the answers to its modal
// dialogs and hands back what was shown and stored, to be compared with the files on disk. Tests
// share only the temporary folder and the working directory, both set up by init() and undone by
// cleanup(). The metatype declarations let QTest carry these types in data columns.
Q_DECLARE_METATYPE(QList<Record>)
Q_DECLARE_METATYPE(QList<Entry>)
Q_DECLARE_METATYPE(LabSettings)

namespace {

using testsupport::readAll;
using testsupport::writeBytes;

// Compared with the whole recorded text of the reminder box, so a change of wording in the window
// must be made here too.
const QString kNotSaved = QStringLiteral("The results of this session are not saved yet.");
// The box of a save that changed nothing: the file or folder that failed,
// with its reason.
QString nothingChanged(const QString &failed, const QString &reason, const QString &folder)
{
    // The three values go in through one arg() call, which replaces all markers in a single pass.
    // With chained calls, a path containing something like "%2" would be taken for a marker.
    return QStringLiteral("The result files could not be written:\n\n%1: %2\n\nNo file in %3 "
                          "was changed: any older result files there are as they were.")
        .arg(failed, reason, folder);
}

// Builds a record from values in the order of the records file's columns, so a fixture reads like
// the line it should produce. The numbers are taken as given: nothing here checks that the means
// fit the counts.
Record record(const QString &name, int nMother, int nStranger, double rt, double rtCorrect,
              double rtIncorrect)
{
    Record r;
    r.fileName = name;
    r.nMother = nMother;
    r.nStranger = nStranger;
    r.rt = rt;
    r.rt_correct = rtCorrect;
    r.rt_incorrect = rtIncorrect;
    return r;
}

// The same for one trial, in the column order of the entries file. Correctness is passed in rather
// than worked out from stim and resp, so a caller must keep the three consistent.
Entry entry(const QString &name, const QString &stim, const QString &resp, bool correct, double rt)
{
    Entry e;
    e.fileName = name;
    e.stim = stim;
    e.resp = resp;
    e.correctness = correct;
    e.rt = rt;
    return e;
}

// Lists files and folders, hidden ones included, so that a temporary file with a leading dot would
// show up in the comparison too. The list is sorted by name. A folder that does not exist also
// gives an empty list, so an empty result alone does not prove that the folder is there.
QStringList entryNames(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

// A finished session: two files, four answered trials; one name is not ASCII.
void fillSession(Data &d, const QString &outputFolder)
{
    // Starting from a fresh Data drops whatever the window had put there, so the settings not
    // named below are at their defaults, which parametersBytes() relies on.
    d = Data();
    d.outputFilePath = outputFolder;
    d.outputFileName = QStringLiteral("CHD001_practice001.txt");
    d.wavFilePath = QStringLiteral("/stimuli/set A");
    // The records agree with the entries below. MOV001_01.wav was answered three times, in 500,
    // 900 and 700 ms: two answers "mother" and one "stranger", a mean of 2100 / 3 = 700, a mean of
    // 1200 / 2 = 600 over the correct ones and 900 for the single wrong one. The other file has no
    // wrong answer, and its rt_incorrect is 0.
    d.records = {record(QStringLiteral("MOV001_01.wav"), 2, 1, 700, 600, 900),
                 record(QString::fromUtf8("M\xc3\xa8re002.wav"), 0, 1, 400, 400, 0)};
    d.entries = {entry(QStringLiteral("MOV001_01.wav"), "mother", "mother", true, 500),
                 entry(QString::fromUtf8("M\xc3\xa8re002.wav"), "stranger", "stranger", true, 400),
                 entry(QStringLiteral("MOV001_01.wav"), "mother", "stranger", false, 900),
                 entry(QStringLiteral("MOV001_01.wav"), "mother", "mother", true, 700)};
}

// Expected bytes rather than a QString, so the UTF-8 encoding is checked as well. The last line
// has no line end. The escape \xa8 ends by itself before "re", because r is not a hexadecimal
// digit.
const QByteArray kRecordsBytes =
    "filename\tnMother\tnStranger\trt\trt_correct\trt_incorrect\n"
    "MOV001_01.wav\t2\t1\t700\t600\t900\n"
    "M\xc3\xa8re002.wav\t0\t1\t400\t400\t0";

// One line per trial in the order of presentation, so the repeated file name appears three times.
// Correctness is written as 1 or 0.
const QByteArray kEntriesBytes =
    "filename\tstim\tresp\tcorrectness\trt\n"
    "MOV001_01.wav\tmother\tmother\t1\t500\n"
    "M\xc3\xa8re002.wav\tstranger\tstranger\t1\t400\n"
    "MOV001_01.wav\tmother\tstranger\t0\t900\n"
    "MOV001_01.wav\tmother\tmother\t1\t700";

// The methods record of fillSession(): a session of four trials begun at
// "Go" on 3 January 2027 at 09:14:05 one hour east of UTC, through the test
// command's null sink.
MethodsRecord filledMethods()
{
    MethodsRecord m;
    const QDate day(2027, 1, 3);
    m.started = QDateTime(day, QTime(9, 14, 5), Qt::OffsetFromUTC, 3600);
    // The 999 ms must be cut off, not rounded: the expected line shows 09:14:12, not 09:14:13.
    m.ready = QDateTime(day, QTime(9, 14, 12, 999), Qt::OffsetFromUTC, 3600);
    m.ended = QDateTime(day, QTime(9, 20, 40), Qt::OffsetFromUTC, 3600);
    m.ending = QStringLiteral("completed");
    m.planned = 4;
    m.version = QStringLiteral("0.14");
    m.settingsKnown = true;
    // Larger than 2147483647, the greatest signed 32-bit value, so a seed passed through a signed
    // int would come out negative and fail the comparison.
    m.seed = 3141592653u;
    // Filled by position: server, its version, device, description, device rate, stream rate. The
    // two rates differ on purpose in effect: swapping them would change two lines of
    // kMethodsBytes.
    m.output = {QStringLiteral("pulseaudio"), QStringLiteral("16.1"), QStringLiteral("null"),
                QStringLiteral("Null Output"), 44100, 48000};
    return m;
}

// The 24 lines of filledMethods() with default lab settings. A setting that is empty keeps its
// line, with the blank after the colon, as "listener screen: " shows. The count in "answered: 4 of
// 4" joins two sources: the answers come from the entries of the session, the planned number from
// the methods record.
const QByteArray kMethodsBytes = "started: 2027-01-03T09:14:05+01:00\n"
                                 "ready: 2027-01-03T09:14:12+01:00\n"
                                 "ended: 2027-01-03T09:20:40+01:00\n"
                                 "ending: completed\n"
                                 "answered: 4 of 4\n"
                                 "version: 0.14\n"
                                 "seed: 3141592653\n"
                                 "order: shuffle\n"
                                 "silent interval ms: 1000\n"
                                 "listener screen: \n"
                                 "listener full screen: 0\n"
                                 "keyboard answers: 0\n"
                                 "key mother: F\n"
                                 "key stranger: J\n"
                                 "key ready: Space\n"
                                 "break every: 0\n"
                                 "break text: Time for a short break. Press \"I am ready\" to go on.\n"
                                 "instruction: \n"
                                 "sound server: pulseaudio\n"
                                 "sound server version: 16.1\n"
                                 "sound device: null\n"
                                 "sound device description: Null Output\n"
                                 "sound device rate: 44100\n"
                                 "stream rate: 48000";

// The parameters file of fillSession() once saved as folder/name: the 23
// settings, then the methods record.
QByteArray parametersBytes(const QString &folder, const QString &name, const QString &entriesName,
                           const QString &parametersName)
{
    // Only the folder and name fields are set. The others keep the defaults of ParametersFile,
    // which parametersOfDefaults() compares with the text of a default Data.
    testsupport::ParametersFile file;
    file.outputFilePath = folder;
    file.wavFilePath = QStringLiteral("/stimuli/set A");
    file.outputFileName = name;
    file.outputFileNameEntries = entriesName;
    file.outputFileNameParameters = parametersName;
    // The settings text ends without a line end, so the newline added here is what separates its
    // last line from "started:". The whole ends without one too.
    return file.text().toUtf8() + '\n' + kMethodsBytes;
}

// The methods record's line of `key` in `text`, or why there is none.
QString methodsLine(const QString &text, const QString &key)
{
    // Matching the key together with ": " keeps one key from finding another that begins with the
    // same words: "sound server" does not match the line "sound server version: 16.1". When
    // nothing matches, the returned text shows up in the failed comparison and tells which key was
    // missing.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines)
        if (line.startsWith(key + QLatin1String(": ")))
            return line;
    return QStringLiteral("<no line of %1 in %2 lines>").arg(key).arg(lines.size());
}

using dialogs::kFileDialog;
using dialogs::press;

// In the save dialog: types `path` and saves, or keeps the proposed name when
// `path` is empty.
dialogs::Step saveAs(const QString &path, dialogs::FileDialogSeen *seen = nullptr)
{
    if (!path.isEmpty())
        return dialogs::chooseFile(path, seen);
    // The proposed name is known only once the dialog is open, so this step reads it then and
    // passes it on to the step chooseFile() would have built. A widget that is not a file dialog
    // is reported by the returned text. The pointer `seen` is kept until the step runs, so what it
    // points to must outlive the run.
    return {QStringLiteral("the save dialog, to keep the proposed name"), [seen](QWidget *modal) {
                auto *dialog = qobject_cast<QFileDialog *>(modal);
                if (!dialog)
                    return QStringLiteral("not a file dialog");
                const QString proposed = dialog->selectedFiles().value(0);
                return dialogs::chooseFile(proposed, seen).answer(modal);
            }};
}

// What one writeDataToTxt call met and left behind.
struct SaveRun
{
    // A copy, since the window is gone by the time a test looks at it.
    Data data;        // the window's session record afterwards
    QStringList seen; // the dialogs, in order: box texts, kFileDialog
    QString failure;  // a dialog missing, of the wrong kind or unexpected
    // True when the folder and name fields of the window show the same text after the call as
    // before it. It starts as false, so a run that never reached the comparison fails the check.
    bool fieldsKept = false;
};

} // namespace

// QTest runs the private slots as tests. A slot ending in _data supplies the rows for the slot of
// the same name, and init() and cleanup() run around each row, so no row sees files left by
// another. Several slots share their name with the function they test, which is why those calls
// are written with a leading "::".
class TestResults : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Text of the files.
    void numberForm_data();
    void numberForm();
    void recordsText_data();
    void recordsText();
    void entriesText_data();
    void entriesText();
    void parametersOfDefaults();
    void parametersLines_data();
    void parametersLines();
    void methodsOfASession();
    void methodsMoment_data();
    void methodsMoment();
    void methodsSettings_data();
    void methodsSettings();
    void methodsUnknown_data();
    void methodsUnknown();
    void methodsAnsweredOfPlanned_data();
    void methodsAnsweredOfPlanned();
    void companions_data();
    void companions();

    // Writing one file.
    void saveWritesUtf8Exactly();
    void saveReplacesLongerFile();
    void saveFailsWhenParentIsAFile();
    void saveRefusesNameTooLong();

    // The window's save path.
    void savesThreeFiles_data();
    void savesThreeFiles();
    void existingFilesAskedOnce_data();
    void existingFilesAskedOnce();
    void cancelThenDiscard();
    void cancelThenSaveOnSecondOffer();
    void keyOnReminderOffersDialogAgain_data();
    void keyOnReminderOffersDialogAgain();
    void unwritableFolderThenAnotherFolder();
    void unwritableFolderThenDiscard();
    void folderInPlaceOfOneFileChangesNothing();

private:
    // The records file's folder inside the temporary dir, not yet created.
    QString defaultFolder() const { return m_dir->filePath("desk/CHD001"); }
    // Runs writeDataToTxt on a fresh window holding fillSession().
    void runSave(const QList<dialogs::Step> &steps, SaveRun &run);

    // Held by pointer so that each test gets a new folder. Resetting it deletes the folder with
    // everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The working directory from before the test, which cleanup() goes back to.
    QString m_oldCurrent;
};

void TestResults::init()
{
    // The folder must exist before "cwd" can be made in it, and the old working directory must be
    // read before it is changed. Every test therefore finds one entry, "cwd", already in the
    // temporary folder, and listings of that folder include it.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // A cancelled save must leave nothing in the working directory: watch one.
    QVERIFY(QDir().mkpath(m_dir->filePath("cwd")));
    m_oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->filePath("cwd")));
}

void TestResults::cleanup()
{
    // Checked before the folder is deleted, and for every test: a file saved under a relative or
    // empty path would land here.
    QCOMPARE(entryNames(m_dir->filePath("cwd")), QStringList());
    // Leave the temporary folder before deleting it, or the process would be left standing in a
    // folder that no longer exists.
    QDir::setCurrent(m_oldCurrent);
    m_dir.reset();
}

// The rows follow the "%g" rule with six significant digits: trailing zeros and a bare point are
// dropped, and the exponent form is used when the decimal exponent is below -4 or at least 6. So
// 0.0001 stays fixed while 0.00001 becomes 1e-05.
void TestResults::numberForm_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("default rate is whole") << 48000.0 << "48000";
    QTest::newRow("quarter") << 0.25 << "0.25";
    QTest::newRow("one has no point") << 1.0 << "1";
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("million in exponent form") << 1e6 << "1e+06";
    QTest::newRow("hundred-thousandth in exponent form") << 1e-5 << "1e-05";
    QTest::newRow("rounded to six digits") << 123456.7 << "123457";
    // The form is chosen after rounding. 999999.5 has exponent 5, but six digits round it up to
    // 1000000, whose exponent is 6, so it is written as 1e+06.
    QTest::newRow("six nines round up to exponent") << 999999.5 << "1e+06";
    QTest::newRow("seven digits") << 1234567.0 << "1.23457e+06";
    QTest::newRow("smallest fixed") << 0.0001 << "0.0001";
    QTest::newRow("negative fraction") << -2.5 << "-2.5";
    QTest::newRow("mean of three ms") << 2000.0 / 3.0 << "666.667";
    QTest::newRow("large exponent") << 1.5e123 << "1.5e+123";
}

void TestResults::numberForm()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(resultNumber(value), text);
}

void TestResults::recordsText_data()
{
    QTest::addColumn<QList<Record>>("records");
    QTest::addColumn<QString>("text");

    const QString header = "filename\tnMother\tnStranger\trt\trt_correct\trt_incorrect";
    // With no records even the header line is left out.
    QTest::newRow("no records: empty file") << QList<Record>() << QString();
    QTest::newRow("one record: no line end after it")
        << QList<Record>{record("MOV001_01.wav", 2, 1, 700, 600, 900)}
        << header + "\nMOV001_01.wav\t2\t1\t700\t600\t900";
    QTest::newRow("unanswered file keeps zeros")
        << QList<Record>{record("a.wav", 0, 0, 0, 0, 0)} << header + "\na.wav\t0\t0\t0\t0\t0";
    // Counts are written as plain integers, while the three times go through the six-digit form:
    // 123456.7 becomes 123457. The second record shows that lines are separated by a newline, with
    // none after the last.
    QTest::newRow("negative counts and odd doubles")
        << QList<Record>{record("b.wav", -3, -1, 123456.7, 1e6, 1e-5),
                         record("c", 1, 0, 0.25, 48000, 1)}
        << header + "\nb.wav\t-3\t-1\t123457\t1e+06\t1e-05\nc\t1\t0\t0.25\t48000\t1";
}

void TestResults::recordsText()
{
    QFETCH(QList<Record>, records);
    QFETCH(QString, text);
    Data d;
    d.records = records;
    // An entry the text must not mention: the records file is made from the records as they stand,
    // not recounted from the trials.
    d.entries = {entry("ignored.wav", "mother", "mother", true, 1)};
    // The "::" is needed: inside the class, plain recordsText names this test slot, which hides
    // the function under test.
    QCOMPARE(::recordsText(d), text);
}

void TestResults::entriesText_data()
{
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<QString>("text");

    const QString header = "filename\tstim\tresp\tcorrectness\trt";
    QTest::newRow("no entries: empty file") << QList<Entry>() << QString();
    QTest::newRow("correct and incorrect")
        << QList<Entry>{entry("MOV001_01.wav", "mother", "mother", true, 512),
                        entry("MOV002_01.wav", "stranger", "mother", false, 0.25)}
        << header
               + "\nMOV001_01.wav\tmother\tmother\t1\t512"
                 "\nMOV002_01.wav\tstranger\tmother\t0\t0.25";
    // A default Entry has three empty strings, false and 0. Its line keeps all five columns, three
    // tabs and then 0, tab, 0, so the columns of later lines stay aligned.
    QTest::newRow("trial never presented: empty fields")
        << QList<Entry>{Entry()} << header + "\n\t\t\t0\t0";
    QTest::newRow("slow answer in exponent form")
        << QList<Entry>{entry("x.wav", "mother", "stranger", false, 1234567)}
        << header + "\nx.wav\tmother\tstranger\t0\t1.23457e+06";
}

void TestResults::entriesText()
{
    QFETCH(QList<Entry>, entries);
    QFETCH(QString, text);
    Data d;
    d.entries = entries;
    // The counterpart of the entry in recordsText(): a record that must not show in the entries
    // file.
    d.records = {record("ignored.wav", 1, 1, 1, 1, 1)};
    QCOMPARE(::entriesText(d), text);
}

void TestResults::parametersOfDefaults()
{
    const Data d;
    // The default folder depends on the machine, so the expected text is built from the value in
    // Data instead of a fixed path. An empty value would make the paths below meaningless, hence
    // the check first.
    const QString desk = d.defaultFilePath;
    QVERIFY(!desk.isEmpty());
    testsupport::ParametersFile file;
    file.outputFilePath = desk + "/CHD001";
    file.wavFilePath = desk;
    file.outputFileName = QStringLiteral("CHD001_records.txt");
    file.outputFileNameEntries = QStringLiteral("CHD001_entries.txt");
    file.outputFileNameParameters = QStringLiteral("CHD001_parameters.txt");
    const QString expected = file.text();
    const QString text = parametersText(d);
    QCOMPARE(text, expected);
    // Fixes the number of lines apart from their content. parametersLines() picks lines by number
    // and counts on the same 23.
    QCOMPARE(text.split('\n').size(), 23);
}

void TestResults::parametersLines_data()
{
    QTest::addColumn<int>("line"); // 1-based
    QTest::addColumn<QString>("text");

    // All rows share the one altered Data of parametersLines(), and each looks at a single line of
    // it. A row therefore checks the position of a setting as well as its form: inserting a
    // setting in the middle breaks the rows after it.
    QTest::newRow("fractional rate") << 1 << "fs: 44100.5";
    QTest::newRow("flag set") << 2 << "alwaysPlotEntireWaveformFlag: 1";
    QTest::newRow("large frequency") << 3 << "upperFrequencyToPlot: 1e+06";
    QTest::newRow("folder with blanks") << 4 << "outputFilePath: /res/a b";
    QTest::newRow("empty list: nothing after the blank") << 10 << "sesTypeNames: ";
    QTest::newRow("negative index") << 11 << "sesTypeIndex: -1";
    QTest::newRow("one-item list") << 12 << "soundTypeNames: only";
    QTest::newRow("three-item list") << 14 << "mainParameterNames: a, b, c";
    QTest::newRow("negative session number") << 16 << "sesNum: -7";
    QTest::newRow("zero presentations") << 17 << "nTimes: 0";
    QTest::newRow("tiny interval") << 18 << "si: 1e-05";
    QTest::newRow("threshold rounded") << 19 << "threshold: 123457";
    QTest::newRow("reaction time quarter") << 20 << "reactionTime: 0.25";
    QTest::newRow("saving off") << 21 << "saveData: 0";
    QTest::newRow("feedback off") << 22 << "feedBack: 0";
    QTest::newRow("last line, no line end") << 23 << "autoPlay: 0";
}

void TestResults::parametersLines()
{
    QFETCH(int, line);
    QFETCH(QString, text);
    Data d;
    d.fs = 44100.5;
    d.alwaysPlotEntireWaveformFlag = true;
    d.upperFrequencyToPlot = 1e6;
    d.outputFilePath = "/res/a b";
    // An empty list must still give its line. If it were skipped, every later line would move up
    // by one and the total would be 22.
    d.sesTypeNames = {};
    d.sesTypeIndex = -1;
    d.soundTypeNames = {"only"};
    d.mainParameterNames = {"a", "b", "c"};
    d.sesNum = -7;
    d.nTimes = 0;
    d.si = 1e-5;
    d.threshold = 123456.7;
    d.reactionTime = 0.25;
    d.saveData = false;
    d.feedBack = false;
    d.autoPlay = false;

    const QString all = parametersText(d);
    // Checked before splitting, since a line end at the close would give a 24th, empty element.
    QVERIFY(!all.endsWith('\n'));
    const QStringList lines = all.split('\n');
    QCOMPARE(lines.size(), 23);
    // The row numbers count from 1 and the list from 0.
    QCOMPARE(lines.at(line - 1), text);
}

void TestResults::methodsOfASession()
{
    Data d;
    fillSession(d, QStringLiteral("/out"));
    const QString text = methodsText(d, filledMethods());
    QCOMPARE(text, QString::fromUtf8(kMethodsBytes));
    // Every line is "key: value", the keys in the documented order.
    QStringList keys;
    // Taking the part before the first ": " gives the key even when the value is empty or holds a
    // colon itself, as the times do. A value broken over two lines would add a false key here and
    // fail the comparison.
    for (const QString &line : text.split(QLatin1Char('\n')))
        keys << line.section(QStringLiteral(": "), 0, 0);
    QCOMPARE(keys, testsupport::kMethodsKeys);
}

void TestResults::methodsMoment_data()
{
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("text");
    const QDate day(2027, 1, 3);
    QTest::newRow("east of UTC")
        << QDateTime(day, QTime(9, 14, 5), Qt::OffsetFromUTC, 3600) << "2027-01-03T09:14:05+01:00";
    // The offset is given in seconds: 4 * 3600 + 1800 = 16200 west of UTC, which is -04:30. In the
    // next row 5 * 3600 + 2700 = 20700 gives +05:45.
    QTest::newRow("west, half an hour")
        << QDateTime(day, QTime(23, 59, 59), Qt::OffsetFromUTC, -(4 * 3600 + 1800))
        << "2027-01-03T23:59:59-04:30";
    QTest::newRow("a quarter-hour zone")
        << QDateTime(day, QTime(0, 0), Qt::OffsetFromUTC, 5 * 3600 + 2700) << "2027-01-03T00:00:00+05:45";
    // Qt's own ISO form ends a UTC time in "Z", so this row needs the offset to be written out.
    // Its 600 ms must be dropped without moving the time to the next second.
    QTest::newRow("UTC itself: an offset, not Z")
        << QDateTime(day, QTime(12, 0, 0, 600), Qt::UTC) << "2027-01-03T12:00:00+00:00";
}

void TestResults::methodsMoment()
{
    QFETCH(QDateTime, moment);
    QFETCH(QString, text);
    QCOMPARE(::methodsMoment(moment), text);
    // Read back as ISO 8601, the same moment to the second.
    const QDateTime back = QDateTime::fromString(text, Qt::ISODate);
    QVERIFY(back.isValid());
    // Compared in whole seconds since the epoch, because the text has lost the milliseconds and
    // the parsed value may carry its offset in another form than the original.
    QCOMPARE(back.toSecsSinceEpoch(), moment.toSecsSinceEpoch());
}

void TestResults::methodsSettings_data()
{
    QTest::addColumn<LabSettings>("settings");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("line");

    // Each lab setting away from its default shows on its own line.
    const auto with = [](auto change) {
        // Starts from the defaults and applies one change, so a row differs from the plain text in
        // one setting. The test depends on that when it compares the remaining lines.
        LabSettings l;
        change(l);
        return l;
    };
    QTest::newRow("no silent interval")
        << with([](LabSettings &l) { l.silentIntervalMs = 0; }) << "silent interval ms"
        << "silent interval ms: 0";
    QTest::newRow("listener's screen")
        << with([](LabSettings &l) { l.listenerScreen = QStringLiteral("HDMI-1"); }) << "listener screen"
        << "listener screen: HDMI-1";
    QTest::newRow("full screen")
        << with([](LabSettings &l) { l.listenerFullScreen = true; }) << "listener full screen"
        << "listener full screen: 1";
    QTest::newRow("keyboard answers on")
        << with([](LabSettings &l) { l.keyboardAnswers = true; }) << "keyboard answers"
        << "keyboard answers: 1";
    QTest::newRow("mother's key")
        << with([](LabSettings &l) { l.keyMother = QStringLiteral("Left"); }) << "key mother"
        << "key mother: Left";
    QTest::newRow("stranger's key")
        << with([](LabSettings &l) { l.keyStranger = QStringLiteral("Right"); }) << "key stranger"
        << "key stranger: Right";
    QTest::newRow("ready key")
        << with([](LabSettings &l) { l.keyReady = QStringLiteral("Return"); }) << "key ready"
        << "key ready: Return";
    QTest::newRow("breaks")
        << with([](LabSettings &l) { l.breakEvery = 40; }) << "break every" << "break every: 40";
    // A line break inside the value would split the record's line, so newline and carriage return
    // are written as backslash n and backslash r. A backslash in the text is itself doubled, which
    // keeps a typed backslash followed by n distinct from a real line break: "C:\go" becomes
    // "C:\\go".
    QTest::newRow("break text on two lines, with a backslash")
        << with([](LabSettings &l) { l.breakText = QStringLiteral("Rest.\nThen C:\\go\r"); })
        << "break text" << "break text: Rest.\\nThen C:\\\\go\\r";
    // The literal is split after \x89 because the c of "coutez" is a hexadecimal digit and would
    // be read as part of the escape.
    QTest::newRow("instruction")
        << with([](LabSettings &l) { l.instruction = QString::fromUtf8("\xc3\x89" "coutez: m\xc3\xa8re ?"); })
        << "instruction" << QString::fromUtf8("instruction: \xc3\x89" "coutez: m\xc3\xa8re ?");
    QTest::newRow("no repeat")
        << with([](LabSettings &l) { l.order = LabSettings::Order::NoRepeat; }) << "order"
        << "order: no repeat";
}

void TestResults::methodsSettings()
{
    QFETCH(LabSettings, settings);
    QFETCH(QString, key);
    QFETCH(QString, line);
    Data d;
    fillSession(d, QStringLiteral("/out"));
    MethodsRecord m = filledMethods();
    // The text with default settings serves as the baseline. Both texts come from the same session
    // and record, so any difference between them is due to the settings.
    const QString plain = methodsText(d, m);
    m.settings = settings;
    const QString text = methodsText(d, m);
    QCOMPARE(methodsLine(text, key), line);
    // Only that line changed, and every value kept to its line.
    QStringList before = plain.split(QLatin1Char('\n'));
    QStringList after = text.split(QLatin1Char('\n'));
    QCOMPARE(after.size(), before.size());
    // The changed line is found in the new text and its index removed from both lists. This works
    // because the sizes were found equal just before: each setting has the same place in both
    // texts, and after the removal the lists must be identical.
    const qsizetype at = after.indexOf(line);
    QVERIFY(at >= 0);
    before.removeAt(at);
    after.removeAt(at);
    QCOMPARE(after, before);
}

void TestResults::methodsUnknown_data()
{
    QTest::addColumn<bool>("recovered");
    QTest::addColumn<QString>("unknown");
    QTest::newRow("never started") << false << "unknown";
    QTest::newRow("recovered from its journal") << true << "unknown (recovered session)";
}

// What the record does not hold is written as unknown, with the reason for a
// recovered session; what it holds stays as it is.
void TestResults::methodsUnknown()
{
    QFETCH(bool, recovered);
    QFETCH(QString, unknown);
    Data d;
    fillSession(d, QStringLiteral("/out"));
    // A default record, with nothing known but the start time set below. The settings in it are
    // defaults as well, yet they must be written as unknown and not as if they had been used.
    MethodsRecord m;
    m.recovered = recovered;
    m.started = filledMethods().started;
    const QString text = methodsText(d, m);
    QCOMPARE(methodsLine(text, "started"), QStringLiteral("started: 2027-01-03T09:14:05+01:00"));
    for (const QString &key : testsupport::kMethodsKeys) {
        if (key == QLatin1String("started"))
            continue;
        // The answers are still counted from the four entries of the session, so only the planned
        // number is unknown: "answered: 4 of unknown".
        const QString expected = key == QLatin1String("answered")
                                     ? QStringLiteral("answered: 4 of ") + unknown
                                     : key + QLatin1String(": ") + unknown;
        QCOMPARE(methodsLine(text, key), expected);
    }
}

void TestResults::methodsAnsweredOfPlanned_data()
{
    QTest::addColumn<int>("answered");
    QTest::addColumn<int>("planned");
    QTest::addColumn<QString>("line");
    QTest::newRow("all answered") << 16 << 16 << "answered: 16 of 16";
    QTest::newRow("ended early") << 8 << 16 << "answered: 8 of 16";
    QTest::newRow("no answer") << 0 << 3 << "answered: 0 of 3";
}

// The answers are counted in the session's entries: a trial without an
// answer is not one.
void TestResults::methodsAnsweredOfPlanned()
{
    QFETCH(int, answered);
    QFETCH(int, planned);
    QFETCH(QString, line);
    Data d;
    // Gives one default entry, without a response, for each planned trial. The loop then answers
    // the first ones, so with 8 of 16 the entries still number 16 and counting them all would give
    // the wrong result.
    d.entries.resize(planned);
    // Odd trials get the correct answer "mother" and even ones the wrong answer "stranger", so
    // both kinds have to be counted.
    for (int k = 0; k < answered; ++k)
        d.entries[k] = entry("a.wav", "mother", k % 2 ? "mother" : "stranger", k % 2, 400);
    MethodsRecord m;
    m.planned = planned;
    QCOMPARE(methodsLine(methodsText(d, m), "answered"), line);
}

void TestResults::companions_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("entries");
    QTest::addColumn<QString>("parameters");

    // The suffix goes in front of the last dot of the file name, and the result is a bare name
    // without the folder.
    QTest::newRow("txt name") << "/r/CHD001_practice001.txt" << "CHD001_practice001_entries.txt"
                              << "CHD001_practice001_parameters.txt";
    // A name without a dot has an empty extension, but the dot is still written after the suffix.
    // savesThreeFiles() expects the same names on disk.
    QTest::newRow("no dot: names end in a dot") << "/r/results" << "results_entries."
                                                << "results_parameters.";
    QTest::newRow("several dots: only the last splits")
        << "/r/s.1.final.csv" << "s.1.final_entries.csv" << "s.1.final_parameters.csv";
    // The dot is looked for in the file name alone. Searching the whole path would cut it inside
    // "r.d".
    QTest::newRow("dot in the folder only") << "/r.d/results" << "results_entries."
                                            << "results_parameters.";
    QTest::newRow("bare name without folder") << "x.txt" << "x_entries.txt" << "x_parameters.txt";
}

void TestResults::companions()
{
    QFETCH(QString, path);
    QFETCH(QString, entries);
    QFETCH(QString, parameters);
    const CompanionNames names = companionNames(path);
    QCOMPARE(names.entries, entries);
    QCOMPARE(names.parameters, parameters);
}

void TestResults::saveWritesUtf8Exactly()
{
    const QString path = m_dir->filePath("u.txt");
    const SaveOutcome outcome = saveResultSet({{path, QString::fromUtf8("M\xc3\xa8re\tx\ny")}});
    QVERIFY2(outcome.ok, qPrintable(outcome.reason));
    // A file that did not exist before is listed as replaced too, so the list means every file put
    // in place, not only those that overwrote one.
    QCOMPARE(outcome.replaced, QStringList{path});
    QCOMPARE(readAll(path), QByteArray("M\xc3\xa8re\tx\ny")); // no BOM, LF kept, no end
    QCOMPARE(entryNames(m_dir->path()), QStringList({"cwd", "u.txt"})); // no temporary left
}

void TestResults::saveReplacesLongerFile()
{
    const QString path = m_dir->filePath("old.txt");
    // Much longer than the new text: writing over it without cutting it off would leave a tail of
    // z after "short".
    QVERIFY(writeBytes(path, QByteArray(5000, 'z')));
    // The comparison below masks out 0x0700, the bits in which Qt reports the rights of the
    // current user. They repeat rights that are already in the owner bits, and only owner, group
    // and others are meant to be compared.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QVERIFY(saveResultSet({{path, "short"}}).ok);
    QCOMPARE(readAll(path), QByteArray("short"));
    // The new file keeps the older one's permissions.
    QCOMPARE(int(QFile::permissions(path) & QFile::Permissions(0x7077)),
             int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
}

void TestResults::saveFailsWhenParentIsAFile()
{
    // Permission bits do not stop root; a regular file in place of a folder does.
    const QString blocker = m_dir->filePath("blocker");
    QVERIFY(writeBytes(blocker, "not a folder"));
    const SaveOutcome outcome = saveResultSet({{blocker + "/r.txt", "text"}});
    QVERIFY(!outcome.ok);
    // The path reported is the one that stands in the way, here the parent, and not the result
    // file that was asked for.
    QCOMPARE(outcome.failedPath, blocker);
    QCOMPARE(outcome.reason, QStringLiteral("Not a directory"));
    QCOMPARE(readAll(blocker), QByteArray("not a folder"));
}

// A name the file system cannot hold is named as too long before any file of
// the set is written, though the shorter names fit.
void TestResults::saveRefusesNameTooLong()
{
    const QString folder = m_dir->filePath("long");
    const QString fits = folder + '/' + QString(250, 'r') + ".txt"; // 254 bytes
    // 250 letters and the 12 characters of "_entries.txt" make 262 bytes, above the usual limit of
    // 255 for one name, while the name above stays within it. The one that fits comes first in the
    // set, so its old content survives only if all names are checked before anything is written.
    const QString tooLong = folder + '/' + QString(250, 'r') + "_entries.txt";
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeBytes(fits, "older"));
    const SaveOutcome outcome = saveResultSet({{fits, "new records"}, {tooLong, "new entries"}});
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.failedPath, tooLong);
    QCOMPARE(outcome.reason, QStringLiteral("File name too long"));
    // Neither list may name a file: the refusal comes before any file is touched, which the older
    // content and the folder listing below confirm.
    QVERIFY(outcome.replaced.isEmpty() && outcome.damaged.isEmpty());
    QCOMPARE(readAll(fits), QByteArray("older"));
    QCOMPARE(entryNames(folder), QStringList{QFileInfo(fits).fileName()});
}

// Results go back through `run`, and the caller does the checking, starting with run.failure: when
// a dialog was missing or unexpected, the other values say little.
void TestResults::runSave(const QList<dialogs::Step> &steps, SaveRun &run)
{
    MainWindow w;
    // The session is put straight into the window, without a trial being played. Folder and
    // methods record must be in place before the save is called, since the proposed path and the
    // parameters file are made from them.
    fillSession(sessionOf(w).sessionData, defaultFolder());
    sessionOf(w).methods = filledMethods();
    // Read before the save so that there is something to compare with afterwards.
    const QString pathField = ui<QLineEdit>(w, "lineEditOutputFilePath")->text();
    const QString nameField = ui<QLineEdit>(w, "lineEditOutputFileName")->text();
    {
        // The answerer has to exist before the call, because writeDataToTxt() does not return
        // until its modal dialogs have been answered. Its findings are copied out before the block
        // ends and it is destroyed.
        dialogs::DialogAnswerer answerer(steps);
        WindowProbe::writeDataToTxt(w);
        run.seen = answerer.texts();
        run.failure = answerer.failure();
    }
    run.data = sessionOf(w).sessionData;
    // The fields keep showing the names from before the dialog.
    run.fieldsKept = ui<QLineEdit>(w, "lineEditOutputFilePath")->text() == pathField &&
                     ui<QLineEdit>(w, "lineEditOutputFileName")->text() == nameField;
}

void TestResults::savesThreeFiles_data()
{
    QTest::addColumn<QString>("chosen"); // under the temporary dir; empty: keep the proposal
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("entriesName");
    QTest::addColumn<QString>("parametersName");

    // An empty choice makes saveAs() accept the name in the dialog, so the files land in the
    // default folder, desk/CHD001.
    QTest::newRow("proposed name accepted")
        << QString() << "desk/CHD001" << "CHD001_practice001.txt"
        << "CHD001_practice001_entries.txt" << "CHD001_practice001_parameters.txt";
    QTest::newRow("another folder, created on save")
        << "elsewhere/deep/run.txt" << "elsewhere/deep" << "run.txt" << "run_entries.txt"
        << "run_parameters.txt";
    QTest::newRow("name without a dot") << "plain/results" << "plain" << "results"
                                        << "results_entries." << "results_parameters.";
    QTest::newRow("name with several dots")
        << "dots/s.1.final.csv" << "dots" << "s.1.final.csv" << "s.1.final_entries.csv"
        << "s.1.final_parameters.csv";
}

void TestResults::savesThreeFiles()
{
    QFETCH(QString, chosen);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, entriesName);
    QFETCH(QString, parametersName);
    const QString outFolder = m_dir->filePath(folder);
    QVERIFY(!QFileInfo::exists(outFolder)); // made by the save itself
    QVERIFY(!QFileInfo::exists(defaultFolder()));

    dialogs::FileDialogSeen dialog;
    SaveRun run;
    // The empty choice is passed on as it is: filePath() would turn it into the path of the
    // temporary folder, and saveAs() would no longer see it as "keep the proposal".
    runSave({saveAs(chosen.isEmpty() ? QString() : m_dir->filePath(chosen), &dialog)}, run);

    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    QVERIFY(run.fieldsKept);
    QCOMPARE(run.seen, QStringList{kFileDialog});

    QCOMPARE(dialog.title, QString("Save a file"));
    QCOMPARE(dialog.directory, defaultFolder());
    QVERIFY(dialog.directoryExisted); // made before the dialog opened
    QCOMPARE(dialog.proposedPath, defaultFolder() + "/CHD001_practice001.txt");
    QCOMPARE(dialog.filters, QStringList({"All files (*.*)", "Text files (*.txt)"}));
    QCOMPARE(dialog.selectedFilter, QString("Text files (*.txt)"));
    // The dialog's own overwrite question is switched off because it knows only the one chosen
    // name. The window asks about all three files itself, as existingFilesAskedOnce() shows.
    QVERIFY(dialog.dontConfirmOverwrite);

    // The session takes over the chosen folder and names, although the fields in the window stay
    // as they were.
    QCOMPARE(run.data.outputFilePath, outFolder);
    QCOMPARE(run.data.outputFileName, name);
    QCOMPARE(run.data.outputFileName_entries, entriesName);
    QCOMPARE(run.data.outputFileName_parameters, parametersName);

    // Sorted because entryNames() returns its list by name.
    QStringList expectedNames{name, entriesName, parametersName};
    expectedNames.sort();
    QCOMPARE(entryNames(outFolder), expectedNames); // nothing else, no temporaries
    QCOMPARE(readAll(outFolder + "/" + name), kRecordsBytes);
    QCOMPARE(readAll(outFolder + "/" + entriesName), kEntriesBytes);
    // This file contains its own folder and the three names. They must be the ones chosen in the
    // dialog, so the session has to take over the choice before this text is made.
    QCOMPARE(readAll(outFolder + "/" + parametersName),
             parametersBytes(outFolder, name, entriesName, parametersName));
    QVERIFY(QFileInfo(defaultFolder()).isDir()); // kept even when another folder was chosen
}

void TestResults::existingFilesAskedOnce_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("Replace") << true;
    QTest::newRow("choose another name") << false;
}

// Any of the three files already there: one question names them all with
// their dates and sizes; choosing another name leaves their bytes alone.
void TestResults::existingFilesAskedOnce()
{
    QFETCH(bool, replace);
    const QString folder = m_dir->filePath("again");
    QVERIFY(QDir().mkpath(folder));
    const QByteArray stale(20000, 'x');
    // The entries file is left out, so the question must come up when only some of the set exist
    // and must not name the missing one.
    for (const char *name : {"r.txt", "r_parameters.txt"})
        QVERIFY(writeBytes(folder + "/" + name, stale));
    // Read before the save, because replacing the file changes its date and the question shows the
    // older one.
    const QDateTime modified = QFileInfo(folder + "/r.txt").lastModified();

    dialogs::BoxSeen question;
    dialogs::FileDialogSeen second;
    QList<dialogs::Step> steps{saveAs(folder + "/r.txt"),
                               press(replace ? QMessageBox::Yes : QMessageBox::No, &question)};
    // Answering No leads back to the file dialog, so only that row needs a third step.
    if (!replace)
        steps << saveAs(folder + "/other.txt", &second);
    SaveRun run;
    runSave(steps, run);

    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    QVERIFY(run.fieldsKept);
    // As many dialogs as steps: one file dialog and one question with Replace, and one more file
    // dialog without it. A separate question for each file would exceed this number.
    QCOMPARE(run.seen.size(), steps.size());
    QCOMPARE(question.title, QString("Replace result files?"));
    // No is the default, so pressing Return by reflex does not overwrite older results.
    QCOMPARE(question.defaultButton, QMessageBox::No);
    // Date and size have to be formatted with the same locale and the same functions as in the
    // box, since the expected text is built here on the machine that runs the test.
    const QLocale locale = QLocale::system();
    for (const char *name : {"r.txt", "r_parameters.txt"})
        QVERIFY2(question.text.contains(QStringLiteral("%1 (%2, %3)")
                                            .arg(name, locale.toString(modified, QLocale::ShortFormat),
                                                 locale.formattedDataSize(20000))),
                 qPrintable(question.text));
    QVERIFY(!question.text.contains("r_entries.txt")); // not there, not named

    const QString written = replace ? "r" : "other";
    QCOMPARE(readAll(folder + "/" + written + ".txt"), kRecordsBytes);
    QCOMPARE(readAll(folder + "/" + written + "_entries.txt"), kEntriesBytes);
    QCOMPARE(readAll(folder + "/" + written + "_parameters.txt"),
             parametersBytes(folder, written + ".txt", written + "_entries.txt",
                             written + "_parameters.txt"));
    if (!replace) {
        QCOMPARE(second.directory, folder); // asked again where the name was chosen
        QCOMPARE(readAll(folder + "/r.txt"), stale);
        QCOMPARE(readAll(folder + "/r_parameters.txt"), stale);
        QVERIFY(!QFileInfo::exists(folder + "/r_entries.txt"));
    }
}

void TestResults::cancelThenDiscard()
{
    SaveRun run;
    // Cancelling the file dialog does not end the save: it brings up the reminder, and here
    // Discard ends it.
    runSave({dialogs::cancelFileDialog(), press(QMessageBox::Discard)}, run);

    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    QVERIFY(run.fieldsKept);
    QCOMPARE(run.seen, QStringList({kFileDialog, kNotSaved}));
    // Nothing written anywhere: the default folder stays empty, and cleanup()
    // checks the working directory.
    QCOMPARE(entryNames(defaultFolder()), QStringList());
    // "desk" is there although nothing was saved, because the default folder is made before the
    // dialog opens.
    QCOMPARE(entryNames(m_dir->path()), QStringList({"cwd", "desk"}));
    QCOMPARE(run.data.outputFilePath, defaultFolder());
    QCOMPARE(run.data.outputFileName, QString("CHD001_practice001.txt"));
}

void TestResults::cancelThenSaveOnSecondOffer()
{
    dialogs::FileDialogSeen second;
    SaveRun run;
    // Retry opens the file dialog again, and the empty path accepts whatever it proposes then. The
    // proposal must be the same as the first time, since a cancelled dialog leaves the session's
    // folder and name alone.
    runSave({dialogs::cancelFileDialog(), press(QMessageBox::Retry), saveAs(QString(), &second)}, run);

    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    QVERIFY(run.fieldsKept);
    QCOMPARE(run.seen, QStringList({kFileDialog, kNotSaved, kFileDialog}));
    QCOMPARE(second.proposedPath, defaultFolder() + "/CHD001_practice001.txt");
    QCOMPARE(run.data.outputFilePath, defaultFolder());
    QCOMPARE(readAll(defaultFolder() + "/CHD001_practice001.txt"), kRecordsBytes);
    QCOMPARE(readAll(defaultFolder() + "/CHD001_practice001_entries.txt"), kEntriesBytes);
    QCOMPARE(readAll(defaultFolder() + "/CHD001_practice001_parameters.txt"),
             parametersBytes(defaultFolder(), "CHD001_practice001.txt",
                             "CHD001_practice001_entries.txt",
                             "CHD001_practice001_parameters.txt"));
}

void TestResults::keyOnReminderOffersDialogAgain_data()
{
    QTest::addColumn<int>("key");
    // The key is stored as an int, a type QTest columns already know, and turned back into Qt::Key
    // in the test.
    QTest::newRow("Escape") << int(Qt::Key_Escape);
    // Return presses the default button: Retry, never Discard.
    QTest::newRow("Return") << int(Qt::Key_Return);
}

void TestResults::keyOnReminderOffersDialogAgain()
{
    QFETCH(int, key);
    dialogs::BoxSeen reminder;
    SaveRun run;
    // Escape and Return must both act as Retry, so a second file dialog follows the key. The last
    // two steps are there to end the loop: without a Discard or a successful save the window would
    // go on asking.
    runSave({dialogs::cancelFileDialog(), dialogs::pressKey(Qt::Key(key), &reminder),
             dialogs::cancelFileDialog(), press(QMessageBox::Discard)},
            run);

    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    QVERIFY(run.fieldsKept);
    QCOMPARE(run.seen, QStringList({kFileDialog, kNotSaved, kFileDialog, kNotSaved}));
    QCOMPARE(reminder.title, QStringLiteral("Results not saved"));
    // Retry as the default keeps a stray Return from throwing the results away.
    QCOMPARE(reminder.defaultButton, QMessageBox::Retry);
    QCOMPARE(entryNames(defaultFolder()), QStringList());
}

void TestResults::unwritableFolderThenAnotherFolder()
{
    const QString blocker = m_dir->filePath("blocker");
    QVERIFY(writeBytes(blocker, "a file, not a folder"));
    // A folder below a regular file cannot be created, not even by root, so this fails the same
    // way whatever rights the test runs with.
    const QString bad = blocker + "/sub";
    const QString good = m_dir->filePath("good");

    dialogs::FileDialogSeen second;
    SaveRun run;
    runSave({saveAs(bad + "/res.txt"), press(QMessageBox::Retry), saveAs(good + "/res.txt", &second)},
            run);

    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    QVERIFY(run.fieldsKept);
    QCOMPARE(run.seen.size(), 3);
    QCOMPARE(run.seen.at(2), kFileDialog);
    // Here the folder that could not be made is both the item that failed and the folder named in
    // the second sentence, so `bad` is given twice.
    QCOMPARE(run.seen.at(1), nothingChanged(bad, "Not a directory", bad));
    QCOMPARE(second.directory, defaultFolder()); // not the folder that failed
    QCOMPARE(readAll(blocker), QByteArray("a file, not a folder"));
    // The successful second choice replaces the failed one in the session, and the parameters file
    // below names the good folder.
    QCOMPARE(run.data.outputFilePath, good);
    QCOMPARE(readAll(good + "/res.txt"), kRecordsBytes);
    QCOMPARE(readAll(good + "/res_entries.txt"), kEntriesBytes);
    QCOMPARE(readAll(good + "/res_parameters.txt"),
             parametersBytes(good, "res.txt", "res_entries.txt", "res_parameters.txt"));
}

void TestResults::unwritableFolderThenDiscard()
{
    const QString blocker = m_dir->filePath("blocker");
    QVERIFY(writeBytes(blocker, "x"));

    SaveRun run;
    // The chosen folder is the regular file itself, so the box names `blocker`, where the test
    // above names the missing folder below it.
    runSave({saveAs(blocker + "/res"), press(QMessageBox::Discard)}, run);

    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    QVERIFY(run.fieldsKept);
    QCOMPARE(run.seen.size(), 2);
    QCOMPARE(run.seen.at(1), nothingChanged(blocker, "Not a directory", blocker));
    // Unlike a cancelled dialog, a chosen path stays in the session even when the write failed and
    // the results were discarded.
    QCOMPARE(run.data.outputFilePath, blocker);
    QCOMPARE(run.data.outputFileName, QString("res"));
}

// A folder where the entries file should go: that name is reported, and no
// file of the set is written, the older records file kept as it was.
void TestResults::folderInPlaceOfOneFileChangesNothing()
{
    const QString folder = m_dir->filePath("mixed");
    // mkpath() makes a folder with the name of the entries file. No file can be put in its place,
    // while the names of the other two files can be written.
    QVERIFY(QDir().mkpath(folder + "/res_entries.txt"));
    QVERIFY(writeBytes(folder + "/res.txt", "older records"));

    SaveRun run;
    // The question comes first because res.txt exists. The Yes allows the replacement, but the
    // folder stops the whole set, and Discard then closes the box that reports it.
    runSave({saveAs(folder + "/res.txt"), press(QMessageBox::Yes), press(QMessageBox::Discard)}, run);

    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    QVERIFY(run.fieldsKept);
    QCOMPARE(run.seen.size(), 3);
    QCOMPARE(run.seen.at(2), nothingChanged(folder + "/res_entries.txt", "Is a directory", folder));
    QCOMPARE(readAll(folder + "/res.txt"), QByteArray("older records"));
    QVERIFY(QFileInfo(folder + "/res_entries.txt").isDir());
    // No parameters file and no temporary one: the set is given up as a whole, although two of its
    // three names could have been written.
    QCOMPARE(entryNames(folder), QStringList({"res.txt", "res_entries.txt"}));
}

// The moc output is included after this line because the Q_OBJECT class is declared in a source
// file and not in a header, so its meta-object code has to be compiled here, where the class is
// visible.
LULLEN_TEST_MAIN(TestResults)
#include "test_results.moc"
