// The control panel and the session parameters: idle state, slots, output names,
// reading the fields back, the rules behind them, the start-up audio check.
#include "chartpoints.h"
#include "mainwindow.h"
#include "windowprobe.h"
#include "session.h"
#include "realfft.h"
#include "sessionrules.h"
#include "testsupport.h"

#include <QAudioDevice>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMediaDevices>
#include <QPushButton>

#include <cmath>
#include <limits>

namespace {

// What the field looks like to the user.
struct FieldState
{
    QString text;
    bool enabled;
};

// startupAudioCheck hands this text to Qt Test as a plain string, which is matched in full, so it
// has to stay character for character the wording the window logs.
const QString kAudioWarning =
    QStringLiteral("Raw audio format not supported by backend, cannot play audio.");

// WCAG relative luminance of a pixel.
double luminance(QRgb rgb)
{
    // Undoes the sRGB gamma for one 8-bit channel. The dark end is a straight line and the rest a
    // power curve: 10 / 255 = 0.039 takes the linear branch, 11 / 255 = 0.043 the power one.
    const auto channel = [](int c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The three weights add up to 1, so black gives 0 and white gives 1. Alpha is not taken into
    // account.
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

// The lighter colour goes on top whichever argument it is, so the order of a and b does not
// matter. The result runs from 1 for equal luminance to 1.05 / 0.05 = 21 for black on white.
double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Contrast of a field's text against its background, as drawn in the window's
// grab: the background is the field's commonest colour inside its frame, the
// text its pixel farthest from it.
double textContrast(const QImage &grab, const QRect &field)
{
    // Three pixels are dropped on each side so that the frame's colours can be taken neither for
    // background nor for text. A field of six pixels or less in either direction leaves nothing to
    // count, and the result is then 1.
    const QRect inside = field.adjusted(3, 3, -3, -3);
    QHash<QRgb, int> counts;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence <= in
    // both loops.
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[grab.pixel(x, y)];
    QRgb background = 0;
    int most = 0;
    // Relies on the background covering more pixels than any single text colour. A tie goes to the
    // colour met first, and QHash promises no order.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    // 1 is the contrast of a colour with itself, so a field of one colour returns 1. Taking the
    // maximum passes over the smoothed edge pixels of the letters, which lie between text and
    // background, and keeps the full text colour.
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrast(it.key(), background));
    return best;
}

} // namespace

// Qt Test calls the private slots in the order declared, and runs a test once for each row of the
// slot with the same name plus _data. Tests of the window build their own MainWindow, so no state
// passes from one to the next; the span, FFT, spectrum and conversion rules are called directly,
// without a window.
class TestParameters : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void idleFields_data();
    void idleFields();
    void idleButtonsAndBoxes();
    void idleComboBoxes();
    void idleWorkingMembers();
    void startupAudioCheck();
    void feedbackCouplesAutoPlay();
    void autoPlayFollowsItsBox();
    void saveDataFollowsItsBox();
    void sessionNumberInTheName_data();
    void sessionNumberInTheName();
    void subjectCodeAtEveryKeystroke();
    void sessionTypeChangesOnlyTheName();
    void getParametersReadsTheFields_data();
    void getParametersReadsTheFields();
    void getParametersRecomputesTheFolderOnly();
    void plotSpanRule_data();
    void plotSpanRule();
    void fftLength_data();
    void fftLength();
    void spectrumPoints_data();
    void spectrumPoints();
    void fieldConversion_data();
    void fieldConversion();
    void statusLine();
    void lockedFieldsAreReadable_data();
    void lockedFieldsAreReadable();
    void wavFields();
    void refreshAfterATest();
};

void TestParameters::initTestCase()
{
    // Runs once before the other slots. mkpath also creates missing parents and succeeds when the
    // folder is already there, so repeated runs are fine.
    QDir().mkpath(testsupport::desktop());
}

