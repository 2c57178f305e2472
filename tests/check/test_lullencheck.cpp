// lullen-check as a user runs it, on real folders; its verdicts set against what
// the experimenter window does with the same folders, so the two cannot drift.
#include "checkrun.h"
#include "data.h"
#include "dialoganswerer.h"
#include "mainwindow.h"
#include "responses.h"
#include "sessionrules.h"
#include "stimulusnames.h"
#include "testsupport.h"
#include "wav.h"

#include <QDir>
#include <QMessageBox>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// One row of the checker's table, as parsed from its --tsv output.
struct CheckedFile
{
    // Each field is the text as printed, in the order of columns two to eight; the file name is
    // the map's key instead. An empty string means the checker could not tell the value, as with
    // the rate of a text file.
    QString rate, bits, channels, lengthMs, voice, verdict, reason;
};

// Returns the rows keyed by the shown file name and hands the first line back through `headerRow`.
// The map sorts by name, so the order of the output is lost here; a test that cares about order
// must go back to the raw text.
QMap<QString, CheckedFile> parseTsv(const QString &tsv, QString *headerRow)
{
    QMap<QString, CheckedFile> rows;
    QStringList lines = tsv.split(QLatin1Char('\n'));
    // Output that ends in a newline splits into one empty piece too many. Empty output splits into
    // a single empty piece, which goes as well, so the header row comes out empty.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    *headerRow = lines.isEmpty() ? QString() : lines.takeFirst();
    for (const QString &line : std::as_const(lines)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        // A line split by a stray tab has nine fields and is dropped, so that file is then missing
        // from the map.
        if (f.size() != 8)
            continue;
        rows.insert(f[0], {f[1], f[2], f[3], f[4], f[5], f[6], f[7]});
    }
    return rows;
}

// What the window did after Practice and the folder: whether Go came on, and
// the texts of the boxes it showed.
struct WindowOutcome
{
    // Taken from the Go button once the dialogs are answered.
    bool sessionReady = false;
    // Without the folder chooser, so the first entry is the first box shown after it.
    QStringList texts;
};

// In the folder chooser: types `path`, which names no folder; the chooser must
// not take it, and the user gives up.
dialogs::Step chooserRefuses(const QString &path)
{
    // A step is a description and a function that answers the dialog; a non-empty string returned
    // from the function is the failure to report.
    return {QStringLiteral("a folder chooser that will not take %1").arg(path),
            [path](QWidget *modal) {
                (void)dialogs::chooseFile(path).answer(modal);
                // The result of typing the path is ignored above, because here the refusal is what
                // is wanted: a chooser that is still open has not accepted the path.
                if (!modal->isVisible())
                    return QStringLiteral("the chooser took a missing folder");
                return dialogs::cancelFileDialog().answer(modal);
            }};
}

// Presses Practice and answers `steps`, the dialogs the window must show: the
// folder chooser, then the boxes answered as an experimenter who goes on where
// asked and picks no other folder. The answerer fails on any other dialog.
WindowOutcome windowOutcome(const QList<dialogs::Step> &steps, QString *failure)
{
    // A new window for each call, so no folder or button state is carried from one data row to the
    // next.
    MainWindow w;
    w.show();
    auto *practice = w.findChild<QPushButton *>(QStringLiteral("pushButtonPractice"));
    auto *go = w.findChild<QPushButton *>(QStringLiteral("pushButtonGo"));
    WindowOutcome outcome;
    // findChild() gives null when no button has that object name; the test then fails with a
    // message and does not crash on the click.
    if (!practice || !go) {
        *failure = QStringLiteral("no Practice or Go button");
        return outcome;
    }
    // Has to be in place before the click: a modal dialog opened by the click can keep
    // mouseClick() from returning until somebody answers it.
    dialogs::DialogAnswerer answerer(steps);
    QTest::mouseClick(practice, Qt::LeftButton);
    if (!answerer.waitDone())
        *failure = answerer.failure();
    outcome.sessionReady = go->isEnabled();
    // The first text belongs to the folder chooser, which is the first step of each list passed
    // in; only the boxes after it are of interest.
    outcome.texts = answerer.texts().mid(1);
    return outcome;
}

// The line of a window box that names `name`, with what follows the name.
QString lineFor(const QStringList &texts, const QString &name, const QString &separator)
{
    // The separator belongs to the prefix looked for, so a name that merely begins another name
    // does not match. With " (" a line "rate44k.wav (44100 Hz: ..." yields "44100 Hz: ..."; with
    // ": " the same line yields nothing. An empty result means that no line names the file in that
    // form.
    for (const QString &text : texts)
        for (const QString &line : text.split(QLatin1Char('\n')))
            if (line.startsWith(name + separator))
                return line.mid(name.size() + separator.size());
    return {};
}

std::vector<int32_t> tone(int frames, int channels)
{
    // Interleaved samples, one for each frame and channel. The values run -100, -63, -26, 11, 48,
    // 85, -78 and so on and stay within -100 to 99, so they fit even a signed 8-bit range.
    std::vector<int32_t> s;
    for (int i = 0; i < frames * channels; ++i)
        s.push_back((i * 37) % 200 - 100);
    return s;
}

// QVERIFY leaves the function it stands in with a plain return, so this has to be void. A failure
// marks the running test as failed but does not stop the caller.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QVERIFY(testsupport::writeBytes(path, bytes));
}

