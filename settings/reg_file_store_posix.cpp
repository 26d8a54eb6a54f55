#include "settings/reg_file_store_posix.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "settings/atomic_file_posix.h"

std::string PosixRegFileStore::PathFrom(const char* environmentValue) {
    if (environmentValue != nullptr && *environmentValue != '\0') return environmentValue;
    return kDefaultPath;
}

RegFileStore::ReadResult PosixRegFileStore::Read(std::string* bytes, std::string* problem) {
    bytes->clear();
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) return ReadResult::kMissing;
    int why = fd < 0 ? errno : 0;
    if (fd >= 0) {
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) why = errno;
            if (n <= 0) break;
            bytes->append(chunk, static_cast<size_t>(n));
        }
        ::close(fd);
    }
    if (why == 0) return ReadResult::kRead;
    bytes->clear();
    *problem = std::string("cannot be read: ") + std::strerror(why);
    return ReadResult::kFailed;
}

bool PosixRegFileStore::MayReplace() const { return MayReplaceFile(m_path); }

bool PosixRegFileStore::Replace(const std::string& bytes, std::string* problem) {
    return ReplaceFileAtomically(m_path, bytes, problem);
}
