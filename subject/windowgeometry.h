#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Size and place a window as fractions of the screen's available size.
// Fractions are clamped to [0, 1]; sizes truncate toward zero. Centring uses the
// available size only, as if the available area began at the screen's corner.
// Without centring the window keeps its corner, but at least 5 px from the left
// and 40 px from the top.
QRect fractionalWindowGeometry(QSize available, bool centre, double widthFraction,
                               double heightFraction, QPoint currentTopLeft);
