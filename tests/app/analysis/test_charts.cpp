// The three charts: as built with the window, and after each refresh with real
// stimuli loaded from a temporary folder.

#include "analysisfixture.h"
#include "mainwindow.h"
#include "dialoganswerer.h"
#include "testsupport.h"

#include <QChart>
#include <QChartView>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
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

class TestCharts : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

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
    // `points` shows values 0..n-1 against x: every point while there are at most
    // two per column, else each column's smallest and largest value.
    template <typename T>
    static void checkCurve(const QList<QPointF> &points, double xStep, const QList<T> &values,
                           qsizetype n, int columns);
    void schedule(const QStringList &names, const QList<int> &order);
    void schedule(MainWindow &window, const QStringList &names, const QList<int> &order);
    bool prepareTrialQuietly(int trial);
    bool prepareTrialQuietly(MainWindow &window, int trial);

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<MainWindow> w;
};

void TestCharts::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    w = std::make_unique<MainWindow>();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
}

int TestCharts::columns(const QChartView *view, const QChart *chart)
{
    return static_cast<int>(std::ceil(chart->plotArea().width() * view->devicePixelRatioF()));
}

template <typename T>
void TestCharts::checkCurve(const QList<QPointF> &points, double xStep, const QList<T> &values,
                            qsizetype n, int plotColumns)
{
    const auto x = [xStep](qsizetype i) { return static_cast<double>(i) * xStep; };
    QVERIFY(plotColumns > 10);
    if (points.size() == n) {
        QVERIFY(n <= 2 * plotColumns * 1.1);
        for (qsizetype i = 0; i < n; ++i)
            if (points[i] != QPointF(x(i), values[i]))
                QFAIL(qPrintable(QStringLiteral("point %1 differs").arg(i)));
        return;
    }
    // The plot area shifts a few pixels once the new axis labels are laid out.
    QVERIFY(n > 2 * plotColumns * 0.9);
    QCOMPARE(points.size() % 2, 0);
    const qsizetype columns = points.size() / 2;
    QVERIFY2(std::abs(columns - plotColumns) <= plotColumns / 10,
             qPrintable(QStringLiteral("%1 columns on a plot %2 wide").arg(columns).arg(plotColumns)));
    for (qsizetype c = 0; c < columns; ++c) {
        const qsizetype begin = c * n / columns;
        const qsizetype end = (c + 1) * n / columns;
        const auto [lo, hi] = std::minmax_element(values.cbegin() + begin, values.cbegin() + end);
        const QPointF a = points[2 * c];
        const QPointF b = points[2 * c + 1];
        QCOMPARE(a.x(), x(begin));
        QCOMPARE(b.x(), x(begin));
        QCOMPARE(std::min(a.y(), b.y()), static_cast<double>(*lo));
        QCOMPARE(std::max(a.y(), b.y()), static_cast<double>(*hi));
        if (c > 0) // joins run between like extremes: max to max, min to min
            QCOMPARE(a.y() >= b.y(), points[2 * c - 1].y() >= points[2 * c - 2].y());
    }
}

void TestCharts::cleanup()
{
    dialogs::closeAll();
    w.reset();
    dir.reset();
}

void TestCharts::schedule(const QStringList &names, const QList<int> &order)
{
    schedule(*w, names, order);
}

void TestCharts::schedule(MainWindow &window, const QStringList &names, const QList<int> &order)
{
    MainWindow *w = &window;
    w->sessionData.records.clear();
    for (const QString &name : names) {
        Record r;
        r.filePath = dir->path();
        r.fileName = name;
        w->sessionData.records.append(r);
    }
    w->sessionData.entries = QList<Entry>(order.size());
    w->randomSequence = order;
    w->nFiles = static_cast<int>(names.size());
    w->iTrial = 0;
}

// Load, analyse and chart one trial as the session does; false on any box.
bool TestCharts::prepareTrialQuietly(int trial)
{
    return prepareTrialQuietly(*w, trial);
}