void TestParameters::idleFields_data()
{
    // The name column is the widget's object name, by which idleFields looks the field up;
    // renaming a widget in the window means changing its row here.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    const QString desk = testsupport::desktop();
    QTest::newRow("wav folder: the desktop") << "lineEditWavFilePath" << desk << false;
    QTest::newRow("wav name") << "lineEditWavFileName" << "MOV001_01.wav" << false;
    QTest::newRow("sampling rate, 6 significant digits") << "lineEditFs" << "48000" << false;
    QTest::newRow("duration in ms, 3 decimals") << "lineEditDuration" << "250.000" << false;
    QTest::newRow("silent interval in ms, 3 decimals") << "lineEditSi" << "1000.000" << false;
    QTest::newRow("subject code") << "lineEditSubCode" << "CHD001" << true;
    QTest::newRow("session number") << "lineEditSesNum" << "1" << true;
    QTest::newRow("presentations per file") << "lineEditNTimes" << "1" << true;
    QTest::newRow("seed: empty, drawn at preparation") << "lineEditSeed" << "" << true;
    QTest::newRow("output folder") << "lineEditOutputFilePath" << desk + "/CHD001" << false;
    // The name is built from subject code, session type and session number padded to three digits,
    // here CHD001, practice and 1. The tests that edit those fields start from this value.
    QTest::newRow("output name") << "lineEditOutputFileName" << "CHD001_practice001.txt" << false;
    QTest::newRow("status") << "lineEditStatus" << "not started yet" << false;
}

void TestParameters::idleFields()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    MainWindow w;
    auto *edit = w.findChild<QLineEdit *>(name);
    // findChild returns null when no line edit has this name. The check stops the row with the
    // name in the message before the pointer is used.
    QVERIFY2(edit, qPrintable(name));
    QCOMPARE(edit->text(), text);
    QCOMPARE(edit->isEnabled(), enabled);
}

void TestParameters::idleButtonsAndBoxes()
{
    MainWindow w;
    QVERIFY(ui<QPushButton>(w, "pushButtonPractice")->isEnabled());
    // The experiment button starts locked; refreshAfterATest covers the refresh that opens it.
    QVERIFY(!ui<QPushButton>(w, "pushButtonExperiment")->isEnabled());
    QVERIFY(!ui<QPushButton>(w, "pushButtonGo")->isEnabled());
    QVERIFY(ui<QPushButton>(w, "pushButtonQuit")->isEnabled());
    for (QCheckBox *box : {ui<QCheckBox>(w, "checkBoxSaveData"), ui<QCheckBox>(w, "checkBoxFeedBack"),
                           ui<QCheckBox>(w, "checkBoxAutoPlay")}) {
        QCOMPARE(box->checkState(), Qt::Checked);
        QVERIFY2(box->isEnabled(), qPrintable(box->objectName()));
    }
    // The boxes and the session's own flags are separate state, so both are checked: a session
    // started without touching a box has to run with what the boxes show.
    QVERIFY(sessionOf(w).sessionData.saveData && sessionOf(w).sessionData.feedBack &&
            sessionOf(w).sessionData.autoPlay);
    QVERIFY(w.isEnabled());
}

void TestParameters::idleComboBoxes()
{
    MainWindow w;
    // The order of the items matters as well as their text, because the session stores the chosen
    // index: 0 is practice and 1 is experiment.
    const std::pair<QComboBox *, QStringList> combos[] = {
        {WindowProbe::comboBoxSesType(w), {"practice", "experiment"}},
        {WindowProbe::comboBoxSoundType(w), {".wav files", "reserved"}},
        {WindowProbe::comboBoxMainParameter(w), {"sound files", "reserved"}},
    };
    for (const auto &[combo, items] : combos) {
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i)
            shown.append(combo->itemText(i));
        QCOMPARE(shown, items);
        QCOMPARE(combo->currentIndex(), 0);
        QVERIFY(!combo->isVisible());
    }
    QCOMPARE(sessionOf(w).sessionData.sesTypeIndex, 0);
    QCOMPARE(sessionOf(w).sessionData.soundTypeIndex, 0);
    QCOMPARE(sessionOf(w).sessionData.mainParameterIndex, 0);
}

