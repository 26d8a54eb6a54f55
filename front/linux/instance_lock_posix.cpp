#include "front/linux/instance_lock_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/owned_folder_posix.h"
#include "front/linux/command_line.h"

PosixInstanceLock::~PosixInstanceLock() { Release(); }

void PosixInstanceLock::Release() {
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
}

void PosixInstanceLock::WaitUpTo(uint32_t boundMs, MonotonicClockPort& clock, SleepPort& sleep,
                                 Waiting waiting) {
    m_boundMs = boundMs;
    m_clock = &clock;
    m_sleep = &sleep;
    m_waiting = std::move(waiting);
}

int PosixInstanceLock::Open(std::string* problem) const {
    std::string folder, name;
    SplitFolder(m_path, &folder, &name);
    // Made by hand when no unit has made it yet; one level only.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        *problem = folder + ": cannot be made: " + std::strerror(errno);
        return -1;
    }
    std::string why;
    const int dir = OpenOwnedFolder(folder, &why);
    if (dir < 0) {
        *problem = folder + ": " + why;
        return -1;
    }
    const int fd = ::openat(
        dir, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    const int error = errno;
    ::close(dir);
    if (fd < 0) {
        *problem = m_path + ": " + (error == ELOOP ? "a symbolic link" : std::strerror(error));
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        why = std::strerror(errno);
    else if (!S_ISREG(status.st_mode))
        why = "not a plain file";
    else if (!OwnedByUserOrRoot(status))
        why = "belongs to another user (uid " + std::to_string(status.st_uid) + ")";
    else
        return fd;
    ::close(fd);
    *problem = m_path + ": " + why;
    return -1;
}

RunMarkPort::Taken PosixInstanceLock::Take(MarkKind kind, std::string* why) {
    if (m_fd >= 0) return Taken::kTaken;
    auto refuse = [&](Taken taken, const std::string& problem) {
        *why = std::string(kProgramName) + ": " + problem + "; nothing was done";
        return taken;
    };
    std::string problem;
    const int fd = Open(&problem);
    if (fd < 0) return refuse(Taken::kFailed, "the run's mark cannot be taken safely: " + problem);
    const int operation = (kind == MarkKind::kRun ? LOCK_EX : LOCK_SH) | LOCK_NB;
    const uint64_t start = m_clock != nullptr ? m_clock->NowMs() : 0;
    // Said once, as the wait begins, however much time the first try took.
    bool told = false;
    for (;;) {
        if (::flock(fd, operation) == 0) {
            m_fd = fd;
            return Taken::kTaken;
        }
        const int error = errno;
        if (error != EWOULDBLOCK) {
            ::close(fd);
            return refuse(Taken::kFailed, m_path + ": " + std::strerror(error));
        }
        const uint64_t waited = m_clock != nullptr ? m_clock->NowMs() - start : 0;
        if (m_boundMs == 0 || waited >= m_boundMs) break;
        if (!told && m_waiting)
            m_waiting(std::string(kProgramName) + ": another run is busy (it holds " + m_path +
                      "); waiting up to " + std::to_string(m_boundMs / 1000) + " s for it to end");
        told = true;
        m_sleep->Sleep(static_cast<uint32_t>(std::min<uint64_t>(kRetryMs, m_boundMs - waited)));
    }
    ::close(fd);
    const std::string held = "(it holds " + m_path + ")";
    if (m_boundMs == 0) return refuse(Taken::kBusy, "another run is busy " + held);
    return refuse(Taken::kBusy, "another run was still busy after " +
                                    std::to_string(m_boundMs / 1000) + " s of waiting " + held);
}
