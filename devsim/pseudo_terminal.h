// A pseudo-terminal the device answers on. The device holds the master
// side; clients open the slave path like a serial port.
//
// The slave is set raw (no echo, no line editing, no character mapping) once
// at creation; the settings stay with the terminal while the master is open.
// The device keeps no slave descriptor open: a client's exclusive-use flag
// would otherwise outlive the client and lock out its next open. Without a
// client the master reports a hang-up, which the device loop waits out.
//
// Error model: Open returns null with a reason. Single-threaded.
#pragma once

#include <memory>
#include <string>

namespace devsim {

class PseudoTerminal {
  public:
    static std::unique_ptr<PseudoTerminal> Open(std::string& error);
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int MasterFd() const { return masterFd; }
    const std::string& SlavePath() const { return slavePath; }

  private:
    PseudoTerminal(int masterFd, std::string slavePath);
    int masterFd;
    std::string slavePath;
};

}  // namespace devsim