// A writer waiting on a named pipe, as a recording program might: its open
// returns only once something opens the pipe for reading, so opened() tells
// whether a reader came. Released on destruction.
class PipeWriter
{
public:
    // The path is turned into the file system's bytes before the thread starts, so the thread only
    // reads a finished member.
    explicit PipeWriter(const QString &path) : m_path(QFile::encodeName(path))
    {
        m_thread = std::thread([this] {
            // The kernel's number for this thread, by which /proc lists it; std::thread::id would
            // not do for that.
            m_tid = static_cast<int>(::syscall(SYS_gettid));
            // Without O_NONBLOCK, opening a FIFO for writing blocks until a reader has it open.
            // That block is the whole detector.
            const int fd = ::open(m_path.constData(), O_WRONLY | O_CLOEXEC);
            // Set even when open() failed, since the destructor spins until it sees this flag and
            // would otherwise hang.
            m_opened = true;
            if (fd >= 0)
                ::close(fd);
        });
    }
    ~PipeWriter()
    {
        // Opening a FIFO for reading with O_NONBLOCK returns at once, writer or not, and its being
        // open lets a blocked writer go on. If a reader has come before, this changes nothing.
        const int fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // The reading end is held open until the writer's open has returned, so a thread that had
        // not yet reached its open still finds a reader there.
        while (!m_opened)
            std::this_thread::yield();
        if (fd >= 0)
            ::close(fd);
        // A std::thread destroyed while still joinable ends the whole process, so the join cannot
        // be left out.
        m_thread.join();
    }
    // The thread's function holds `this`, so the object must stay where it was built; the tests
    // create it in place.
    PipeWriter(const PipeWriter &) = delete;
    PipeWriter &operator=(const PipeWriter &) = delete;

    // Asleep in its open, so any reader from now on is seen.
    bool waiting() const
    {
        // The thread number is 0 until the thread has started and stored it; there is nothing to
        // look up before that.
        if (m_opened || m_tid == 0)
            return false;
        // In the stat line the state letter follows the command name in brackets, as in "1234
        // (name) S 1 ...", and S is an interruptible sleep. The thread needs a moment to get
        // there, so callers poll this with QTRY_VERIFY.
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(m_tid.load()));
        return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") S ");
    }
    // Also true after a failed open, which is why the tests first see waiting() turn true: from
    // then on, a true here means that a reader came.
    bool opened() const { return m_opened; }

private:
    // Kept as a member because the thread uses the bytes for as long as its open blocks.
    QByteArray m_path;
    // Written by the writer thread and read by the test's thread, hence atomic, like the flag
    // below.
    std::atomic<int> m_tid{0};
    std::atomic<bool> m_opened{false};
    std::thread m_thread;
};

// The reader's own report of one file, in this process.
QString readerReport(const QString &path)
{
    // The result of loading is not looked at: a refused file such as bits32.wav is reported this
    // way too, with what its header declares.
    CWav reader;
    reader.LoadWav(path.toStdString());
    std::ostringstream captured;
    // DisplayHeader() prints to std::cout, so the stream's buffer is swapped for a string for the
    // length of that call.
    std::streambuf *saved = std::cout.rdbuf(captured.rdbuf());
    reader.DisplayHeader();
    // Must come before the function returns: `captured` dies there, and std::cout would be left
    // writing into a destroyed buffer.
    std::cout.rdbuf(saved);
    return QString::fromStdString(captured.str());
}

} // namespace

// Qt Test runs initTestCase() first, and it builds the folders under m_root that nearly all the
// other tests read; their expected counts, lengths and reasons depend on exactly those files. A
// test that changes permissions works in a folder of its own. Each _data() slot supplies the rows
// for the slot of the same name, and each run of the checker is a separate process, so the tests
// share no state beyond the folders.
class TestLullenCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameVerdictAsWindow_data();
    void sameVerdictAsWindow();
    void tableShowsTheHeaderFields();
    void voiceFollowsSubjectCode_data();
    void voiceFollowsSubjectCode();
    void subjectCodeAsTheWindow_data();
    void subjectCodeAsTheWindow();
    void textFormOneLinePerFile();
    void textFormColumnsAligned();
    void missingFolder();
    void unreadableFile();
    void headerReportIsTheReaders();
    void headerOfBadFiles();
    void fullDisk_data();
    void fullDisk();
    void usageErrors_data();
    void usageErrors();
    void version();

private:
    // Only joins the path and does not ask whether it exists; tests use it for single files and
    // for names that are deliberately absent.
    QString folder(const QString &name) const { return m_root.path() + QLatin1Char('/') + name; }
    // Removes the whole tree when the test object is destroyed.
    QTemporaryDir m_root;
};

