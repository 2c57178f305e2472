// The three charts: as built with the window, and after each refresh with real
// stimuli loaded from a temporary folder.

#include "analysisfixture.h"
#include "chartpoints.h"
#include "mainwindow.h"
#include "windowprobe.h"
#include "session.h"
#include "paintwatch.h"
#include "responses.h"
#include "sessionrules.h"
#include "dialoganswerer.h"
#include "testsupport.h"
#include "trialschedule.h"

#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGridLayout>
#include <QLineSeries>
#include <QScreen>
#include <QSet>
#include <QValueAxis>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

using analysisfixture::rampValue;
using analysisfixture::writeRamp;

// The waveform's x step at the session's 48000 Hz, ms.
constexpr double kMsPerFrame = 1000.0 / 48000.0;

// Checks the three charts at three levels: the point lists and ranges the window keeps, the series
// and axes of each chart, and the pixels painted. A typical test writes WAV files into `dir`,
// names them in a schedule, loads a trial with prepareTrialQuietly(), then compares the series
// with a curve recomputed by curvePoints(). penInk() and labelInk() look at a fresh render of a
// view, shownPixels() at what the event loop has already painted. Qt Test runs init() and
// cleanup() around each test and each data row, so no window or file carries over from one to the
// next.
class TestCharts : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void curvePointsOfRows_data();
    void curvePointsOfRows();
    void chartsAsBuilt();
    void buildersAddNothingTwice();
    void waveformOfWholeSound();
    void shortSoundPlottedPointByPoint();
    void waveformCutToSpanKeepsWholeRange();
    void constantSoundGivesFlatRange();
    void spectrumPointsAndRange();
    void unusableSoundShowsEmptyCharts();
    void curvesDrawnWithHairline();
    void repaintShowsEachNewCurve();
    void axisLabelsStayAfterNewRanges();
    void repaintMatchesUncachedReference();
    void trendAtSessionStart_data();
    void trendAtSessionStart();
    void trendAxisGrows_data();
    void trendAxisGrows();
    void trendWithoutFiles();

private:
    // Device-pixel columns of a chart's plot area.
    static int columns(const QChartView *view, const QChart *chart);
    // `points` are the chart points of values 0..n-1 for a plot about as wide as
    // `columns`: the plot area shifts a few pixels once new axis labels are laid out.
    template <typename T>
    static void checkCurve(const QList<QPointF> &points, double xStep, const QList<T> &values,
                           qsizetype n, int columns);
    // `order` holds one index into `names` per trial: {0, 1, 0} presents the first file, then the
    // second, then the first again.
    void schedule(const QStringList &names, const QList<int> &order);
    bool prepareTrialQuietly(int trial);
    bool prepareTrialQuietly(MainWindow &window, int trial);

    // Declared before the window, so the window is destroyed first even where cleanup() has not
    // reset both.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<MainWindow> w;
};

void TestCharts::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    w = std::make_unique<MainWindow>();
    w->show();
    // The tests read plot area sizes and painted pixels, which need a window that has been shown
    // and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
}

int TestCharts::columns(const QChartView *view, const QChart *chart)
{
    // The plot area is in logical units, so it is scaled to device pixels and rounded up: 500.3
    // wide at a ratio of 2 gives 1001 columns.
    return static_cast<int>(std::ceil(chart->plotArea().width() * view->devicePixelRatioF()));
}

// Pixels of a view's plot area painted in the series' pen colour; with
// `upperPart`, of its upper three quarters only.
static int penInk(QChartView *view, QChart *chart, const QLineSeries *series, bool upperPart = false)
{
    // grab() paints the view anew, so this count tells what the view would draw now, not whether
    // the event loop has repainted it.
    const QImage image = view->grab().toImage();
    // The plot area is in chart coordinates and goes through the scene to the view, since the
    // pixels below are addressed in view coordinates.
    const QRect plot = view->mapFromScene(chart->mapToScene(chart->plotArea())).boundingRect();
    const qreal dpr = image.devicePixelRatio();
    const QColor pen = series->pen().color();
    int n = 0;
    // The bound is exclusive. For a plot at top 20 and 200 high, `upperPart` stops before y = 170;
    // otherwise the scan runs one row past the plot's last row, so a curve lying on the lower edge
    // is still counted.
    const int bottom = upperPart ? plot.top() + plot.height() * 3 / 4 : plot.bottom() + 2;
    for (int y = plot.top() - 1; y < bottom; ++y)
        for (int x = plot.left() + 1; x < plot.right(); ++x) {
            // One device pixel is sampled per logical pixel, so the count is in logical pixels
            // whatever the screen's ratio.
            const QColor c = image.pixelColor(int(x * dpr), int(y * dpr));
            // Antialiasing blends the curve with its background, so a near match counts: channel
            // differences of 20, 20 and 19 add up to 59 and pass, three of 20 do not.
            n += std::abs(c.red() - pen.red()) + std::abs(c.green() - pen.green())
                     + std::abs(c.blue() - pen.blue())
                 < 60;
        }
    return n;
}

// Declared ahead because tests above the definition call it.
static std::pair<int, int> labelInk(QChartView *view, QChart *chart);

// Recomputes the curve with curvePoints() and compares it with the one the window plotted. The
// column count the window used is read back from the number of points, as the plot area may have
// moved since. A failing check returns from this helper only; the calling test runs on, though it
// is marked as failed.
template <typename T>
void TestCharts::checkCurve(const QList<QPointF> &points, double xStep, const QList<T> &values,
                            qsizetype n, int plotColumns)
{
    // With more than 10 columns the tolerance `plotColumns / 10` below is at least 1, as it is an
    // integer division.
    QVERIFY(plotColumns > 10);
    int used = plotColumns; // the columns the window drew for
    if (points.size() == n) {
        // One point per value is right only up to two values per column, with a tenth of slack for
        // the shifted plot area: a plot 500 columns wide allows up to 1100 values.
        QVERIFY(n <= 2 * plotColumns * 1.1);
    } else {
        // A reduced curve has a minimum and a maximum for each column, so the number of points is
        // even and half of it is the column count: 1000 points mean 500 columns.
        QCOMPARE(points.size() % 2, 0);
        used = static_cast<int>(points.size() / 2);
        QVERIFY2(std::abs(used - plotColumns) <= plotColumns / 10,
                 qPrintable(QStringLiteral("%1 columns on a plot %2 wide").arg(used).arg(plotColumns)));
    }
    QList<QPointF> expected;
    // curvePointsOfRows() checks curvePoints() against numbers written by hand, so here it can
    // serve as the reference for what the window passed to it.
    curvePoints(xStep, values, n, used, expected);
    QCOMPARE(points, expected);
}

