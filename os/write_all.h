// Writing a whole buffer to a descriptor. A write may be cut short by a
// signal (EINTR) or take only part of the bytes (a pipe, a socket, a full
// disk's last block); the helper goes on until every byte is out or a real
// error comes.
//
// Errors: false with errno set; what was written before stays written.
// Threads: any thread; the caller owns the descriptor.
#pragma once

#include <string_view>

// Writes all of `data` to `fd`, going on after interruptions and partial
// writes. A blocking descriptor is expected: EAGAIN ends it with false.
bool WriteAll(int fd, std::string_view data);