void TestParameters::idleWorkingMembers()
{
    MainWindow w;
    const Data &d = sessionOf(w).sessionData;
    QVERIFY(d.alwaysPlotEntireWaveformFlag);
    // 0.25 s at 48000 Hz is 12000 samples, the whole default sound.
    QCOMPARE(d.nPointsToPlot, 12000);
    // The next power of two from 12000 samples upwards, as 8192 would be too short.
    QCOMPARE(sessionOf(w).nFFT, qint64(16384));
    QCOMPARE(sessionOf(w).fftLengthSec, 16384.0 / 48000.0);
    // Spectrum points up to 2000 Hz: 2000 * 16384 / 48000 = 682.67, cut to 682. The chart's point
    // list must have the same length.
    QCOMPARE(d.nFrequencyPointsToPlot, 682);
    QCOMPARE(WindowProbe::fftPoints(w).size(), 682);
    // Half of nFFT, which is also the upper limit on the number of spectrum points that can be
    // plotted.
    QCOMPARE(sessionOf(w).fftAmplitudes.size(), 8192);
    QCOMPARE(WindowProbe::wavPoints(w).size(), 12000);
    QCOMPARE(WindowProbe::trendX(w).size(), 0);
    QCOMPARE(WindowProbe::trendY(w).size(), 0);
    QCOMPARE(WindowProbe::wavRange(w).size(), 2);
    QCOMPARE(WindowProbe::fftRange(w).size(), 2);
    QCOMPARE(WindowProbe::trendRange(w).size(), 2);
    QCOMPARE(sessionOf(w).nSoundsToPlay, 1);
    QCOMPARE(sessionOf(w).nSoundsPlayed, 0);
    QCOMPARE(WindowProbe::axisLabelFont(w).pixelSize(), 10);
    QCOMPARE(WindowProbe::axisTitleFont(w).pixelSize(), 10);
    QCOMPARE(WindowProbe::chartTitleFont(w).pixelSize(), 12);
    QCOMPARE(WindowProbe::chartTitleFont(w).weight(), QFont::Normal);
    // The timer has to exist from the start but not be running: isValid() is false for a
    // QElapsedTimer that was never started. The first check protects the dereference in the
    // second.
    QVERIFY(sessionOf(w).elapsedTimer);
    QVERIFY(!sessionOf(w).elapsedTimer->isValid());
    QCOMPARE(sessionOf(w).audioFormat.sampleFormat(), QAudioFormat::Float);
    QCOMPARE(sessionOf(w).audioFormat.channelCount(), 1);
    QCOMPARE(sessionOf(w).audioFormat.sampleRate(), 48000);
    // Setting a channel count on a QAudioFormat resets its channel configuration to unknown, so
    // this value goes with the single channel above.
    QCOMPARE(sessionOf(w).audioFormat.channelConfig(), QAudioFormat::ChannelConfigUnknown);
}

void TestParameters::startupAudioCheck()
{
    // The same format that idleWorkingMembers finds in the session, so the answer obtained here is
    // the one that applies to the window.
    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::Float);
    format.setChannelCount(1);
    format.setSampleRate(48000);
    // With the null sink the format is taken and nothing may be logged; without an
    // output device the warning is the only consequence.
    const bool supported = QMediaDevices::defaultAudioOutput().isFormatSupported(format);
    // The expectation must be in place before the window is built, since the warning would be
    // logged during construction. ignoreMessage is a demand as well: the test fails if the
    // announced message does not arrive.
    if (supported)
        QTest::failOnWarning(kAudioWarning.toLatin1().constData());
    else
        QTest::ignoreMessage(QtWarningMsg, kAudioWarning.toLatin1().constData());
    MainWindow w;
    QVERIFY(ui<QPushButton>(w, "pushButtonPractice")->isEnabled()); // usable either way
    // Leaves in the log which of the two branches this machine exercised.
    qInfo("default output %s the format", supported ? "accepts" : "rejects");
}

void TestParameters::feedbackCouplesAutoPlay()
{
    MainWindow w;
    w.show();
    // The clicks below are sent to the widgets as mouse events, so the window is shown first and
    // waited for.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(ui<QCheckBox>(w, "checkBoxFeedBack"), Qt::LeftButton);
    QCOMPARE(ui<QCheckBox>(w, "checkBoxFeedBack")->checkState(), Qt::Unchecked);
    QVERIFY(!sessionOf(w).sessionData.feedBack);
    QCOMPARE(ui<QCheckBox>(w, "checkBoxAutoPlay")->checkState(), Qt::Checked);
    // Without feedback, automatic play is forced on and its box locked, so the user cannot reach a
    // state with both off.
    QVERIFY(!ui<QCheckBox>(w, "checkBoxAutoPlay")->isEnabled());
    QVERIFY(sessionOf(w).sessionData.autoPlay);

    QTest::mouseClick(ui<QCheckBox>(w, "checkBoxFeedBack"), Qt::LeftButton);
    QVERIFY(sessionOf(w).sessionData.feedBack);
    // Feedback coming back only unlocks the box; automatic play keeps the value it had.
    QVERIFY(ui<QCheckBox>(w, "checkBoxAutoPlay")->isEnabled());
    QCOMPARE(ui<QCheckBox>(w, "checkBoxAutoPlay")->checkState(), Qt::Checked);
    QVERIFY(sessionOf(w).sessionData.autoPlay);

    // Automatic play off, then feedback off: the sound must come by itself again.
    QTest::mouseClick(ui<QCheckBox>(w, "checkBoxAutoPlay"), Qt::LeftButton);
    QVERIFY(!sessionOf(w).sessionData.autoPlay);
    // Starts from feedback on and automatic play off, the case where the coupling has to change
    // the box and the flag, not merely lock them.
    QTest::mouseClick(ui<QCheckBox>(w, "checkBoxFeedBack"), Qt::LeftButton);
    QCOMPARE(ui<QCheckBox>(w, "checkBoxAutoPlay")->checkState(), Qt::Checked);
    QVERIFY(sessionOf(w).sessionData.autoPlay);
    QVERIFY(!ui<QCheckBox>(w, "checkBoxAutoPlay")->isEnabled());
}