bool TestCharts::prepareTrialQuietly(MainWindow &window, int trial)
{
    MainWindow *w = &window;
    w->iTrial = trial;
    dialogs::DialogAnswerer guard({}); // any box is unexpected
    w->loadTrial();
    return guard.done();
}

void TestCharts::chartsAsBuilt()
{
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
    const Expect charts[] = {
        {w->wavChartView, w->wavChart, w->wavSeries, w->wavAxisX, w->wavAxisY, "Time Waveform",
         "Time (ms)", "Amplitude", 0, 1, 200},
        {w->fftChartView, w->fftChart, w->fftSeries, w->fftAxisX, w->fftAxisY,
         "Amplitude Spectrum", "Frequency (Hz)", "Amplitude", 1, 1, 200},
        {w->trendChartView, w->trendChart, w->trendSeries, w->trendAxisX, w->trendAxisY,
         "Response Trend", "Sound File", "Mother's voice, chosen (n times)", 2, 2, 400},
    };
    for (const Expect &e : charts) {
        QVERIFY(e.view && e.chart && e.series && e.x && e.y);
        QCOMPARE(e.view->chart(), e.chart);
        QVERIFY(e.view->renderHints().testFlag(QPainter::Antialiasing));
        QCOMPARE(e.chart->title(), e.title);
        QCOMPARE(e.chart->titleFont(), w->chartTitleFont);
        QVERIFY(!e.chart->legend()->isVisible());
        QCOMPARE(e.chart->margins(), QMargins(0, 0, 0, 0));
        QCOMPARE(e.chart->minimumWidth(), e.minimumWidth);
        QCOMPARE(e.chart->series(), QList<QAbstractSeries *>{e.series});
        QCOMPARE(e.chart->axes(Qt::Horizontal), QList<QAbstractAxis *>{e.x});
        QCOMPARE(e.chart->axes(Qt::Vertical), QList<QAbstractAxis *>{e.y});
        QCOMPARE(e.x->alignment(), Qt::AlignBottom);
        QCOMPARE(e.y->alignment(), Qt::AlignLeft);
        QCOMPARE(e.series->attachedAxes().size(), 2);
        QCOMPARE(e.x->titleText(), e.xTitle);
        QCOMPARE(e.y->titleText(), e.yTitle);
        for (QValueAxis *axis : {e.x, e.y}) {
            QCOMPARE(axis->labelsFont(), w->axisLabelFont);
            QCOMPARE(axis->titleFont(), w->axisTitleFont);
        }
        QVERIFY(e.series->points().isEmpty());

        const int index = w->gridLayoutRight->indexOf(e.view);
        QVERIFY(index >= 0);
        int row, column, rowSpan, columnSpan;
        w->gridLayoutRight->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        QCOMPARE(row, e.row);
        QCOMPARE(column, 0);
        QCOMPARE(rowSpan, 1);
        QCOMPARE(columnSpan, e.columnSpan);
    }
    QCOMPARE(w->wavSeries->name(), QString());
    QCOMPARE(w->trendSeries->name(), QString("trend"));
    QVERIFY(w->trendSeries->pointsVisible());
    QCOMPARE(w->fftAxisX->min(), 0.0);
    QCOMPARE(w->fftAxisX->max(), 2000.0);
    QCOMPARE(w->fftAxisX->labelFormat(), QString("%.0f"));
    QCOMPARE(w->fftAxisY->min(), 0.0);
    QCOMPARE(w->fftAxisY->max(), 1.0);
    QCOMPARE(w->trendAxisX->labelFormat(), QString("%g"));
    QCOMPARE(w->trendAxisX->tickCount(), 2);
    QCOMPARE(w->trendAxisY->min(), 0.0);
    QCOMPARE(w->trendAxisY->max(), 4.0);
    QCOMPARE(w->trendAxisY->labelFormat(), QString("%.0f"));
}

