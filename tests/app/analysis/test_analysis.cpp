// Stimulus loading and its amplitude spectrum: a real window loading real files
// from a temporary folder (the transform on its own: test_realfft).

#include "analysisfixture.h"
#include "mainwindow.h"
#include "windowprobe.h"
#include "session.h"
#include "dialoganswerer.h"
#include "testsupport.h"
#include "trialschedule.h"

#include <QLineEdit>
#include <QtTest>

#include <cmath>
#include <memory>
#include <vector>

using analysisfixture::rampValue;
using analysisfixture::writeRamp;

// Qt Test runs init() and cleanup() around each data row, so every row has its own folder and
// window. A test writes WAV files, schedules them as records, loads a trial through genWav and
// genFFT, and compares the session's state with numbers worked out by hand. The _data slots supply
// the rows of the test of the same name.
class TestAnalysis : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loadsStimulus_data();
    void loadsStimulus();
    void plotSpan_data();
    void plotSpan();
    void spectrumPointsCutAtHalfLength();
    void entryNamesTheFilePicked();
    void unusableStimulus_data();
    void unusableStimulus();
    void usableStimulusAfterUnusableOne();

private:
    // Records for `names` in the temporary folder; trial i presents record order[i].
    void schedule(const QStringList &names, const QList<int> &order);
    // genWav then genFFT for `trial`, failing the test on any message box.
    bool loadTrialQuietly(int trial);
    // The checks inside return from this helper alone: a failure is recorded, but the calling test
    // runs on to its next line.
    void checkOnGrid(const QList<QPointF> &points, double step, qsizetype n);
    QString path(const QString &name) const { return dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<MainWindow> w;
};

void TestAnalysis::init()
{
    // A failed check here makes Qt Test skip the test function, so no test runs without its
    // folder.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    w = std::make_unique<MainWindow>();
}

void TestAnalysis::cleanup()
{
    // Boxes still open are closed while the window exists, and the window goes before the folder
    // that holds its files.
    dialogs::closeAll();
    w.reset();
    dir.reset();
}

void TestAnalysis::schedule(const QStringList &names, const QList<int> &order)
{
    TrialSchedule::set(*w, dir->path(), names, order);
}

// Every point lies at a whole multiple of `step` below n × step: x exists only
// for what is plotted, on the session's grid.
void TestAnalysis::checkOnGrid(const QList<QPointF> &points, double step, qsizetype n)
{
    if (n == 0) {
        QVERIFY(points.isEmpty());
        return;
    }
    QVERIFY(!points.isEmpty());
    QCOMPARE(points.front().x(), 0.0);
    for (const QPointF &p : points) {
        // The position is turned back into a grid index. With a step of 48000 / 16384 = 2.9296875
        // Hz, x = 5.859375 gives k = 2. The tolerance of 1e-6 of a step absorbs the rounding of
        // the division. The number of points is not checked, so a curve drawn with fewer points
        // than n passes too.
        const double k = p.x() / step;
        if (std::abs(k - std::round(k)) > 1e-6 || std::round(k) >= static_cast<double>(n))
            QFAIL(qPrintable(QStringLiteral("x %1 is not on the grid of %2 below %3").arg(p.x()).arg(step).arg(n)));
    }
}

bool TestAnalysis::loadTrialQuietly(int trial)
{
    sessionOf(*w).iTrial = trial;
    // Must exist before genWav, because a modal box would otherwise hold the test up with nobody
    // to answer it.
    dialogs::DialogAnswerer guard({}); // any box is unexpected
    WindowProbe::genWav(*w);
    WindowProbe::genFFT(*w);
    if (!guard.done())
        qWarning() << guard.failure();
    return guard.done();
}

// ---- loading through the window -----------------------------------------------

