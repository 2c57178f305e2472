#pragma once

#include <QGraphicsObject>
#include <QList>
#include <QPointF>

class QChart;
class QLineSeries;
class QValueAxis;

// A dense curve of a chart, drawn as Qt Charts draws its line series: each
// segment a line in the series' pen, clipped to the plot area, over the same
// items. Qt Charts also works out, for every new set of points, the outline by
// which the mouse picks a curve; for a curve of a point pair per pixel column
// that costs more than drawing it, and nothing here picks curves. So the
// series stays in the chart, empty, for its axes and its place among the
// chart's items, and this item draws the points in its stead.
class ChartCurve : public QGraphicsObject
{
public:
    // Drawn for `series` of `chart`, over the axes `x` and `y`; follows their
    // ranges and the plot area.
    ChartCurve(QChart *chart, QLineSeries *series, QValueAxis *x, QValueAxis *y);

    void setPoints(const QList<QPointF> &points);
    const QList<QPointF> &points() const { return m_points; }

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget) override;

private:
    QSizeF plotSize() const;

    QChart *m_chart;
    QLineSeries *m_series;
    QValueAxis *m_x;
    QValueAxis *m_y;
    QList<QPointF> m_points;
    QList<QPointF> m_mapped; // plot coordinates of m_points, made while painting
    QSizeF m_size;           // the plot area's size at the last geometry change
};