// Each row gives the input of curvePoints() and the exact points expected, on both sides of the
// limit of two values per column.
void TestCharts::curvePointsOfRows_data()
{
    using Points = QList<QPointF>;
    // QFETCH finds a column by its name and type, so both must match the fetches in
    // curvePointsOfRows().
    QTest::addColumn<double>("xStep");
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<qsizetype>("n");
    QTest::addColumn<int>("columns");
    QTest::addColumn<Points>("points");
    QTest::newRow("none") << 1.0 << QList<double>{0.5} << qsizetype(0) << 3 << Points{};
    // Three values on two columns stay below the limit of four, so nothing is reduced and x is the
    // index times the step: the last value lies at 2 x 2.0 = 4.
    QTest::newRow("under two per column: each value") << 2.0 << QList<double>{0.5, -0.25, 1} << qsizetype(3) << 2
                                                      << Points{{0, 0.5}, {2, -0.25}, {4, 1}};
    // Exactly at the limit, four values on two columns, each value still gets its own point.
    QTest::newRow("two per column: each value") << 0.5 << QList<double>{4, 3, 2, 1} << qsizetype(4) << 2
                                                << Points{{0, 4}, {0.5, 3}, {1, 2}, {1.5, 1}};
    // `n` decides, not the length of the list: 9 and 10 are present but not plotted.
    QTest::newRow("only the first n") << 1.0 << QList<double>{7, 8, 9, 10} << qsizetype(2) << 5
                                      << Points{{0, 7}, {1, 8}};
    // Three values a column: min then max, then max then min, at the column's first x.
    QTest::newRow("pairs alternate") << 0.5 << QList<double>{3, 1, 2, 5, 4, 6, 0, 9, 8, 7, 7, 7} << qsizetype(12) << 4
                                     << Points{{0, 1}, {0, 3}, {1.5, 6}, {1.5, 4},
                                               {3, 0}, {3, 9}, {4.5, 7}, {4.5, 7}};
    // 7 values over 3 columns: 2, 2 and 3 of them.
    QTest::newRow("uneven columns") << 1.0 << QList<double>{1, -1, 2, 0, 5, -3, 4} << qsizetype(7) << 3
                                    << Points{{0, -1}, {0, 1}, {2, 2}, {2, 0}, {4, -3}, {4, 5}};
    // Five values over two columns split into {1, 2} and {3, 4, 5}; the second column starts at
    // index 2 and lists its maximum first. Reading one value too many would show up as a maximum
    // of 99.
    QTest::newRow("past n is left out") << 1.0 << QList<double>{1, 2, 3, 4, 5, 99} << qsizetype(5) << 2
                                        << Points{{0, 1}, {0, 2}, {2, 5}, {2, 3}};
}

void TestCharts::curvePointsOfRows()
{
    QFETCH(double, xStep);
    QFETCH(QList<double>, values);
    QFETCH(qsizetype, n);
    QFETCH(int, columns);
    QFETCH(QList<QPointF>, points);
    // The list is reused from the last refresh: its old points do not stay.
    QList<QPointF> made(9, QPointF(-5, -5));
    curvePoints(xStep, values, n, columns, made);
    QCOMPARE(made, points);
}

// Qt Test calls this after a failed test too, when a box may still be open. The window goes before
// the folder, whose files are deleted with it.
void TestCharts::cleanup()
{
    dialogs::closeAll();
    w.reset();
    dir.reset();
}

void TestCharts::schedule(const QStringList &names, const QList<int> &order)
{
    TrialSchedule::set(*w, dir->path(), names, order);
}

// Load, analyse and chart one trial as the session does; false on any box.
bool TestCharts::prepareTrialQuietly(int trial)
{
    // Most tests use one window; the overload below takes another for the comparison of two.
    return prepareTrialQuietly(*w, trial);
}

bool TestCharts::prepareTrialQuietly(MainWindow &window, int trial)
{
    // The local name hides the member of the same name, so the lines below act on the window
    // passed in.
    MainWindow *w = &window;
    // The trial index picks the schedule's entry to load, so it has to be set before loadTrial().
    sessionOf(*w).iTrial = trial;
    dialogs::DialogAnswerer guard({}); // any box is unexpected
    WindowProbe::loadTrial(*w);
    return guard.done();
}