void TestLullenCheck::initTestCase()
{
    // If a check in this slot fails, Qt Test runs none of the tests, so none of them works on
    // half-built folders.
    QVERIFY(m_root.isValid());
    QVERIFY(QFileInfo::exists(QStringLiteral(LULLEN_CHECK_PATH)));
    // No folder "missing" is made: sameVerdictAsWindow() relies on its absence.
    for (const char *name : {"good", "mixed", "otherrate", "empty", "short", "tabname", "kinds"})
        QVERIFY(QDir(m_root.path()).mkdir(QString::fromLatin1(name)));

    using testsupport::writeWav;
    // Three accepted sounds of 250, 500 and 100 ms in three bit depths. The spelling of the names
    // matters too: the extension differs in letter case, each subject key in
    // voiceFollowsSubjectCode() fits just one name, and "_0" is in all three.
    QVERIFY(writeWav(folder("good/MOV001_01.wav"), 1, 48000, 16, tone(12000, 1)));
    QVERIFY(writeWav(folder("good/mov002_01.WAV"), 2, 48000, 24, tone(24000, 2)));
    QVERIFY(writeWav(folder("good/Mov003_02.Wav"), 1, 48000, 8, tone(4800, 1)));
    // Must not turn up in the table; the tests count three rows for this folder.
    writeBytes(folder("good/notes.txt"), "not a stimulus");

    // One good sound among the bad ones, since a single refused file is enough to keep a session
    // from starting.
    QVERIFY(writeWav(folder("mixed/MOV001_01.wav"), 1, 48000, 16, tone(12000, 1)));
    // 480 frames at 48000 Hz, which the text form has to show as 10.000 ms although the file is
    // refused.
    QVERIFY(writeWav(folder("mixed/bits32.wav"), 1, 48000, 32, tone(480, 1)));
    QVERIFY(writeWav(folder("mixed/rate44k.wav"), 1, 44100, 16, tone(4410, 1)));
    // Played at 48000 Hz these 12000 frames last only a quarter of a second, so it is the declared
    // rate and not the length that the reason has to name.
    QVERIFY(writeWav(folder("mixed/rate1hz.wav"), 1, 1, 16, tone(12000, 1)));
    QVERIFY(writeWav(folder("mixed/noframes.wav"), 1, 48000, 16, {}));
    QVERIFY(writeWav(folder("mixed/nochannels.wav"), 0, 48000, 16, {}));
    writeBytes(folder("mixed/text.wav"), QByteArray("this is plain text, not a sound file ").repeated(4));
    writeBytes(folder("mixed/zero.wav"), {});
    {
        // A chunk longer than the file before the format: where a canonical
        // header has its format fields, it holds the chunk's bytes.
        using wavfixture::fmtBody;
        using wavfixture::pcm;
        // The JUNK chunk has 16 bytes but claims 4294967295, so a reader that goes from chunk to
        // chunk cannot get past it to the real format chunk.
        writeBytes(folder("mixed/hidden.wav"),
                   wavfixture::riff({{"JUNK", pcm(16, {-1, 30000, 12345, -2, 7, 9, 11, 13}), 0xFFFFFFFFu},
                                     {"fmt ", fmtBody(1, 1, 48000, 16)}, {"data", pcm(16, {1, 2})}}));
    }
    {
        // A float file: format code 3.
        QVERIFY(writeWav(folder("mixed/float.wav"), 1, 48000, 16, tone(100, 1)));
        QFile f(folder("mixed/float.wav"));
        QVERIFY(f.open(QIODevice::ReadWrite));
        // In a canonical header the format code follows 12 bytes of RIFF header and 8 bytes of
        // chunk header, so it is at offset 20, low byte first. Only the code changes; the samples
        // remain the integers written above.
        f.seek(20);
        f.write(QByteArray("\x03\x00", 2));
    }
    {
        // A frame longer than a stimulus may last (2 minutes), over a hole.
        const quint32 dataSize = (2u * 60 * 48000 + 1) * 2;
        // 5760001 frames of two bytes are 11520002 bytes. At 48000 Hz that is 120.00002 s, just
        // one frame over the limit, and the reason is checked to that digit.
        QVERIFY(writeWav(folder("mixed/long.wav"), 1, 48000, 16, {}));
        QFile f(folder("mixed/long.wav"));
        QVERIFY(f.open(QIODevice::ReadWrite));
        // The size field of the data chunk is the last four bytes of the 44-byte header.
        QVERIFY(f.seek(40));
        // Little-endian, as RIFF has it: 11520002 is 0x00AFC802 and goes out as 02 C8 AF 00.
        const char size[4] = {char(dataSize & 0xFF), char((dataSize >> 8) & 0xFF),
                              char((dataSize >> 16) & 0xFF), char(dataSize >> 24)};
        QCOMPARE(f.write(size, 4), qint64(4));
        // Growing the file supplies the promised bytes, which read as zeros, so the length is the
        // limit it breaks and not a lack of data.
        QVERIFY(f.resize(44 + dataSize));
    }

    // Nothing here may be refused: the window has to ask about the other rates and still let the
    // session start. 8000 Hz is the lowest rate in the range that the checker's message gives.
    QVERIFY(writeWav(folder("otherrate/MOV001_01.wav"), 1, 48000, 16, tone(12000, 1)));
    QVERIFY(writeWav(folder("otherrate/MOV002_01.wav"), 1, 44100, 16, tone(4410, 1)));
    QVERIFY(writeWav(folder("otherrate/MOV003_01.wav"), 2, 96000, 24, tone(960, 2)));
    QVERIFY(writeWav(folder("otherrate/MOV004_01.wav"), 1, 8000, 16, tone(800, 1)));

    // A sound in itself, but its name would split its row in the result files.
    QVERIFY(writeWav(folder("tabname/MOV001_01.wav"), 1, 48000, 16, tone(12000, 1)));
    QVERIFY(writeWav(folder("tabname/MOV002\t01.wav"), 1, 48000, 16, tone(12000, 1)));

    // None of these three may be listed: one has another extension, and the other two are a hidden
    // file and a hidden folder whose names end in .wav.
    writeBytes(folder("empty/readme.txt"), "no sounds here");
    writeBytes(folder("empty/.hidden.wav"), "hidden");
    QVERIFY(QDir(folder("empty")).mkdir(QStringLiteral(".folder.wav")));

    // Named *.wav but no sound file, and a sound whose name is not UTF-8.
    QVERIFY(writeWav(folder("kinds/MOV001_01.wav"), 1, 48000, 16, tone(12000, 1)));
    // Written under a plain name first, because a QString path cannot carry the lone byte 0xE9.
    // That byte would have to begin a longer UTF-8 sequence, and a dot follows it.
    QVERIFY(writeWav(folder("kinds/staged.tmp"), 1, 48000, 16, tone(12000, 1)));
    QVERIFY(testsupport::renameToBytes(folder("kinds/staged.tmp"), "caf\xE9.wav"));
    QVERIFY(::mkfifo(QFile::encodeName(folder("kinds/pipe.wav")).constData(), 0644) == 0);
    QVERIFY(QDir(folder("kinds")).mkdir(QStringLiteral("folder.wav")));
    // No gone.wav is ever made in this folder, so the link leads nowhere.
    QVERIFY(QFile::link(QStringLiteral("gone.wav"), folder("kinds/dangling.wav")));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), folder("kinds/device.wav")));
    // A link to a real sound counts as a sound; with MOV001_01.wav it is one of the two accepted
    // files of the seven.
    QVERIFY(QFile::link(QStringLiteral("MOV001_01.wav"), folder("kinds/linked.wav")));

    {
        // The header promises more sample bytes than follow.
        QVERIFY(writeWav(folder("short/cut.wav"), 1, 48000, 16, tone(1000, 1)));
        QFile f(folder("short/cut.wav"));
        // The header still declares 1000 frames, 2000 bytes, of which 500 are left.
        QVERIFY(f.resize(44 + 500));
    }
}