void TestParameters::autoPlayFollowsItsBox()
{
    MainWindow w;
    ui<QCheckBox>(w, "checkBoxAutoPlay")->setCheckState(Qt::Unchecked);
    QVERIFY(!sessionOf(w).sessionData.autoPlay);
    ui<QCheckBox>(w, "checkBoxAutoPlay")->setTristate(true);
    // Qt::PartiallyChecked is 1, so code that merely tested the state for non-zero would switch
    // automatic play on here. Coming from unchecked, the flag must stay false.
    ui<QCheckBox>(w, "checkBoxAutoPlay")->setCheckState(Qt::PartiallyChecked);
    QVERIFY(!sessionOf(w).sessionData.autoPlay); // only the full check counts
    ui<QCheckBox>(w, "checkBoxAutoPlay")->setCheckState(Qt::Checked);
    QVERIFY(sessionOf(w).sessionData.autoPlay);
}

void TestParameters::saveDataFollowsItsBox()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(ui<QCheckBox>(w, "checkBoxSaveData"), Qt::LeftButton);
    QVERIFY(!sessionOf(w).sessionData.saveData);
    // The second click proves that the flag follows the box in both directions.
    QTest::mouseClick(ui<QCheckBox>(w, "checkBoxSaveData"), Qt::LeftButton);
    QVERIFY(sessionOf(w).sessionData.saveData);
}

void TestParameters::sessionNumberInTheName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("sesNum");
    QTest::addColumn<QString>("name");
    QTest::newRow("7 is padded to 007") << "7" << 7 << "CHD001_practice007.txt";
    QTest::newRow("42 is padded to 042") << "42" << 42 << "CHD001_practice042.txt";
    QTest::newRow("1234 stays whole") << "1234" << 1234 << "CHD001_practice1234.txt";
    QTest::newRow("letters give 000") << "abc" << 0 << "CHD001_practice000.txt";
    QTest::newRow("a number then letters gives 000") << "12x" << 0 << "CHD001_practice000.txt";
    // Zeros are put in front of the finished text up to three characters: "-5" has two, so one
    // zero is added and the sign ends up inside.
    QTest::newRow("negative is padded as text") << "-5" << -5 << "CHD001_practice0-5.txt";
    // One more than the largest 32-bit int. The conversion fails as a whole and gives 0; the value
    // neither wraps nor sticks at the limit.
    QTest::newRow("beyond 32 bits gives 000") << "2147483648" << 0 << "CHD001_practice000.txt";
    QTest::newRow("largest 32-bit number") << "2147483647" << 2147483647
                                           << "CHD001_practice2147483647.txt";
}

void TestParameters::sessionNumberInTheName()
{
    QFETCH(QString, typed);
    QFETCH(int, sesNum);
    QFETCH(QString, name);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QString folder = ui<QLineEdit>(w, "lineEditOutputFilePath")->text();
    // Selecting the default "1" makes the first key replace it. Without this, typing 7 would add
    // to the old text.
    ui<QLineEdit>(w, "lineEditSesNum")->selectAll();
    QTest::keyClicks(ui<QLineEdit>(w, "lineEditSesNum"), typed);
    QCOMPARE(ui<QLineEdit>(w, "lineEditSesNum")->text(), typed);
    // Number, name in the session and name on screen are compared separately, as each could fall
    // behind the others.
    QCOMPARE(sessionOf(w).sessionData.sesNum, sesNum);
    QCOMPARE(sessionOf(w).sessionData.outputFileName, name);
    QCOMPARE(ui<QLineEdit>(w, "lineEditOutputFileName")->text(), name);
    QCOMPARE(ui<QLineEdit>(w, "lineEditOutputFilePath")->text(), folder); // the folder stays
}