// Reads the window just as init() left it, with no sound loaded, so the ranges and empty series
// found here come from the construction alone.
void TestCharts::chartsAsBuilt()
{
    // Holds the objects found in the window next to the values they should have, so that one loop
    // can check all three charts.
    struct Expect
    {
        QChartView *view;
        QChart *chart;
        QLineSeries *series;
        QValueAxis *x;
        QValueAxis *y;
        QString title, xTitle, yTitle;
        int row, columnSpan;
        qreal minimumWidth;
    };
    // `row` has two uses: it selects the chart's members and it is the grid row where the view is
    // expected.
    const auto expect = [this](ChartRow row, const char *title, const char *xTitle, const char *yTitle,
                               int columnSpan, qreal minimumWidth) {
        const WindowProbe::ChartMembers m = WindowProbe::chartMembers(*w, row);
        return Expect{m.view, m.chart, m.series, m.x, m.y, title, xTitle, yTitle, int(row), columnSpan,
                      minimumWidth};
    };
    const Expect charts[] = {
        expect(WavChart, "Time Waveform", "Time (ms)", "Amplitude", 1, 200),
        expect(FftChart, "Amplitude Spectrum", "Frequency (Hz)", "Amplitude", 1, 200),
        expect(TrendChart, "Response Trend", "Sound File", "Mother's voice, chosen (n times)", 2, 400),
    };
    for (const Expect &e : charts) {
        // Checked before the lines below follow these pointers.
        QVERIFY(e.view && e.chart && e.series && e.x && e.y);
        QCOMPARE(e.view->chart(), e.chart);
        QVERIFY(e.view->renderHints().testFlag(QPainter::Antialiasing));
        QCOMPARE(e.chart->title(), e.title);
        QCOMPARE(e.chart->titleFont(), WindowProbe::chartTitleFont(*w));
        QVERIFY(!e.chart->legend()->isVisible());
        QCOMPARE(e.chart->margins(), QMargins(0, 0, 0, 0));
        QCOMPARE(e.chart->minimumWidth(), e.minimumWidth);
        // Comparing whole lists also catches a second series or axis left in the chart, which a
        // look at the first entry alone would miss.
        QCOMPARE(e.chart->series(), QList<QAbstractSeries *>{e.series});
        QCOMPARE(e.chart->axes(Qt::Horizontal), QList<QAbstractAxis *>{e.x});
        QCOMPARE(e.chart->axes(Qt::Vertical), QList<QAbstractAxis *>{e.y});
        QCOMPARE(e.x->alignment(), Qt::AlignBottom);
        QCOMPARE(e.y->alignment(), Qt::AlignLeft);
        // A series is scaled by the axes attached to it; with one of the two missing it would not
        // follow that axis' new ranges.
        QCOMPARE(e.series->attachedAxes().size(), 2);
        QCOMPARE(e.x->titleText(), e.xTitle);
        QCOMPARE(e.y->titleText(), e.yTitle);
        for (QValueAxis *axis : {e.x, e.y}) {
            QCOMPARE(axis->labelsFont(), WindowProbe::axisLabelFont(*w));
            QCOMPARE(axis->titleFont(), WindowProbe::axisTitleFont(*w));
        }
        QVERIFY(e.series->points().isEmpty());

        // indexOf() gives -1 for a widget that is not in the layout. That has to be ruled out
        // first, as there would be no position to read into the four variables.
        const int index = ui<QGridLayout>(*w, "gridLayoutRight")->indexOf(e.view);
        QVERIFY(index >= 0);
        int row, column, rowSpan, columnSpan;
        ui<QGridLayout>(*w, "gridLayoutRight")->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        QCOMPARE(row, e.row);
        QCOMPARE(column, 0);
        QCOMPARE(rowSpan, 1);
        QCOMPARE(columnSpan, e.columnSpan);
    }
    QCOMPARE(seriesOf(*w, WavChart)->name(), QString());
    QCOMPARE(seriesOf(*w, TrendChart)->name(), QString("trend"));
    QVERIFY(seriesOf(*w, TrendChart)->pointsVisible());
    // The frequency range is set once, here; spectrumPointsAndRange() checks that loading a sound
    // leaves it alone.
    QCOMPARE(axisOf(*w, FftChart, Qt::Horizontal)->min(), 0.0);
    QCOMPARE(axisOf(*w, FftChart, Qt::Horizontal)->max(), 2000.0);
    QCOMPARE(axisOf(*w, FftChart, Qt::Horizontal)->labelFormat(), QString("%.0f"));
    QCOMPARE(axisOf(*w, FftChart, Qt::Vertical)->min(), 0.0);
    QCOMPARE(axisOf(*w, FftChart, Qt::Vertical)->max(), 1.0);
    QCOMPARE(axisOf(*w, TrendChart, Qt::Horizontal)->labelFormat(), QString("%g"));
    // Two is the smallest tick count a QValueAxis accepts.
    QCOMPARE(axisOf(*w, TrendChart, Qt::Horizontal)->tickCount(), 2);
    QCOMPARE(axisOf(*w, TrendChart, Qt::Vertical)->min(), 0.0);
    QCOMPARE(axisOf(*w, TrendChart, Qt::Vertical)->max(), 4.0);
    QCOMPARE(axisOf(*w, TrendChart, Qt::Vertical)->labelFormat(), QString("%.0f"));
}

// Calls the three chart builders a second time on a finished window. They must find their charts
// in place: same views, same series, and no further item in the grid.
void TestCharts::buildersAddNothingTwice()
{
    // Taken before the second call, so that a rebuilt view or series shows up as a different
    // pointer.
    QChartView *views[] = {chartView(*w, WavChart), chartView(*w, FftChart), chartView(*w, TrendChart)};
    QLineSeries *series[] = {seriesOf(*w, WavChart), seriesOf(*w, FftChart), seriesOf(*w, TrendChart)};
    const int items = ui<QGridLayout>(*w, "gridLayoutRight")->count();
    WindowProbe::displayEmptyWav(*w);
    WindowProbe::displayEmptyFFT(*w);
    WindowProbe::displayEmptyTrend(*w);
    QCOMPARE(ui<QGridLayout>(*w, "gridLayoutRight")->count(), items);
    QCOMPARE(chartView(*w, WavChart), views[0]);
    QCOMPARE(chartView(*w, FftChart), views[1]);
    QCOMPARE(chartView(*w, TrendChart), views[2]);
    QCOMPARE(seriesOf(*w, WavChart), series[0]);
    QCOMPARE(seriesOf(*w, FftChart), series[1]);
    QCOMPARE(seriesOf(*w, TrendChart), series[2]);
    QCOMPARE(chartOf(*w, WavChart)->series().size(), 1);
}

void TestCharts::waveformOfWholeSound()
{
    // 12000 frames at 48000 Hz last 250 ms, which is the end expected of the time axis below.
    QVERIFY(writeRamp(dir->filePath("s.wav"), 2, 48000, 12000));
    schedule({"s.wav"}, {0});
    QVERIFY(prepareTrialQuietly(0));

    const QList<QPointF> points = seriesOf(*w, WavChart)->points();
    // The window keeps its own point list beside the series; the two must not drift apart.
    QCOMPARE(points, WindowProbe::wavPoints(*w));
    checkCurve(points, kMsPerFrame, sessionOf(*w).wavSamples, 12000,
               columns(chartView(*w, WavChart), chartOf(*w, WavChart)));
    QCOMPARE(axisOf(*w, WavChart, Qt::Horizontal)->min(), 0.0);
    QCOMPARE(axisOf(*w, WavChart, Qt::Horizontal)->max(), 250.0);

    // The expected range comes from the samples themselves, not from the plotted points, so a
    // reduction that lost an extreme would not go unnoticed.
    const auto [lo, hi] =
        std::minmax_element(sessionOf(*w).wavSamples.cbegin(), sessionOf(*w).wavSamples.cend());
    QCOMPARE(WindowProbe::wavRange(*w), (QList<double>{*lo, *hi}));
    QCOMPARE(axisOf(*w, WavChart, Qt::Vertical)->min(), *lo);
    QCOMPARE(axisOf(*w, WavChart, Qt::Vertical)->max(), *hi);
    // Painted: the ramp's curve spans the plot.
    QVERIFY(penInk(chartView(*w, WavChart), chartOf(*w, WavChart), seriesOf(*w, WavChart)) >
            columns(chartView(*w, WavChart), chartOf(*w, WavChart)));
}

