#include "chartcurve.h"

#include <QChart>
#include <QGraphicsObject>
#include <QLineSeries>
#include <QPainter>
#include <QValueAxis>

namespace {

// The item Qt Charts draws the chart's line series with (these charts hold
// one): a child of the chart, placed at the plot area's corner. The curve is
// drawn as its child, so that it has that item's position and place in the
// painting order.
QGraphicsItem *seriesItem(QChart *chart)
{
    for (QGraphicsItem *item : chart->childItems()) {
        const QGraphicsObject *object = item->toGraphicsObject();
        if (object && object->inherits("LineChartItem"))
            return item;
    }
    return chart;
}

} // namespace

ChartCurve::ChartCurve(QChart *chart, QLineSeries *series, QValueAxis *x, QValueAxis *y)
    : QGraphicsObject(seriesItem(chart)), m_chart(chart), m_series(series), m_x(x), m_y(y),
      m_size(chart->plotArea().size())
{
    const auto replot = [this] { update(); };
    connect(x, &QValueAxis::rangeChanged, this, replot);
    connect(y, &QValueAxis::rangeChanged, this, replot);
    connect(chart, &QChart::plotAreaChanged, this, [this](const QRectF &area) {
        if (area.size() != m_size) {
            prepareGeometryChange();
            m_size = area.size();
        }
        update();
    });
}

void ChartCurve::setPoints(const QList<QPointF> &points)
{
    m_points = points;
    update();
}

QSizeF ChartCurve::plotSize() const
{
    return m_chart->plotArea().size();
}

// What the painting can reach: the plot area, widened by the half pixels its
// clip may add.
QRectF ChartCurve::boundingRect() const
{
    return QRectF(QPointF(0, 0), m_size).adjusted(-1, -1, 1, 1);
}

void ChartCurve::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    // Plot coordinates as Qt Charts works them out for a value axis pair: none
    // while either range has no extent.
    const QSizeF size = plotSize();
    const double spanX = m_x->max() - m_x->min();
    const double spanY = m_y->max() - m_y->min();
    if (m_points.size() < 2 || spanX == 0 || spanY == 0)
        return;
    const double perX = size.width() / spanX;
    const double perY = size.height() / spanY;
    const double minX = m_x->min();
    const double minY = m_y->min();
    m_mapped.resize(m_points.size());
    for (qsizetype i = 0; i < m_points.size(); ++i) {
        const double x = (m_points[i].x() - minX) * perX;
        const double y = (m_points[i].y() - minY) * perY;
        m_mapped[i] = QPointF(x, size.height() - y);
    }

    // The clip of Qt Charts' line series: the plot area, widened by half a
    // pixel where that stays within the plot's last pixel.
    const QPointF at = parentItem() ? parentItem()->pos() : QPointF();
    QRectF clip(QPointF(0, 0), size);
    const qreal x1 = at.x() - int(at.x());
    const qreal y1 = at.y() - int(at.y());
    const qreal x2 = (clip.width() + 0.5) - int(clip.width() + 0.5);
    const qreal y2 = (clip.height() + 0.5) - int(clip.height() + 0.5);
    clip.adjust(-x1, -y1, qMax(x1, x2), qMax(y1, y2));

    painter->save();
    painter->setPen(m_series->pen());
    painter->setClipRect(clip);
    for (qsizetype i = 1; i < m_mapped.size(); ++i)
        painter->drawLine(m_mapped[i - 1], m_mapped[i]);
    painter->restore();
}
