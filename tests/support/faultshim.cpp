/*
 * Stands in front of the C library's pread, write, close, fsync and fdatasync, so that a test can
 * make reads and syncs fail on chosen files and count the bytes written but not yet synced. Each
 * wrapper finds the real function through dlsym and consults the settings made in namespace
 * faultshim. Those settings and the byte counts are shared by all threads under one mutex.
 * Descriptors whose path does not match go through unchanged.
 */
#include "faultshim.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include <dlfcn.h>
#include <unistd.h>

namespace {

std::mutex lock;
QByteArray watched;
qint64 readLimit = -1;
bool syncsFail = false;
std::map<int, qint64> unsynced; // descriptor: bytes written since its last sync
qint64 closedUnsynced = 0;      // bytes of descriptors closed before a sync, for good

// Under `lock`. The path from /proc, so a descriptor is known however it was opened.
bool isWatched(int fd)
{
    // strstr finds an empty string in any path, so without this test an unset watch would match
    // every descriptor.
    if (watched.isEmpty())
        return false;
    char link[48];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return false;
    // readlink does not terminate what it writes; the size passed above leaves room for this byte.
    target[n] = '\0';
    return std::strstr(target, watched.constData()) != nullptr;
}

template <typename F>
F next(const char *name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

using PreadFn = ssize_t (*)(int, void *, size_t, off_t);

ssize_t faultedPread(PreadFn real, int fd, void *buffer, size_t count, off_t offset)
{
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (readLimit >= 0 && isWatched(fd)) {
            if (offset >= readLimit) {
                errno = EIO;
                return -1;
            }
            // Shortens a read that crosses the limit: with readLimit 100, 50 bytes asked at offset
            // 80 become 20, and the next read at 100 fails with EIO.
            count = static_cast<size_t>(std::min<qint64>(qint64(count), readLimit - offset));
        }
    }
    return real(fd, buffer, count, offset);
}

using SyncFn = int (*)(int);

int faultedSync(SyncFn real, int fd)
{
    // Held across the real sync, so a write counted meanwhile is added after the erase and not
    // lost by it. A failed sync leaves the count as it was.
    const std::lock_guard<std::mutex> guard(lock);
    const bool mine = isWatched(fd);
    if (mine && syncsFail) {
        errno = EIO;
        return -1;
    }
    const int result = real(fd);
    if (result == 0 && mine)
        unsynced.erase(fd);
    return result;
}

} // namespace

namespace faultshim {

void watch(const QByteArray &part)
{
    const std::lock_guard<std::mutex> guard(lock);
    watched = part;
}

// A negative offset turns read faults off; 0 fails every watched read.
void failReadsFrom(qint64 offset)
{
    const std::lock_guard<std::mutex> guard(lock);
    readLimit = offset;
}

void failSyncs(bool on)
{
    const std::lock_guard<std::mutex> guard(lock);
    syncsFail = on;
}

qint64 unsyncedBytes()
{
    const std::lock_guard<std::mutex> guard(lock);
    qint64 total = closedUnsynced;
    for (const auto &[fd, bytes] : unsynced)
        total += bytes;
    return total;
}

void reset()
{
    const std::lock_guard<std::mutex> guard(lock);
    watched.clear();
    readLimit = -1;
    syncsFail = false;
    unsynced.clear();
    closedUnsynced = 0;
}

} // namespace faultshim

extern "C" {

ssize_t pread(int fd, void *buffer, size_t count, off_t offset)
{
    static const auto real = next<PreadFn>("pread");
    return faultedPread(real, fd, buffer, count, offset);
}

ssize_t pread64(int fd, void *buffer, size_t count, off_t offset)
{
    static const auto real = next<PreadFn>("pread64");
    return faultedPread(real, fd, buffer, count, offset);
}

ssize_t write(int fd, const void *buffer, size_t count)
{
    static const auto real = next<ssize_t (*)(int, const void *, size_t)>("write");
    const ssize_t n = real(fd, buffer, count);
    if (n > 0) {
        // isWatched() may change errno through readlink, which a caller of a successful write
        // would not expect.
        const int saved = errno;
        const std::lock_guard<std::mutex> guard(lock);
        if (isWatched(fd))
            unsynced[fd] += n;
        errno = saved;
    }
    return n;
}

int close(int fd)
{
    static const auto real = next<SyncFn>("close");
    {
        // The number may be reused at once: what it left unsynced stays counted.
        const std::lock_guard<std::mutex> guard(lock);
        if (const auto it = unsynced.find(fd); it != unsynced.end()) {
            closedUnsynced += it->second;
            unsynced.erase(it);
        }
    }
    return real(fd);
}

int fsync(int fd)
{
    static const auto real = next<SyncFn>("fsync");
    return faultedSync(real, fd);
}

int fdatasync(int fd)
{
    static const auto real = next<SyncFn>("fdatasync");
    return faultedSync(real, fd);
}

} // extern "C"