void TestCharts::shortSoundPlottedPointByPoint()
{
    // 240 frames at 48000 Hz last 5 ms and are few enough to be plotted without any reduction.
    QVERIFY(writeRamp(dir->filePath("s.wav"), 1, 48000, 240));
    schedule({"s.wav"}, {0});
    QVERIFY(prepareTrialQuietly(0));
    // A precondition of this test: on a plot narrower than 120 device pixels the curve would be
    // reduced and the count below would be wrong.
    QVERIFY(240 <= 2 * columns(chartView(*w, WavChart), chartOf(*w, WavChart)));
    const QList<QPointF> points = seriesOf(*w, WavChart)->points();
    QCOMPARE(points.size(), qsizetype(240));
    // 16-bit samples are divided by 32768, so amplitudes lie from -1 to just under 1.
    QCOMPARE(points[0], QPointF(0.0, rampValue(0, 0) / 32768.0));
    // The last frame lies at 239 / 48 = 4.979 ms, one step before the axis' end at 5 ms: the axis
    // covers the sound's length, not its last point.
    QCOMPARE(points[239], QPointF(239 * 1000.0 / 48000, rampValue(239, 0) / 32768.0));
    QCOMPARE(axisOf(*w, WavChart, Qt::Horizontal)->max(), 5.0);
}

void TestCharts::waveformCutToSpanKeepsWholeRange()
{
    // 0.5 s whose extremes lie in the second half, which is not plotted.
    const QString file = dir->filePath("s.wav");
    // The extremes sit at 416.7 ms and 479.2 ms. All other frames are at most 99, or 0.003 after
    // scaling, so an extreme that got into the plotted part would stand out.
    QVERIFY(testsupport::writeWav(file, 1, 48000, 16,
                                  analysisfixture::interleaved(24000, 1, [](int64_t f, int) {
                                      if (f == 20000)
                                          return -32768;
                                      if (f == 23000)
                                          return 32767;
                                      return static_cast<int32_t>(f % 100);
                                  })));
    schedule({"s.wav"}, {0});
    // Both settings are made before the load, which works out the number of points from them.
    sessionOf(*w).sessionData.alwaysPlotEntireWaveformFlag = false;
    sessionOf(*w).sessionData.durationToPlot = 0.25;
    QVERIFY(prepareTrialQuietly(0));

    // 0.25 s at 48000 Hz, half of the 24000 frames in the file.
    QCOMPARE(sessionOf(*w).sessionData.nPointsToPlot, 12000);
    const QList<QPointF> points = seriesOf(*w, WavChart)->points();
    checkCurve(points, kMsPerFrame, sessionOf(*w).wavSamples, 12000,
               columns(chartView(*w, WavChart), chartOf(*w, WavChart)));
    // The last frame plotted is 11999, at 249.98 ms, and its neighbours stay far below 0.01.
    for (const QPointF &p : points)
        QVERIFY(p.x() < 250.0 && std::abs(p.y()) < 0.01);
    QCOMPARE(axisOf(*w, WavChart, Qt::Horizontal)->max(), 250.0);
    // -32768 / 32768 is -1 and 32767 / 32768 just under 1: the vertical range still comes from the
    // whole sound, though neither extreme is on the plot.
    QCOMPARE(axisOf(*w, WavChart, Qt::Vertical)->min(), -1.0);
    QCOMPARE(axisOf(*w, WavChart, Qt::Vertical)->max(), 32767 / 32768.0);
}

void TestCharts::constantSoundGivesFlatRange()
{
    // Each sample is 8192 / 32768 = 0.25, and 4800 frames last 100 ms.
    QVERIFY(testsupport::writeWav(dir->filePath("s.wav"), 1, 48000, 16,
                                  std::vector<int32_t>(4800, 8192)));
    schedule({"s.wav"}, {0});
    QVERIFY(prepareTrialQuietly(0));
    // Minimum and maximum coincide, and the range is passed on to the axis as it is, without any
    // widening.
    QCOMPARE(WindowProbe::wavRange(*w), (QList<double>{0.25, 0.25}));
    QCOMPARE(axisOf(*w, WavChart, Qt::Vertical)->min(), 0.25);
    QCOMPARE(axisOf(*w, WavChart, Qt::Vertical)->max(), 0.25);
    for (const QPointF &p : seriesOf(*w, WavChart)->points())
        QCOMPARE(p.y(), 0.25);
    QCOMPARE(axisOf(*w, WavChart, Qt::Horizontal)->max(), 100.0);
    // A range of no height still paints the axes' labels.
    const auto [left, below] = labelInk(chartView(*w, WavChart), chartOf(*w, WavChart));
    QVERIFY(left > 0 && below > 0);
}

void TestCharts::spectrumPointsAndRange()
{
    QVERIFY(writeRamp(dir->filePath("s.wav"), 1, 48000, 12000));
    schedule({"s.wav"}, {0});
    QVERIFY(prepareTrialQuietly(0));

    const QList<QPointF> points = seriesOf(*w, FftChart)->points();
    QCOMPARE(points, WindowProbe::fftPoints(*w));
    // Neighbouring points are 48000 / 16384 = 2.93 Hz apart, so 2000 Hz lies at 682.67 steps, cut
    // to 682 points. The last of them, index 681, is at 1995.1 Hz.
    checkCurve(points, 48000.0 / 16384, sessionOf(*w).fftAmplitudes, 682,
               columns(chartView(*w, FftChart), chartOf(*w, FftChart)));
    const auto [lo, hi] =
        std::minmax_element(sessionOf(*w).fftAmplitudes.cbegin(), sessionOf(*w).fftAmplitudes.cend());
    // The vertical range covers all of `fftAmplitudes`, while checkCurve() above looks at its
    // first 682 values.
    QCOMPARE(WindowProbe::fftRange(*w), (QList<double>{*lo, *hi}));
    QCOMPARE(axisOf(*w, FftChart, Qt::Vertical)->min(), *lo);
    QCOMPARE(axisOf(*w, FftChart, Qt::Vertical)->max(), *hi);
    // The frequency axis keeps the span it was built with.
    QCOMPARE(axisOf(*w, FftChart, Qt::Horizontal)->min(), 0.0);
    QCOMPARE(axisOf(*w, FftChart, Qt::Horizontal)->max(), 2000.0);

    // A shorter sound shrinks the series in place.
    QVERIFY(writeRamp(dir->filePath("t.wav"), 1, 48000, 2000));
    schedule({"s.wav", "t.wav"}, {0, 1});
    QVERIFY(prepareTrialQuietly(1));
    QCOMPARE(sessionOf(*w).sessionData.nFrequencyPointsToPlot, 85); // 2048 / 48000 s x 2000 Hz
    // The 85 values are few enough for one point each, and none of the first sound's points may
    // remain behind them.
    QCOMPARE(seriesOf(*w, FftChart)->points().size(), qsizetype(85));
    checkCurve(seriesOf(*w, WavChart)->points(), kMsPerFrame, sessionOf(*w).wavSamples, 2000,
               columns(chartView(*w, WavChart), chartOf(*w, WavChart)));
}

