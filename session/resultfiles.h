#pragma once

// The text of the three result files, built from a session's Data without any
// window, and the one I/O step that puts a set of them on disk.
//
// Fields are tab-separated, lines end in a line feed except the last one, and
// numbers take a text stream's default form (six significant digits, general
// notation, C locale).

#include "labsettings.h"
#include "soundoutput.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "resultnames.h"

#include <cstdint>

class Data;
struct TrialTiming;

// What the parameters file tells after its 23 settings, so that a methods
// section can be written from the files: when the session ran, with which
// program, order and lab settings, how it ended, and what it sounded through.
struct MethodsRecord
{
    QDateTime started; // "Go"; invalid where not known
    QDateTime ready;   // the first "I am ready": the first trial's pause counts from it
    QDateTime ended;   // the last answer, or when the session was ended early
    QString ending;    // "completed" or "ended early: " and why; empty where not known
    int planned = -1;  // trials in the order; -1 where not known
    QString version;   // of the program that ran the session; empty where not known
    // The order's seed and the lab's settings the session ran with.
    bool settingsKnown = false;
    uint32_t seed = 0;
    LabSettings settings;
    OutputDescription output;
    // Rebuilt from a session journal after the program stopped: what the
    // journal does not hold is written as unknown for that reason.
    bool recovered = false;
};

// A moment as the methods record writes it: local time with its offset from
// UTC, ISO 8601 to the second, such as 2027-01-03T09:14:05+01:00.
QString methodsMoment(const QDateTime &moment);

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

// The methods record's "key: value" lines, which follow the 23 settings in the
// parameters file; the answers are counted in `d`. A text's line break is
// written as \n, a carriage return as \r and a backslash as \\, so that each
// value keeps to its line.
QString methodsText(const Data &d, const MethodsRecord &m);

// One row per trial under a header line: trial (1-based), filename, then the
// moments due, onset, end, buttons on and answer in ms from readyNs (the
// monotonic moment of "I am ready") with three decimals, empty where the trial
// did not get that far; rt, the trial's reaction time as the entries file
// has it; presented, 0 where silence stood in for a stimulus that had
// become unusable; presentations, how many times the trial was presented (a
// question interrupted all but the last, whose moments the row holds); and
// break, 1 on the first trial after a break. Empty when there are no rows.
QString timingText(const QList<TrialTiming> &rows, qint64 readyNs, const Data &d);

// One file of a result set: where it goes and its text (written as UTF-8).
struct ResultFile
{
    QString path;
    QString text;
};

// What saving a result set left on disk. Files of the set in neither list are
// as they were before: an older file of that name unchanged, or still none.
struct SaveOutcome
{
    bool ok = false;
    QString failedPath;   // the file or folder that met the fault
    QString reason;       // the system's word for it, such as "No space left on device"
    bool inPlace = false; // the folder takes no new file: older files were to be overwritten
    QStringList replaced; // files that now hold their new text whole
    QStringList damaged;  // older files overwritten in part: neither the old text nor the new
};

// Writes the files of a set, all in one folder (made when missing), so that
// the set on disk is the new one whole or the older one untouched: every text
// goes to a temporary file in that folder, and only when all are written and
// synced are they renamed over their names. A folder that takes no new file
// but holds every file of the set, each writable, has them overwritten in
// place, once there is room for all the new text; an older file is never cut
// before its new text is on disk. On failure, writes one warning to the Qt
// message log.
SaveOutcome saveResultSet(const QList<ResultFile> &files);

// The files a records file name stands for, in writing order; the timing
// file only when there are timed trials to write.
QStringList resultSetPaths(const QString &recordsPath, bool withTiming);

// Stores the chosen folder and names in `d` and writes records, entries, the
// trials' timing (when trials were timed) and parameters, with the methods
// record after its 23 settings, into that folder as one set: all of them, or
// none.
SaveOutcome saveSessionResults(Data &d, const QString &recordsPath,
                               const QList<TrialTiming> &timings, qint64 readyNs,
                               const MethodsRecord &methods);

// What a failed save left in the folder, file by file.
QString savedSetText(const SaveOutcome &outcome, const QString &folder);
