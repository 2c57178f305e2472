#pragma once

// The result files are tab-separated tables with one row per line, so a
// stimulus name must not hold a tab, a line feed or a carriage return.

#include <QString>

// Why `name` cannot go into a result table; empty when it can.
QString stimulusNameProblem(const QString &name);

// `name` as a message shows it: \t, \n and \r written out.
QString shownStimulusName(const QString &name);