void TestCharts::unusableSoundShowsEmptyCharts()
{
    QVERIFY(writeRamp(dir->filePath("good.wav"), 1, 48000, 12000));
    // A file with a header but no frames, so there is nothing to plot.
    QVERIFY(testsupport::writeWav(dir->filePath("bad.wav"), 1, 48000, 16, {}));
    schedule({"good.wav", "bad.wav"}, {0, 1});
    // The good sound comes first so that there are curves to clear away; the ink counted here also
    // shows that a count of 0 further down means something.
    QVERIFY(prepareTrialQuietly(0));
    QVERIFY(!seriesOf(*w, WavChart)->points().isEmpty());
    QVERIFY(penInk(chartView(*w, WavChart), chartOf(*w, WavChart), seriesOf(*w, WavChart)) > 0);
    QVERIFY(penInk(chartView(*w, FftChart), chartOf(*w, FftChart), seriesOf(*w, FftChart)) > 0);

    sessionOf(*w).iTrial = 1;
    // Set up before the load, because the box opens during that call and has to be answered for it
    // to return. prepareTrialQuietly() will not do here, as it fails on any box.
    dialogs::DialogAnswerer answerer({dialogs::press(QMessageBox::Ok)});
    WindowProbe::loadTrial(*w);
    QVERIFY2(answerer.done(), qPrintable(answerer.failure()));

    QVERIFY(seriesOf(*w, WavChart)->points().isEmpty());
    QVERIFY(seriesOf(*w, FftChart)->points().isEmpty());
    // Without samples there is no minimum or maximum to take, so fixed ranges stand in: -1 to 1
    // for the waveform, 0 to 1 for the spectrum.
    QCOMPARE(WindowProbe::wavRange(*w), (QList<double>{-1.0, 1.0}));
    QCOMPARE(axisOf(*w, WavChart, Qt::Vertical)->min(), -1.0);
    QCOMPARE(axisOf(*w, WavChart, Qt::Vertical)->max(), 1.0);
    QCOMPARE(axisOf(*w, WavChart, Qt::Horizontal)->min(), 0.0);
    QCOMPARE(axisOf(*w, WavChart, Qt::Horizontal)->max(), 250.0); // the session's span
    QCOMPARE(WindowProbe::fftRange(*w), (QList<double>{0.0, 1.0}));
    QCOMPARE(axisOf(*w, FftChart, Qt::Vertical)->min(), 0.0);
    QCOMPARE(axisOf(*w, FftChart, Qt::Vertical)->max(), 1.0);
    // Painted empty: no curve left over, the labels of the new ranges.
    QCOMPARE(penInk(chartView(*w, WavChart), chartOf(*w, WavChart), seriesOf(*w, WavChart)), 0);
    QCOMPARE(penInk(chartView(*w, FftChart), chartOf(*w, FftChart), seriesOf(*w, FftChart)), 0);
    for (auto [view, chart] : {std::pair{chartView(*w, WavChart), chartOf(*w, WavChart)},
                               std::pair{chartView(*w, FftChart), chartOf(*w, FftChart)}}) {
        const auto [left, below] = labelInk(view, chart);
        QVERIFY(left > 0 && below > 0);
    }
}

void TestCharts::curvesDrawnWithHairline()
{
    for (const QLineSeries *series : {seriesOf(*w, WavChart), seriesOf(*w, FftChart)}) {
        QCOMPARE(series->pen().widthF(), 1.0);
        // A cosmetic pen keeps its width whatever the painter's scaling.
        QVERIFY(series->pen().isCosmetic());
        // The theme's colour for a chart's first series, as the trend keeps it.
        QCOMPARE(series->pen().color(), seriesOf(*w, TrendChart)->pen().color());
    }
}

void TestCharts::repaintShowsEachNewCurve()
{
    // Two sounds with the same extremes (first and last frame), so that only the
    // curve differs between them: one half at `first`, the other at -`first`.
    const auto halves = [](int32_t first) {
        return analysisfixture::interleaved(4800, 1, [first](int64_t f, int) {
            // These two frames give 24576 / 32768 = 0.75 and -0.75 in both sounds, so the axes do
            // not change between trials and cannot be what makes the pictures differ.
            if (f == 0 || f == 4799)
                return f == 0 ? 24576 : -24576;
            // The first 2400 frames, or 50 ms, lie at `first`, the rest at its negative. 16384
            // becomes 0.5, so at 25 ms "up" is at 0.5 and "down" at -0.5.
            return f < 2400 ? first : -first;
        });
    };
    QVERIFY(testsupport::writeWav(dir->filePath("up.wav"), 1, 48000, 16, halves(16384)));
    QVERIFY(testsupport::writeWav(dir->filePath("down.wav"), 1, 48000, 16, halves(-16384)));
    // The third trial goes back to the first sound, so a picture kept from the second would be
    // noticed as well.
    schedule({"up.wav", "down.wav"}, {0, 1, 0});

    QVERIFY(prepareTrialQuietly(0));
    const QImage up = chartView(*w, WavChart)->grab().toImage();
    QVERIFY(prepareTrialQuietly(1));
    QCOMPARE(axisOf(*w, WavChart, Qt::Vertical)->min(), -0.75);
    QCOMPARE(axisOf(*w, WavChart, Qt::Vertical)->max(), 0.75);
    const QImage down = chartView(*w, WavChart)->grab().toImage();
    QVERIFY2(up != down, "the second curve was not painted");
    QVERIFY(prepareTrialQuietly(2));
    const QImage upAgain = chartView(*w, WavChart)->grab().toImage();

    // The curve's pixels sit where the chart maps its points: high early on for "up".
    const auto curveAt = [this](const QImage &image, QPointF value) {
        // The position comes from the chart as it is now, yet it fits all three pictures, because
        // both sounds have the same length and extremes and so the same axes.
        const QPoint at =
            chartView(*w, WavChart)
                ->mapFromScene(
                    chartOf(*w, WavChart)
                        ->mapToScene(chartOf(*w, WavChart)->mapToPosition(value, seriesOf(*w, WavChart))));
        const QColor pen = seriesOf(*w, WavChart)->pen().color();
        // Rounding can put a thin line one pixel off, so the rows just above and below are
        // accepted too.
        for (int dy = -1; dy <= 1; ++dy) {
            const QColor c = image.pixelColor(at + QPoint(0, dy));
            if (std::abs(c.red() - pen.red()) + std::abs(c.green() - pen.green())
                    + std::abs(c.blue() - pen.blue())
                < 60)
                return true;
        }
        return false;
    };
    // Each picture is checked at both heights: the curve has to be at the new place, and the
    // previous one must be gone from its old place.
    QVERIFY(curveAt(up, {25.0, 0.5}));
    QVERIFY(!curveAt(up, {25.0, -0.5}));
    QVERIFY(curveAt(down, {25.0, -0.5}));
    QVERIFY(!curveAt(down, {25.0, 0.5}));
    QVERIFY(curveAt(upAgain, {25.0, 0.5}));
    QVERIFY(!curveAt(upAgain, {25.0, -0.5}));
}

