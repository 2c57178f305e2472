#pragma once

// The result files are tab-separated tables with one row per line, so a
// stimulus name must not hold a tab, a line feed or a carriage return.

#include <QString>
#include <QStringList>

// Why `name` cannot go into a result table; empty when it can.
QString stimulusNameProblem(const QString &name);

// "name: reason" for every name of `fileNames` that cannot go into a result
// table; the name is shown with \t, \n and \r written out.
QStringList unfitStimulusNames(const QStringList &fileNames);
