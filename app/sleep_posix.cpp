#include "app/sleep_posix.h"

#include <cerrno>
#include <ctime>

void PosixSleep::Sleep(uint32_t milliseconds) {
    timespec left{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal cuts nanosleep short; the pause still lasts its full length.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