void TestParameters::subjectCodeAtEveryKeystroke()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QString desk = testsupport::desktop();
    ui<QLineEdit>(w, "lineEditSubCode")->selectAll();
    // One key removes the selected code and leaves the field empty. The folder then ends in the
    // bare separator and the name begins with the underscore.
    QTest::keyClick(ui<QLineEdit>(w, "lineEditSubCode"), Qt::Key_Backspace);
    QCOMPARE(ui<QLineEdit>(w, "lineEditOutputFilePath")->text(), desk + "/");
    QCOMPARE(ui<QLineEdit>(w, "lineEditOutputFileName")->text(), QStringLiteral("_practice001.txt"));
    const QString code = QStringLiteral("MAR042");
    // i is the length typed so far, so the key sent is at i - 1. After the third key the code is
    // MAR, the folder ends in /MAR and the name is MAR_practice001.txt.
    for (int i = 1; i <= code.size(); ++i) {
        QTest::keyClick(ui<QLineEdit>(w, "lineEditSubCode"), code.at(i - 1).toLatin1());
        const QString typed = code.left(i);
        QCOMPARE(sessionOf(w).sessionData.subCode, typed);
        QCOMPARE(sessionOf(w).sessionData.outputFilePath, desk + "/" + typed);
        QCOMPARE(ui<QLineEdit>(w, "lineEditOutputFilePath")->text(), desk + "/" + typed);
        QCOMPARE(ui<QLineEdit>(w, "lineEditOutputFileName")->text(), typed + "_practice001.txt");
    }
}

void TestParameters::sessionTypeChangesOnlyTheName()
{
    MainWindow w;
    const QString folder = ui<QLineEdit>(w, "lineEditOutputFilePath")->text();
    // No click is needed: setting the index from code has to update session and name too.
    WindowProbe::comboBoxSesType(w)->setCurrentIndex(1);
    QCOMPARE(sessionOf(w).sessionData.sesTypeIndex, 1);
    QCOMPARE(ui<QLineEdit>(w, "lineEditOutputFileName")->text(), QStringLiteral("CHD001_experiment001.txt"));
    QCOMPARE(ui<QLineEdit>(w, "lineEditOutputFilePath")->text(), folder);
    // Sound type and main parameter do not enter the name.
    WindowProbe::comboBoxSoundType(w)->setCurrentIndex(1);
    WindowProbe::comboBoxMainParameter(w)->setCurrentIndex(1);
    QCOMPARE(sessionOf(w).sessionData.soundTypeIndex, 1);
    QCOMPARE(sessionOf(w).sessionData.mainParameterIndex, 1);
    QCOMPARE(ui<QLineEdit>(w, "lineEditOutputFileName")->text(), QStringLiteral("CHD001_experiment001.txt"));
}

void TestParameters::getParametersReadsTheFields_data()
{
    QTest::addColumn<QString>("fs");
    QTest::addColumn<QString>("durationMs");
    QTest::addColumn<double>("durationToPlot"); // s
    QTest::addColumn<int>("nPoints");
    QTest::addColumn<int>("nPointsToPlot");
    QTest::addColumn<double>("plottedSeconds");
    // nPoints is the duration in seconds times the rate, with any fraction cut off: 0.25 * 48000 =
    // 12000.
    QTest::newRow("defaults: 12000 points") << "48000" << "250.000" << 0.25 << 12000 << 12000 << 0.25;
    QTest::newRow("span longer than the sound is cut")
        << "48000" << "250.000" << 2.0 << 12000 << 12000 << 0.25;
    // The span asks for 0.1 * 44100 = 4410 points of 44100. As the window's default is to plot the
    // entire waveform, it grows to all of them, 1 s.
    QTest::newRow("span shorter is widened to the whole sound")
        << "44100" << "1000" << 0.1 << 44100 << 44100 << 1.0;
    // 0.0025 s at 1000 Hz is 2.5 samples, cut to 2 for both sound and span. The two counts are
    // equal, so the span's duration stays at 0.0025 and is not recomputed as 0.002.
    QTest::newRow("fraction of a sample is dropped") << "1000" << "2.5" << 0.0025 << 2 << 2 << 0.0025;
    // The text reads as 0 ms, hence no samples. The span of 12000 points is longer than that and
    // is cut to 0 points and 0 s.
    QTest::newRow("letters as duration give 0 points") << "48000" << "long" << 0.25 << 0 << 0 << 0.0;
}