void TestAnalysis::loadsStimulus_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("frames");
    QTest::addColumn<double>("duration");
    QTest::addColumn<QString>("field");
    QTest::addColumn<qint64>("nFFT");
    QTest::addColumn<int>("nFrequencyPoints");

    // 12000 frames are padded to the next power of two, 16384. That spans 16384 / 48000 = 0.3413
    // s, and times the 2000 Hz upper frequency it gives 682.67, cut to 682 points. The duration
    // still comes from the 12000 frames: 0.25 s.
    QTest::newRow("mono 12000 frames at 48000 Hz")
        << 1 << 48000 << 12000 << 0.25 << "250.000" << qint64(16384) << 682;
    QTest::newRow("stereo 12000 frames: left channel")
        << 2 << 48000 << 12000 << 0.25 << "250.000" << qint64(16384) << 682;
    QTest::newRow("four channels: first channel")
        << 4 << 48000 << 12000 << 0.25 << "250.000" << qint64(16384) << 682;
    // 8192 is not raised to 16384: 8192 / 48000 * 2000 = 341.33 gives 341 points, and the field
    // shows 170.667 ms.
    QTest::newRow("8192 frames: a power of two stays")
        << 1 << 48000 << 8192 << 8192.0 / 48000 << "170.667" << qint64(8192) << 341;
    // A transform of length 1 has 1 / 2 = 0 bins in integer division, so the amplitudes and the
    // spectrum's points must both be empty. The field rounds 0.0208 ms to 0.021.
    QTest::newRow("one frame: no spectrum bins")
        << 1 << 48000 << 1 << 1.0 / 48000 << "0.021" << qint64(1) << 0;
    // Its length as heard: every frame at the session's rate, not the second it was recorded in.
    QTest::newRow("file at 12000 Hz played at 48000 Hz")
        << 1 << 12000 << 12000 << 0.25 << "250.000" << qint64(16384) << 682;
}

void TestAnalysis::loadsStimulus()
{
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(int, frames);
    QFETCH(double, duration);
    QFETCH(QString, field);
    QFETCH(qint64, nFFT);
    QFETCH(int, nFrequencyPoints);

    QVERIFY(writeRamp(path("s.wav"), channels, static_cast<uint32_t>(rate), frames));
    schedule({"s.wav"}, {0});
    // The expected nPointsToPlot below equals the frame count only under this default, so it is
    // checked before the load.
    QVERIFY(sessionOf(*w).sessionData.alwaysPlotEntireWaveformFlag);
    QVERIFY(loadTrialQuietly(0));

    // A reference, so the checks below read the live session data, not a copy.
    const Data &d = sessionOf(*w).sessionData;
    QCOMPARE(d.nPoints, frames);
    QCOMPARE(d.duration, duration);
    QCOMPARE(ui<QLineEdit>(*w, "lineEditDuration")->text(), field);
    QCOMPARE(sessionOf(*w).nFFT, nFFT);
    QCOMPARE(d.nFrequencyPointsToPlot, nFrequencyPoints);
    QCOMPARE(WindowProbe::fftPoints(*w).size(), qsizetype(nFrequencyPoints));
    QCOMPARE(sessionOf(*w).fftAmplitudes.size(), qsizetype(nFFT / 2));
    QCOMPARE(sessionOf(*w).fftLengthSec, nFFT / 48000.0);
    QCOMPARE(sessionOf(*w).frequencyResolution, 48000.0 / nFFT);

    // The first channel, scaled to full scale, every frame.
    QCOMPARE(sessionOf(*w).wavSamples.size(), qsizetype(frames));
    for (int i = 0; i < frames; ++i) {
        // Exact comparison works because dividing a 16-bit value by 32768, a power of two, loses
        // nothing in a double. Frame 1 of the first channel is -9993 / 32768; the second channel
        // would be 5000 higher, so taking the wrong channel or mixing them shows at once.
        if (sessionOf(*w).wavSamples[i] != rampValue(i, 0) / 32768.0)
            QFAIL(qPrintable(QStringLiteral("frame %1: %2").arg(i).arg(sessionOf(*w).wavSamples[i])));
    }

    // The whole sound is plotted, on the session's rate.
    QCOMPARE(d.nPointsToPlot, frames);
    QCOMPARE(d.durationToPlot, frames / 48000.0);
    // Both axes on the session's rate: ms per frame, Hz per bin.
    WindowProbe::displayWav(*w);
    checkOnGrid(WindowProbe::wavPoints(*w), 1000.0 / 48000.0, frames);
    // checkOnGrid sets no lower bound on the last point, so the shortest sounds are checked for it
    // here: one frame must end at x = 0.
    if (frames <= 2)
        QCOMPARE(WindowProbe::wavPoints(*w).back().x(), (frames - 1) * (1000.0 / 48000.0));
    WindowProbe::displayFFT(*w);
    checkOnGrid(WindowProbe::fftPoints(*w), 48000.0 / nFFT, nFrequencyPoints);
}

