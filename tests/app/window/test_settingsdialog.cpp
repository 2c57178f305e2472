// The lab's Settings dialog through the real experimenter window: opened with
// its button, typed into and answered as the experimenter does. What it keeps,
// what a new window shows, the silent interval in a real session, and the
// folder dialogs that open where they were last used.
#include "labsettings.h"
#include "mainwindow.h"
#include "newwindow.h"
#include "session.h"
#include "sessiondriver.h"
#include "settingsdialog.h"
#include "subjectwindow.h"
#include "testsupport.h"
#include "windowprobe.h"

#include <QAudioDevice>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGuiApplication>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <functional>

using namespace sessiondriver;

// What the experimenter does in the dialog before pressing a button.
using Edit = std::function<void(SettingsDialog &)>;
// How the kept settings differ from the defaults afterwards.
using Change = std::function<void(LabSettings &)>;
// Lets the two function types be columns of a test table, so that addColumn and QFETCH can carry
// them. The macro has to stand outside any namespace, hence its place ahead of the unnamed one.
Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(Change)

namespace {

// The folder the settings live under, as lullen/lullen.conf. init deletes it whole, so the
// variable has to point at a folder made for the tests.
QString configHome()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME");
}

// Every value, for a failure message.
QString describe(const LabSettings &l)
{
    // The last five strings go in with a single arg call. It fills its places in one pass, so a
    // percent sign and digit inside a break text or an instruction is not taken for a further
    // place.
    return QStringLiteral("si %1 ms, screen \"%2\", full %3, keys %4 \"%5\" \"%6\" \"%7\", break %8 "
                          "\"%9\", order %10, instruction \"%11\", folders \"%12\" \"%13\"")
        .arg(l.silentIntervalMs)
        .arg(l.listenerScreen)
        .arg(l.listenerFullScreen)
        .arg(l.keyboardAnswers)
        .arg(l.keyMother, l.keyStranger, l.keyReady)
        .arg(l.breakEvery)
        .arg(l.breakText, orderName(l.order), l.instruction, l.stimulusFolder, l.resultFolder);
}

// A macro and not a function, so that a failure is reported at the caller's line and returns from
// the test. Both arguments stand twice in it, once to compare and once to describe, so a call
// passed as one, such as shownIn(w), has to give the same result when it is run again.
#define COMPARE_SETTINGS(actual, expected)                                                         \
    QVERIFY2((actual) == (expected),                                                               \
             qPrintable(QStringLiteral("\n   got: %1\n  want: %2")                                 \
                            .arg(describe(actual), describe(expected))))

// The experimenter's hands in the dialog: click a field, then type or choose.
template <class W> W *field(SettingsDialog &d, const char *name)
{
    // Focus by mouse, unlike focus by Tab, does not select a line edit's content, so typeNumber
    // and typeText select the old value themselves.
    W *w = ui<W>(d, name);
    w->setFocus(Qt::MouseFocusReason);
    return w;
}

// Ctrl+A selects the number in the box, and the first digit typed replaces it: 1000 becomes 5,
// then 50, then 500.
void typeNumber(SettingsDialog &d, const char *name, const QString &digits)
{
    auto *box = field<QSpinBox>(d, name);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, digits);
}

// The old text is deleted with a key of its own instead of being typed over. With an empty text
// nothing is typed afterwards, and the field still ends up empty, as the row "a break without
// text" needs.
void typeText(SettingsDialog &d, const char *name, const QString &text)
{
    auto *edit = field<QPlainTextEdit>(d, name);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    // A line break cannot go through keyClicks as a character, so the text is typed line by line
    // with Return in between: "a\nb" is a, Return, b. An empty text splits into one empty line,
    // for which no key is sent.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClicks(edit, lines[i]);
    }
}

// Chooses the item shown as `text` with the arrow keys.
void choose(SettingsDialog &d, const char *name, const QString &text)
{
    // Home goes to the first item, so the search covers the whole list whatever was chosen before.
    // At the last item the loop stops even without a match, and the comparison after it then fails
    // instead of the loop running forever.
    auto *box = field<QComboBox>(d, name);
    QTest::keyClick(box, Qt::Key_Home);
    while (box->currentText() != text && box->currentIndex() < box->count() - 1)
        QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(box->currentText(), text);
}

// Clicks a check box where it answers a click: its box and its text.
void click(SettingsDialog &d, const char *name)
{
    // A check box can be wider than its box and text, and a click in the middle of the widget
    // could then land where it does not react. The style is asked for the area that does.
    auto *box = ui<QCheckBox>(d, name);
    QStyleOptionButton option;
    option.initFrom(box);
    // initFrom fills in the general state of the widget but not its text, and the style needs the
    // text to work out how wide the clickable area is.
    option.text = box->text();
    const QRect area = box->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, area.center());
}

void pressKey(SettingsDialog &d, const char *name, Qt::Key key)
{
    // One key without modifiers. A second call on the same field is expected to replace the key,
    // not to extend it to a sequence.
    QTest::keyClick(field<QKeySequenceEdit>(d, name), key);
}

// Clears a key field with its clear button.
void clearKey(SettingsDialog &d, const char *name)
{
    // The clear button belongs to the inside of the key field and is found by its type. If there
    // is none, the check returns from this helper only, and the calling step finds out through
    // currentTestFailed.
    QToolButton *clear = ui<QKeySequenceEdit>(d, name)->findChild<QToolButton *>();
    QVERIFY(clear);
    QTest::mouseClick(clear, Qt::LeftButton);
}