void TestLullenCheck::sameVerdictAsWindow_data()
{
    // `canStart` is for an experimenter who answers Yes to the question about other rates.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("canStart");
    QTest::newRow("good") << "good" << true;
    QTest::newRow("mixed") << "mixed" << false;
    QTest::newRow("other rates only") << "otherrate" << true;
    QTest::newRow("empty") << "empty" << false;
    QTest::newRow("short data") << "short" << false;
    QTest::newRow("a name holding a tab") << "tabname" << false;
    QTest::newRow("no sound files, a name not UTF-8") << "kinds" << false;
    QTest::newRow("missing") << "missing" << false;
}

void TestLullenCheck::sameVerdictAsWindow()
{
    QFETCH(QString, name);
    QFETCH(bool, canStart);
    const QString dir = folder(name);
    // Neither the checker nor the window may open the pipe.
    std::optional<PipeWriter> writer;
    // The writer lives until the test ends, so it watches the checker's run and the window's
    // alike. An optional lets only this row have one, built in place.
    if (name == QLatin1String("kinds")) {
        writer.emplace(folder("kinds/pipe.wav"));
        // Only a writer already blocked in its open makes opened() mean anything, so the checker
        // is not started before.
        QTRY_VERIFY(writer->waiting());
    }

    // The checker runs first, and its table decides which dialogs the window is expected to show.
    // If the two disagree, the answerer meets an unexpected dialog or waits for one that does not
    // come, and the row fails.
    const Run run = runCheck({QStringLiteral("--tsv"), dir});
    QString headerRow;
    const QMap<QString, CheckedFile> rows = parseTsv(run.out, &headerRow);

    // The dialogs the window must show if it agrees with the checker's table.
    QList<dialogs::Step> expected{dialogs::chooseFile(dir)};
    const auto any = [&rows](const char *verdict) {
        return std::any_of(rows.cbegin(), rows.cend(),
                           [verdict](const CheckedFile &r) { return r.verdict == QLatin1String(verdict); });
    };
    // The first case that fits decides. In "mixed" there are both refused files and one of another
    // rate; the refusal comes first, and the question about rates must not be asked.
    if (run.exitCode == 2)
        expected = {chooserRefuses(dir)};
    else if (rows.isEmpty()) // "no .wav files": pick no other folder
        expected.append(dialogs::press(QMessageBox::No));
    else if (any("refused"))
        expected.append(dialogs::press(QMessageBox::Ok));
    else if (any("other rate")) // go on with the folder
        expected.append(dialogs::press(QMessageBox::Yes));
    QString failure;
    const WindowOutcome window = windowOutcome(expected, &failure);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    QCOMPARE(window.sessionReady, canStart);
    // There is no table for a missing folder, so nothing below applies to it.
    if (name == QLatin1String("missing")) {
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(QStringLiteral("no such folder")), qPrintable(run.err));
        return;
    }
    // A file of another rate does not raise the exit status; only a folder that no session can
    // start with does.
    QCOMPARE(run.exitCode, canStart ? 0 : 1);

    QCOMPARE(headerRow, QStringLiteral("file\trate_hz\tbits\tchannels\tlength_ms\tvoice\tverdict\treason"));
    // The same files, in the same order, as the window lists.
    QStringList listedOrder;
    // Read from the raw output, as the parsed map has its rows sorted; the first line is the
    // header.
    for (const QString &line : run.out.split(QLatin1Char('\n')).mid(1))
        if (!line.isEmpty())
            listedOrder.append(line.section(QLatin1Char('\t'), 0, 0));
    // A tab in a name is written out, so it cannot split the checker's line;
    // so is a byte that is not UTF-8.
    QStringList shownListing = stimulusFileNames(dir);
    // The listing has the real names and the checker prints the shown form, in which the byte 0xE9
    // appears as the four characters \xE9.
    for (QString &n : shownListing)
        n = shownStimulusName(n);
    QCOMPARE(listedOrder, shownListing);

    // The header row is still printed, but no rows; the message about it goes to standard error
    // and keeps the table clean.
    if (name == QLatin1String("empty")) {
        QVERIFY(rows.isEmpty());
        QVERIFY(window.texts.value(0).contains(QStringLiteral("no .wav files")));
        QVERIFY(run.err.contains(QStringLiteral("no .wav files")));
        return;
    }
    QVERIFY(!rows.isEmpty());
    if (name == QLatin1String("mixed")) {
        // One frame over the limit, and said so.
        QCOMPARE(rows.value(QStringLiteral("long.wav")).reason,
                 QStringLiteral("lasts 120.00002 s as played at 48000 Hz, longer than the 120 s "
                                "(2 minutes) a stimulus may last"));
        QCOMPARE(rows.value(QStringLiteral("rate1hz.wav")).reason,
                 QStringLiteral("declares a sample rate of 1 Hz, outside the 8000 to 384000 Hz a "
                                "sound card plays"));
    }
    if (name == QLatin1String("kinds")) {
        const QMap<QString, QString> reasons = {
            {"caf\\xE9.wav", "its name is not valid UTF-8 (each \\xNN is a byte outside any "
                             "character), so the result files could not name it"},
            {"dangling.wav", "is a symbolic link to gone.wav, which does not exist"},
            {"device.wav", "is a symbolic link to /dev/null, a device, not to a sound file"},
            {"folder.wav", "is a folder, not a sound file"},
            {"pipe.wav", "is a named pipe (FIFO), not a sound file"},
        };
        // Five refused entries and two sounds. A file the checker silently passed over would
        // otherwise go unnoticed in the loop.
        QCOMPARE(rows.size(), 7);
        for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
            // Names that are not in the map have to be "ok"; value() gives an empty string for
            // them, so the next check also requires that they carry no reason.
            QCOMPARE(it->verdict, QString(reasons.contains(it.key()) ? "refused" : "ok"));
            QCOMPARE(it->reason, reasons.value(it.key()));
        }
        // The checker has not read a header here, so it must not claim a rate.
        QCOMPARE(rows.value(QStringLiteral("pipe.wav")).rate, QString());
        // Asked only now, after both the checker and the window have dealt with the folder.
        QVERIFY2(!writer->opened(), "the pipe was opened for reading");
    }
    const bool windowRefused = !canStart;
    // The two programs are compared file by file. A refused file must have the same reason in the
    // window's box, word for word; a file that is not refused must have no such line.
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        const QString refusal = lineFor(window.texts, it.key(), QStringLiteral(": "));
        const QString otherRate = lineFor(window.texts, it.key(), QStringLiteral(" ("));
        if (it->verdict == QLatin1String("refused")) {
            QVERIFY2(windowRefused, qPrintable(it.key()));
            QCOMPARE(refusal, it->reason);
        } else {
            QVERIFY2(refusal.isEmpty(), qPrintable(it.key() + ": " + refusal));
        }
        // The window asks about other rates only when nothing is refused.
        if (!windowRefused) {
            // For rate44k.wav the line would have to go on with "44100 Hz: heard whole in "; a
            // file at the session's rate must not be mentioned.
            if (it->verdict == QLatin1String("other rate"))
                // The window goes on to say what the listener will hear.
                QVERIFY2(otherRate.startsWith(it->rate + QStringLiteral(" Hz): heard whole in ")),
                         qPrintable(otherRate));
            else
                QVERIFY2(otherRate.isEmpty(), qPrintable(it.key()));
        }
    }
}

