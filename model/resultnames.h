#pragma once

// How the files of one session's results are named after its records file,
// for the program that writes them and for the check that reads them back.

#include <QString>

// Names (no folder) of the entries and parameters files that go with the
// chosen records file: base name before the last dot, "_entries." or
// "_parameters.", then the suffix after the last dot.
struct CompanionNames
{
    QString entries;
    QString parameters;
};
CompanionNames companionNames(const QString &recordsPath);

// Name (no folder) of the timing file that goes with the chosen records file:
// base name before the last dot, "_timing.", then the suffix after the last dot.
QString timingFileName(const QString &recordsPath);