// Finds the button by its role in the button box, so the tests do not depend on its label or its
// place.
void pressButton(SettingsDialog &d, QDialogButtonBox::StandardButton which)
{
    QTest::mouseClick(ui<QDialogButtonBox>(d, "buttonBox")->button(which), Qt::LeftButton);
}

// What the dialog showed when it came up and said when it was answered.
struct SettingsSeen
{
    // Read before any edit, so it tells what the window handed to the dialog.
    LabSettings shown;
    // Kept beside the settings because the list can say more than the stored name does, such as
    // "HDMI-2 (not connected)" for HDMI-2.
    QString screenText;
    QString problem; // the message under the fields, when one is shown
    // False after OK means that the dialog refused the values and is still open.
    bool closed = false;
};

// In the Settings dialog: does `edit`, then presses `which`.
dialogs::Step answerSettings(Edit edit, QDialogButtonBox::StandardButton which,
                             SettingsSeen *seen = nullptr)
{
    // The edit is copied into the step, but seen is kept as a pointer, so the caller's
    // SettingsSeen has to live until the dialog has been answered. An empty string means the step
    // went through; other text is the reason it did not.
    return {QStringLiteral("the Settings dialog"), [edit, which, seen](QWidget *modal) {
                auto *dialog = qobject_cast<SettingsDialog *>(modal);
                if (!dialog)
                    return QStringLiteral("not the Settings dialog");
                if (seen) {
                    seen->shown = dialog->settings();
                    seen->screenText = ui<QComboBox>(*dialog, "comboBoxListenerScreen")->currentText();
                }
                // An empty function stands for no edit at all, and calling one would throw.
                if (edit)
                    edit(*dialog);
                // A failed check inside an edit returns only from the helper it stands in. Without
                // this test the step would go on and press the button on values that were typed
                // halfway.
                if (QTest::currentTestFailed())
                    return QStringLiteral("an edit failed");
                pressButton(*dialog, which);
                // Read after the button: an accepted or cancelled dialog is hidden by now, while a
                // refused one is still visible with its message.
                if (seen) {
                    QLabel *problem = ui<QLabel>(*dialog, "labelProblem");
                    seen->problem = problem->isVisible() ? problem->text() : QString();
                    seen->closed = !dialog->isVisible();
                }
                return QString();
            }};
}

// Opens the dialog with the window's button and answers what comes.
void openSettings(MainWindow &w, const QList<dialogs::Step> &steps)
{
    QPushButton *settings = ui<QPushButton>(w, "pushButtonSettings");
    QVERIFY(settings->isEnabled());
    // Set up before the click, which does not return until the modal dialog has been answered.
    dialogs::DialogAnswerer chain(steps);
    QTest::mouseClick(settings, Qt::LeftButton);
    QVERIFY2(chain.done(), qPrintable(chain.failure()));
    // Makes sure that the first dialog was the one the button stands for. Later steps, such as the
    // warning about an unwritable file, may bring others.
    QCOMPARE(chain.titles().value(0), QStringLiteral("Settings"));
}

// The settings a window's dialog shows, left with Cancel.
LabSettings shownIn(MainWindow &w)
{
    // Leaving with Cancel changes nothing, so a test can look at the settings at any point and go
    // on. cancelChangesNothing is the test this rests on.
    SettingsSeen seen;
    openSettings(w, {answerSettings(nullptr, QDialogButtonBox::Cancel, &seen)});
    return seen.shown;
}

// Shared by the tests that need an interval other than the default of 1000 ms. The window's field
// then reads 500.000, in milliseconds, while the session holds 0.5, in seconds.
const Edit setInterval500 = [](SettingsDialog &d) {
    typeNumber(d, "spinBoxSilentInterval", "500");
};

// Builds the text of a screen's entry in the list, for instance "DP-1 (1920 × 1080)". choose
// compares whole strings, so this has to match the dialog to the last character.
QString screenEntry(const QScreen *s)
{
    return QStringLiteral("%1 (%2 \u00d7 %3)")
        .arg(s->name())
        .arg(s->size().width())
        .arg(s->size().height());
}

// The save at the end of a one-trial session, from a new window, answered by
// `steps`; whether the files were written.
bool saveOneTrial(const QList<dialogs::Step> &steps)
{
    // The window is new for every save, so the folder it proposes has to come from the kept
    // settings and not from something an earlier window remembers.
    MainWindow w;
    Session &s = sessionOf(w);
    // One record and one entry are put in directly, which gives the save something to write
    // without running a session.
    Record r;
    r.fileName = QStringLiteral("MOV001_01.wav");
    s.sessionData.records = {r};
    s.sessionData.entries = {Entry()};
    dialogs::DialogAnswerer chain(steps);
    const bool saved = WindowProbe::writeDataToTxt(w);
    // The QVERIFY macros return without a value and cannot be used in a function that returns
    // bool. The reason goes to the log and the caller sees false.
    if (!chain.done())
        qWarning("%s", qPrintable(chain.failure()));
    return saved && chain.done();
}

} // namespace

// Settings pass from one window to the next through a file, so the tests depend on init removing
// it: a value kept by one test or table row would otherwise be the starting point of the next.
// Tests that need a kept value save it themselves before they make a window.
class TestSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void optionRoundTrips_data();
    void optionRoundTrips();
    void keptScreenNotConnected();
    void cancelChangesNothing();
    void keysRefused_data();
    void keysRefused();
    void unwritableSettingsFile();
    void changeAfterPreparation_data();
    void changeAfterPreparation();
    void silentIntervalInASession();
    void offDuringASession();
    void stimulusFolderDialog();
    void resultFolderDialog();
    void resultFolderAfterAFailedSave_data();
    void resultFolderAfterAFailedSave();
};

