/*
 * Checks that lab settings survive a save and a load, and that missing, invalid or unwritable ones
 * leave the defaults in force. The tests share one settings file, reached through XDG_CONFIG_HOME,
 * which main isolates before anything else runs. Qt Test calls init before each test and each data
 * row, so they all start with no file and can run in any order. Some tests write the file through
 * LabSettings, others put contents there directly, and load is then compared with an expected
 * value.
 */
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>

#include "labsettings.h"
#include "testsupport.h"

// The lab's settings file under the isolated home.
static QString settingsPath()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/lullen/lullen.conf");
}

class TestLabSettings : public QObject
{
    Q_OBJECT

private slots:
    // Deletes the whole folder the variable names, so isolateHome must have run before it.
    void init()
    {
        QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).removeRecursively();
    }

    void nothingKeptGivesThePlainTest()
    {
        const LabSettings l = LabSettings::load();
        QCOMPARE(l.silentIntervalMs, 1000);
        QVERIFY(!l.listenerFullScreen);
        QVERIFY(l.listenerScreen.isEmpty());
        QVERIFY(!l.keyboardAnswers);
        QCOMPARE(l.breakEvery, 0);
        QCOMPARE(l.order, LabSettings::Order::Shuffle);
        QVERIFY(l.instruction.isEmpty());
        QVERIFY(l.stimulusFolder.isEmpty());
        QVERIFY(l.resultFolder.isEmpty());
        // Later tests use a default-constructed object as the expected fallback, so loading with
        // no file has to equal one.
        QVERIFY(l == LabSettings());
    }

    void everyValueIsKept()
    {
        // The numbers, switches and order differ from the defaults, so a field lost on the way
        // shows up as a mismatch.
        LabSettings l;
        l.silentIntervalMs = 2500;
        l.listenerScreen = QStringLiteral("HDMI-1");
        l.listenerFullScreen = true;
        l.keyboardAnswers = true;
        l.keyMother = QStringLiteral("Left");
        l.keyStranger = QStringLiteral("Right");
        l.keyReady = QStringLiteral("Return");
        l.breakEvery = 20;
        // Comma, quotes, semicolon, equals sign and a non-ASCII letter test the escaping, since
        // several of them have a meaning in an INI file.
        l.breakText = QStringLiteral("Pause, \"bitte\"; = # ä");
        l.order = LabSettings::Order::NoRepeat;
        l.instruction = QStringLiteral("Two lines\nof text");
        l.stimulusFolder = QStringLiteral("/data/stimuli, set 1");
        l.resultFolder = QStringLiteral("/data/results");
        QVERIFY(l.save());
        QVERIFY(QFile::exists(settingsPath()));
        const LabSettings back = LabSettings::load();
        QVERIFY(back == l);
        // Each field counts in the comparison the dialog relies on.
        LabSettings other = back;
        other.resultFolder.clear();
        QVERIFY(other != l);
    }

    void valueOutOfItsLimitsFallsBack_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("negative interval") << "session/silentIntervalMs" << "-1";
        // One past 60000 ms.
        QTest::newRow("interval over a minute") << "session/silentIntervalMs" << "60001";
        QTest::newRow("interval not a number") << "session/silentIntervalMs" << "1s";
        QTest::newRow("negative break") << "breaks/every" << "-5";
        QTest::newRow("break not a number") << "breaks/every" << "ten";
        QTest::newRow("unknown order") << "session/order" << "sorted";
    }

    void valueOutOfItsLimitsFallsBack()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        {
            // The block ends the life of s before load runs, and its destructor writes the pending
            // values to the file.
            QSettings s(settingsPath(), QSettings::IniFormat);
            s.setValue(key, value);
            // A valid value beside the bad one: if load ignored the file or dropped it whole, the
            // result would be plain defaults and the comparison would fail.
            s.setValue(QStringLiteral("breaks/text"), QStringLiteral("kept"));
        }
        LabSettings expected;
        expected.breakText = QStringLiteral("kept");
        QVERIFY(LabSettings::load() == expected);
    }

    // A text typed into the settings file by hand keeps its commas.
    void handWrittenTextKeepsItsCommas()
    {
        QVERIFY(QDir().mkpath(QFileInfo(settingsPath()).path()));
        // Raw bytes are needed here, as QSettings would quote a text with commas when writing it.
        // Unquoted, it reads the line back as a list of strings, which load has to turn into one
        // text again.
        QVERIFY(testsupport::writeBytes(settingsPath(),
                                        "[listener]\ninstruction=Listen, then answer, please\n"));
        QCOMPARE(LabSettings::load().instruction, QStringLiteral("Listen, then answer, please"));
    }

    void unwritableSettingsAreReported()
    {
        // A file where the settings folder should be: nothing can be kept.
        QVERIFY(QDir().mkpath(qEnvironmentVariable("XDG_CONFIG_HOME")));
        // With a plain file named lullen in the way, lullen/lullen.conf cannot be created, even by
        // a user whom folder permissions would not stop.
        QVERIFY(testsupport::writeBytes(QFileInfo(settingsPath()).path(), "not a folder"));
        LabSettings l;
        l.breakEvery = 3;
        QVERIFY(!l.save());
        // The 3 was never stored, so the default 0 comes back.
        QCOMPARE(LabSettings::load().breakEvery, 0);
    }
};

int main(int argc, char *argv[])
{
    testsupport::isolateHome();
    QCoreApplication app(argc, argv);
    TestLabSettings t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_labsettings.moc"
