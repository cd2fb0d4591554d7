// What the exchange sequencer tells an onlooker about its work: each command
// it sends (and so which reply it awaits from then on), values entered from
// a reply, a store the device confirmed, and each whole frame handled. The
// window's status line is such an onlooker. The sequencer's own behaviour
// does not depend on it: an observer only watches, it never answers.
//
// Threads: every call comes on the user-interface thread, where the
// sequencer runs its state machine.
#pragma once

#include <cstdint>
#include <string>

#include "params/exchange_kind.h"

struct SerialPortInfo;

struct ExchangeCommand {
    const SerialPortInfo* record = nullptr;  // the port it goes to
    int comNumber = 0;                       // that port's number
    ExchangeKind kind = ExchangeKind::None;  // the exchange now awaiting its reply
    std::string command;                     // its text as it starts: "#GET_PARAM.ITEMS",
                                             // "#SET_volume_"
    bool startsChain = false;                // sent by a button's handler, not by a reply
    int writeIndex = 0;                      // a write: its place in the chain, from 1
    int writeCount = 0;                      // a write: the writes of the chain known so far
};

class IExchangeObserver {
  public:
    virtual ~IExchangeObserver() = default;
    // The command is in place and leaves now; its reply is awaited from now on.
    virtual void OnCommandSent(const ExchangeCommand& sent) = 0;
    // A values reply from `record` has been entered into the table (before
    // the export or import that may follow it).
    virtual void OnValuesEntered(const SerialPortInfo& record) = 0;
    // The device confirmed the store.
    virtual void OnStoreConfirmed() = 0;
    // A whole frame has been handled; `record` shows what is awaited now.
    virtual void OnFrameHandled(const SerialPortInfo& record) = 0;
    // The chosen port could not be opened; nothing was sent.
    virtual void OnOpenFailed(int /*comNumber*/) {}
    // Values written and stored read back different; one line per value.
    virtual void OnVerifyFailed(const std::string& /*text*/) {}
    // Every value written and stored read back as written.
    virtual void OnVerifyPassed() {}
};