void TestSettingsDialog::initTestCase()
{
    // Several tests run a session with real playback. When this function fails Qt Test runs none
    // of the tests, so a machine without sound gives this one message and not a series of
    // timeouts.
    QVERIFY2(!QMediaDevices::defaultAudioOutput().isNull(),
             "no audio output device: run the tests under scripts/test.sh (PulseAudio null sink)");
    QVERIFY(QDir().mkpath(testsupport::desktop()));
}

void TestSettingsDialog::init()
{
    // Also succeeds when the folder does not exist, as before the first test, so the check does
    // not depend on settings having been written.
    QVERIFY(QDir(configHome()).removeRecursively());
}

void TestSettingsDialog::cleanup()
{
    dialogs::closeAll();
    // unwritableSettingsFile puts a plain file where the settings folder belongs. QFile::remove
    // does not delete a folder, so a real settings folder stays until init removes it.
    QFile::remove(configHome() + QStringLiteral("/lullen")); // the blocker, when one was made
}

// A row pairs what is done in the dialog with the same change made to a default LabSettings.
// siField is what the window shows afterwards: the new interval, or 1000.000 in the rows that
// leave it alone.
void TestSettingsDialog::optionRoundTrips_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("siField");

    QTest::newRow("silent interval 500 ms")
        << Edit([](SettingsDialog &d) { typeNumber(d, "spinBoxSilentInterval", "500"); })
        << Change([](LabSettings &l) { l.silentIntervalMs = 500; }) << "500.000";
    QTest::newRow("silent interval 0 ms")
        << Edit([](SettingsDialog &d) { typeNumber(d, "spinBoxSilentInterval", "0"); })
        << Change([](LabSettings &l) { l.silentIntervalMs = 0; }) << "0.000";
    // The largest value the box is expected to take, one minute, has to survive typing, storing
    // and showing.
    QTest::newRow("silent interval at its limit")
        << Edit([](SettingsDialog &d) { typeNumber(d, "spinBoxSilentInterval", "60000"); })
        << Change([](LabSettings &l) { l.silentIntervalMs = 60000; }) << "60000.000";
    // The entry chosen shows the size as well, but only the screen's name is kept, so that is what
    // the expected settings hold.
    QTest::newRow("listener screen")
        << Edit([](SettingsDialog &d) {
               choose(d, "comboBoxListenerScreen", screenEntry(QGuiApplication::primaryScreen()));
           })
        << Change([](LabSettings &l) { l.listenerScreen = QGuiApplication::primaryScreen()->name(); })
        << "1000.000";
    QTest::newRow("full screen") << Edit([](SettingsDialog &d) { click(d, "checkBoxFullScreen"); })
                                 << Change([](LabSettings &l) { l.listenerFullScreen = true; })
                                 << "1000.000";
    // The keys are kept by name, "G" or "Return", not by number. All three differ, since OK is
    // refused when two are the same.
    QTest::newRow("keyboard answers on their own keys")
        << Edit([](SettingsDialog &d) {
               click(d, "checkBoxKeyboardAnswers");
               pressKey(d, "keySequenceEditMother", Qt::Key_G);
               pressKey(d, "keySequenceEditStranger", Qt::Key_H);
               pressKey(d, "keySequenceEditReady", Qt::Key_Return);
           })
        << Change([](LabSettings &l) {
               l.keyboardAnswers = true;
               l.keyMother = QStringLiteral("G");
               l.keyStranger = QStringLiteral("H");
               l.keyReady = QStringLiteral("Return");
           })
        << "1000.000";
    // A QKeySequenceEdit can collect several keys into one sequence. Here the result must be S
    // alone, not "A, S".
    QTest::newRow("a second key replaces the first")
        << Edit([](SettingsDialog &d) {
               click(d, "checkBoxKeyboardAnswers");
               pressKey(d, "keySequenceEditMother", Qt::Key_A);
               pressKey(d, "keySequenceEditMother", Qt::Key_S);
           })
        << Change([](LabSettings &l) {
               l.keyboardAnswers = true;
               l.keyMother = QStringLiteral("S");
           })
        << "1000.000";
    // The text has a line break in it, which must come back from the settings file as typed.
    QTest::newRow("a break every 10 trials with its own text")
        << Edit([](SettingsDialog &d) {
               typeNumber(d, "spinBoxBreakEvery", "10");
               typeText(d, "plainTextEditBreakText", "Rest a moment.\nThen go on.");
           })
        << Change([](LabSettings &l) {
               l.breakEvery = 10;
               l.breakText = QStringLiteral("Rest a moment.\nThen go on.");
           })
        << "1000.000";
    // An empty text is a choice of its own: after loading it must still be empty and not turn back
    // into the default break text.
    QTest::newRow("a break without text")
        << Edit([](SettingsDialog &d) {
               typeNumber(d, "spinBoxBreakEvery", "5");
               typeText(d, "plainTextEditBreakText", QString());
           })
        << Change([](LabSettings &l) {
               l.breakEvery = 5;
               l.breakText.clear();
           })
        << "1000.000";
    QTest::newRow("no file twice in a row")
        << Edit([](SettingsDialog &d) { choose(d, "comboBoxOrder", "no file twice in a row"); })
        << Change([](LabSettings &l) { l.order = LabSettings::Order::NoRepeat; }) << "1000.000";
    QTest::newRow("instruction of two lines")
        << Edit([](SettingsDialog &d) {
               typeText(d, "plainTextEditInstruction", "Listen to each voice.\nIs it your mother's?");
           })
        << Change([](LabSettings &l) {
               l.instruction = QStringLiteral("Listen to each voice.\nIs it your mother's?");
           })
        << "1000.000";
}

