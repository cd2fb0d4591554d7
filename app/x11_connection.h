// A connection of the program's own to an X11 display, made before the
// toolkit starts and held until the toolkit has connected too.
//
// Why: an X server resets itself when its last client leaves and drops the
// connections that arrive during the reset (Xvfb does so by default), and
// the toolkit ends the program with an abort when its connection is
// dropped. A start that follows another program's exit on such a server
// meets that now and then. This connection retries while the server resets,
// and once made it keeps the server from resetting while the toolkit
// connects.
//
// Errors: IsConnected is false when the display cannot be reached (nobody
// listens there, it refuses us, or it kept dropping us within the bound).
// Threads: any one thread.
#pragma once

#include <QByteArray>

struct xcb_connection_t;

class CX11Connection {
  public:
    explicit CX11Connection(const QByteArray& display);
    ~CX11Connection();
    CX11Connection(const CX11Connection&) = delete;
    CX11Connection& operator=(const CX11Connection&) = delete;

    bool IsConnected() const { return connection != nullptr; }

  private:
    xcb_connection_t* connection = nullptr;
};
