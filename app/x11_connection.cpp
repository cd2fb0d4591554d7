#include "app/x11_connection.h"

#include <xcb/xcb.h>

#include <chrono>
#include <thread>

namespace {

// A server reset takes a few milliseconds; the pauses grow from 5 ms and
// add up to about 1.3 s before the display counts as unreachable. During a
// reset a connection may be dropped in the middle of its setup or find no
// socket to connect to at all (both were seen under Xvfb), so every failure
// to connect is tried again within this bound; a display nobody serves
// costs the whole bound.
constexpr int kAttempts = 9;
constexpr std::chrono::milliseconds kFirstPause(5);

}  // namespace

CX11Connection::CX11Connection(const QByteArray& display) {
    std::chrono::milliseconds pause = kFirstPause;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        int screen = 0;
        // Never null: a failed attempt is an error connection, which
        // xcb_disconnect leaves alone.
        xcb_connection_t* attemptConnection = xcb_connect(display.constData(), &screen);
        const int failure = xcb_connection_has_error(attemptConnection);
        if (failure == 0) {
            connection = attemptConnection;
            return;
        }
        xcb_disconnect(attemptConnection);
        // A display name that cannot be parsed stays that way.
        if (failure != XCB_CONN_ERROR) return;
        if (attempt < kAttempts) {
            std::this_thread::sleep_for(pause);
            pause *= 2;
        }
    }
}

CX11Connection::~CX11Connection() {
    if (connection != nullptr) xcb_disconnect(connection);
}