// Each option typed into the dialog is kept, shows in the window at once, and
// is what a window started afterwards shows, in its field and its dialog.
void TestSettingsDialog::optionRoundTrips()
{
    QFETCH(Edit, edit);
    QFETCH(Change, change);
    QFETCH(QString, siField);
    // Starts from the defaults, so the comparison with the loaded settings also fails if an edit
    // disturbs an option it was not meant to touch.
    LabSettings expected;
    change(expected);

    {
        // This window lives in a block of its own and is gone before the second one is made, so
        // what the second shows can only have been read back from the file.
        MainWindow w;
        w.show();
        SettingsSeen seen;
        openSettings(w, {answerSettings(edit, QDialogButtonBox::Ok, &seen)});
        QVERIFY(seen.closed);
        QCOMPARE(seen.problem, QString());
        // shown was taken before the edit. Defaults here confirm that nothing was left over from
        // the row before.
        COMPARE_SETTINGS(seen.shown, LabSettings());
        QCOMPARE(seen.screenText, QStringLiteral("The experimenter window's screen"));
        // Loaded anew while the window is still open: pressing OK writes the file, and closing the
        // window is not needed for it.
        COMPARE_SETTINGS(LabSettings::load(), expected);
        QCOMPARE(ui<QLineEdit>(w, "lineEditSi")->text(), siField);
        // The window displays the interval but does not let it be edited, which leaves the dialog
        // as the place to change it.
        QVERIFY(!ui<QLineEdit>(w, "lineEditSi")->isEnabled());
    }

    MainWindow again;
    again.show();
    // Checked before the dialog is opened, so the field must be right from the start and not just
    // after a visit to the settings.
    QCOMPARE(ui<QLineEdit>(again, "lineEditSi")->text(), siField);
    COMPARE_SETTINGS(shownIn(again), expected);
}

// A screen kept from another day and not connected now is named as such and
// stays chosen when something else is changed.
void TestSettingsDialog::keptScreenNotConnected()
{
    // Saved before the window is made, as if by an earlier run of the program.
    LabSettings kept;
    kept.listenerScreen = QStringLiteral("HDMI-2");
    QVERIFY(kept.save());
    MainWindow w;
    w.show();
    SettingsSeen seen;
    openSettings(w, {answerSettings([](SettingsDialog &d) { click(d, "checkBoxFullScreen"); },
                                    QDialogButtonBox::Ok, &seen)});
    QCOMPARE(seen.screenText, QStringLiteral("HDMI-2 (not connected)"));
    kept.listenerFullScreen = true;
    // kept now differs from the saved settings in the full-screen option alone, so HDMI-2 must
    // have been written again under its bare name, without "(not connected)".
    COMPARE_SETTINGS(LabSettings::load(), kept);
}

void TestSettingsDialog::cancelChangesNothing()
{
    // Touches the number, list, check box, key and text fields in one visit, so a field that wrote
    // its value while being edited would show up below.
    const Edit everything = [](SettingsDialog &d) {
        typeNumber(d, "spinBoxSilentInterval", "250");
        choose(d, "comboBoxListenerScreen", screenEntry(QGuiApplication::primaryScreen()));
        click(d, "checkBoxFullScreen");
        click(d, "checkBoxKeyboardAnswers");
        pressKey(d, "keySequenceEditMother", Qt::Key_Q);
        typeNumber(d, "spinBoxBreakEvery", "3");
        typeText(d, "plainTextEditBreakText", "Rest.");
        choose(d, "comboBoxOrder", "no file twice in a row");
        typeText(d, "plainTextEditInstruction", "Listen.");
    };
    MainWindow w;
    w.show();
    SettingsSeen seen;
    openSettings(w, {answerSettings(everything, QDialogButtonBox::Cancel, &seen)});
    QVERIFY(seen.closed);
    // init removed the settings folder, so a file here could only come from the cancelled dialog.
    QVERIFY(!QFileInfo::exists(LabSettings::fileName()));
    QCOMPARE(ui<QLineEdit>(w, "lineEditSi")->text(), QStringLiteral("1000.000"));
    // Opening the dialog again shows that the typed values were not remembered by the window
    // either.
    COMPARE_SETTINGS(shownIn(w), LabSettings());
}