void TestLullenCheck::tableShowsTheHeaderFields()
{
    QString headerRow;
    const Run good = runCheck({QStringLiteral("--tsv"), folder("good")});
    QCOMPARE(good.exitCode, 0);
    QMap<QString, CheckedFile> rows = parseTsv(good.out, &headerRow);
    QCOMPARE(rows.size(), 3);
    // 24000 frames at 48000 Hz are 500 ms. The two channels must not double the length.
    const CheckedFile stereo = rows.value(QStringLiteral("mov002_01.WAV"));
    QCOMPARE(stereo.rate, QStringLiteral("48000"));
    QCOMPARE(stereo.bits, QStringLiteral("24"));
    QCOMPARE(stereo.channels, QStringLiteral("2"));
    QCOMPARE(stereo.lengthMs, QStringLiteral("500.000"));
    QCOMPARE(stereo.verdict, QStringLiteral("ok"));
    QVERIFY(stereo.reason.isEmpty());
    const CheckedFile eightBit = rows.value(QStringLiteral("Mov003_02.Wav"));
    QCOMPARE(eightBit.bits, QStringLiteral("8"));
    QCOMPARE(eightBit.lengthMs, QStringLiteral("100.000"));

    const Run mixed = runCheck({QStringLiteral("--tsv"), folder("mixed")});
    // At its own 44100 Hz rate44k.wav would last 100 ms; the table has to give the shorter time it
    // takes when its frames are played at the session's rate.
    rows = parseTsv(mixed.out, &headerRow);
    // A refused file still shows what its header declares; a text file has no fields.
    QCOMPARE(rows.value(QStringLiteral("bits32.wav")).bits, QStringLiteral("32"));
    QCOMPARE(rows.value(QStringLiteral("bits32.wav")).verdict, QStringLiteral("refused"));
    QCOMPARE(rows.value(QStringLiteral("rate44k.wav")).rate, QStringLiteral("44100"));
    // The length the listener hears: 4410 frames at the session's 48 kHz.
    QCOMPARE(rows.value(QStringLiteral("rate44k.wav")).lengthMs, QStringLiteral("91.875"));
    QCOMPARE(rows.value(QStringLiteral("rate44k.wav")).verdict, QStringLiteral("other rate"));
    QVERIFY(rows.value(QStringLiteral("rate44k.wav")).reason.contains(QStringLiteral("48000 Hz")));
    const CheckedFile text = rows.value(QStringLiteral("text.wav"));
    QVERIFY(text.rate.isEmpty() && text.bits.isEmpty() && text.lengthMs.isEmpty());
    QCOMPARE(text.verdict, QStringLiteral("refused"));
    QVERIFY(!text.reason.isEmpty());
}

void TestLullenCheck::voiceFollowsSubjectCode_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("mother"); // the one file that is the mother's voice
    // No --subject here, so the checker must fall back on the same built-in code that a new Data
    // object holds.
    QTest::newRow("built-in code") << QStringList() << Data().subCode << "MOV001_01.wav";
    // Only "002" is looked for; the whole code is in none of the names.
    QTest::newRow("last three characters") << QStringList{"--subject", "CHD002"} << "CHD002"
                                           << "mov002_01.WAV";
    // A code shorter than three characters is its own key, and "03" is found only within "003".
    QTest::newRow("short code, whole") << QStringList{"--subject", "03"} << "03" << "Mov003_02.Wav";
    // "MOV" and "mov" in the other two names must not match.
    QTest::newRow("letter case counts") << QStringList{"--subject", "Mov"} << "Mov"
                                        << "Mov003_02.Wav";
}

