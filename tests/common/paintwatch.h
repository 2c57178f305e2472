#pragma once

// Notes which of the widgets it watches the event loop has painted since the
// last reset: a chart is only seen once it has been painted.

#include <QEvent>
#include <QObject>
#include <QSet>
#include <QWidget>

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
