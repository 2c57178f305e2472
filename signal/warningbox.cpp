#include "warningbox.h"

#include <QApplication>
#include <QMessageBox>
#include <QtGlobal>

namespace signalutils_detail {

void showWarning(const QString &text)
{
    // A message box needs a QApplication; a console caller would crash on one.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qWarning("Warning: %s", qUtf8Printable(text));
        return;
    }
    QMessageBox::warning(nullptr, QStringLiteral("Warning"), text);
}

} // namespace signalutils_detail
