// Writing a whole buffer to a file descriptor: write(2) may take part of
// it, or be interrupted by a signal before it takes any.
#pragma once

#include <cstddef>

// True once every byte is written; false on the first real error, with
// errno as write(2) left it (EIO when it took nothing and said nothing).
bool WriteAll(int fd, const char* data, size_t size);