void TestCharts::buildersAddNothingTwice()
{
    QChartView *views[] = {w->wavChartView, w->fftChartView, w->trendChartView};
    QLineSeries *series[] = {w->wavSeries, w->fftSeries, w->trendSeries};
    const int items = w->gridLayoutRight->count();
    w->displayEmptyWav();
    w->displayEmptyFFT();
    w->displayEmptyTrend();
    QCOMPARE(w->gridLayoutRight->count(), items);
    QCOMPARE(w->wavChartView, views[0]);
    QCOMPARE(w->fftChartView, views[1]);
    QCOMPARE(w->trendChartView, views[2]);
    QCOMPARE(w->wavSeries, series[0]);
    QCOMPARE(w->fftSeries, series[1]);
    QCOMPARE(w->trendSeries, series[2]);
    QCOMPARE(w->wavChart->series().size(), 1);
}

void TestCharts::waveformOfWholeSound()
{
    QVERIFY(writeRamp(dir->filePath("s.wav"), 2, 48000, 12000));
    schedule({"s.wav"}, {0});
    QVERIFY(prepareTrialQuietly(0));

    const QList<QPointF> points = w->wavSeries->points();
    QCOMPARE(points, w->wavPoints);
    checkCurve(points, kMsPerFrame, w->wavSamples, 12000, columns(w->wavChartView, w->wavChart));
    QCOMPARE(w->wavAxisX->min(), 0.0);
    QCOMPARE(w->wavAxisX->max(), 250.0);

    const auto [lo, hi] = std::minmax_element(w->wavSamples.cbegin(), w->wavSamples.cend());
    QCOMPARE(w->wavRange, (QList<double>{*lo, *hi}));
    QCOMPARE(w->wavAxisY->min(), *lo);
    QCOMPARE(w->wavAxisY->max(), *hi);
    QVERIFY(!w->wavChartView->grab().isNull());
}

void TestCharts::shortSoundPlottedPointByPoint()
{
    QVERIFY(writeRamp(dir->filePath("s.wav"), 1, 48000, 240));
    schedule({"s.wav"}, {0});
    QVERIFY(prepareTrialQuietly(0));
    QVERIFY(240 <= 2 * columns(w->wavChartView, w->wavChart));
    const QList<QPointF> points = w->wavSeries->points();
    QCOMPARE(points.size(), qsizetype(240));
    QCOMPARE(points[0], QPointF(0.0, rampValue(0, 0) / 32768.0));
    QCOMPARE(points[239], QPointF(239 * 1000.0 / 48000, rampValue(239, 0) / 32768.0));
    QCOMPARE(w->wavAxisX->max(), 5.0);
}

void TestCharts::waveformCutToSpanKeepsWholeRange()
{
    // 0.5 s whose extremes lie in the second half, which is not plotted.
    const QString file = dir->filePath("s.wav");
    QVERIFY(testsupport::writeWav(file, 1, 48000, 16,
                                  analysisfixture::interleaved(24000, 1, [](int64_t f, int) {
                                      if (f == 20000)
                                          return -32768;
                                      if (f == 23000)
                                          return 32767;
                                      return static_cast<int32_t>(f % 100);
                                  })));
    schedule({"s.wav"}, {0});
    w->sessionData.alwaysPlotEntireWaveformFlag = false;
    w->sessionData.durationToPlot = 0.25;
    QVERIFY(prepareTrialQuietly(0));

    QCOMPARE(w->sessionData.nPointsToPlot, 12000);
    const QList<QPointF> points = w->wavSeries->points();
    checkCurve(points, kMsPerFrame, w->wavSamples, 12000, columns(w->wavChartView, w->wavChart));
    for (const QPointF &p : points)
        QVERIFY(p.x() < 250.0 && std::abs(p.y()) < 0.01);
    QCOMPARE(w->wavAxisX->max(), 250.0);
    QCOMPARE(w->wavAxisY->min(), -1.0);
    QCOMPARE(w->wavAxisY->max(), 32767 / 32768.0);
}

