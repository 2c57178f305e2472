#pragma once

// The text of the three result files, built from a session's Data without any
// window, and the one I/O step that puts such a text on disk.
//
// Fields are tab-separated, lines end in a line feed except the last one, and
// numbers take a text stream's default form (six significant digits, general
// notation, C locale).

#include <QList>
#include <QString>

class Data;
struct TrialTiming;

// A double as the result files write it: 48000, 0.25, 1, 0, 1e+06, 1e-05.
QString resultNumber(double value);

// One row per sound file under a header line; empty when there are no records.
// Times in ms.
QString recordsText(const Data &d);

// One row per trial under a header line; empty when there are no entries.
// Times in ms.
QString entriesText(const Data &d);

// The session's 23 settings, one "key: value" line each.
QString parametersText(const Data &d);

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

// One row per trial under a header line: trial (1-based), filename, then the
// moments due, onset, end, buttons on and answer in ms from readyNs (the
// monotonic moment of "I am ready") with three decimals, empty where the trial
// did not get that far; rt, the trial's reaction time as the entries file
// has it; and presented, 0 where silence stood in for a stimulus that had
// become unusable. Empty when there are no rows.
QString timingText(const QList<TrialTiming> &rows, qint64 readyNs, const Data &d);

// Writes `text` as UTF-8 to `path` through a QSaveFile: written, flushed and
// synced to the device, then put in place, so an earlier file of that name is
// replaced only by a complete new one. In a folder that takes no temporary file
// an existing writable file is written in place instead. On failure returns
// false, leaves the reason (such as "No space left on device") in `error` when
// given, and writes one warning to the Qt message log.
bool saveResultText(const QString &path, const QString &text, QString *error = nullptr);