void TestAnalysis::plotSpan_data()
{
    QTest::addColumn<bool>("entireFlag");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("nPointsToPlot");
    QTest::addColumn<double>("durationToPlot");

    // At 48000 Hz the 0.25 s span holds 12000 frames. A sound of 24000 frames is cut to that,
    // while one of 4800 frames lasts 0.1 s and pulls the span down with it. With the flag set, the
    // sound's own length decides in both directions.
    QTest::newRow("flag clear, 24000 frames cut to the 0.25 s span") << false << 24000 << 12000 << 0.25;
    QTest::newRow("flag clear, 4800 frames shrink the span") << false << 4800 << 4800 << 0.1;
    QTest::newRow("flag set, 24000 frames plotted whole") << true << 24000 << 24000 << 0.5;
    QTest::newRow("flag set, 4800 frames plotted whole") << true << 4800 << 4800 << 0.1;
}

void TestAnalysis::plotSpan()
{
    QFETCH(bool, entireFlag);
    QFETCH(int, frames);
    QFETCH(int, nPointsToPlot);
    QFETCH(double, durationToPlot);

    QVERIFY(writeRamp(path("s.wav"), 1, 48000, frames));
    schedule({"s.wav"}, {0});
    // Both values go in before the load, whose result depends on them.
    sessionOf(*w).sessionData.alwaysPlotEntireWaveformFlag = entireFlag;
    sessionOf(*w).sessionData.durationToPlot = 0.25;
    QVERIFY(loadTrialQuietly(0));

    QCOMPARE(sessionOf(*w).sessionData.nPointsToPlot, nPointsToPlot);
    QCOMPARE(sessionOf(*w).sessionData.durationToPlot, durationToPlot);
    QCOMPARE(sessionOf(*w).wavSamples.size(), qsizetype(frames));
    WindowProbe::displayWav(*w);
    checkOnGrid(WindowProbe::wavPoints(*w), 1000.0 / 48000.0, nPointsToPlot);

    // The rule on its own gives the same span again.
    WindowProbe::updateNPointsToPlot(*w);
    // Guards against drift when the rule is applied twice: after the short file the span is
    // already 0.1 s, and 0.1 * 48000 must give 4800 frames again.
    QCOMPARE(sessionOf(*w).sessionData.nPointsToPlot, nPointsToPlot);
    QCOMPARE(sessionOf(*w).sessionData.durationToPlot, durationToPlot);
}

void TestAnalysis::spectrumPointsCutAtHalfLength()
{
    // In a session at 1000 Hz a 100-frame sound gives nFFT 128 and 0.128 s x
    // 2000 Hz = 256 bins up to the upper frequency, more than the 64 there are.
    // The file's own rate does not count, so it may be one a sound card plays.
    QVERIFY(writeRamp(path("s.wav"), 1, 8000, 100));
    schedule({"s.wav"}, {0});
    sessionOf(*w).sessionData.fs = 1000.0;
    QVERIFY(loadTrialQuietly(0));
    QCOMPARE(sessionOf(*w).nFFT, qint64(128));
    // The cap is nFFT / 2 = 64, the number of amplitudes; without it the plot would ask for 256
    // values from a list of 64.
    QCOMPARE(sessionOf(*w).sessionData.nFrequencyPointsToPlot, 64);
    QCOMPARE(WindowProbe::fftPoints(*w).size(), qsizetype(64));
    QCOMPARE(sessionOf(*w).fftAmplitudes.size(), qsizetype(64));
}