void TestCharts::constantSoundGivesFlatRange()
{
    QVERIFY(testsupport::writeWav(dir->filePath("s.wav"), 1, 48000, 16,
                                  std::vector<int32_t>(4800, 8192)));
    schedule({"s.wav"}, {0});
    QVERIFY(prepareTrialQuietly(0));
    QCOMPARE(w->wavRange, (QList<double>{0.25, 0.25}));
    QCOMPARE(w->wavAxisY->min(), 0.25);
    QCOMPARE(w->wavAxisY->max(), 0.25);
    for (const QPointF &p : w->wavSeries->points())
        QCOMPARE(p.y(), 0.25);
    QCOMPARE(w->wavAxisX->max(), 100.0);
    QVERIFY(!w->wavChartView->grab().isNull());
}

void TestCharts::spectrumPointsAndRange()
{
    QVERIFY(writeRamp(dir->filePath("s.wav"), 1, 48000, 12000));
    schedule({"s.wav"}, {0});
    QVERIFY(prepareTrialQuietly(0));

    const QList<QPointF> points = w->fftSeries->points();
    QCOMPARE(points, w->fftPoints);
    checkCurve(points, 48000.0 / 16384, w->fftAmplitudes, 682,
               columns(w->fftChartView, w->fftChart));
    const auto [lo, hi] = std::minmax_element(w->fftAmplitudes.cbegin(), w->fftAmplitudes.cend());
    QCOMPARE(w->fftRange, (QList<double>{*lo, *hi}));
    QCOMPARE(w->fftAxisY->min(), *lo);
    QCOMPARE(w->fftAxisY->max(), *hi);
    // The frequency axis keeps the span it was built with.
    QCOMPARE(w->fftAxisX->min(), 0.0);
    QCOMPARE(w->fftAxisX->max(), 2000.0);

    // A shorter sound shrinks the series in place.
    QVERIFY(writeRamp(dir->filePath("t.wav"), 1, 48000, 2000));
    schedule({"s.wav", "t.wav"}, {0, 1});
    QVERIFY(prepareTrialQuietly(1));
    QCOMPARE(w->sessionData.nFrequencyPointsToPlot, 85); // 2048 / 48000 s x 2000 Hz
    QCOMPARE(w->fftSeries->points().size(), qsizetype(85));
    checkCurve(w->wavSeries->points(), kMsPerFrame, w->wavSamples, 2000,
               columns(w->wavChartView, w->wavChart));
}

void TestCharts::unusableSoundShowsEmptyCharts()
{
    QVERIFY(writeRamp(dir->filePath("good.wav"), 1, 48000, 12000));
    QVERIFY(testsupport::writeWav(dir->filePath("bad.wav"), 1, 48000, 16, {}));
    schedule({"good.wav", "bad.wav"}, {0, 1});
    QVERIFY(prepareTrialQuietly(0));
    QVERIFY(!w->wavSeries->points().isEmpty());

    w->iTrial = 1;
    dialogs::DialogAnswerer answerer({dialogs::press(QMessageBox::Ok)});
    w->loadTrial();
    QVERIFY2(answerer.done(), qPrintable(answerer.failure()));

    QVERIFY(w->wavSeries->points().isEmpty());
    QVERIFY(w->fftSeries->points().isEmpty());
    QCOMPARE(w->wavRange, (QList<double>{-1.0, 1.0}));
    QCOMPARE(w->wavAxisY->min(), -1.0);
    QCOMPARE(w->wavAxisY->max(), 1.0);
    QCOMPARE(w->wavAxisX->min(), 0.0);
    QCOMPARE(w->wavAxisX->max(), 250.0); // the session's span
    QCOMPARE(w->fftRange, (QList<double>{0.0, 1.0}));
    QCOMPARE(w->fftAxisY->min(), 0.0);
    QCOMPARE(w->fftAxisY->max(), 1.0);
    QVERIFY(!w->wavChartView->grab().isNull());
    QVERIFY(!w->fftChartView->grab().isNull());
}

