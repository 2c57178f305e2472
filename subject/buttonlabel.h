#pragma once

#include <QFont>
#include <QList>
#include <QSize>
#include <QString>

class QPushButton;

// The pixel size for `text` in `font`'s family on a button of `size`: a share
// of the button's height, smaller where the text would not fit its width.
int labelPixelSize(QFont font, const QString &text, QSize size);

// Keeps the labels of `buttons` sized to their buttons whenever one is
// resized, all at the one size that fits each. Each button's minimum size
// stays what it was with its first font, so a large label never holds the
// window large.
void sizeLabelsToButtons(const QList<QPushButton *> &buttons);
