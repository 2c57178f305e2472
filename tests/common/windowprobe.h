#pragma once

// The experimenter window as tests and benchmarks reach it. What a user sees
// is found as a user finds it: a widget by its object name, a chart by its
// place in the chart panel, the session engine and the listener window as the
// window's children. WindowProbe is the one way to what no user sees: the
// widgets never placed, the chart data, the fonts and the steps run alone.
// Needs the window's library (experimenter).

#include "mainwindow.h"
#include "session.h"
#include "subjectwindow.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QValueAxis>
#include <QtGlobal>

// The child of `w` (a widget or layout) named `name`; the test stops with the
// name when there is none.
template <class T> T *ui(const QObject &w, const char *name)
{
    T *child = w.findChild<T *>(QLatin1String(name));
    if (!child)
        qFatal("%s has no %s named %s", qPrintable(w.objectName()), T::staticMetaObject.className(), name);
    return child;
}

// The window's session engine.
inline Session &sessionOf(const MainWindow &w)
{
    Session *session = w.findChild<Session *>(QString(), Qt::FindDirectChildrenOnly);
    if (!session)
        qFatal("the experimenter window has no session");
    return *session;
}

// The listener window opened last (each "Go" opens a new one), or null
// before the first.
inline SubjectWindow *listenerOf(const MainWindow &w)
{
    const auto opened = w.findChildren<SubjectWindow *>(QString(), Qt::FindDirectChildrenOnly);
    return opened.isEmpty() ? nullptr : opened.constLast();
}

// The chart panel's views, top to bottom: waveform, spectrum, trend.
enum ChartRow { WavChart = 0, FftChart = 1, TrendChart = 2 };

inline QChartView *chartView(const MainWindow &w, ChartRow row)
{
    QLayoutItem *item = ui<QGridLayout>(w, "gridLayoutRight")->itemAtPosition(row, 0);
    return item ? qobject_cast<QChartView *>(item->widget()) : nullptr;
}

inline QChart *chartOf(const MainWindow &w, ChartRow row)
{
    return chartView(w, row)->chart();
}

inline QLineSeries *seriesOf(const MainWindow &w, ChartRow row)
{
    return qobject_cast<QLineSeries *>(chartOf(w, row)->series().value(0));
}

inline QValueAxis *axisOf(const MainWindow &w, ChartRow row, Qt::Orientation orientation)
{
    return qobject_cast<QValueAxis *>(chartOf(w, row)->axes(orientation).value(0));
}

struct WindowProbe {
    // Built but never placed: no parent to find them by.
    static QComboBox *comboBoxSesType(MainWindow &w) { return w.comboBoxSesType; }
    static QComboBox *comboBoxSoundType(MainWindow &w) { return w.comboBoxSoundType; }
    static QComboBox *comboBoxMainParameter(MainWindow &w) { return w.comboBoxMainParameter; }
    static QLabel *labelSesType(MainWindow &w) { return w.labelSesType; }
    static QLabel *labelSoundType(MainWindow &w) { return w.labelSoundType; }
    static QLabel *labelMainParameter(MainWindow &w) { return w.labelMainParameter; }

    // The chart objects the window holds, to check they are the ones shown.
    struct ChartMembers
    {
        QChartView *view;
        QChart *chart;
        QLineSeries *series;
        QValueAxis *x;
        QValueAxis *y;
    };
    static ChartMembers chartMembers(MainWindow &w, ChartRow row)
    {
        switch (row) {
        case WavChart:
            return {w.wavChartView, w.wavChart, w.wavSeries, w.wavAxisX, w.wavAxisY};
        case FftChart:
            return {w.fftChartView, w.fftChart, w.fftSeries, w.fftAxisX, w.fftAxisY};
        case TrendChart:
            break;
        }
        return {w.trendChartView, w.trendChart, w.trendSeries, w.trendAxisX, w.trendAxisY};
    }

    // The charts' data and fonts.
    static QList<QPointF> &wavPoints(MainWindow &w) { return w.wavPoints; }
    static QList<QPointF> &fftPoints(MainWindow &w) { return w.fftPoints; }
    static QList<QPointF> &trendPoints(MainWindow &w) { return w.trendPoints; }
    static QList<double> &trendX(MainWindow &w) { return w.trendX; }
    static QList<double> &trendY(MainWindow &w) { return w.trendY; }
    static QList<double> &wavRange(MainWindow &w) { return w.wavRange; }
    static QList<double> &fftRange(MainWindow &w) { return w.fftRange; }
    static QList<double> &trendRange(MainWindow &w) { return w.trendRange; }
    static QFont &axisLabelFont(MainWindow &w) { return w.axisLabelFont; }
    static QFont &axisTitleFont(MainWindow &w) { return w.axisTitleFont; }
    static QFont &chartTitleFont(MainWindow &w) { return w.chartTitleFont; }

    // The window's steps, run one at a time.
    static void centerAndResizeMainWindow(MainWindow &w, bool center, double width, double height)
    {
        w.centerAndResizeMainWindow(center, width, height);
    }
    static void getParameters(MainWindow &w) { w.getParameters(); }
    static void refreshMainWindow(MainWindow &w) { w.refreshMainWindow(); }
    static void updateStatusString(MainWindow &w) { w.updateStatusString(); }
    static void updateWavTextFields(MainWindow &w) { w.updateWavTextFields(); }
    static void selectFolder(MainWindow &w) { w.selectFolder(); }
    static bool prepareSession(MainWindow &w) { return w.prepareSession(); }
    static void loadTrial(MainWindow &w) { w.loadTrial(); }
    static void pushButtonGo_clicked(MainWindow &w) { w.pushButtonGo_clicked(); }
    static void updateMainwindow(MainWindow &w, int response) { w.updateMainwindow(response); }
    static void genWav(MainWindow &w) { w.genWav(); }
    static void genFFT(MainWindow &w) { w.genFFT(); }
    static void updateNPointsToPlot(MainWindow &w) { w.updateNPointsToPlot(); }
    static void displayWav(MainWindow &w) { w.displayWav(); }
    static void displayFFT(MainWindow &w) { w.displayFFT(); }
    static void updateTrend(MainWindow &w) { w.updateTrend(); }
    static void displayEmptyWav(MainWindow &w) { w.displayEmptyWav(); }
    static void displayEmptyFFT(MainWindow &w) { w.displayEmptyFFT(); }
    static void displayEmptyTrend(MainWindow &w) { w.displayEmptyTrend(); }
    static bool writeDataToTxt(MainWindow &w) { return w.writeDataToTxt(); }
};