void TestCharts::curvesDrawnWithHairline()
{
    for (const QLineSeries *series : {w->wavSeries, w->fftSeries}) {
        QCOMPARE(series->pen().widthF(), 1.0);
        QVERIFY(series->pen().isCosmetic());
        // The theme's colour for a chart's first series, as the trend keeps it.
        QCOMPARE(series->pen().color(), w->trendSeries->pen().color());
    }
}

void TestCharts::repaintShowsEachNewCurve()
{
    // Two sounds with the same extremes (first and last frame), so that only the
    // curve differs between them: one half at `first`, the other at -`first`.
    const auto halves = [](int32_t first) {
        return analysisfixture::interleaved(4800, 1, [first](int64_t f, int) {
            if (f == 0 || f == 4799)
                return f == 0 ? 24576 : -24576;
            return f < 2400 ? first : -first;
        });
    };
    QVERIFY(testsupport::writeWav(dir->filePath("up.wav"), 1, 48000, 16, halves(16384)));
    QVERIFY(testsupport::writeWav(dir->filePath("down.wav"), 1, 48000, 16, halves(-16384)));
    schedule({"up.wav", "down.wav"}, {0, 1, 0});

    QVERIFY(prepareTrialQuietly(0));
    const QImage up = w->wavChartView->grab().toImage();
    QVERIFY(prepareTrialQuietly(1));
    QCOMPARE(w->wavAxisY->min(), -0.75);
    QCOMPARE(w->wavAxisY->max(), 0.75);
    const QImage down = w->wavChartView->grab().toImage();
    QVERIFY2(up != down, "the second curve was not painted");
    QVERIFY(prepareTrialQuietly(2));
    const QImage upAgain = w->wavChartView->grab().toImage();

    // The curve's pixels sit where the chart maps its points: high early on for "up".
    const auto curveAt = [this](const QImage &image, QPointF value) {
        const QPoint at = w->wavChartView->mapFromScene(
            w->wavChart->mapToScene(w->wavChart->mapToPosition(value, w->wavSeries)));
        const QColor pen = w->wavSeries->pen().color();
        for (int dy = -1; dy <= 1; ++dy) {
            const QColor c = image.pixelColor(at + QPoint(0, dy));
            if (std::abs(c.red() - pen.red()) + std::abs(c.green() - pen.green())
                    + std::abs(c.blue() - pen.blue())
                < 60)
                return true;
        }
        return false;
    };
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
    const auto dark = [&](int x, int y) {
        return qGray(image.pixel(int(x * dpr), int(y * dpr))) < 128;
    };
    int left = 0;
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
        const auto [frames, level] = sounds[i];
        const QString name = QStringLiteral("s%1.wav").arg(i);
        QVERIFY(testsupport::writeWav(
            dir->filePath(name), 1, 48000, 16,
            analysisfixture::interleaved(frames, 1, [level = level](int64_t f, int) {
                return (f / 24) % 2 ? level : -level;
            })));
        names << name;
    }
    schedule(names, {0, 1, 2});
    for (int trial = 0; trial < sounds.size(); ++trial) {
        QVERIFY(prepareTrialQuietly(trial));
        for (auto [view, chart] : {std::pair{w->wavChartView, w->wavChart},
                                   std::pair{w->fftChartView, w->fftChart}}) {
            const auto [left, below] = labelInk(view, chart);
            QVERIFY2(left > 30, qPrintable(QStringLiteral("trial %1, %2: y labels missing")
                                               .arg(trial).arg(chart->title())));
            QVERIFY2(below > 30, qPrintable(QStringLiteral("trial %1, %2: x labels missing")
                                                .arg(trial).arg(chart->title())));
        }
    }
}