void TestLullenCheck::voiceFollowsSubjectCode()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, code);
    QFETCH(QString, mother);
    const Run run = runCheck(arguments + QStringList{QStringLiteral("--tsv"), folder("good")});
    QCOMPARE(run.exitCode, 0);
    QString headerRow;
    const QMap<QString, CheckedFile> rows = parseTsv(run.out, &headerRow);
    QCOMPARE(rows.size(), 3);
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        // Checked twice: against the function shared with this test, and against the file fixed in
        // the data row, so a mistake within the shared function shows too.
        QCOMPARE(it->voice, voiceCategory(it.key(), code));
        QCOMPARE(it->voice, it.key() == mother ? motherCategory() : strangerCategory());
    }
}

// The window refuses an empty code and asks before it goes on when the key is in
// no file or in every file; the checker gives the same verdicts.
void TestLullenCheck::subjectCodeAsTheWindow_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said"); // on standard error with --tsv, in the text otherwise
    // An empty code prevents the session, hence status 1; the two rows below are mere warnings and
    // leave it at 0.
    QTest::newRow("empty") << QString() << 1 << emptySubjectCodeProblem();
    // The key would be "999". The two numbers are how many files have the key and how many files
    // there are.
    QTest::newRow("key in no file") << "CHD999" << 0 << voiceKeyWarning(0, 3, QStringLiteral("CHD999"));
    QTest::newRow("key in every file") << "_0" << 0 << voiceKeyWarning(3, 3, QStringLiteral("_0"));
}

void TestLullenCheck::subjectCodeAsTheWindow()
{
    QFETCH(QString, code);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    // Any text contains the empty string, so with an empty `said` the checks below would pass
    // whatever the checker printed.
    QVERIFY(!said.isEmpty());
    const Run text = runCheck({QStringLiteral("--subject"), code, folder("good")});
    QCOMPARE(text.exitCode, exitCode);
    // In the text form the warning is part of the report on standard output, followed by the
    // outcome, which mentions that it has to be answered. A refusal goes to standard error, and
    // the sentence promising a session must be absent.
    if (exitCode == 0) {
        QVERIFY2(text.out.contains(said + QLatin1Char('\n')), qPrintable(text.out));
        QVERIFY2(text.out.endsWith(QStringLiteral("A session can start with these 3 files once the "
                                                  "warning about the subject code is answered with Yes.\n")),
                 qPrintable(text.out));
    } else {
        QVERIFY2(text.err.contains(said), qPrintable(text.err));
        QVERIFY(text.err.contains(QStringLiteral("No session can start.")));
        QVERIFY(!text.out.contains(QStringLiteral("A session can start")));
    }
    // With --tsv both kinds go to standard error, so standard output remains a pure table for
    // other programs to read.
    const Run tsv = runCheck({QStringLiteral("--subject"), code, QStringLiteral("--tsv"), folder("good")});
    QCOMPARE(tsv.exitCode, exitCode);
    QVERIFY2(tsv.err.contains(said), qPrintable(tsv.err));
}

void TestLullenCheck::textFormOneLinePerFile()
{
    const Run run = runCheck({folder("mixed")});
    QCOMPARE(run.exitCode, 1);
    QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList names = stimulusFileNames(folder("mixed"));
    QCOMPARE(lines.size(), names.size() + 1); // one per file, then the outcome
    // Besides the order, this proves that line i belongs to name i, which the lookups by index
    // below depend on.
    for (int i = 0; i < names.size(); ++i)
        QVERIFY2(lines[i].startsWith(names[i] + QLatin1Char(' ')), qPrintable(lines[i]));
    QVERIFY(lines.last().contains(QStringLiteral("no session can start")));
    const QString bits32 = lines[names.indexOf(QStringLiteral("bits32.wav"))];
    QVERIFY2(bits32.contains(QStringLiteral("refused: has 32 bits per sample")), qPrintable(bits32));
    QVERIFY(bits32.contains(QStringLiteral("48000 Hz")));
    QVERIFY(bits32.contains(QStringLiteral("10.000 ms")));
    // Fields a refused file does not tell are shown as a dash, never as numbers.
    const QString dashes = QStringList(4, QString(QChar(0x2013))).join(QStringLiteral(" +"));
    // A name without blanks, then a dash in each of the four columns for rate, bits, channels and
    // length.
    const QRegularExpression unknownFields(QStringLiteral("^\\S+ +%1 +").arg(dashes));
    // text.wav has no header at all. In hidden.wav a reader using fixed offsets would find JUNK
    // bytes and show them as a rate or a channel count.
    for (const QString &name : {QStringLiteral("text.wav"), QStringLiteral("hidden.wav")}) {
        const QString line = lines[names.indexOf(name)];
        QVERIFY2(unknownFields.match(line).hasMatch(), qPrintable(line));
    }
    // The 52 bytes are the 16 bytes of JUNK, 8 and 16 for the format chunk, and 8 and 4 for the
    // data chunk with its two samples.
    QVERIFY(lines[names.indexOf(QStringLiteral("hidden.wav"))].endsWith(
        QStringLiteral("refused: has a chunk \"JUNK\" of 4294967295 bytes, more than the 52 bytes left in the file")));

    const Run good = runCheck({folder("good")});
    QCOMPARE(good.exitCode, 0);
    QVERIFY(good.out.endsWith(QStringLiteral("A session can start with these 3 files.\n")));
}