// The rows start from the default keys F, J and Space. After the refusal K is pressed in the field
// named by fixIn, and keys is what must be stored then. In the first row G and G become G and K.
void TestSettingsDialog::keysRefused_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("problem"); // empty: taken at once
    QTest::addColumn<QByteArray>("fixIn"); // the field a K is pressed in to mend it
    QTest::addColumn<QStringList>("keys"); // kept at the end: mother, stranger, ready

    QTest::newRow("Mother and Stranger on one key")
        << Edit([](SettingsDialog &d) {
               click(d, "checkBoxKeyboardAnswers");
               pressKey(d, "keySequenceEditMother", Qt::Key_G);
               pressKey(d, "keySequenceEditStranger", Qt::Key_G);
           })
        << "\"Mother\" and \"Stranger\" have the same key (G): choose another key for one of them."
        << QByteArray("keySequenceEditStranger") << QStringList{"G", "K", "Space"};
    // The conflict is resolved on the other side here: Stranger keeps Space and the ready key
    // becomes K, which gives F, Space, K.
    QTest::newRow("Stranger on the key of I am ready")
        << Edit([](SettingsDialog &d) {
               click(d, "checkBoxKeyboardAnswers");
               pressKey(d, "keySequenceEditStranger", Qt::Key_Space);
           })
        << "\"Stranger\" and \"I am ready / Next\" have the same key (Space): choose another key "
           "for one of them."
        << QByteArray("keySequenceEditReady") << QStringList{"F", "Space", "K"};
    // The ready key is set to F, the default of Mother. Mother then takes K, while Stranger keeps
    // its default J.
    QTest::newRow("Mother on the key of I am ready")
        << Edit([](SettingsDialog &d) {
               click(d, "checkBoxKeyboardAnswers");
               pressKey(d, "keySequenceEditReady", Qt::Key_F);
           })
        << "\"Mother\" and \"I am ready / Next\" have the same key (F): choose another key for "
           "one of them."
        << QByteArray("keySequenceEditMother") << QStringList{"K", "J", "F"};
    // A key left empty gets a message of its own, since it has nothing to clash with.
    QTest::newRow("a key cleared")
        << Edit([](SettingsDialog &d) {
               click(d, "checkBoxKeyboardAnswers");
               clearKey(d, "keySequenceEditStranger");
           })
        << "Choose a key for \"Stranger\"." << QByteArray("keySequenceEditStranger")
        << QStringList{"F", "K", "Space"};
    // With keyboard answers off the keys do nothing, so they are not judged.
    QTest::newRow("one key twice, keyboard answers off")
        << Edit([](SettingsDialog &d) {
               // Switched on while the key is entered and off again before OK. Mother and Stranger
               // are then both on J, and the pair is stored as it is.
               click(d, "checkBoxKeyboardAnswers");
               pressKey(d, "keySequenceEditMother", Qt::Key_J);
               click(d, "checkBoxKeyboardAnswers");
           })
        << QString() << QByteArray() << QStringList{"J", "J", "Space"};
}

// OK is refused, with the reason in the dialog, until every function has a
// key of its own; then the keys are kept.
void TestSettingsDialog::keysRefused()
{
    QFETCH(Edit, edit);
    QFETCH(QString, problem);
    QFETCH(QByteArray, fixIn);
    QFETCH(QStringList, keys);

    MainWindow w;
    w.show();
    SettingsSeen first, mended;
    // answerSettings presses one button and is done, but this dialog has to be answered a second
    // time while it is still open. Capturing by reference works because openSettings returns only
    // after the step has run.
    const dialogs::Step step = {
        QStringLiteral("the Settings dialog, refused and mended"), [&](QWidget *modal) {
            auto *dialog = qobject_cast<SettingsDialog *>(modal);
            if (!dialog)
                return QStringLiteral("not the Settings dialog");
            edit(*dialog);
            pressButton(*dialog, QDialogButtonBox::Ok);
            QLabel *label = ui<QLabel>(*dialog, "labelProblem");
            first.problem = label->isVisible() ? label->text() : QString();
            first.closed = !dialog->isVisible();
            // Values that were taken at once have closed the dialog, so there is nothing left to
            // mend and mended stays unset.
            if (first.closed)
                return QString();
            pressKey(*dialog, fixIn.constData(), Qt::Key_K);
            pressButton(*dialog, QDialogButtonBox::Ok);
            mended.closed = !dialog->isVisible();
            // If the dialog is still refusing, Cancel closes it, so openSettings can return and
            // the failure shows in the check of mended.closed below instead of the test hanging.
            if (!mended.closed)
                pressButton(*dialog, QDialogButtonBox::Cancel);
            return QString();
        }};
    openSettings(w, {step});
    QCOMPARE(first.problem, problem);
    // An empty problem in the table means that the first OK closed the dialog; any message means
    // that it stayed open.
    QCOMPARE(first.closed, problem.isEmpty());
    if (!problem.isEmpty()) {
        QVERIFY(mended.closed);
        QVERIFY(LabSettings::load().keyboardAnswers);
    }
    const LabSettings kept = LabSettings::load();
    // The extra parentheses keep the commas of the list from being read as separate arguments of
    // the macro.
    QCOMPARE((QStringList{kept.keyMother, kept.keyStranger, kept.keyReady}), keys);
}

// A file where the settings' folder should be: the warning names the settings
// file, and the settings apply to this run all the same.
void TestSettingsDialog::unwritableSettingsFile()
{
    QVERIFY(QDir().mkpath(configHome()));
    // A file under the folder's name makes creating the folder fail for every user. Taking away
    // write permission would not stop a test that runs as root.
    QVERIFY(testsupport::writeBytes(configHome() + QStringLiteral("/lullen"), "not a folder"));
    MainWindow w;
    w.show();
    dialogs::BoxSeen warning;
    // The warning comes after OK and needs an answer of its own, so there are two steps.
    openSettings(w, {answerSettings(setInterval500, QDialogButtonBox::Ok),
                     dialogs::press(QMessageBox::Ok, &warning)});
    QCOMPARE(warning.title, QStringLiteral("Settings not saved"));
    QCOMPARE(warning.icon, QMessageBox::Warning);
    QCOMPARE(warning.text, QStringLiteral("The settings could not be written to %1.\n\n"
                                          "They apply until the program ends; at its next start "
                                          "the settings saved before come back.")
                               .arg(configHome() + QStringLiteral("/lullen/lullen.conf")));
    QCOMPARE(ui<QLineEdit>(w, "lineEditSi")->text(), QStringLiteral("500.000"));
    // getParameters carries the window's values into the session, where 500 ms become 0.5 s.
    WindowProbe::getParameters(w);
    QCOMPARE(sessionOf(w).sessionData.si, 0.5);
    // Nothing reached the file, so the 500 shown here comes from the settings the running program
    // holds.
    QCOMPARE(shownIn(w).silentIntervalMs, 500);
}