void TestParameters::getParametersReadsTheFields()
{
    QFETCH(QString, fs);
    QFETCH(QString, durationMs);
    QFETCH(double, durationToPlot);
    QFETCH(int, nPoints);
    QFETCH(int, nPointsToPlot);
    QFETCH(double, plottedSeconds);
    MainWindow w;
    ui<QLineEdit>(w, "lineEditFs")->setText(fs);
    ui<QLineEdit>(w, "lineEditDuration")->setText(durationMs);
    ui<QLineEdit>(w, "lineEditSi")->setText(QStringLiteral("500"));
    ui<QLineEdit>(w, "lineEditNTimes")->setText(QStringLiteral("3"));
    ui<QLineEdit>(w, "lineEditWavFilePath")->setText(QStringLiteral("/stimuli"));
    ui<QLineEdit>(w, "lineEditWavFileName")->setText(QStringLiteral("a.wav"));
    ui<QCheckBox>(w, "checkBoxSaveData")->setChecked(false);
    // The span is written straight into the session, and before getParameters, which applies the
    // span rule to it using the rate and duration read from the fields.
    sessionOf(w).sessionData.durationToPlot = durationToPlot;
    WindowProbe::getParameters(w);
    const Data &d = sessionOf(w).sessionData;
    QCOMPARE(d.fs, fs.toDouble());
    // The field holds milliseconds and the session seconds: 500 becomes 0.5.
    QCOMPARE(d.si, 0.5);
    QCOMPARE(d.nTimes, 3);
    QCOMPARE(d.wavFilePath, QStringLiteral("/stimuli"));
    QCOMPARE(d.wavFileName, QStringLiteral("a.wav"));
    QVERIFY(!d.saveData);
    QCOMPARE(d.nPoints, nPoints);
    QCOMPARE(d.nPointsToPlot, nPointsToPlot);
    QCOMPARE(d.durationToPlot, plottedSeconds);
}

void TestParameters::getParametersRecomputesTheFolderOnly()
{
    MainWindow w;
    sessionOf(w).sessionData.defaultFilePath = QStringLiteral("/elsewhere");
    ui<QLineEdit>(w, "lineEditSesNum")->setText(QStringLiteral("99999999999")); // beyond 32 bits
    // Set after the session number, because an edit of that field rebuilds the name and would
    // replace this text.
    ui<QLineEdit>(w, "lineEditOutputFileName")->setText(QStringLiteral("picked.txt"));
    const QString shownFolder = ui<QLineEdit>(w, "lineEditOutputFilePath")->text();
    WindowProbe::getParameters(w);
    QCOMPARE(sessionOf(w).sessionData.sesNum, 0);
    QCOMPARE(sessionOf(w).sessionData.outputFilePath, QStringLiteral("/elsewhere/CHD001"));
    // Only the session takes the new folder. The field goes on showing the one from before the
    // call.
    QCOMPARE(ui<QLineEdit>(w, "lineEditOutputFilePath")->text(), shownFolder);
    // The name is taken from its field as it stands, not rebuilt from code, type and number, so a
    // name chosen by other means survives.
    QCOMPARE(sessionOf(w).sessionData.outputFileName, QStringLiteral("picked.txt"));
}

void TestParameters::plotSpanRule_data()
{
    QTest::addColumn<int>("nPoints");
    QTest::addColumn<double>("durationToPlot");
    QTest::addColumn<bool>("wholeSound");
    QTest::addColumn<int>("nPointsToPlot");
    QTest::addColumn<double>("durationAfter");
    // All rows use 48000 Hz, so 0.25 s asks for 12000 points. Only 6000 exist, and 6000 / 48000 =
    // 0.125 s.
    QTest::newRow("sound shorter than span: cut") << 6000 << 0.25 << false << 6000 << 0.125;
    QTest::newRow("sound longer, whole sound wanted") << 24000 << 0.25 << true << 24000 << 0.5;
    // The only row in which part of the sound is plotted: 12000 of 24000 points, because the whole
    // sound is not wanted.
    QTest::newRow("sound longer, span kept") << 24000 << 0.25 << false << 12000 << 0.25;
    QTest::newRow("equal: nothing changes") << 12000 << 0.25 << true << 12000 << 0.25;
}

void TestParameters::plotSpanRule()
{
    QFETCH(int, nPoints);
    QFETCH(double, durationToPlot);
    QFETCH(bool, wholeSound);
    QFETCH(int, nPointsToPlot);
    QFETCH(double, durationAfter);
    // updatePlotSpan works on the Data passed in and writes its results back there; the four
    // members set here are all that this test gives it.
    Data d;
    d.fs = 48000.0;
    d.nPoints = nPoints;
    d.durationToPlot = durationToPlot;
    d.alwaysPlotEntireWaveformFlag = wholeSound;
    updatePlotSpan(d);
    QCOMPARE(d.nPointsToPlot, nPointsToPlot);
    QCOMPARE(d.durationToPlot, durationAfter);
}