// The text form is a table to read down: numbers end and words start at the
// same column on every line, whatever their width.
void TestLullenCheck::textFormColumnsAligned()
{
    const Run run = runCheck({folder("mixed")});
    QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.removeLast(); // the outcome
    // A value with its unit, or the en dash alone where the value is not known.
    const QString field = QStringLiteral("(\\S+ %1|\u2013)");
    // The name is matched lazily and ends at the first run of two blanks, so single blanks in a
    // field do not end it. Groups 2 to 5 are the numbers, 6 is the voice and 7 the verdict with
    // its reason.
    const QRegularExpression row(QStringLiteral("^(.+?) {2,}") + field.arg(QStringLiteral("Hz"))
                                 + QStringLiteral(" {2,}") + field.arg(QStringLiteral("bit"))
                                 + QStringLiteral(" {2,}") + field.arg(QStringLiteral("ch"))
                                 + QStringLiteral(" {2,}") + field.arg(QStringLiteral("ms"))
                                 + QStringLiteral(" {2,}(\\S+) {2,}(\\S.*)$"));
    QList<qsizetype> edges; // where the numbers end, then where the words start
    QSet<qsizetype> widths[4];
    for (const QString &line : std::as_const(lines)) {
        const QRegularExpressionMatch m = row.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        // Ends are compared for the right-aligned numbers and starts for the left-aligned words;
        // the first line sets the columns that the others have to keep.
        const QList<qsizetype> here = {m.capturedEnd(2), m.capturedEnd(3), m.capturedEnd(4),
                                       m.capturedEnd(5), m.capturedStart(6), m.capturedStart(7)};
        if (edges.isEmpty())
            edges = here;
        QCOMPARE(here, edges);
        // Group 1 is the name, so the four number columns begin at group 2.
        for (int c = 0; c < 4; ++c)
            widths[c].insert(m.capturedLength(c + 2));
    }
    // The folder's fields differ in width, so the padding is what aligns them.
    for (int c = 0; c < 4; ++c)
        QVERIFY2(widths[c].size() > 1, qPrintable(QString::number(c)));
}

void TestLullenCheck::missingFolder()
{
    // A path that does not exist and one that is a file: neither is a folder, and both give status
    // 2 with nothing on standard output.
    for (const QString &arg : {folder("nothing-here"), folder("good/MOV001_01.wav")}) {
        const Run run = runCheck({arg});
        QCOMPARE(run.exitCode, 2);
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.startsWith(QStringLiteral("lullen-check: ") + arg + QStringLiteral(": ")),
                 qPrintable(run.err));
    }
}

void TestLullenCheck::unreadableFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // QTemporaryDir makes its folder for the owner alone; the checker, run under another user, has
    // to be able to enter and list it.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                  | QFile::ReadOther | QFile::ExeOther));
    QVERIFY(testsupport::writeWav(dir.path() + "/MOV001_01.wav", 1, 48000, 16, tone(480, 1)));
    QVERIFY(testsupport::writeWav(dir.path() + "/locked.wav", 1, 48000, 16, tone(480, 1)));
    QVERIFY(QFile::setPermissions(dir.path() + "/MOV001_01.wav", QFile::ReadOwner | QFile::ReadOther));
    // Not even the owner may read it, so the file is locked also when the tests do not run as root
    // and no user is changed.
    QVERIFY(QFile::setPermissions(dir.path() + "/locked.wav", QFile::WriteOwner));

    // Root reads files whatever their permission bits say, which is why the checker gives up those
    // rights here.
    const Run run = runCheck({QStringLiteral("--tsv"), dir.path()}, true);
    QCOMPARE(run.exitCode, 1);
    QString headerRow;
    const QMap<QString, CheckedFile> rows = parseTsv(run.out, &headerRow);
    QCOMPARE(rows.value(QStringLiteral("MOV001_01.wav")).verdict, QStringLiteral("ok"));
    QCOMPARE(rows.value(QStringLiteral("locked.wav")).verdict, QStringLiteral("refused"));
    QCOMPARE(rows.value(QStringLiteral("locked.wav")).reason, QStringLiteral("cannot be opened (no permission to read it)"));

    // A folder it may not list: no session, said once.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("closed")));
    QVERIFY(testsupport::writeWav(dir.path() + "/closed/MOV001_01.wav", 1, 48000, 16, tone(480, 1)));
    QVERIFY(QFile::setPermissions(dir.path() + "/closed", QFile::ReadOwner | QFile::WriteOwner
                                                              | QFile::ExeOwner));
    const Run closed = runCheck({dir.path() + "/closed"}, true);
    // Status 1 and not 2: the folder is there, but no session can start with it.
    QCOMPARE(closed.exitCode, 1);
    QVERIFY(closed.out.isEmpty());
    QCOMPARE(closed.err, QStringLiteral("lullen-check: %1/closed: the folder cannot be read; "
                                        "no session can start\n").arg(dir.path()));

    const Run header = runCheck({QStringLiteral("--header"), dir.path() + "/locked.wav"}, true);
    QCOMPARE(header.exitCode, 1);
    QVERIFY(header.out.isEmpty());
    QCOMPARE(header.err, QStringLiteral("lullen-check: %1/locked.wav: cannot be opened (no permission to read it)\n").arg(dir.path()));
}

