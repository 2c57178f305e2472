/*
 * Works out a window rectangle as a share of the available screen size, with each fraction first
 * limited to 0 to 1.
 */
#include "windowgeometry.h"

#include <algorithm>

QRect fractionalWindowGeometry(QSize available, bool centre, double widthFraction,
                               double heightFraction, QPoint currentTopLeft)
{
    widthFraction = std::clamp(widthFraction, 0.0, 1.0);
    heightFraction = std::clamp(heightFraction, 0.0, 1.0);
    const int w = static_cast<int>(available.width() * widthFraction);
    const int h = static_cast<int>(available.height() * heightFraction);
    QPoint topLeft;
    // At 0.4 of 1920 x 1080 the size is 768 x 432 and the centred corner (576, 324).
    if (centre)
        topLeft = QPoint((available.width() - w) / 2, (available.height() - h) / 2);
    else
        topLeft = QPoint(std::max(currentTopLeft.x(), 5), std::max(currentTopLeft.y(), 40));
    return QRect(topLeft, QSize(w, h));
}
