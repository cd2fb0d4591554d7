// One poll(2) wait for every loop that waits on descriptors. A signal that
// interrupts the wait (EINTR) does not end it: the wait goes on with the
// time that is left, so that a time-out is kept however often signals come.
//
// Errors: as poll(2), never EINTR. Threads: any thread.
#pragma once

#include <poll.h>

// Polls `entries` for up to `timeoutMs` milliseconds (-1: no limit, 0: just
// look). Returns the number of entries with events, 0 when the time ran out,
// -1 with errno on a failure.
int PollWait(pollfd* entries, nfds_t count, int timeoutMs);