// Notes which of the widgets it watches have been painted since the last reset.
class PaintWatch : public QObject
{
public:
    void watch(QWidget *widget) { widget->installEventFilter(this); }
    void reset() { painted.clear(); }
    qsizetype count() const { return painted.size(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted.insert(watched);
        return QObject::eventFilter(watched, event);
    }

private:
    QSet<QObject *> painted;
};

// What the event loop painted into the window for `view`: its part of the
// window's backing store, which keeps whatever a repaint left out.
static QImage shownPixels(QWidget *view)
{
    QWidget *window = view->window();
    const QRect r(view->mapTo(window, QPoint(0, 0)), view->size());
    return window->screen()->grabWindow(window->winId(), r.x(), r.y(), r.width(), r.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

static int differingPixels(const QImage &a, const QImage &b)
{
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
// by default: every item drawn directly, each changed region on its own.
void TestCharts::repaintMatchesUncachedReference()
{
    // Lengths and levels differ, so every trial brings new ranges, new tick
    // labels and with them a plot area that moves the grid.
    const QList<std::pair<int, int32_t>> sounds = {{12000, 26000}, {4800, 9000}, {30000, 17000}};
    QStringList names;
    for (int i = 0; i < sounds.size(); ++i) {
        const auto [frames, level] = sounds[i];
        const QString name = QStringLiteral("s%1.wav").arg(i);
        QVERIFY(testsupport::writeWav(
            dir->filePath(name), 1, 48000, 16,
            analysisfixture::interleaved(frames, 1, [level = level, i](int64_t f, int) {
                const double t = f / 48000.0;
                return static_cast<int32_t>(level * std::sin(2 * 3.14159265 * (150 + 200 * i) * t)
                                            * (0.5 + 0.5 * std::cos(7.0 * t)));
            })));
        names << name;
    }
    const QList<int> order = {0, 1, 2, 1, 0, 2};

    MainWindow reference;
    reference.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reference));
    MainWindow *windows[] = {w.get(), &reference};
    PaintWatch watch;
    for (MainWindow *window : windows) {
        schedule(*window, names, order);
        window->updateTrend();
        for (QChartView *view : {window->wavChartView, window->fftChartView, window->trendChartView})
            watch.watch(view->viewport());
    }
    QCOMPARE(reference.wavChartView->size(), w->wavChartView->size());

    // The reference path: no item caches, Qt's default update mode.
    const auto plainPainting = [](MainWindow &window) {
        int cached = 0;
        for (QChartView *view : {window.wavChartView, window.fftChartView, window.trendChartView}) {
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
        watch.reset();
        for (MainWindow *window : windows) {
            QVERIFY(prepareTrialQuietly(*window, trial));
            // An answer of "Mother" to the file just presented, as the answer handling records it.
            const int file = order[trial];
            window->trendY[file] += 2;
            window->updateTrend();
        }
        plainPainting(reference);
        QTRY_COMPARE(watch.count(), qsizetype(6));
        // Let any follow-up repaint (after a layout pass, say) finish in both.
        for (int pass = 0; pass < 20; ++pass) {
            watch.reset();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            if (watch.count() == 0)
                break;
        }

        for (QChartView *view : {w->wavChartView, w->fftChartView, w->trendChartView}) {
            QChartView *plain = view == w->wavChartView   ? reference.wavChartView
                                : view == w->fftChartView ? reference.fftChartView
                                                          : reference.trendChartView;
            const QImage shown = shownPixels(view);
            const QImage expected = shownPixels(plain);
            const int differing = differingPixels(shown, expected);
            QVERIFY2(differing == 0,
                     qPrintable(QStringLiteral("trial %1, %2: %3 pixels differ")
                                    .arg(trial).arg(view->chart()->title()).arg(differing)));
            // The same through a full render of the view.
            QCOMPARE(differingPixels(view->grab().toImage().convertToFormat(QImage::Format_RGB32),
                                     plain->grab().toImage().convertToFormat(QImage::Format_RGB32)),
                     0);
        }
        // Each trial shows something new, so the comparison says something.
        const QImage now = shownPixels(w->wavChartView);
        QVERIFY(now != previous);
        previous = now;
    }
    // The optimised window kept its caches throughout.
    for (QGraphicsItem *item : w->wavChartView->scene()->items())
        if (item->type() == QGraphicsLineItem::Type || item->type() == QGraphicsRectItem::Type)
            QCOMPARE(item->cacheMode(), QGraphicsItem::DeviceCoordinateCache);
    QCOMPARE(w->wavChartView->viewportUpdateMode(), QGraphicsView::BoundingRectViewportUpdate);
}

void TestCharts::trendAtSessionStart_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("ticks");
    QTest::newRow("one file: range 1 to 1") << 1 << 2;
    QTest::newRow("five files at x = 1..5") << 5 << 5;
}

void TestCharts::trendAtSessionStart()
{
    QFETCH(int, files);
    QFETCH(int, ticks);
    // A previous session of three files with answers, to be reset.
    w->nFiles = 3;
    w->iTrial = 0;
    w->updateTrend();
    w->trendY[1] = 6;
    w->iTrial = 2;
    w->updateTrend();
    QCOMPARE(w->trendAxisY->max(), 6.0);

    w->nFiles = files;
    w->iTrial = 0;
    w->updateTrend();
    QList<QPointF> expected;
    for (int i = 0; i < files; ++i)
        expected.append(QPointF(i + 1, 0));
    QCOMPARE(w->trendSeries->points(), expected);
    QCOMPARE(w->trendPoints, expected);
    QCOMPARE(w->trendX.size(), qsizetype(files));
    QCOMPARE(w->trendX.last(), double(files));
    QCOMPARE(w->trendY, QList<double>(files, 0.0));
    QCOMPARE(w->trendAxisX->min(), 1.0);
    QCOMPARE(w->trendAxisX->max(), double(files));
    QCOMPARE(w->trendAxisX->tickCount(), ticks);
    QCOMPARE(w->trendAxisY->min(), 0.0);
    QCOMPARE(w->trendAxisY->max(), 4.0);
    QVERIFY(!w->trendChartView->grab().isNull());
}

void TestCharts::trendAxisGrows_data()
{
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
    w->nFiles = static_cast<int>(counts.size());
    w->iTrial = 0;
    w->updateTrend();
    // What the answer handling does after each answer.
    for (qsizetype i = 0; i < counts.size(); ++i)
        w->trendY[i] = counts[i];
    w->iTrial = 5;
    w->updateTrend();
    QCOMPARE(w->trendRange.size(), qsizetype(2));
    QCOMPARE(w->trendRange[1], *std::max_element(counts.cbegin(), counts.cend()));
    QCOMPARE(w->trendAxisY->min(), 0.0);
    QCOMPARE(w->trendAxisY->max(), top);
    QCOMPARE(w->trendSeries->points().size(), counts.size());
    QCOMPARE(w->trendSeries->points()[1], QPointF(2, counts[1]));
    // The x axis is set only at the start of a session.
    QCOMPARE(w->trendAxisX->max(), double(counts.size()));
}

void TestCharts::trendWithoutFiles()
{
    w->nFiles = 0;
    w->iTrial = 0;
    w->updateTrend();
    QVERIFY(w->trendSeries->points().isEmpty());
    QCOMPARE(w->trendAxisY->min(), 0.0);
    QCOMPARE(w->trendAxisY->max(), 4.0);
}

LULLEN_TEST_MAIN(TestCharts)
#include "test_charts.moc"
