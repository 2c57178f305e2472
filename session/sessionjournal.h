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
#include "resultfiles.h"

class SessionJournal
{
public:
    SessionJournal() = default;
    // Tries once more to write what is not on disk, closes the file and keeps
    // it: only finish() removes it.
    ~SessionJournal();
    SessionJournal(const SessionJournal &) = delete;
    SessionJournal &operator=(const SessionJournal &) = delete;

    // The folder the journals live in (created on demand).
    static QString folder();

    // Opens a new journal for the session in `d` (settings, records in listing
    // order) with the planned trials, program version, seed and lab settings
    // of `methods`, and makes its first lines durable. While open it is
    // locked, so another running program does not offer it for recovery.
    // False, with the reason in `error`, when it cannot be written.
    bool start(const Data &d, const MethodsRecord &methods, QString *error = nullptr);

    // Appends answered trial `trial` (0-based), of record `file`, and syncs it
    // together with any answer an earlier call could not write. False, with the
    // reason, while an answer is not on disk: it is kept, and the next call (or
    // retry()) writes it again from the end of the last whole line.
    bool append(int trial, int file, const Entry &entry, QString *error = nullptr);
    bool retry(QString *error = nullptr);
    // Answers appended but not yet on disk.
    int unwritten() const { return static_cast<int>(m_pending.count('\n')); }

    // Closes and removes the journal: the answers are on disk or discarded.
    void finish();

    bool isOpen() const { return m_fd >= 0; }
    QString path() const { return m_path; }

private:
    int m_fd = -1;
    QString m_path;
    qint64 m_size = 0;     // bytes of whole lines on disk
    QByteArray m_pending;  // lines not yet on disk, in order
    bool m_cut = false;    // a failed write may have left part of a line after m_size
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
    // The methods record as far as the journal knows it: the start, the trials,
    // and the version, seed and lab settings where it holds them (journals of
    // earlier versions do not); how the session ended, from its answers.
    MethodsRecord methods;
    int answered() const { return static_cast<int>(data.entries.size()); }
};

// Reads a journal; a last line cut short by a crash is left out.
JournalContents readJournal(const QString &path);

// Journals in the folder that no running session holds, oldest first.
QStringList unfinishedJournals(const QString &folder = SessionJournal::folder());

// Removes a journal file that is not open.
bool removeJournal(const QString &path);
