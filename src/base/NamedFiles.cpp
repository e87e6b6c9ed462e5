#include "base/NamedFiles.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

NamedFileOpen openNamedFileForReading(const QString &path, QFile &file, QString *why) {
    // O_NONBLOCK: a named pipe without a writer opens at once instead of waiting for one; it
    // is refused below anyway, like every other file that is not a regular one.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (why) *why = QString::fromLocal8Bit(std::strerror(errno));
        return NamedFileOpen::Failed;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return NamedFileOpen::NotRegular;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (why) *why = file.errorString();
        ::close(fd);
        return NamedFileOpen::Failed;
    }
    return NamedFileOpen::Opened;
}

bool namedFileReplaceable(const QString &path) {
    struct stat info {};
    // Nothing there, or nothing that can be looked at: the writer finds out and says why.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return true;
    return S_ISREG(info.st_mode);
}
