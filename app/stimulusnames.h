#pragma once

// The result files are UTF-8 tables with one row per line, so a stimulus name
// must be valid UTF-8 and must not hold a tab, a line feed or a carriage return.

#include <QByteArray>
#include <QString>

// A file name as the folder holds it, in bytes, as a name: decoded as Qt opens
// files when it is valid UTF-8; otherwise each byte outside any character is
// kept as the lone surrogate U+DC00 + byte, which no decoded name can hold, so
// the name stays distinct and marked.
QString stimulusNameFromBytes(const QByteArray &bytes);

// Why `name` cannot go into a result table; empty when it can.
QString stimulusNameProblem(const QString &name);

// `name` as a message shows it: \t, \n and \r written out, and each byte that
// is not UTF-8 as \xNN.
QString shownStimulusName(const QString &name);