void TestLullenCheck::headerReportIsTheReaders()
{
    const QString one = folder("good/mov002_01.WAV");
    const Run single = runCheck({QStringLiteral("--header"), one});
    QCOMPARE(single.exitCode, 0);
    QVERIFY(single.err.isEmpty());
    // With a single file the report stands alone, without a line naming the file, and has to equal
    // what CWav prints in this process.
    QCOMPARE(single.out, readerReport(one));
    QVERIFY(single.out.contains(QStringLiteral("Number of channels         : 2\n")));

    // Several files: each report under its name; a refused file still shows what it declares.
    const QString two = folder("mixed/bits32.wav");
    const Run both = runCheck({QStringLiteral("--header"), one, two});
    // One refused file among those asked for is enough for status 1, though both reports are
    // printed in full. The refusal goes to standard error, outside the reports.
    QCOMPARE(both.exitCode, 1);
    QCOMPARE(both.out, QStringLiteral("==> %1 <==\n").arg(one) + readerReport(one)
                           + QStringLiteral("\n==> %1 <==\n").arg(two) + readerReport(two));
    QCOMPARE(both.err,
             QStringLiteral("lullen-check: %1: has 32 bits per sample (8, 16 or 24 are read)\n").arg(two));
}

void TestLullenCheck::headerOfBadFiles()
{
    const struct
    {
        QString path;
        QString reason;
    } cases[] = {
        {folder("mixed/text.wav"), QStringLiteral("is not a WAV file")},
        {folder("mixed/zero.wav"), QStringLiteral("is empty")},
        {folder("nothing.wav"), QStringLiteral("no such file")},
        {folder("good"), QStringLiteral("is a folder, not a sound file")},
        // Never opened: the checker would wait there for a writer.
        {folder("kinds/pipe.wav"), QStringLiteral("is a named pipe (FIFO), not a sound file")},
        {folder("kinds/dangling.wav"), QStringLiteral("is a symbolic link to gone.wav, which does not exist")},
        {folder("kinds/device.wav"), QStringLiteral("is a symbolic link to /dev/null, a device, not to a sound file")},
    };
    // Stays blocked through the whole loop, so an open for reading in any of the runs would be
    // seen at the end.
    const PipeWriter writer(folder("kinds/pipe.wav"));
    QTRY_VERIFY(writer.waiting());
    for (const auto &c : cases) {
        const Run run = runCheck({QStringLiteral("--header"), c.path});
        // A file that does not exist gives status 1 here, whereas a missing folder gives 2 without
        // --header.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
        QCOMPARE(run.err, QStringLiteral("lullen-check: %1: %2\n").arg(c.path, c.reason));
    }
    QVERIFY2(!writer.opened(), "the pipe was opened for reading");
}

void TestLullenCheck::fullDisk_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("table") << QStringList{folder("good")};
    QTest::newRow("tsv") << QStringList{"--tsv", folder("good")};
    QTest::newRow("header") << QStringList{"--header", folder("good/MOV001_01.wav")};
}

// Output that never reached the disk is no verdict: a status of its own.
void TestLullenCheck::fullDisk()
{
    QFETCH(QStringList, arguments);
    // Linux's device on which each write fails as on a full disk. The test needs it and fails
    // without it, since an ordinary file of that name would accept the output.
    QVERIFY(QFileInfo::exists(QStringLiteral("/dev/full")));
    const Run run = runCheck(arguments, false, QStringLiteral("/dev/full"));
    // The same folder gives 0 when the output can be written. Output is often buffered, so the
    // error may show only when it is flushed; the checker must look for it there before it chooses
    // its status.
    QCOMPARE(run.exitCode, 3);
    QCOMPARE(run.err, QStringLiteral("lullen-check: the output could not be written\n"));
}

void TestLullenCheck::usageErrors_data()
{
    // The arguments alone are wrong in each row; the names "a", "b" and "a.wav" are placeholders,
    // and no such files are made.
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("nothing") << QStringList();
    QTest::newRow("two folders") << QStringList{"a", "b"};
    QTest::newRow("unknown option") << QStringList{"--rate", "44100", "a"};
    QTest::newRow("header without files") << QStringList{"--header"};
    QTest::newRow("header with tsv") << QStringList{"--header", "--tsv", "a.wav"};
    // The option comes last, so nothing is left to be its value.
    QTest::newRow("subject without code") << QStringList{"a", "--subject"};
    QTest::newRow("summary without folders") << QStringList{"--summary"};
    QTest::newRow("summary with tsv") << QStringList{"--summary", "--tsv", "a"};
    QTest::newRow("summary with header") << QStringList{"--summary", "--header", "a"};
    QTest::newRow("summary with subject") << QStringList{"--summary", "--subject", "CHD002", "a"};
}

void TestLullenCheck::usageErrors()
{
    QFETCH(QStringList, arguments);
    const Run run = runCheck(arguments);
    // A missing folder gives status 2 as well, so the message is also required to point to --help.
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.out.isEmpty());
    QVERIFY2(run.err.startsWith(QStringLiteral("lullen-check: ")), qPrintable(run.err));
    QVERIFY(run.err.contains(QStringLiteral("--help")));
}

void TestLullenCheck::version()
{
    const Run run = runCheck({QStringLiteral("--version")});
    QCOMPARE(run.exitCode, 0);
    // The test is built with the version text it expects, and the program has to print the same
    // one.
    QCOMPARE(run.out, QStringLiteral("lullen-check %1\n").arg(QStringLiteral(LULLEN_VERSION)));
    const Run help = runCheck({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    // Help that was asked for is a normal result: standard output and status 0, unlike the hint
    // after a usage error.
    QVERIFY(help.out.contains(QStringLiteral("--header")));
    QVERIFY(help.out.contains(QStringLiteral("--subject <CODE>")));
    QVERIFY(help.out.contains(QStringLiteral("--summary")));
}

// The class with Q_OBJECT is defined in this .cpp, so its generated moc code has to be included
// after it, as is done below.
LULLEN_TEST_MAIN(TestLullenCheck)
#include "test_lullencheck.moc"
