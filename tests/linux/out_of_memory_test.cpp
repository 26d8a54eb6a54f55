// Memory that runs out: one line on standard error, however many
// allocations fail after it, with an error's priority on the journal; each
// allocation still fails as it would have.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <new>

#include "front/linux/out_of_memory.h"
#include "temp_dir.h"

namespace {

// No address space holds this: every allocation of it fails.
volatile size_t g_tooMuch = SIZE_MAX / 2;
void* volatile g_kept = nullptr;

// In a child, standard error to path: how many of `attempts` allocations
// failed with std::bad_alloc (the exit status), or -1.
int FailedAllocations(bool journal, int attempts, const std::string& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(100);
        TellOutOfMemory(journal);
        int failed = 0;
        for (int i = 0; i < attempts; ++i) {
            try {
                g_kept = ::operator new(g_tooMuch);
            } catch (const std::bad_alloc&) {
                ++failed;
            }
        }
        ::_exit(failed);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(OutOfMemory, IsOneLineHoweverOftenAnAllocationFails) {
    for (const bool journal : {false, true}) {
        SCOPED_TRACE(journal ? "on the journal" : "on a plain standard error");
        TempDir dir;
        const std::string errors = dir / "errors";
        EXPECT_EQ(FailedAllocations(journal, 3, errors), 3);
        EXPECT_EQ(ReadFile(errors), std::string(journal ? "<3>" : "") +
                                        "quorlink-optimizer: out of memory; the run ends here\n");
    }
}

}  // namespace