void TestParameters::fftLength_data()
{
    QTest::addColumn<qint64>("nPoints");
    QTest::addColumn<qint64>("nFFT");
    QTest::newRow("12000 points") << qint64(12000) << qint64(16384);
    QTest::newRow("an exact power stays") << qint64(16384) << qint64(16384);
    QTest::newRow("one above a power") << qint64(16385) << qint64(32768);
    // 1 is itself a power of two, 2^0, so it is not raised to 2.
    QTest::newRow("one point") << qint64(1) << qint64(1);
    QTest::newRow("three points") << qint64(3) << qint64(4);
    // Zero samples give a length of 0, not the smallest power, 1.
    QTest::newRow("no points") << qint64(0) << qint64(0);
    // The result, 2^31, no longer fits a 32-bit int, which is why lengths are qint64 here.
    QTest::newRow("2^31 - 1 points") << qint64(2147483647) << qint64(2147483648);
}

void TestParameters::fftLength()
{
    QFETCH(qint64, nPoints);
    QFETCH(qint64, nFFT);
    QCOMPARE(fftLengthFor(nPoints), nFFT);
}

void TestParameters::spectrumPoints_data()
{
    QTest::addColumn<qint64>("nFFT");
    QTest::addColumn<double>("fs");
    QTest::addColumn<int>("points");
    QTest::newRow("16384 at 48000 Hz: 682 up to 2000 Hz") << qint64(16384) << 48000.0 << 682;
    // 2000 * 16384 / 44100 = 743.04, cut to 743.
    QTest::newRow("16384 at 44100 Hz") << qint64(16384) << 44100.0 << 743;
    // 2000 * 16384 / 1000 = 32768 points would be needed, but the spectrum holds no more than
    // 8192.
    QTest::newRow("low rate: cut to nFFT / 2") << qint64(16384) << 1000.0 << 8192;
    // 2000 * 1024 / 4000 = 512 meets the limit exactly, so nothing is lost at the boundary.
    QTest::newRow("exactly nFFT / 2") << qint64(1024) << 4000.0 << 512;
}

void TestParameters::spectrumPoints()
{
    QFETCH(qint64, nFFT);
    QFETCH(double, fs);
    QFETCH(int, points);
    QCOMPARE(frequencyPointsToPlot(nFFT, fs, 2000.0), points);
}

void TestParameters::fieldConversion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("asDouble");
    QTest::addColumn<int>("asInt");
    QTest::newRow("integer") << "48000" << 48000.0 << 48000;
    // The integer conversion rejects a decimal point even when only zeros follow. Fields shown
    // with decimals, such as the duration, must therefore be read as double.
    QTest::newRow("fixed notation") << "250.000" << 250.0 << 0;
    QTest::newRow("letters") << "abc" << 0.0 << 0;
    QTest::newRow("empty") << "" << 0.0 << 0;
    QTest::newRow("negative") << "-5" << -5.0 << -5;
    // A double holds this value exactly, so only the integer reading falls back to 0.
    QTest::newRow("beyond 32 bits") << "2147483648" << 2147483648.0 << 0;
    QTest::newRow("hexadecimal is not decimal") << "0x10" << 0.0 << 0;
    QTest::newRow("surrounding blanks") << " 12 " << 12.0 << 12;
}

void TestParameters::fieldConversion()
{
    QFETCH(QString, text);
    QFETCH(double, asDouble);
    QFETCH(int, asInt);
    QCOMPARE(fieldToDouble(text), asDouble);
    QCOMPARE(fieldToInt(text), asInt);
}

void TestParameters::statusLine()
{
    MainWindow w;
    // Only the length of the sequence matters for the status line; it supplies the total, 12.
    sessionOf(w).randomSequence = QList<int>(12, 0);
    // iTrial counts from 0 and the status from 1, so 2 is shown as 3.
    sessionOf(w).iTrial = 2;
    WindowProbe::updateStatusString(w);
    QCOMPARE(ui<QLineEdit>(w, "lineEditStatus")->text(), QStringLiteral("practice 3/12"));
    QCOMPARE(sessionOf(w).statusString, QStringLiteral("practice 3/12"));
    WindowProbe::comboBoxSesType(w)->setCurrentIndex(1);
    // The last valid index of 12 trials, which must read 12/12.
    sessionOf(w).iTrial = 11;
    WindowProbe::updateStatusString(w);
    QCOMPARE(ui<QLineEdit>(w, "lineEditStatus")->text(), QStringLiteral("experiment 12/12"));
}

