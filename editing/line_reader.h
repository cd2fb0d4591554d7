// A regular file read one line at a time: only the line at hand and one
// buffer of what follows are held, never the whole file, so that a large
// parameter file costs the same little memory as a small one. The buffer
// grows only to hold a line longer than itself.
//
// The file is opened as ReadRegularFile opens it (links followed; a FIFO,
// device or directory never opened; one larger than the limit not read),
// and the limit holds for what is read too: a file that grows past it while
// being read stops with TooLarge.
//
// Errors: Open and Result say what happened, errno is kept for Failed.
// Threads: one reader, one thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "editing/file_io.h"
#include "os/unique_fd.h"

class CFileLineReader {
  public:
    // Read when the file can be read; anything else, and Next gives nothing.
    FileReadResult Open(const std::string& path, size_t sizeLimit);
    // The next line without its "\n" (a "\r" before it stays part of it);
    // an unterminated last line is a line, an empty file has none. False at
    // the end of the file or once reading stopped (Result says which). The
    // view holds until the next call.
    bool Next(std::string_view& line);
    // Read once every line was given, or why the reading stopped.
    FileReadResult Result() const { return result; }
    // The errno of a Failed read.
    int Error() const { return error; }

  private:
    bool Fill();

    UniqueFd file;
    size_t sizeLimit = 0;
    size_t bytesRead = 0;
    std::vector<char> buffer;
    size_t begin = 0;  // the unread part of the buffer: [begin, end)
    size_t end = 0;
    bool atEnd = true;
    FileReadResult result = FileReadResult::Failed;
    int error = 0;
};
