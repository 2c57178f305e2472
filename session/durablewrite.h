#pragma once

// Writing to a descriptor so that a full disk or a failing device is seen at
// the call that met it, with the reason errno gives (QFileDevice reports
// "Unknown error" for a full disk). Shared by the result files and the
// session journal.

#include <QByteArray>
#include <QString>

// Writes all of `bytes` to the open descriptor, retrying interrupted and short
// writes. On failure `reason` (if given) says why.
bool writeFully(int fd, const QByteArray &bytes, QString *reason);

// fsync with its reason on failure.
bool syncFully(int fd, QString *reason);

// Syncs a folder, so that the entries of files just made or renamed in it
// are durable too.
void syncFolder(const QString &folder);
