// Times a window program's start: from just before exec to the map of its
// first top-level window, told by the X server (no polling), on the display
// in $DISPLAY. Prints microseconds, then ends the program. With --cpu it
// also prints the CPU time the program's threads had run by then (from the
// scheduler's own count, in microseconds), which a busy host inflates far
// less than the wall time.
// With --frame it waits instead for the program's first drawn frame: the
// first time a mapped top-level window of it is drawn into, as the X
// server's DAMAGE extension reports (spoken here through xcb's generic
// request call, so no further library is needed).
// Usage: varnel-bench-window-start [--cpu] [--frame] PROGRAM [ARGS...]
#include <dirent.h>
#include <signal.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// The DAMAGE extension's requests, by minor opcode.
constexpr uint8_t kDamageQueryVersion = 0;
constexpr uint8_t kDamageCreate = 1;
constexpr uint8_t kDamageReportNonEmpty = 3;

struct Damage {
    uint8_t opcode = 0;
    uint8_t notifyEvent = 0;  // DamageNotify's event code
};

// Announces the client's version, which DAMAGE wants before anything else.
bool StartDamage(xcb_connection_t* connection, Damage& damage) {
    const xcb_query_extension_reply_t* extension = nullptr;
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
        connection, xcb_query_extension(connection, 6, "DAMAGE"), nullptr);
    extension = reply;
    if (extension == nullptr || !extension->present) {
        std::free(reply);
        return false;
    }
    damage.opcode = extension->major_opcode;
    damage.notifyEvent = extension->first_event;
    std::free(reply);
    struct {
        uint8_t major, minor;
        uint16_t length;
        uint32_t clientMajor, clientMinor;
    } request{damage.opcode, kDamageQueryVersion, 3, 1, 1};
    iovec parts[] = {{&request, sizeof request}};
    // Without an extension named, xcb takes the opcode given as the major
    // one; the minor one is in the request's own bytes.
    const xcb_protocol_request_t kind{1, nullptr, damage.opcode, 0};
    const unsigned sequence = xcb_send_request(connection, 0, parts, &kind);
    xcb_generic_error_t* error = nullptr;
    void* version = xcb_wait_for_reply(connection, sequence, &error);
    std::free(version);
    std::free(error);
    return version != nullptr;
}

// Asks for one DamageNotify as soon as `window` is first drawn into.
void WatchDamage(xcb_connection_t* connection, const Damage& damage, xcb_window_t window) {
    struct {
        uint8_t major, minor;
        uint16_t length;
        uint32_t id, drawable;
        uint8_t level, pad[3];
    } request{damage.opcode, kDamageCreate,         4,        xcb_generate_id(connection),
              window,        kDamageReportNonEmpty, {0, 0, 0}};
    iovec parts[] = {{&request, sizeof request}};
    const xcb_protocol_request_t kind{1, nullptr, damage.opcode, 1};
    xcb_send_request(connection, 0, parts, &kind);
    xcb_flush(connection);
}

}  // namespace

int main(int argc, char** argv) {
    bool withCpu = false;
    bool toFrame = false;
    for (; argc > 1; --argc, ++argv) {
        if (std::strcmp(argv[1], "--cpu") == 0) {
            withCpu = true;
        } else if (std::strcmp(argv[1], "--frame") == 0) {
            toFrame = true;
        } else {
            break;
        }
    }
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: varnel-bench-window-start [--cpu] [--frame] PROGRAM [ARGS...]\n");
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
    Damage damage;
    if (toFrame && !StartDamage(connection, damage)) {
        std::fprintf(stderr, "the display has no DAMAGE extension\n");
        return 1;
    }
    // Without a window manager a top-level window is a child of the root:
    // its map is a MapNotify of the root's substructure.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    // The pointer goes to the screen's far corner, off every window the
    // programs open at the origin: where it rests over a text box the
    // toolkit loads the text cursor from the cursor theme, which one window
    // would pay and the other not, by where the pointer happened to be.
    xcb_warp_pointer(connection, XCB_NONE, screen->root, 0, 0, 0, 0,
                     static_cast<int16_t>(screen->width_in_pixels - 1),
                     static_cast<int16_t>(screen->height_in_pixels - 1));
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
    // Top-level windows are created, then mapped; a frame counts once its
    // window is mapped (Qt draws nothing into an unmapped one).
    std::vector<xcb_window_t> shown;
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        const uint8_t type = event->response_type & 0x7f;
        bool done = false;
        if (type == XCB_CREATE_NOTIFY && toFrame) {
            WatchDamage(connection, damage,
                        reinterpret_cast<xcb_create_notify_event_t*>(event)->window);
        } else if (type == XCB_MAP_NOTIFY) {
            shown.push_back(reinterpret_cast<xcb_map_notify_event_t*>(event)->window);
            done = !toFrame;
        } else if (toFrame && type == damage.notifyEvent) {
            // DamageNotify: level, then the drawable at byte 4.
            xcb_window_t drawn = 0;
            std::memcpy(&drawn, reinterpret_cast<const char*>(event) + 4, sizeof drawn);
            done = std::find(shown.begin(), shown.end(), drawn) != shown.end();
        }
        std::free(event);
        if (done) {
            mapped = NowMicroseconds();
            if (withCpu) cpu = CpuNanoseconds(child);
            break;
        }
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    xcb_disconnect(connection);
    if (mapped < 0) {
        std::fprintf(stderr, "the connection ended before a window was %s\n",
                     toFrame ? "drawn" : "mapped");
        return 1;
    }
    if (withCpu) {
        std::printf("%lld %lld\n", mapped - start, cpu / 1000);
    } else {
        std::printf("%lld\n", mapped - start);
    }
    return 0;
}
