// Times a window program's start: from just before exec to the map of its
// first top-level window, told by the X server (no polling), on the display
// in $DISPLAY. Prints microseconds, then ends the program. With --cpu it
// also prints the CPU time the program's threads had run by then (from the
// scheduler's own count, in microseconds), which a busy host inflates far
// less than the wall time.
// Usage: varnel-bench-window-start [--cpu] PROGRAM [ARGS...]
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

long long NowMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

// The run time of every thread of `pid`: the first field of each
// /proc/PID/task/TID/schedstat, in nanoseconds.
long long CpuNanoseconds(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return -1;
    long long total = 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string path = tasks + "/" + entry->d_name + "/schedstat";
        if (FILE* file = std::fopen(path.c_str(), "r")) {
            long long ran = 0;
            if (std::fscanf(file, "%lld", &ran) == 1) total += ran;
            std::fclose(file);
        }
    }
    closedir(dir);
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    const bool withCpu = argc > 1 && std::strcmp(argv[1], "--cpu") == 0;
    if (withCpu) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: varnel-bench-window-start [--cpu] PROGRAM [ARGS...]\n");
        return 2;
    }
    // A server busy with the last client's end may refuse for a moment.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    for (int attempt = 0; xcb_connection_has_error(connection) && attempt < 100; ++attempt) {
        xcb_disconnect(connection);
        usleep(10000);
        connection = xcb_connect(nullptr, nullptr);
    }
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "cannot reach the display\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // Without a window manager a top-level window is a child of the root:
    // its map is a MapNotify of the root's substructure.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
    xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);

    const long long start = NowMicroseconds();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    long long mapped = -1;
    long long cpu = -1;
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        const bool isMap = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
        std::free(event);
        if (isMap) {
            mapped = NowMicroseconds();
            if (withCpu) cpu = CpuNanoseconds(child);
            break;
        }
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    xcb_disconnect(connection);
    if (mapped < 0) {
        std::fprintf(stderr, "the connection ended before a window was mapped\n");
        return 1;
    }
    if (withCpu) {
        std::printf("%lld %lld\n", mapped - start, cpu / 1000);
    } else {
        std::printf("%lld\n", mapped - start);
    }
    return 0;
}
