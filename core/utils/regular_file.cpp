#include "core/utils/regular_file.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a file that is not a regular one is, in words.
QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a file");
}

Failure notRegular(const QString& path, mode_t mode)
{
    return Failure{QStringLiteral("%1 is %2, not a regular file").arg(path, kindOf(mode))};
}

Failure cannotRead(const QString& path, int error)
{
    return Failure{QStringLiteral("cannot read %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)))};
}

Failure tooLarge(const QString& path, qint64 maxBytes)
{
    return Failure{QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxBytes)};
}

} // namespace

Outcome<QByteArray> readRegularFile(const QString& path, qint64 maxBytes)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0)
        return cannotRead(path, errno);
    if (!S_ISREG(info.st_mode))
        return notRegular(path, info.st_mode);
    // Without O_NONBLOCK, opening a named pipe put in place since the check would wait for a
    // writer that may never come.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return cannotRead(path, errno);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Failure{QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
    }
    if (::fstat(fd, &info) != 0)
        return cannotRead(path, errno);
    if (!S_ISREG(info.st_mode))
        return notRegular(path, info.st_mode);
    // A regular file: reads block as usual again.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return cannotRead(path, errno);
    // The size the file reports, then a read capped one byte past the limit, so a file that
    // grows meanwhile is still refused.
    if (qint64(info.st_size) > maxBytes)
        return tooLarge(path, maxBytes);
    const QByteArray bytes = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return Failure{QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
    if (bytes.size() > maxBytes)
        return tooLarge(path, maxBytes);
    return bytes;
}