// goOn says whether the prepared session outlives the visit to the dialog. The button is stored as
// an int and turned back into the enum where it is used.
void TestSettingsDialog::changeAfterPreparation_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<int>("button"); // QDialogButtonBox::StandardButton
    QTest::addColumn<bool>("goOn");

    QTest::newRow("a change") << Edit([](SettingsDialog &d) { click(d, "checkBoxFullScreen"); })
                              << int(QDialogButtonBox::Ok) << false;
    // The empty Edit is skipped by answerSettings. OK by itself must not cost the experimenter the
    // preparation.
    QTest::newRow("OK with nothing changed") << Edit() << int(QDialogButtonBox::Ok) << true;
    // The default is 1000, so the values at OK equal those before. What counts is the result, not
    // whether a field was touched on the way.
    QTest::newRow("a change set back") << Edit([](SettingsDialog &d) {
        typeNumber(d, "spinBoxSilentInterval", "400");
        typeNumber(d, "spinBoxSilentInterval", "1000");
    }) << int(QDialogButtonBox::Ok) << true;
    QTest::newRow("a change cancelled")
        << Edit([](SettingsDialog &d) { typeNumber(d, "spinBoxSilentInterval", "400"); })
        << int(QDialogButtonBox::Cancel) << true;
}

// A prepared session is the one its settings describe: a change drops it
// until it is prepared again, and the new preparation takes the change.
void TestSettingsDialog::changeAfterPreparation()
{
    QFETCH(Edit, edit);
    QFETCH(int, button);
    QFETCH(bool, goOn);
    QTemporaryDir stim;
    // 2400 samples are 50 ms at the rate where 12000 are 250 ms. Short sounds will do, as this
    // test never presses Go.
    QVERIFY(stim.isValid() && writeStimuli(stim.path(), 2400));
    MainWindow w;
    w.show();
    QPushButton *practice = ui<QPushButton>(w, "pushButtonPractice");
    prepare(w, practice, stim.path());
    // prepare runs its checks inside a helper, so a failure there does not end this function by
    // itself.
    if (QTest::currentTestFailed())
        return;
    // Taken after the preparation: in the rows that go on, the line must read exactly the same
    // after the dialog.
    const QString status = ui<QLineEdit>(w, "lineEditStatus")->text();

    openSettings(w, {answerSettings(edit, QDialogButtonBox::StandardButton(button))});
    QCOMPARE(ui<QPushButton>(w, "pushButtonGo")->isEnabled(), goOn);
    QCOMPARE(ui<QLineEdit>(w, "lineEditStatus")->text(),
             goOn ? status
                  : QStringLiteral("settings changed: press Practice or Experiment to prepare again"));
    if (goOn)
        return;
    // Only the row "a change" gets this far, so the option looked for in the session's settings is
    // the full-screen one.
    prepare(w, practice, stim.path());
    QVERIFY(sessionOf(w).labSettings.listenerFullScreen);
}

// The silent interval set in the dialog is the session's: each sound is due
// its own length and 500 ms after the response before it, comes then, and the
// parameters file says so.
void TestSettingsDialog::silentIntervalInASession()
{
    QTemporaryDir stim, out;
    QVERIFY(stim.isValid() && out.isValid());
    QVERIFY(writeStimuli(stim.path(), 12000)); // 250 ms each
    MainWindow w;
    w.show();
    // The interval is set before prepare, because changing it afterwards would drop the prepared
    // session.
    openSettings(w, {answerSettings(setInterval500, QDialogButtonBox::Ok)});
    QCOMPARE(ui<QLineEdit>(w, "lineEditSi")->text(), QStringLiteral("500.000"));
    prepare(w, ui<QPushButton>(w, "pushButtonPractice"), stim.path());
    if (QTest::currentTestFailed())
        return;
    const QString go = pressGo(&w);
    QVERIFY2(go.isEmpty(), qPrintable(go));
    SubjectWindow *sw = listenerOf(w);
    QTest::mouseClick(button(sw, "pushButtonIAmReady"), Qt::LeftButton);
    const QString recordsPath = out.filePath(QStringLiteral("r.txt"));
    // Three trials are answered. The first two clicks lead straight to the next trial; the last
    // one opens the save dialog.
    for (int k = 0; k < 3; ++k) {
        waitForAnswerState(sw);
        if (QTest::currentTestFailed())
            return;
        if (k < 2) {
            QTest::mouseClick(button(sw, "pushButtonChoice2"), Qt::LeftButton);
            continue;
        }
        // In place before the click, since the save dialog comes up while the click is still being
        // handled.
        dialogs::DialogAnswerer save({dialogs::chooseFile(recordsPath)});
        QTest::mouseClick(button(sw, "pushButtonChoice2"), Qt::LeftButton);
        QVERIFY2(save.done(), qPrintable(save.failure()));
    }

    const Session &s = sessionOf(w);
    QCOMPARE(s.sessionData.si, 0.5);
    QCOMPARE(s.trialTimings.size(), 3);
    // 250 ms of sound plus 500 ms of silence are 750 ms, or 750000000 ns. The 250 has to follow
    // the 12000 samples passed to writeStimuli above.
    constexpr qint64 kPauseNs = qint64(250 + 500) * 1000000;
    for (int k = 0; k < 3; ++k) {
        const TrialTiming &t = s.trialTimings.at(k);
        // The first sound has no response before it, so its wait is counted from the moment the
        // listener pressed the ready button.
        const qint64 fromNs = k == 0 ? s.readyAtNs : s.trialTimings.at(k - 1).answerNs;
        // Compared exactly, which is possible because the due moment is calculated from the
        // earlier one and not measured.
        QCOMPARE(t.dueNs - fromNs, kPauseNs);
        // The onset depends on the machine, so the test sets only a lower limit: a sound may come
        // late but never early.
        QVERIFY2(t.onsetNs >= t.dueNs,
                 qPrintable(QStringLiteral("trial %1 came before its due moment").arg(k + 1)));
    }
    // The parameters file lies beside the chosen r.txt, with _parameters added to its name, and
    // gives the interval in seconds.
    const QStringList parameters = readAll(out.filePath(QStringLiteral("r_parameters.txt"))).split('\n');
    QVERIFY2(parameters.contains(QStringLiteral("si: 0.5")), qPrintable(parameters.join(" | ")));
}

