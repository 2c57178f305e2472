#pragma once

// A crash-safe record of one running session, so that a killed program or a
// lost machine loses no answer. From "Go" on, the journal holds the session's
// settings and stimulus list, then one line per answered trial, each line
// flushed and synced to the device before the next sound is scheduled. It is
// removed once the result files are written or the experimenter discards them;
// a journal found at start-up is a session that did not end that way.
//
// One text file per session in the user's application data folder. Every
// field is percent-encoded, so names of any kind keep to one line and field.

#include <QDateTime>
#include <QList>
#include <QString>

#include "data.h"

class SessionJournal
{
public:
    SessionJournal() = default;
    ~SessionJournal(); // closes the file and keeps it: only finish() removes it
    SessionJournal(const SessionJournal &) = delete;
    SessionJournal &operator=(const SessionJournal &) = delete;

    // The folder the journals live in (created on demand).
    static QString folder();

    // Opens a new journal for the session in `d` (settings, records in listing
    // order) with `nTrials` trials, and makes its first lines durable. While
    // open it is locked, so another running program does not offer it for
    // recovery. False, with the reason in `error`, when it cannot be written.
    bool start(const Data &d, int nTrials, QString *error = nullptr);

    // Appends answered trial `trial` (0-based), of record `file`, and syncs it.
    bool append(int trial, int file, const Entry &entry, QString *error = nullptr);

    // Closes and removes the journal: the answers are on disk or discarded.
    void finish();

    bool isOpen() const { return m_fd >= 0; }
    QString path() const { return m_path; }

private:
    int m_fd = -1;
    QString m_path;
};

// A journal read back.
struct JournalContents
{
    QString path;
    bool valid = false;
    QString error;      // why it could not be read, when not valid
    QDateTime started;  // local time of "Go"
    int nTrials = 0;    // trials the session was to have
    // Settings, records (sums, as at the last answer) and the answered entries
    // only, in trial order; feed it to averageReactionTimes() for the means.
    Data data;
    int answered() const { return static_cast<int>(data.entries.size()); }
};

// Reads a journal; a last line cut short by a crash is left out.
JournalContents readJournal(const QString &path);

// Journals in the folder that no running session holds, oldest first.
QStringList unfinishedJournals(const QString &folder = SessionJournal::folder());

// Removes a journal file that is not open.
bool removeJournal(const QString &path);
