#pragma once

#include <QString>

namespace signalutils_detail {

// Modal "Warning" box with a single OK button and no parent window; returns once
// it is closed. Without a widget application it goes to the Qt message log instead.
void showWarning(const QString &text);

} // namespace signalutils_detail