// From "Go" until the listener window is closed the dialog cannot be opened:
// the session runs with the settings it was prepared with.
void TestSettingsDialog::offDuringASession()
{
    QTemporaryDir stim;
    QVERIFY(stim.isValid() && writeStimuli(stim.path(), 2400));
    auto w = newWindow(QStringLiteral("1"), false);
    QPushButton *settings = ui<QPushButton>(*w, "pushButtonSettings");
    prepare(*w, ui<QPushButton>(*w, "pushButtonPractice"), stim.path());
    if (QTest::currentTestFailed())
        return;
    const QString go = pressGo(w.get());
    QVERIFY2(go.isEmpty(), qPrintable(go));
    SubjectWindow *sw = listenerOf(*w);
    // Tries the button for real instead of trusting its disabled state alone; the empty answerer
    // reports any dialog that opens. A failed check in here returns only from the lambda, so
    // callers that go on ask currentTestFailed.
    const auto noDialogOnClick = [settings] {
        QVERIFY(!settings->isEnabled());
        dialogs::DialogAnswerer none({});
        QTest::mouseClick(settings, Qt::LeftButton);
        QVERIFY2(none.failure().isEmpty(), qPrintable(none.failure()));
    };
    noDialogOnClick();
    if (QTest::currentTestFailed())
        return;
    QTest::mouseClick(button(sw, "pushButtonIAmReady"), Qt::LeftButton);
    for (int k = 0; k < 3; ++k) {
        waitForAnswerState(sw);
        if (QTest::currentTestFailed())
            return;
        // Repeated in each trial while the listener is being asked, so a state change between
        // trials cannot switch the button on unnoticed.
        noDialogOnClick();
        if (QTest::currentTestFailed())
            return;
        QTest::mouseClick(button(sw, "pushButtonChoice4"), Qt::LeftButton);
    }
    // The end of the session arrives through the event loop, so the condition is polled and not
    // checked once.
    QTRY_VERIFY(button(sw, "pushButtonDone")->isVisible());
    noDialogOnClick();

    {
        // Pressing Done raises a question, and the listener window closes after Yes.
        dialogs::DialogAnswerer confirm({dialogs::press(QMessageBox::Yes)});
        QTest::mouseClick(button(sw, "pushButtonDone"), Qt::LeftButton);
        QVERIFY2(confirm.done(), qPrintable(confirm.failure()));
    }
    QTRY_VERIFY(settings->isEnabled());
    // The returned settings are not needed: shownIn fails the test unless the dialog opens under
    // its title, which shows that the button works again.
    shownIn(*w);
}

// The folder chooser opens in the last folder chosen with sounds in it; one
// without sounds is not kept, and a kept folder that is gone gives the desktop
// and stays kept for when it is back.
void TestSettingsDialog::stimulusFolderDialog()
{
    // Held by a pointer so that the folder can be deleted in the middle of the test, while the
    // other one lives to its end.
    auto stim = std::make_unique<QTemporaryDir>();
    QTemporaryDir empty;
    QVERIFY(stim->isValid() && empty.isValid() && writeStimuli(stim->path(), 2400));
    // A copy of the path, still needed for comparing after the folder object is gone.
    const QString folder = stim->path();
    MainWindow w;
    w.show();
    QPushButton *practice = ui<QPushButton>(w, "pushButtonPractice");
    dialogs::FileDialogSeen seen;
    {
        dialogs::DialogAnswerer chain({dialogs::chooseFile(folder, &seen)});
        QTest::mouseClick(practice, Qt::LeftButton);
        QVERIFY2(chain.done(), qPrintable(chain.failure()));
    }
    // Nothing is kept yet, so the first chooser opens at the desktop.
    QCOMPARE(seen.directory, testsupport::desktop());
    QCOMPARE(LabSettings::load().stimulusFolder, folder);

    dialogs::FileDialogSeen retry;
    {
        // Choosing the folder without sounds, asking for another and then cancelling must leave
        // the folder kept before as it was.
        dialogs::DialogAnswerer chain({dialogs::chooseFile(empty.path(), &seen),
                                       dialogs::press(QMessageBox::Yes),
                                       dialogs::cancelFileDialog(&retry)});
        QTest::mouseClick(practice, Qt::LeftButton);
        QVERIFY2(chain.done(), qPrintable(chain.failure()));
    }
    QCOMPARE(seen.directory, folder);
    // The second chooser of this pass opens in the folder with sounds too, not in the empty one
    // chosen a moment earlier.
    QCOMPARE(retry.directory, folder);
    QCOMPARE(LabSettings::load().stimulusFolder, folder);

    // A new window while the first still exists: it knows the folder only because the settings
    // were stored.
    MainWindow again;
    again.show();
    {
        dialogs::DialogAnswerer chain({dialogs::cancelFileDialog(&seen)});
        QTest::mouseClick(ui<QPushButton>(again, "pushButtonPractice"), Qt::LeftButton);
        QVERIFY2(chain.done(), qPrintable(chain.failure()));
    }
    QCOMPARE(seen.directory, folder);

    // Deletes the folder itself, not just the object.
    stim.reset();
    QVERIFY(!QFileInfo::exists(folder));
    {
        dialogs::DialogAnswerer chain({dialogs::cancelFileDialog(&seen)});
        QTest::mouseClick(ui<QPushButton>(again, "pushButtonPractice"), Qt::LeftButton);
        QVERIFY2(chain.done(), qPrintable(chain.failure()));
    }
    QCOMPARE(seen.directory, testsupport::desktop());
    // The fallback to the desktop lasts for that one dialog and does not overwrite what is stored.
    QCOMPARE(LabSettings::load().stimulusFolder, folder);
}

