/*
 * Computes where windows go. listenerPlacement picks a screen, by name or by fallback, and takes
 * either its full rectangle or a centred fraction from fractionalWindowGeometry, moved to that
 * screen's place on the desktop. leavesInView then judges a rectangle against the experimenter's.
 */
#include "windowgeometry.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

QRect fractionalWindowGeometry(QSize available, bool centre, double widthFraction,
                               double heightFraction, QPoint currentTopLeft)
{
    widthFraction = std::clamp(widthFraction, 0.0, 1.0);
    heightFraction = std::clamp(heightFraction, 0.0, 1.0);
    // With 1920 x 1040 available and both fractions 0.4, the window is 768 x 416, centred at (576,
    // 312).
    const int w = static_cast<int>(available.width() * widthFraction);
    const int h = static_cast<int>(available.height() * heightFraction);
    QPoint topLeft;
    if (centre)
        topLeft = QPoint((available.width() - w) / 2, (available.height() - h) / 2);
    else
        topLeft = QPoint(std::max(currentTopLeft.x(), 5), std::max(currentTopLeft.y(), 40));
    return QRect(topLeft, QSize(w, h));
}

ListenerPlacement listenerPlacement(const QString &screenName, bool fullScreen, QScreen *fallback,
                                    double widthFraction, double heightFraction)
{
    ListenerPlacement p;
    p.fullScreen = fullScreen;
    if (!screenName.isEmpty()) {
        const QList<QScreen *> screens = QGuiApplication::screens();
        const auto named = std::find_if(screens.begin(), screens.end(), [&](const QScreen *s) {
            return s->name() == screenName;
        });
        p.screen = named != screens.end() ? *named : nullptr;
        // Set before the fallback fills p.screen, or a missing name would go unnoticed; an empty
        // name leaves it false.
        p.namedScreenMissing = !p.screen;
    }
    if (!p.screen)
        p.screen = fallback ? fallback : QGuiApplication::primaryScreen();
    if (!p.screen)
        return p;
    // The screen's corner, not its available area's: on the primary screen
    // this is the plain rule, and every other screen is placed alike.
    p.geometry = fullScreen ? p.screen->geometry()
                            : fractionalWindowGeometry(p.screen->availableSize(), true,
                                                       widthFraction, heightFraction, QPoint())
                                  .translated(p.screen->geometry().topLeft());
    return p;
}

bool leavesInView(const QRect &listenerScreen, const QRect &listener, const QRect &experimenter)
{
    const QRect shared = experimenter & listenerScreen;
    // Partial cover still counts as in view. With no shared area, as when the windows are on
    // different screens, the result is false.
    return !shared.isEmpty() && !listener.contains(shared);
}