// Dark (text) pixels of a view left of and below its chart's plot area: the
// tick labels and axis titles, which must be repainted with every new range.
static std::pair<int, int> labelInk(QChartView *view, QChart *chart)
{
    const QImage image = view->grab().toImage();
    const QRect plot = view->mapFromScene(chart->mapToScene(chart->plotArea())).boundingRect();
    const qreal dpr = image.devicePixelRatio();
    // Gray below 128 counts as text; a lighter grid line or background does not.
    const auto dark = [&](int x, int y) {
        return qGray(image.pixel(int(x * dpr), int(y * dpr))) < 128;
    };
    int left = 0;
    // Only the rows of the plot are scanned here and only its columns further down, so the corner
    // is in neither count. Both scans also keep a few pixels away from the plot's edge, where the
    // axis lines are.
    for (int y = plot.top(); y <= plot.bottom(); ++y)
        for (int x = 0; x < plot.left() - 2; ++x)
            left += dark(x, y);
    int below = 0;
    for (int y = plot.bottom() + 3; y < view->height(); ++y)
        for (int x = plot.left(); x <= plot.right(); ++x)
            below += dark(x, y);
    return {left, below};
}

void TestCharts::axisLabelsStayAfterNewRanges()
{
    // Different lengths and levels, so both axes of both charts get new ranges.
    const QList<std::pair<int, int32_t>> sounds = {{4800, 8000}, {9600, 16000}, {2400, 30000}};
    QStringList names;
    for (int i = 0; i < sounds.size(); ++i) {
        // Lengths of 100, 200 and 50 ms with levels of about 0.24, 0.49 and 0.92.
        const auto [frames, level] = sounds[i];
        const QString name = QStringLiteral("s%1.wav").arg(i);
        // `level = level` is needed because C++17 does not let a lambda capture a structured
        // binding by its name alone.
        QVERIFY(testsupport::writeWav(
            dir->filePath(name), 1, 48000, 16,
            analysisfixture::interleaved(frames, 1, [level = level](int64_t f, int) {
                // The sign changes every 24 frames, which makes a square wave of 48 frames a
                // period: 1000 Hz, in the middle of the spectrum's 0 to 2000 Hz.
                return (f / 24) % 2 ? level : -level;
            })));
        names << name;
    }
    schedule(names, {0, 1, 2});
    for (int trial = 0; trial < sounds.size(); ++trial) {
        QVERIFY(prepareTrialQuietly(trial));
        for (auto [view, chart] : {std::pair{chartView(*w, WavChart), chartOf(*w, WavChart)},
                                   std::pair{chartView(*w, FftChart), chartOf(*w, FftChart)}}) {
            const auto [left, below] = labelInk(view, chart);
            // Asks for more than 30 dark pixels, so that a few stray ones cannot pass for labels.
            QVERIFY2(left > 30, qPrintable(QStringLiteral("trial %1, %2: y labels missing")
                                               .arg(trial).arg(chart->title())));
            QVERIFY2(below > 30, qPrintable(QStringLiteral("trial %1, %2: x labels missing")
                                                .arg(trial).arg(chart->title())));
        }
    }
}


