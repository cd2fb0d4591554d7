// What a write to a device (a command of varnel-cli, a submit or an import
// of the window) tells its journal record as it goes: the device it goes
// to, the backup's path, the values it is about to write (with the device's
// values before), and the values read back with the verify result. Each
// Note call saves the record at once, so that a run killed after it still
// shows it. A null run (no journal) is ignored.
//
// What comes before the writes (the backup's path, the values to write) is
// on record before anything is sent: those calls return false with the
// reason when the save failed, and the write must not go ahead.
//
// Threads: the thread that runs the write.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "journal/journal_run.h"
#include "params/param_table.h"

// What is known of COM `comNumber` before anything is written: the port,
// its device, the USB adapter's serial and socket, and the unit (the USB
// serial, else "-").
JournalRecord DeviceRecordBase(int comNumber, const std::string& operation);
// The same for the device at `devicePath` (a tty the run was given by path).
JournalRecord DeviceRecordBase(int comNumber, const std::string& devicePath,
                               const std::string& operation);

bool NoteBackup(CJournalRun* run, const std::string& path, std::string& error);
bool NoteWrites(CJournalRun* run, const ParamTable& asRead,
                const std::vector<std::pair<std::string, std::string>>& toWrite,
                std::string& error);
// The entries of `table` whose change waits to be written, each with the
// value the device gave at the last read as its value before.
bool NoteWaitingWrites(CJournalRun* run, const ParamTable& table, std::string& error);
void NoteReadBack(CJournalRun* run, const ParamTable& readBack, bool verified);

// The unit's name from the value of parameter `name` as text (up to its
// first zero byte); empty when the table has no such value.
std::string UnitNameFromValue(const ParamTable& table, const std::string& name);
