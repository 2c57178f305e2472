#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class QScreen;

// Size and place a window as fractions of the screen's available size.
// Fractions are clamped to [0, 1]; sizes truncate toward zero. Centring uses the
// available size only, as if the available area began at the screen's corner.
// Without centring the window keeps its corner, but at least 5 px from the left
// and 40 px from the top.
QRect fractionalWindowGeometry(QSize available, bool centre, double widthFraction,
                               double heightFraction, QPoint currentTopLeft);

// Where the listener window goes: the screen named (QScreen::name()), or
// `fallback` (the experimenter window's screen) when the name is empty or no
// connected screen has it; there the whole screen, or the fractional rule
// centred on it.
struct ListenerPlacement
{
    QScreen *screen = nullptr; // null only when there is no screen at all
    bool fullScreen = false;
    QRect geometry;            // in desktop coordinates
    bool namedScreenMissing = false;
};
ListenerPlacement listenerPlacement(const QString &screenName, bool fullScreen, QScreen *fallback,
                                    double widthFraction, double heightFraction);

// Whether a listener window at `listener` on `listenerScreen` (desktop
// coordinates) leaves in view the part of the experimenter window `experimenter`
// that shares its screen.
bool leavesInView(const QRect &listenerScreen, const QRect &listener, const QRect &experimenter);
