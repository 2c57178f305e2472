// MainWindow: the waveform, spectrum and trend charts.
#include "mainwindow.h"

#include "chartpoints.h"
#include "sessionrules.h"

#include <QChart>
#include <QChartView>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGridLayout>
#include <QLineSeries>
#include <QScreen>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

struct ChartLook
{
    QString title;
    QString axisXTitle;
    QString axisYTitle;
    qreal minimumWidth;
    int row;
    int columnSpan;
};

struct ChartFonts
{
    const QFont &label;
    const QFont &axisTitle;
    const QFont &chartTitle;
};

// Creates whichever of series, axes, chart and view do not exist yet, in that
// order, and places a new view in `layout`. New series and axes start under
// `owner`; the chart adopts them. `setUpAxes` runs on axes created here.
template <typename AxisSetUp>
void buildChart(QWidget *owner, QGridLayout *layout, const ChartLook &look, const ChartFonts &fonts,
                QLineSeries *&series, QValueAxis *&axisX, QValueAxis *&axisY, QChart *&chart,
                QChartView *&view, AxisSetUp setUpAxes)
{
    const bool newSeries = !series;
    if (newSeries)
        series = new QLineSeries(owner);
    QValueAxis *createdX = nullptr;
    QValueAxis *createdY = nullptr;
    if (!axisX)
        axisX = createdX = new QValueAxis(owner);
    if (!axisY)
        axisY = createdY = new QValueAxis(owner);
    for (QValueAxis *axis : {createdX, createdY}) {
        if (!axis)
            continue;
        axis->setLabelsFont(fonts.label);
        axis->setTitleFont(fonts.axisTitle);
    }
    if (createdX)
        createdX->setTitleText(look.axisXTitle);
    if (createdY)
        createdY->setTitleText(look.axisYTitle);
    setUpAxes(newSeries ? series : nullptr, createdX, createdY);

    std::unique_ptr<QChart> newChart;
    if (!chart) {
        newChart = std::make_unique<QChart>();
        chart = newChart.get();
        chart->addSeries(series);
        chart->addAxis(axisX, Qt::AlignBottom);
        series->attachAxis(axisX);
        chart->addAxis(axisY, Qt::AlignLeft);
        series->attachAxis(axisY);
        chart->setTitleFont(fonts.chartTitle);
        chart->setTitle(look.title);
        chart->legend()->hide();
        chart->setMargins(QMargins(0, 0, 0, 0));
        chart->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
        chart->setMinimumWidth(look.minimumWidth);
    }
    if (!view) {
        // The view takes the chart, with its series and axes.
        view = new QChartView(newChart ? newChart.release() : chart, owner);
        view->setRenderHint(QPainter::Antialiasing);
        // A new curve changes most of the plot: one repaint of the changed items'
        // bounding rectangle costs less than working out and painting each
        // item's own region.
        view->setViewportUpdateMode(QGraphicsView::BoundingRectViewportUpdate);
        // Every refresh moves the grid lines and labels: a spatial index would be
        // rebuilt from their outlines each time, for a few dozen items that a
        // plain list covers as fast. The painting order stays the stacking order.
        view->scene()->setItemIndexMethod(QGraphicsScene::NoIndex);
        layout->addWidget(view, look.row, 0, 1, look.columnSpan);
    } else if (newChart) {
        view->setChart(newChart.release());
    }
}

// Grid lines, axis lines and ticks are drawn antialiased pixel by pixel, and
// the backgrounds fill the whole chart: painted afresh on every refresh they cost
// more than the curve. Kept as device pixmaps, they are drawn once and copied
// after that (redrawn only when one moves or changes); the pixels are the same.
// Such items come and go with the tick count, so this runs after every change
// of the chart. Text stays uncached: through a pixmap its edges would blend
// differently.
void cacheLinesAndBackgrounds(QChartView *view)
{
    for (QGraphicsItem *item : view->scene()->items()) {
        const int type = item->type();
        if ((type == QGraphicsLineItem::Type || type == QGraphicsRectItem::Type)
            && item->cacheMode() != QGraphicsItem::DeviceCoordinateCache)
            item->setCacheMode(QGraphicsItem::DeviceCoordinateCache);
    }
}

