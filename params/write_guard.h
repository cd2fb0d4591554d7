// What the write path asks before a chain's first write leaves, and tells
// of every values reply entered before it: the place where the device's
// values are kept (a backup) before anything of theirs is replaced. The
// sequencer calls it; the window and the command-line tool hand it the same
// backup policy (editing/write_backup.h).
//
// Threads: every call comes on the user-interface thread, where the
// sequencer runs its state machine.
#pragma once

struct SerialPortInfo;

class IWriteGuard {
  public:
    virtual ~IWriteGuard() = default;
    // A values reply from `record` (COM `comNumber`) has been entered into
    // the table, before an import that may follow marks anything.
    virtual void OnValuesEntered(const SerialPortInfo& record, int comNumber) = 0;
    // The first write of a chain to `record` is about to leave. False: it
    // must not; the chain stops with nothing sent.
    virtual bool BeforeFirstWrite(const SerialPortInfo& record, int comNumber) = 0;
};
