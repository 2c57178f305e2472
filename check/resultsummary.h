#pragma once

// The sessions saved under a set of folders, read back from their result
// files and summed up: one row per session for R or pandas. A session is a
// records file with its entries and parameters companions; the measures come
// from the entries, the subject, type and number from the parameters file's
// first 23 lines, which every version writes. Lines the reader does not know
// (a later version's methods record) are passed over.

#include "summary.h"

#include <QList>
#include <QString>
#include <QStringList>

struct SavedSession
{
    QString recordsPath; // as found under the folder given
    QString subCode;
    QString sesType;     // "practice" or "experiment"
    int sesNum = 0;
    QString started;     // the methods record's start moment; empty when not written
    int planned = -1;    // trials planned, from the methods record; -1 when not written
    SessionSummary summary;
};

struct SummaryScan
{
    QList<SavedSession> sessions; // in path order, each session once
    QStringList problems;         // "path: why" for every session or folder left out
};

// Every session under `folders` and beneath; `folders` must exist. Folders
// reached through a symbolic link are not entered.
SummaryScan scanResultFolders(const QStringList &folders);

// A header row and one tab-separated row per session; numbers in C form,
// empty where a measure is undefined; a tab, line feed or carriage return in a
// text written out as \t, \n, \r.
QString summaryTable(const QList<SavedSession> &sessions);