// A 1 px cosmetic pen in the theme's colour. The dense curves (one min/max pair
// per pixel column) are antialiased several times faster with it than with the
// theme's 2 px pen, and the filled envelope looks the same.
void useHairline(QLineSeries *series)
{
    QPen pen = series->pen();
    if (pen.widthF() == 1.0 && pen.isCosmetic())
        return;
    pen.setWidth(1);
    pen.setCosmetic(true);
    series->setPen(pen);
}

// Pixel columns of a chart's plot area in device pixels; the view's or the
// screen's width while the chart has not been laid out yet.
int plotColumns(const QChartView *view, const QChart *chart)
{
    const qreal dpr = view->devicePixelRatioF();
    qreal width = chart->plotArea().width();
    if (width < 1)
        width = view->width();
    if (width < 1 && view->screen())
        width = view->screen()->geometry().width();
    return std::max(1, static_cast<int>(std::ceil(width * dpr)));
}

// Gives `series` its new points and the axes their new ranges. Each new range
// and each replace makes Qt Charts map every point of the series again: so the
// ranges are set only when they differ, and then on the emptied series, leaving
// one mapping of the points per refresh.
void replaceCurve(QLineSeries *series, const QList<QPointF> &points, QValueAxis *axisX,
                  std::pair<double, double> rangeX, QValueAxis *axisY,
                  std::pair<double, double> rangeY)
{
    const auto differs = [](const QValueAxis *axis, std::pair<double, double> range) {
        return axis->min() != range.first || axis->max() != range.second;
    };
    const bool newX = differs(axisX, rangeX);
    const bool newY = differs(axisY, rangeY);
    if (newX || newY)
        series->clear();
    if (newX)
        axisX->setRange(rangeX.first, rangeX.second);
    if (newY)
        axisY->setRange(rangeY.first, rangeY.second);
    series->replace(points);
}

// Smallest and largest value; `empty` when there is none.
template <typename T>
std::pair<double, double> valueRange(const QList<T> &values, std::pair<double, double> empty)
{
    if (values.isEmpty())
        return empty;
    const auto [lo, hi] = extremes(values.constData(), values.size());
    return {lo, hi};
}

} // namespace

void MainWindow::displayEmptyWav()
{
    buildChart(this, gridLayoutRight,
               {QStringLiteral("Time Waveform"), QStringLiteral("Time (ms)"),
                QStringLiteral("Amplitude"), 200, 0, 1},
               {axisLabelFont, axisTitleFont, chartTitleFont}, wavSeries, wavAxisX, wavAxisY,
               wavChart, wavChartView, [](QLineSeries *, QValueAxis *, QValueAxis *) {});
    useHairline(wavSeries);
    cacheLinesAndBackgrounds(wavChartView);
}

void MainWindow::displayEmptyFFT()
{
    const double upper = sessionData.upperFrequencyToPlot;
    buildChart(this, gridLayoutRight,
               {QStringLiteral("Amplitude Spectrum"), QStringLiteral("Frequency (Hz)"),
                QStringLiteral("Amplitude"), 200, 1, 1},
               {axisLabelFont, axisTitleFont, chartTitleFont}, fftSeries, fftAxisX, fftAxisY,
               fftChart, fftChartView, [upper](QLineSeries *, QValueAxis *x, QValueAxis *y) {
                   if (x) {
                       x->setRange(0, upper);
                       x->setLabelFormat(QStringLiteral("%.0f"));
                   }
                   if (y)
                       y->setRange(0, 1);
               });
    useHairline(fftSeries);
    cacheLinesAndBackgrounds(fftChartView);
}

