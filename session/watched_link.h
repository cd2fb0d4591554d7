// The serial link as the command-line tool sees it: every call goes to the
// real link, and the tool learns what it must report on its own: whether
// the port opened and why not, which command is awaiting its reply and
// since when, and which values the device has confirmed. The commands are
// followed through the sequencer's observer, the onlooker the window's
// status line also is, not by reading the link's traffic.
//
// The sequencer sends a command of a chain only after the reply to the one
// before it was accepted, so the next command sent is the confirmation of
// the previous one. A command that starts a chain (the tool calling a
// handler) confirms nothing.
//
// Threads: user-interface thread only, like the sequencer that calls it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "params/exchange_observer.h"
#include "serial/port_link.h"
#include "session/message_log.h"

// What the device has been given so far by the command being run.
struct WriteProgress {
    std::vector<std::string> written;  // names whose set the device confirmed
    std::string awaitedSet;            // name of a set still awaiting its reply
    bool saveSent = false;
    bool stored = false;  // the device confirmed the store
};

class CWatchedLink : public IPortLink, public IExchangeObserver {
  public:
    using Clock = std::chrono::steady_clock;

    explicit CWatchedLink(IPortLink& inner) : inner(inner) {}

    SerialPortInfo* OpenSerialPort(int number, int baud) override {
        return OpenPort(number, baud).record;
    }
    PortOpening OpenPort(int number, int baud) override;
    bool HasSerialPort(int number) override { return inner.HasSerialPort(number); }
    void AppendSerialPort(SerialPortInfo* record) override { inner.AppendSerialPort(record); }
    void SendHexCommand(SerialPortInfo& record, const std::string& hex) override {
        inner.SendHexCommand(record, hex);
    }

    // IExchangeObserver.
    void OnCommandSent(const ExchangeCommand& sent) override;
    void OnValuesEntered(const SerialPortInfo& record) override {
        if (onlooker != nullptr) onlooker->OnValuesEntered(record);
    }
    void OnStoreConfirmed() override { progress.stored = true; }
    void OnFrameHandled(const SerialPortInfo&) override {}

    bool OpenFailed() const { return openFailed; }
    // Why the last open failed, as the link said (Success when it did not
    // say, or when the number names no device).
    SerialStatus OpenFailure() const { return openFailure; }
    uint64_t SentCount() const { return sentCount; }
    Clock::time_point LastSendTime() const { return lastSendTime; }
    // The command awaiting its reply, as its text starts: "#GET_PARAM.ITEMS",
    // "#SET_volume_"; empty before the first.
    const std::string& LastCommand() const { return lastCommand; }
    const WriteProgress& Progress() const { return progress; }
    // Told of each command as it leaves and of each values reply entered
    // (the terminal's progress line); null: nobody.
    void SetOnlooker(IExchangeObserver* observer) { onlooker = observer; }

  private:
    IPortLink& inner;
    IExchangeObserver* onlooker = nullptr;
    bool openFailed = false;
    SerialStatus openFailure;
    uint64_t sentCount = 0;
    Clock::time_point lastSendTime{};
    ExchangeKind lastKind = ExchangeKind::None;
    std::string lastCommand;
    WriteProgress progress;
};

// The lines that tell the user what the device was given before a command
// failed ("nothing was written to the device", the names written, whether
// they were stored), each in the command line's words and the catalog's.
// `setRefused`: the device answered the awaited set with a failure, so that
// value was not taken.
std::vector<OwnLine> DescribeWriteProgress(const WriteProgress& progress, bool setRefused);