void TestAnalysis::entryNamesTheFilePicked()
{
    // The files have 1000, 2000 and 3000 frames, so nPoints alone tells which one was loaded.
    const QStringList names{"a_CHD.wav", "b.wav", "c.wav"};
    for (int i = 0; i < names.size(); ++i)
        QVERIFY(writeRamp(path(names[i]), 1, 48000, 1000 * (i + 1)));
    // Record 2 comes up twice and no trial number equals its record number, so mixing up the two
    // indexes fails. Trial 0 must load c.wav with 3000 frames.
    const QList<int> order{2, 0, 2, 1};
    schedule(names, order);

    for (int trial = 0; trial < order.size(); ++trial) {
        QVERIFY(loadTrialQuietly(trial));
        const QString picked = names[order[trial]];
        QCOMPARE(sessionOf(*w).iFile, order[trial]);
        QCOMPARE(sessionOf(*w).sessionData.wavFileName, picked);
        QCOMPARE(sessionOf(*w).sessionData.wavFilePath, dir->path());
        QCOMPARE(sessionOf(*w).wavFileFullPath, dir->path() + "/" + picked);
        QCOMPARE(sessionOf(*w).sessionData.entries[trial].fileName, picked);
        QCOMPARE(sessionOf(*w).sessionData.entries[trial].filePath, dir->path());
        QCOMPARE(sessionOf(*w).sessionData.nPoints, 1000 * (order[trial] + 1));
    }
    // Trials not yet presented keep their empty entry.
    schedule(names, {1, 0});
    QVERIFY(loadTrialQuietly(0));
    QCOMPARE(sessionOf(*w).sessionData.entries[1].fileName, QString());
}

// Fixtures that the window cannot present, each written after a good file has
// been loaded, so stale samples would show.
void TestAnalysis::unusableStimulus_data()
{
    // kind selects how unusableStimulus() builds bad.wav, and reason is a part of the message the
    // window must show.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");

    // This kind has no branch in the test: bad.wav is simply not written.
    QTest::newRow("missing file") << "missing" << "does not exist";
    QTest::newRow("empty file") << "empty" << "is empty";
    QTest::newRow("text, not a WAV file") << "text" << "is not a WAV file";
    QTest::newRow("32-bit PCM") << "32bit" << "has 32 bits per sample";
    QTest::newRow("header with no channels") << "nochannels" << "no channels";
    QTest::newRow("header with sample rate 0") << "norate" << "sample rate of 0 Hz";
    QTest::newRow("no frames") << "noframes" << "no sound frames";
    QTest::newRow("data area shorter than the header says") << "truncated" << "shorter than its header";
    // The limits of the check before the session hold for each trial too.
    QTest::newRow("3 minutes, longer than a stimulus may last") << "long"
        << "lasts 180 s as played at 48000 Hz, longer than the 120 s (2 minutes) a stimulus may last";
}