// What the event loop painted into the window for `view`: its part of the
// window's backing store, which keeps whatever a repaint left out.
static QImage shownPixels(QWidget *view)
{
    QWidget *window = view->window();
    // The view's rectangle in window coordinates, as the grab below is relative to the window.
    const QRect r(view->mapTo(window, QPoint(0, 0)), view->size());
    // Reads pixels already on show. view->grab() would paint the view afresh and so hide an area
    // that a repaint had missed. Both pictures get the same format, so their pixel values can be
    // compared directly.
    return window->screen()->grabWindow(window->winId(), r.x(), r.y(), r.width(), r.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

static int differingPixels(const QImage &a, const QImage &b)
{
    // Pictures of different size give -1, which callers asking for 0 take as a difference.
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// The charts, refreshed trial after trial and painted by the event loop, show
// the same pixels as a second window that paints them the way Qt Charts does
// by default: every item drawn directly, each changed region on its own, each
// chart laid out whole.
void TestCharts::repaintMatchesUncachedReference()
{
    // Lengths and levels differ, so every trial brings new ranges, new tick
    // labels and with them a plot area that moves the grid.
    const QList<std::pair<int, int32_t>> sounds = {{12000, 26000}, {4800, 9000}, {30000, 17000}};
    QStringList names;
    for (int i = 0; i < sounds.size(); ++i) {
        const auto [frames, level] = sounds[i];
        const QString name = QStringLiteral("s%1.wav").arg(i);
        // Tones of 150, 350 and 550 Hz lasting 250, 100 and 625 ms, with a slowly changing
        // loudness, so curve, spectrum peak and ranges all differ from file to file.
        QVERIFY(testsupport::writeWav(
            dir->filePath(name), 1, 48000, 16,
            analysisfixture::interleaved(frames, 1, [level = level, i](int64_t f, int) {
                const double t = f / 48000.0;
                return static_cast<int32_t>(level * std::sin(2 * 3.14159265 * (150 + 200 * i) * t)
                                            * (0.5 + 0.5 * std::cos(7.0 * t)));
            })));
        names << name;
    }
    // No file follows itself, which the check at the end of each trial needs: two equal trials in
    // a row would show the same waveform.
    const QList<int> order = {0, 1, 2, 1, 0, 2};

    MainWindow reference;
    reference.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reference));
    MainWindow *windows[] = {w.get(), &reference};
    PaintWatch watch;
    for (MainWindow *window : windows) {
        TrialSchedule::set(*window, dir->path(), names, order);
        // Gives `trendY` one entry per file before the loop below adds to it by file index.
        WindowProbe::updateTrend(*window);
        for (QChartView *view :
             {chartView(*window, WavChart), chartView(*window, FftChart), chartView(*window, TrendChart)})
            watch.watch(view->viewport());
    }
    // The pixel comparison only makes sense if both windows gave their charts the same room.
    QCOMPARE(chartView(reference, WavChart)->size(), chartView(*w, WavChart)->size());

    // The reference path: no item caches, Qt's default update mode, and each
    // chart laid out afresh, as a change of label format would have it; the
    // optimised window only sets what changed.
    const auto plainPainting = [](MainWindow &window) {
        // Counts the items that were still cached before switching them off, so the first call on
        // the reference shows that the two windows really do paint differently.
        int cached = 0;
        for (QChartView *view :
             {chartView(window, WavChart), chartView(window, FftChart), chartView(window, TrendChart)}) {
            // Marks the whole layout as out of date, so the next pass arranges every part of the
            // chart again.
            view->chart()->layout()->invalidate();
            view->setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
            for (QGraphicsItem *item : view->scene()->items()) {
                cached += item->cacheMode() != QGraphicsItem::NoCache;
                item->setCacheMode(QGraphicsItem::NoCache);
            }
        }
        return cached;
    };
    QVERIFY2(plainPainting(reference) > 0, "nothing cached: the two windows paint alike");

    QImage previous;
    for (int trial = 0; trial < order.size(); ++trial) {
        // From here the watch counts only the repaints caused by this trial.
        watch.reset();
        for (MainWindow *window : windows) {
            QVERIFY(prepareTrialQuietly(*window, trial));
            // An answer of "Mother" to the file just presented, as the answer handling records it.
            const int file = order[trial];
            WindowProbe::trendY(*window)[file] += 2;
            WindowProbe::updateTrend(*window);
        }
        // Repeated after each refresh: the layout has to be invalidated anew, and items made for
        // new tick labels could bring a cache with them.
        plainPainting(reference);
        // Three viewports in each of two windows. The macro keeps the event loop running until the
        // count is reached or its time is up, so the painting is done the normal way.
        QTRY_COMPARE(watch.count(), qsizetype(6));
        // Let any follow-up repaint (after a layout pass, say) finish in both.
        for (int pass = 0; pass < 20; ++pass) {
            // Each pass starts from zero and the loop ends with the first one that painted
            // nothing. The limit of 20 keeps a chart that repaints without end from hanging the
            // test.
            watch.reset();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            if (watch.count() == 0)
                break;
        }

        for (QChartView *view :
             {chartView(*w, WavChart), chartView(*w, FftChart), chartView(*w, TrendChart)}) {
            // Finds the reference window's chart of the same kind.
            QChartView *plain = view == chartView(*w, WavChart)   ? chartView(reference, WavChart)
                                : view == chartView(*w, FftChart) ? chartView(reference, FftChart)
                                                                  : chartView(reference, TrendChart);
            const QImage shown = shownPixels(view);
            const QImage expected = shownPixels(plain);
            const int differing = differingPixels(shown, expected);
            // Exact equality is required; the -1 for pictures of different size fails here as
            // well.
            QVERIFY2(differing == 0,
                     qPrintable(QStringLiteral("trial %1, %2: %3 pixels differ")
                                    .arg(trial).arg(view->chart()->title()).arg(differing)));
            // The same through a full render of the view.
            QCOMPARE(differingPixels(view->grab().toImage().convertToFormat(QImage::Format_RGB32),
                                     plain->grab().toImage().convertToFormat(QImage::Format_RGB32)),
                     0);
        }
        // Each trial shows something new, so the comparison says something.
        const QImage now = shownPixels(chartView(*w, WavChart));
        // `previous` is a null image on the first trial and so differs from any real picture.
        QVERIFY(now != previous);
        previous = now;
    }
    // The optimised window kept its caches throughout.
    for (QGraphicsItem *item : chartView(*w, WavChart)->scene()->items())
        if (item->type() == QGraphicsLineItem::Type || item->type() == QGraphicsRectItem::Type)
            QCOMPARE(item->cacheMode(), QGraphicsItem::DeviceCoordinateCache);
    // Only the reference window was passed to `plainPainting`, so this mode must still be the one
    // the window set for itself.
    QCOMPARE(chartView(*w, WavChart)->viewportUpdateMode(), QGraphicsView::BoundingRectViewportUpdate);
}

void TestCharts::trendAtSessionStart_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("ticks");
    // With one file the axis runs from 1 to 1, but still has two ticks, the fewest possible.
    QTest::newRow("one file: range 1 to 1") << 1 << 2;
    // Five ticks from 1 to 5 put one at each file's number.
    QTest::newRow("five files at x = 1..5") << 5 << 5;
}

