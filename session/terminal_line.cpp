/*
 * Show and Write take the lock and call EraseLocked, which expects it held; `shown` says whether a
 * progress text is on the line now.
 */
#include "session/terminal_line.h"

#include <unistd.h>

namespace {
// Back to the start of the line, and erase to its end (ECMA-48 EL).
constexpr char kEraseLine[] = "\r\x1b[K";
}  // namespace

void CTerminalLine::Enable(bool on) {
    std::lock_guard<std::mutex> lock(mutex);
    enabled = on && stream != nullptr && ::isatty(::fileno(stream)) == 1;
}

void CTerminalLine::Show(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!enabled) return;
    current = text;
    if (text.empty()) {
        EraseLocked();
        return;
    }
    const std::string out = kEraseLine + text;
    std::fwrite(out.data(), 1, out.size(), stream);
    std::fflush(stream);
    shown = true;
}

void CTerminalLine::Write(const std::string& text, bool keep) {
    std::lock_guard<std::mutex> lock(mutex);
    EraseLocked();
    std::fwrite(text.data(), 1, text.size(), stream);
    // EraseLocked clears `shown` but leaves `current`, which is why the text can be put back here.
    if (keep && enabled && !current.empty()) {
        std::fputs(current.c_str(), stream);
        shown = true;
    }
    std::fflush(stream);
}

void CTerminalLine::EraseLocked() {
    if (!shown) return;
    // The size less 1 keeps the array's closing NUL off the terminal.
    std::fwrite(kEraseLine, 1, sizeof kEraseLine - 1, stream);
    shown = false;
}