void TestAnalysis::unusableStimulus()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    QVERIFY(writeRamp(path("good.wav"), 1, 48000, 12000));
    const QString bad = path("bad.wav");
    if (kind == "empty") {
        QVERIFY(testsupport::writeBytes(bad, {}));
    } else if (kind == "text") {
        QVERIFY(testsupport::writeBytes(bad, QByteArray(200, 'x')));
    } else if (kind == "32bit") {
        QVERIFY(testsupport::writeWav(bad, 1, 48000, 32, std::vector<int32_t>(100, 1000)));
    } else if (kind == "nochannels") {
        QVERIFY(testsupport::writeWav(bad, 0, 48000, 16, std::vector<int32_t>(100, 1000)));
    } else if (kind == "norate") {
        QVERIFY(testsupport::writeWav(bad, 1, 0, 16, std::vector<int32_t>(100, 1000)));
    } else if (kind == "noframes") {
        QVERIFY(testsupport::writeWav(bad, 1, 48000, 16, {}));
    } else if (kind == "truncated") {
        QVERIFY(writeRamp(bad, 1, 48000, 12000));
        // The header still states 12000 * 2 = 24000 data bytes, while 10000 remain after its 44
        // bytes.
        QVERIFY(QFile::resize(bad, 44 + 10000));
    } else if (kind == "long") {
        // A header stating 3 minutes of 16-bit mono over a hole: no sample is written.
        const quint32 dataSize = 3u * 60 * 48000 * 2;
        // dataSize is 17280000 bytes, which is 8640000 frames or 180 s at 48000 Hz. The file
        // starts as a bare header, whose size field is then overwritten.
        QVERIFY(testsupport::writeWav(bad, 1, 48000, 16, {}));
        QFile f(bad);
        // ReadWrite keeps the header just written; WriteOnly alone would empty the file.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(40));
        // The data size sits at offset 40 of the 44-byte header, low byte first: 17280000 is
        // 0x0107AC00 and is written as 00 AC 07 01.
        const char size[4] = {char(dataSize & 0xFF), char((dataSize >> 8) & 0xFF), char((dataSize >> 16) & 0xFF),
                              char(dataSize >> 24)};
        QCOMPARE(f.write(size, 4), qint64(4));
        // The file is stretched to the length its header states, or it would be refused as
        // truncated before its duration mattered.
        QVERIFY(f.resize(44 + dataSize));
    }
    schedule({"good.wav", "bad.wav"}, {0, 1});
    QVERIFY(loadTrialQuietly(0));
    QCOMPARE(sessionOf(*w).wavSamples.size(), qsizetype(12000));
    // The good file leaves 12000 / 48000 = 0.25 s here, which the failed load must not change.
    const double spanBefore = sessionOf(*w).sessionData.durationToPlot;

    sessionOf(*w).iTrial = 1;
    // loadTrialQuietly() would fail on the box this trial has to show, so the steps are done by
    // hand with one press of Ok prepared.
    dialogs::DialogAnswerer answerer({dialogs::press(QMessageBox::Ok)});
    WindowProbe::genWav(*w);
    QVERIFY2(answerer.done(), qPrintable(answerer.failure()));
    // value(0) yields an empty string when no box came up, so the check fails with a message
    // instead of reading past the list.
    QVERIFY2(answerer.texts().value(0).contains(QDir::toNativeSeparators(bad)), qPrintable(answerer.texts().value(0)));
    QVERIFY2(answerer.texts().value(0).contains(reason), qPrintable(answerer.texts().value(0)));
    // Run after the failed load too: with no samples it has to clear the previous spectrum.
    WindowProbe::genFFT(*w);

    // Nothing of the previous sound remains to be drawn or played.
    const Data &d = sessionOf(*w).sessionData;
    // The entry names the trial's file even though it could not be loaded.
    QCOMPARE(d.entries[1].fileName, QString("bad.wav"));
    QCOMPARE(d.nPoints, 0);
    QCOMPARE(d.duration, 0.0);
    QCOMPARE(ui<QLineEdit>(*w, "lineEditDuration")->text(), QString("0.000"));
    QVERIFY(sessionOf(*w).wavSamples.isEmpty());
    WindowProbe::displayWav(*w);
    QVERIFY(WindowProbe::wavPoints(*w).isEmpty());
    QCOMPARE(d.nPointsToPlot, 0);
    QCOMPARE(d.durationToPlot, spanBefore);
    QCOMPARE(sessionOf(*w).nFFT, qint64(0));
    QCOMPARE(sessionOf(*w).frequencyResolution, 0.0);
    QVERIFY(sessionOf(*w).fftAmplitudes.isEmpty());
    QVERIFY(WindowProbe::fftPoints(*w).isEmpty());
    QCOMPARE(d.nFrequencyPointsToPlot, 0);
}

void TestAnalysis::usableStimulusAfterUnusableOne()
{
    QVERIFY(writeRamp(path("good.wav"), 2, 48000, 6000));
    schedule({"missing.wav", "good.wav"}, {0, 1});
    {
        // The inner scope ends this answerer before loadTrialQuietly() sets up its own, so the two
        // do not compete for a box.
        dialogs::DialogAnswerer answerer({dialogs::press(QMessageBox::Ok)});
        WindowProbe::genWav(*w);
        QVERIFY2(answerer.done(), qPrintable(answerer.failure()));
    }
    WindowProbe::genFFT(*w);
    QVERIFY(loadTrialQuietly(1));
    QCOMPARE(sessionOf(*w).sessionData.nPoints, 6000);
    QCOMPARE(sessionOf(*w).sessionData.nPointsToPlot, 6000);
    QCOMPARE(sessionOf(*w).wavSamples.size(), qsizetype(6000));
    // Frame 5999 is the last one: 5999 * 7 % 20000 = 1993, less 10000 gives -8007. The right
    // channel would give -3007.
    QCOMPARE(sessionOf(*w).wavSamples[5999], rampValue(5999, 0) / 32768.0);
    // 6000 frames are padded to 8192, which gives 4096 amplitudes; nothing of the failed trial's
    // zero length remains.
    QCOMPARE(sessionOf(*w).nFFT, qint64(8192));
    QCOMPARE(sessionOf(*w).fftAmplitudes.size(), qsizetype(4096));
}

LULLEN_TEST_MAIN(TestAnalysis)
#include "test_analysis.moc"