void MainWindow::displayEmptyTrend()
{
    buildChart(this, gridLayoutRight,
               {QStringLiteral("Response Trend"), QStringLiteral("Sound File"),
                QStringLiteral("Mother's voice, chosen (n times)"), 400, 2, 2},
               {axisLabelFont, axisTitleFont, chartTitleFont}, trendSeries, trendAxisX,
               trendAxisY, trendChart, trendChartView,
               [](QLineSeries *series, QValueAxis *x, QValueAxis *y) {
                   if (series) {
                       series->setName(QStringLiteral("trend"));
                       series->setPointsVisible(true);
                   }
                   if (x) {
                       x->setLabelsVisible(true);
                       x->setLabelFormat(QStringLiteral("%g"));
                       x->setTickCount(2);
                   }
                   if (y) {
                       y->setLabelsVisible(true);
                       y->setRange(0, 4);
                       y->setLabelFormat(QStringLiteral("%.0f"));
                   }
               });
    cacheLinesAndBackgrounds(trendChartView);
}

void MainWindow::displayWav()
{
    // A sound without frames keeps the session's span: there is nothing to fit it to.
    if (sessionData.nPoints > 0)
        updatePlotSpan(sessionData);
    // The span never exceeds the samples prepared by genWav.
    const qsizetype n = std::clamp<qsizetype>(sessionData.nPointsToPlot, 0, wavSamples.size());
    const double stepMs = (1.0 / sessionData.fs) * 1000.0; // the session's rate
    curvePoints(stepMs, wavSamples, n, plotColumns(wavChartView, wavChart), wavPoints);

    const double spanMs = n > 0 ? n / sessionData.fs * 1000.0
                                : std::max(sessionData.durationToPlot * 1000.0, 1.0);
    // Range over the whole sound, not only the plotted part; full scale when silent.
    const auto [lo, hi] = valueRange(wavSamples, {-1.0, 1.0});
    wavRange.resize(2);
    wavRange[0] = lo;
    wavRange[1] = hi;
    replaceCurve(wavSeries, wavPoints, wavAxisX, {0.0, spanMs}, wavAxisY, {lo, hi});
    cacheLinesAndBackgrounds(wavChartView);
}

void MainWindow::displayFFT()
{
    const qsizetype n =
        std::clamp<qsizetype>(sessionData.nFrequencyPointsToPlot, 0, fftAmplitudes.size());
    // Long sounds give tens of thousands of bins below the upper frequency.
    curvePoints(frequencyResolution, fftAmplitudes, n, plotColumns(fftChartView, fftChart),
                fftPoints);

    // Range over all bins, not only the plotted ones; the built range when there are none.
    const auto [lo, hi] = valueRange(fftAmplitudes, {0.0, 1.0});
    fftRange.resize(2);
    fftRange[0] = lo;
    fftRange[1] = hi;
    // The frequency axis keeps the span it was built with.
    replaceCurve(fftSeries, fftPoints, fftAxisX, {fftAxisX->min(), fftAxisX->max()}, fftAxisY,
                 {lo, hi});
    cacheLinesAndBackgrounds(fftChartView);
}

void MainWindow::updateTrend()
{
    if (iTrial == 0 && nFiles >= 1) {
        trendX.resize(nFiles);
        trendY.resize(nFiles);
        for (int i = 0; i < nFiles; ++i) {
            trendX[i] = i + 1;
            trendY[i] = 0;
        }
        trendAxisX->setRange(1, nFiles);
        // Setting a format, even the same one, makes Qt Charts lay the whole
        // chart out again on the next pass of the event loop.
        const QString format = QStringLiteral("%g");
        if (trendAxisX->labelFormat() != format)
            trendAxisX->setLabelFormat(format);
        // Qt keeps the previous count for fewer than two ticks.
        trendAxisX->setTickCount(std::max(nFiles, 2));
    }
    // The points follow the counts; a "Stranger" answer leaves them as they
    // were: nothing to redraw.
    trendPoints.resize(trendY.size());
    for (qsizetype i = 0; i < trendY.size(); ++i)
        trendPoints[i] = QPointF(trendX.value(i, double(i + 1)), trendY[i]);
    if (trendSeries->points() != trendPoints)
        trendSeries->replace(trendPoints);

    if (trendY.isEmpty()) {
        trendAxisY->setRange(0, 4);
    } else {
        trendRange.resize(2);
        trendRange[1] = *std::max_element(trendY.cbegin(), trendY.cend());
        trendAxisY->setRange(0, std::max(trendRange[1], 4.0));
    }
    cacheLinesAndBackgrounds(trendChartView);
}
