// Whether a journal file may be used, checked before it is opened: the file
// and the files SQLite keeps beside it are where other users could read or
// forge records. Refused: anything but a regular file at the path (a
// terminal or FIFO is never opened), a link, a directory every user may
// write to without the sticky bit, a file of another user in a shared
// (sticky, world-writable) directory, a directory of another user in such
// a place, and a "-wal", "-shm" or "-journal" file of another user (or
// anything but a regular file) beside the journal.
//
// Errors: the reason, starting with the path it is about; empty when the
// file may be used. Threads: any.
#pragma once

#include <string>

// `reading` (a listing, which writes nothing): the files beside the journal
// may also be those of the journal file's owner, whose station writes it.
std::string JournalFileProblem(const std::string& path, bool reading = false);
