// The exchanges the program runs with the device, each described once: its
// kind, the port record's exchangeState while its reply is awaited, whether
// it awaits one, and its command and reply. The sequencer, the window's
// status line and the session decide by the kind; a switch over
// ExchangeKind has no default, so -Wswitch names every place a new command
// must be handled.
//
// The record keeps the integer state (serial/port_record.h); it is turned
// into a kind here and nowhere else. Any integer that is no state of an
// exchange awaits nothing, as idle does.
//
// Errors: none. Threads: any (pure functions).
#pragma once

#include <cstdint>

struct SerialPortInfo;

// Values of SerialPortInfo::exchangeState.
enum ExchangeState : int32_t {
    EXCH_IDLE = 0,
    EXCH_WAIT_VALUES = 4,
    EXCH_WAIT_ITEMS = 5,
    EXCH_WAIT_SET = 6,
    EXCH_WAIT_SAVE = 8,
};

enum class ExchangeKind {
    None,    // nothing awaited
    Items,   // the parameter list
    Values,  // the values of the listed parameters
    Set,     // one value written
    Save,    // the written values stored
};

struct ExchangeDescription {
    int32_t state;        // SerialPortInfo::exchangeState while it is awaited
    bool awaitsReply;     // a command went out and its reply decides what follows
    const char* code;     // the command's frame code; "" for none
    const char* command;  // its text; a write's is how it starts, "#SET_"
    const char* reply;    // the reply text awaited; a write's is filled with the name
};

ExchangeDescription DescribeExchange(ExchangeKind kind);

// The kind a record's integer state stands for.
ExchangeKind ExchangeKindOfState(int32_t state);

// The exchange `record` awaits now (None for none).
ExchangeKind AwaitedExchange(const SerialPortInfo& record);

// Whether the integer state awaits a reply.
bool AwaitsReply(int32_t state);
