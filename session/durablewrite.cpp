/*
 * Wraps write, fsync and the syncing of a folder, turning errno into text before another call can
 * change it. The caller owns the descriptor and closes it.
 */
#include "durablewrite.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

bool writeFully(int fd, const QByteArray &bytes, QString *reason)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno, so it has its own reason; taking it as a failure also
        // keeps the loop from running forever.
        if (n <= 0) {
            if (reason)
                *reason = n < 0 ? qt_error_string(errno) : QStringLiteral("nothing could be written");
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

bool syncFully(int fd, QString *reason)
{
    if (::fsync(fd) == 0)
        return true;
    if (reason)
        *reason = qt_error_string(errno);
    return false;
}

void syncFolder(const QString &folder)
{
    // Best effort: a folder that cannot be opened is passed over and the caller is not told.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
