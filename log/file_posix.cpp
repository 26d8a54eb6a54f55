#include "log/file_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "common/write_all_posix.h"

PosixFile::~PosixFile() { Close(); }

bool PosixFile::Refused(const char* path, const char* why) {
    if (m_errors != nullptr)
        *m_errors << "log: " << path << ": " << why << "; the run goes on without a log\n"
                  << std::flush;
    return false;
}

bool PosixFile::Open(const char* path) {
    Close();
    // No O_TRUNC: the lock comes first, so a file that another run holds
    // is refused untouched rather than emptied under it.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) return Refused(path, std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        ::close(fd);
        return Refused(path, why == EWOULDBLOCK ? "held by another run" : std::strerror(why));
    }
    if (::ftruncate(fd, 0) != 0) {
        const int why = errno;
        ::close(fd);
        return Refused(path, std::strerror(why));
    }
    m_fd = fd;
    return true;
}

bool PosixFile::Write(const char* data, size_t size) {
    return m_fd >= 0 && WriteAll(m_fd, data, size);
}

bool PosixFile::Close() {
    if (m_fd < 0) return true;
    // Closing drops the lock too.
    const bool ok = ::close(m_fd) == 0;
    m_fd = -1;
    return ok;
}
