#pragma once

// The experimenter window the session suites start from.

#include "mainwindow.h"
#include "sessiondriver.h"

#include <QCheckBox>
#include <QLineEdit>

#include <memory>

namespace sessiondriver {

// A shown experimenter window with a 20 ms pause, `nTimes` presentations and
// saving on or off, set in its fields as the experimenter sets them.
inline std::unique_ptr<MainWindow> newWindow(const QString &nTimes, bool saveData = true)
{
    auto w = std::make_unique<MainWindow>();
    w->findChild<QLineEdit *>(QStringLiteral("lineEditSi"))->setText(QStringLiteral("20.000")); // ms
    w->findChild<QLineEdit *>(QStringLiteral("lineEditNTimes"))->setText(nTimes);
    w->findChild<QCheckBox *>(QStringLiteral("checkBoxSaveData"))->setChecked(saveData);
    w->show();
    return w;
}

} // namespace sessiondriver