void TestCharts::trendAtSessionStart()
{
    QFETCH(int, files);
    QFETCH(int, ticks);
    // A previous session of three files with answers, to be reset.
    sessionOf(*w).nFiles = 3;
    // Trial 0 marks the start of a session: updateTrend() then lays out the points anew with all
    // counts at zero.
    sessionOf(*w).iTrial = 0;
    WindowProbe::updateTrend(*w);
    WindowProbe::trendY(*w)[1] = 6;
    // A later trial keeps the counts, so the 6 written above reaches the chart and lifts the axis
    // from 4 to 6.
    sessionOf(*w).iTrial = 2;
    WindowProbe::updateTrend(*w);
    QCOMPARE(axisOf(*w, TrendChart, Qt::Vertical)->max(), 6.0);
    // The 6 lies at the top of the plot. Finding ink there first gives weight to the later check
    // that this part is empty.
    QVERIFY(penInk(chartView(*w, TrendChart), chartOf(*w, TrendChart), seriesOf(*w, TrendChart), true) > 0);

    // More files than before in one row and fewer in the other, so the lists have to grow as well
    // as shrink.
    sessionOf(*w).nFiles = files;
    sessionOf(*w).iTrial = 0;
    WindowProbe::updateTrend(*w);
    QList<QPointF> expected;
    for (int i = 0; i < files; ++i)
        expected.append(QPointF(i + 1, 0));
    QCOMPARE(seriesOf(*w, TrendChart)->points(), expected);
    QCOMPARE(WindowProbe::trendPoints(*w), expected);
    QCOMPARE(WindowProbe::trendX(*w).size(), qsizetype(files));
    QCOMPARE(WindowProbe::trendX(*w).last(), double(files));
    QCOMPARE(WindowProbe::trendY(*w), QList<double>(files, 0.0));
    QCOMPARE(axisOf(*w, TrendChart, Qt::Horizontal)->min(), 1.0);
    QCOMPARE(axisOf(*w, TrendChart, Qt::Horizontal)->max(), double(files));
    QCOMPARE(axisOf(*w, TrendChart, Qt::Horizontal)->tickCount(), ticks);
    QCOMPARE(axisOf(*w, TrendChart, Qt::Vertical)->min(), 0.0);
    QCOMPARE(axisOf(*w, TrendChart, Qt::Vertical)->max(), 4.0);
    // The earlier session's curve is gone from the picture: what is painted lies
    // on the zero line, and the new axes' labels are there.
    QCOMPARE(penInk(chartView(*w, TrendChart), chartOf(*w, TrendChart), seriesOf(*w, TrendChart), true), 0);
    // A single file is one point with no line to look for, so ink on the zero line is asked for
    // only with several.
    if (files > 1)
        QVERIFY(penInk(chartView(*w, TrendChart), chartOf(*w, TrendChart), seriesOf(*w, TrendChart)) > 0);
    const auto [left, below] = labelInk(chartView(*w, TrendChart), chartOf(*w, TrendChart));
    QVERIFY(left > 0 && below > 0);
}

void TestCharts::trendAxisGrows_data()
{
    // `counts` holds the "Mother" answers for each file. The top of the axis is the largest of
    // them but never below 4, and the rows stand on both sides of that limit.
    QTest::addColumn<QList<double>>("counts");
    QTest::addColumn<double>("top");
    QTest::newRow("no answers yet: 0 to 4") << QList<double>{0, 0, 0} << 4.0;
    QTest::newRow("largest 3 stays at 0 to 4") << QList<double>{1, 3, 0} << 4.0;
    QTest::newRow("largest 4 stays at 0 to 4") << QList<double>{4, 2, 4} << 4.0;
    QTest::newRow("largest 5 grows to 0 to 5") << QList<double>{5, 2, 1} << 5.0;
    QTest::newRow("largest 9 grows to 0 to 9") << QList<double>{3, 9, 8} << 9.0;
}

void TestCharts::trendAxisGrows()
{
    QFETCH(QList<double>, counts);
    QFETCH(double, top);
    // Each file's "Mother" answers, given as the listener window gives them, in
    // an order where no trial's index is its file's: a "Stranger" answer to the
    // last file first, then the files from last to first, round by round.
    const int files = static_cast<int>(counts.size());
    QStringList names;
    for (int f = 0; f < files; ++f)
        names.append(QStringLiteral("f%1.wav").arg(f));
    // For counts {1, 3, 0} the order becomes 2, 1, 0, 1, 1 and the final 0, with "Stranger" as the
    // first response and "Mother" for the other four.
    QList<int> order{files - 1};
    QList<int> responses{Response::Stranger};
    // Ten rounds are enough for the rows above, whose largest count is 9; a count over 10 would be
    // cut short.
    for (int round = 0; round < 10; ++round)
        for (int f = files - 1; f >= 0; --f)
            if (round < counts[f]) {
                order.append(f);
                responses.append(Response::Mother);
            }
    order.append(0); // a trial still to come: the session goes on
    schedule(names, order);
    sessionOf(*w).sessionData.feedBack = true; // each answer waits for "Next": no sound is started
    sessionOf(*w).sessionData.autoPlay = false;
    WindowProbe::updateTrend(*w);
    // Runs over the responses, which are one fewer than the trials, so the last trial stays
    // unanswered.
    for (qsizetype k = 0; k < responses.size(); ++k) {
        // The trial index already points past the answered trial, while `iFile` and the file name
        // still stand for the sound just heard. The answer has to be counted by file: going by the
        // trial index would put it in the wrong place.
        sessionOf(*w).iTrial = static_cast<int>(k + 1);
        sessionOf(*w).iFile = order[k];
        sessionOf(*w).sessionData.wavFileName = names[order[k]];
        WindowProbe::updateMainwindow(*w, responses[k]);
    }
    // The "Stranger" answer to the last file must not be counted, so in the row {1, 3, 0} that
    // file stays at 0.
    QCOMPARE(WindowProbe::trendY(*w), counts);
    QCOMPARE(WindowProbe::trendRange(*w).size(), qsizetype(2));
    // The kept range holds the true maximum, without the lower limit of the axis: 3 here can go
    // with an axis up to 4.
    QCOMPARE(WindowProbe::trendRange(*w)[1], *std::max_element(counts.cbegin(), counts.cend()));
    QCOMPARE(axisOf(*w, TrendChart, Qt::Vertical)->min(), 0.0);
    QCOMPARE(axisOf(*w, TrendChart, Qt::Vertical)->max(), top);
    QList<QPointF> expected;
    for (int f = 0; f < files; ++f)
        expected.append(QPointF(f + 1, counts[f]));
    QCOMPARE(seriesOf(*w, TrendChart)->points(), expected);
    // The x axis is set only at the start of a session.
    QCOMPARE(axisOf(*w, TrendChart, Qt::Horizontal)->max(), double(counts.size()));
}

// With no files there are no points and no largest count, and the vertical axis still has to come
// out as 0 to 4.
void TestCharts::trendWithoutFiles()
{
    sessionOf(*w).nFiles = 0;
    sessionOf(*w).iTrial = 0;
    WindowProbe::updateTrend(*w);
    QVERIFY(seriesOf(*w, TrendChart)->points().isEmpty());
    QCOMPARE(axisOf(*w, TrendChart, Qt::Vertical)->min(), 0.0);
    QCOMPARE(axisOf(*w, TrendChart, Qt::Vertical)->max(), 4.0);
}

// The generated moc code is included after this because the Q_OBJECT class is declared in a source
// file, not a header; Qt Test finds the test slots through it.
LULLEN_TEST_MAIN(TestCharts)
#include "test_charts.moc"