// The save dialog proposes the desktop's folder for the subject until another
// folder is chosen, then that folder; choosing the subject's folder again, or
// the kept folder being gone, goes back to the subject's folder.
void TestSettingsDialog::resultFolderDialog()
{
    // A pointer, so that the kept folder can be removed before the last save.
    auto elsewhere = std::make_unique<QTemporaryDir>();
    QVERIFY(elsewhere->isValid());
    const QString other = elsewhere->path();
    const QString subjectFolder = testsupport::desktop() + QStringLiteral("/CHD001");
    const QString name = QStringLiteral("/CHD001_practice001.txt");

    // What the dialog proposed, with `chosen` typed in and saved.
    const auto saveFrom = [](const QString &chosen) {
        // A save that failed gives an empty string, which equals none of the expected paths, so
        // the comparison at the call reports it.
        dialogs::FileDialogSeen seen;
        return saveOneTrial({dialogs::chooseFile(chosen, &seen)}) ? seen.proposedPath : QString();
    };

    // The comparison is about what was proposed before the choice was typed. The folder chosen in
    // one call shows in the proposal of the next, and the proposed file name stays the same
    // however the earlier file was called.
    QCOMPARE(saveFrom(other + QStringLiteral("/a.txt")), subjectFolder + name);
    QCOMPARE(LabSettings::load().resultFolder, other);
    QCOMPARE(saveFrom(subjectFolder + QStringLiteral("/b.txt")), other + name);
    // Going back to the subject's folder clears the setting instead of storing that path, so the
    // proposal follows the subject again.
    QCOMPARE(LabSettings::load().resultFolder, QString());
    QCOMPARE(saveFrom(other + QStringLiteral("/c.txt")), subjectFolder + name);
    QCOMPARE(saveFrom(other + QStringLiteral("/d.txt")), other + name);
    // The last save really wrote its files to the folder proposed, the parameters beside the
    // chosen name.
    QVERIFY(QFileInfo::exists(other + QStringLiteral("/d_parameters.txt")));

    elsewhere.reset();
    // The kept folder no longer exists, so the proposal is the subject's folder again.
    QCOMPARE(saveFrom(subjectFolder + QStringLiteral("/e.txt")), subjectFolder + name);
}

// The first row fails below the kept folder, in blocker/sub, so the kept folder itself is still
// worth offering. The second fails in the kept folder, and offering it again would lead to the
// same failure.
void TestSettingsDialog::resultFolderAfterAFailedSave_data()
{
    QTest::addColumn<QString>("failing"); // under the kept folder
    QTest::addColumn<bool>("keptOffered");
    // Under a file no folder can be made; a folder where the entries file
    // goes is no file to write.
    QTest::newRow("another folder failed") << "blocker/sub/r.txt" << true;
    QTest::newRow("the kept folder failed") << "r.txt" << false;
}

// After a save that failed, the dialog opens again in the folder it opened in
// first, unless that is the folder that failed: then in the subject's.
void TestSettingsDialog::resultFolderAfterAFailedSave()
{
    QFETCH(QString, failing);
    QFETCH(bool, keptOffered);
    QTemporaryDir kept;
    QVERIFY(kept.isValid());
    // Both obstacles are made for both rows: the plain file stops the path blocker/sub, the folder
    // r_entries.txt stops the entries file that goes with r.txt.
    QVERIFY(testsupport::writeBytes(kept.filePath(QStringLiteral("blocker")), "a file"));
    QVERIFY(QDir(kept.path()).mkdir(QStringLiteral("r_entries.txt")));
    LabSettings l;
    l.resultFolder = kept.path();
    QVERIFY(l.save());

    dialogs::FileDialogSeen first, again;
    // Four dialogs: the choice that fails, Retry in the box about it, the save dialog again, which
    // is cancelled, and Discard to end without files. saveOneTrial must therefore return false.
    QVERIFY(!saveOneTrial({dialogs::chooseFile(kept.filePath(failing), &first),
                           dialogs::press(QMessageBox::Retry), dialogs::cancelFileDialog(&again),
                           dialogs::press(QMessageBox::Discard)}));
    QCOMPARE(first.directory, kept.path());
    const QString subjectFolder = testsupport::desktop() + QStringLiteral("/CHD001");
    QCOMPARE(again.directory, keptOffered ? kept.path() : subjectFolder);
    // The second dialog keeps the file name typed before, r.txt, and does not return to the
    // default name. Only the folder differs between the rows.
    QCOMPARE(again.proposedPath, again.directory + QStringLiteral("/r.txt"));
    // Neither a failed save nor the fallback to the subject's folder changes what is stored.
    QCOMPARE(LabSettings::load().resultFolder, kept.path());
}

LULLEN_TEST_MAIN(TestSettingsDialog)
#include "test_settingsdialog.moc"
