// Writing a whole buffer: every byte, in order, through writes that take
// only part of it or are interrupted; a descriptor that cannot be written
// says so.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

#include "common/write_all_posix.h"

namespace {

extern "C" void Interrupted(int) {}

// A blocking write into a full pipe returns early when a signal comes: with
// what it took so far, or with EINTR when it took nothing. A timer sends
// such signals all through one large write; every byte must still arrive,
// once and in order.
TEST(WriteAll, GoesOnThroughPartialAndInterruptedWrites) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = Interrupted;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the write must come back
    ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0);

    std::string data;
    for (int i = 0; i < (4 << 20); ++i) data += static_cast<char>('a' + i % 251 % 26);
    std::string received;
    // The reader starts with the signal blocked, so that only the writer
    // is interrupted.
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    ::pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    std::thread reader([&] {
        char chunk[512];  // small reads keep the pipe nearly full
        for (;;) {
            const ssize_t n = ::read(pipeEnds[0], chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            received.append(chunk, static_cast<size_t>(n));
        }
    });
    ::pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);

    itimerval often{{0, 100}, {0, 100}};
    ::setitimer(ITIMER_REAL, &often, nullptr);
    const bool written = WriteAll(pipeEnds[1], data.data(), data.size());
    itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &previous, nullptr);

    ::close(pipeEnds[1]);
    reader.join();
    ::close(pipeEnds[0]);
    EXPECT_TRUE(written);
    EXPECT_TRUE(received == data) << received.size() << " of " << data.size() << " bytes";
}

TEST(WriteAll, ADescriptorThatCannotBeWrittenFailsWithItsError) {
    const int readOnly = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(readOnly, 0);
    errno = 0;
    EXPECT_FALSE(WriteAll(readOnly, "x", 1));
    EXPECT_EQ(errno, EBADF);
    ::close(readOnly);
    // Nothing to write is done at once, whatever the descriptor.
    EXPECT_TRUE(WriteAll(-1, "", 0));
}

}  // namespace
