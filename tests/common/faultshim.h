#pragma once

// Faults of the calls under the file code, for the suites that link
// lullen_faultshim. It defines pread, write, close, fsync and fdatasync
// itself, so every such call of the process, the product's own included,
// passes through it on its way to the C library; nothing is faulted until a
// test says so.

#include <QByteArray>
#include <QtGlobal>

namespace faultshim {

// Descriptors whose path contains `part` are watched; empty: none is.
void watch(const QByteArray &part);
// Reads of a watched descriptor from byte `offset` on fail with EIO; a read
// across it returns the bytes before it. -1: reads do not fail.
void failReadsFrom(qint64 offset);
// Syncs of a watched descriptor fail with EIO, as a failing disk's do.
void failSyncs(bool on);
// Bytes written to watched descriptors and not synced since, also of those
// closed before a sync.
qint64 unsyncedBytes();
// Everything back to passing through.
void reset();

} // namespace faultshim