void TestParameters::lockedFieldsAreReadable_data()
{
    QTest::addColumn<bool>("sessionRunning"); // the window locks every field for a session
    QTest::newRow("idle") << false;
    QTest::newRow("during a session") << true;
}

// Every locked field's text reaches 4.5:1 against its own background, as the
// window draws it.
void TestParameters::lockedFieldsAreReadable()
{
    QFETCH(bool, sessionRunning);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Disabling a window disables its children in Qt. The grab comes afterwards so that the fields
    // are measured in their locked colours.
    w.setEnabled(!sessionRunning);
    const QImage grab = w.grab().toImage();
    int measured = 0;
    for (QLineEdit *edit : w.findChildren<QLineEdit *>()) {
        // Enabled fields are outside this rule, hidden ones are not in the picture, and an empty
        // field has no text to measure.
        if (!edit->isVisible() || edit->isEnabled() || edit->text().isEmpty())
            continue;
        // The field's rectangle is moved into window coordinates, as the grab covers the window
        // and the field may sit inside nested containers.
        const double ratio = textContrast(grab, QRect(edit->mapTo(&w, QPoint(0, 0)), edit->size()));
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1: %2:1").arg(edit->objectName()).arg(ratio, 0, 'f', 2)));
        ++measured;
    }
    // Keeps the loop from passing with little or nothing measured. Idle, eight locked fields have
    // text: wav folder and name, rate, duration, silent interval, output folder and name, status.
    // A session adds subject code, session number and presentations; the seed is locked too but
    // empty.
    QVERIFY(measured >= (sessionRunning ? 11 : 8));
    QVERIFY(!ui<QLineEdit>(w, "lineEditStatus")->isEnabled()); // never editable
}

void TestParameters::wavFields()
{
    MainWindow w;
    sessionOf(w).sessionData.wavFilePath = QStringLiteral("/stimuli");
    for (const char *name : {"one.wav", "two.wav"}) {
        Record r;
        r.fileName = QString::fromLatin1(name);
        sessionOf(w).sessionData.records.append(r);
    }
    // The index counts from 0, so 1 selects the second record, two.wav.
    sessionOf(w).iFile = 1;
    WindowProbe::updateWavTextFields(w);
    QCOMPARE(ui<QLineEdit>(w, "lineEditWavFilePath")->text(), QStringLiteral("/stimuli"));
    QCOMPARE(ui<QLineEdit>(w, "lineEditWavFileName")->text(), QStringLiteral("two.wav"));
    // No record for the index: the current sound's name, never a read past the list.
    sessionOf(w).iFile = 2;
    // With two records, index 2 is the first one past the end. The name set here differs from both
    // records, so the result shows where it came from.
    sessionOf(w).sessionData.wavFileName = QStringLiteral("current.wav");
    WindowProbe::updateWavTextFields(w);
    QCOMPARE(ui<QLineEdit>(w, "lineEditWavFileName")->text(), QStringLiteral("current.wav"));
}

void TestParameters::refreshAfterATest()
{
    MainWindow w;
    w.setEnabled(false);
    // Disabled on its own account, not just through the window. Qt does not undo that when the
    // parent is enabled again, so the refresh has to enable the field itself.
    ui<QLineEdit>(w, "lineEditNTimes")->setEnabled(false);
    ui<QPushButton>(w, "pushButtonPractice")->setEnabled(false);
    // Under a disabled window this request takes effect only once the window is enabled. If the
    // refresh did not lock the button, it would come back usable.
    ui<QPushButton>(w, "pushButtonGo")->setEnabled(true);
    WindowProbe::refreshMainWindow(w);
    QVERIFY(w.isEnabled());
    QVERIFY(ui<QLineEdit>(w, "lineEditNTimes")->isEnabled());
    QVERIFY(ui<QPushButton>(w, "pushButtonPractice")->isEnabled());
    // Unlike in the idle window, the experiment button is now open, although it was not touched
    // above.
    QVERIFY(ui<QPushButton>(w, "pushButtonExperiment")->isEnabled());
    QVERIFY(!ui<QPushButton>(w, "pushButtonGo")->isEnabled());
}

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code is included below,
// after the class it refers to.
LULLEN_TEST_MAIN(TestParameters)
#include "test_mainwindow_parameters.moc"
