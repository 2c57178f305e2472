/*
 * Fits button text to its button. An event filter shared by a group of buttons works out a pixel
 * size per button when one of them is resized, then gives the whole group the smallest result. The
 * sizer is a child of the group's first button and dies with it, while it holds plain pointers to
 * the others.
 */
#include "buttonlabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPushButton>

#include <algorithm>
#include <utility>

namespace {

constexpr double kHeightShare = 0.3; // of the button's height: the text's pixel size
constexpr double kWidthShare = 0.8;  // of the button's width: room for the text

class LabelSizer : public QObject
{
public:
    LabelSizer(const QList<QPushButton *> &buttons, QObject *parent)
        : QObject(parent), m_buttons(buttons)
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && m_buttons.contains(watched))
            fit();
        return false;
    }

private:
    void fit()
    {
        int px = 0;
        for (const QPushButton *b : std::as_const(m_buttons)) {
            const int own = labelPixelSize(b->font(), b->text(), b->size());
            px = px == 0 ? own : std::min(px, own);
        }
        for (QPushButton *b : std::as_const(m_buttons)) {
            QFont font = b->font();
            // A font set in points reports a pixelSize of -1, so the first pass sets it; later
            // passes skip buttons already at px.
            if (font.pixelSize() != px) {
                font.setPixelSize(px);
                b->setFont(font);
            }
        }
    }

    QList<QPushButton *> m_buttons;
};

} // namespace

int labelPixelSize(QFont font, const QString &text, QSize size)
{
    const int room = static_cast<int>(size.width() * kWidthShare);
    int px = std::max(1, static_cast<int>(size.height() * kHeightShare));
    font.setPixelSize(px);
    const int advance = QFontMetrics(font).horizontalAdvance(text);
    // On a 200 x 100 button, 30 px text that is 240 wide gets 30 * 160 / 240 = 20 px.
    if (advance > room && advance > 0)
        px = std::max(1, static_cast<int>(static_cast<qint64>(px) * room / advance));
    // Glyph widths do not scale exactly with the size.
    for (font.setPixelSize(px); px > 1 && QFontMetrics(font).horizontalAdvance(text) > room;)
        font.setPixelSize(--px);
    return px;
}

void sizeLabelsToButtons(const QList<QPushButton *> &buttons)
{
    auto *sizer = new LabelSizer(buttons, buttons.constFirst());
    for (QPushButton *button : buttons) {
        // Read before the filter can enlarge the font. The list must not be empty, as constFirst()
        // above needs an element.
        const QSize least = button->minimumSizeHint();
        button->setMinimumSize(std::max(button->minimumWidth(), least.width()),
                               std::max(button->minimumHeight(), least.height()));
        button->installEventFilter(sizer);
    }
}
