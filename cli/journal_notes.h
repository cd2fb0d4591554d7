// What a writing command tells its journal record as it goes: the backup's
// path, the values it is about to write (with the device's values before),
// and the values read back with the verify result. Each call saves the
// record at once, so that a run killed after it still shows it. A null run
// (no journal) is ignored.
//
// Threads: the thread that runs the command.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "journal/journal_run.h"
#include "params/param_table.h"

void NoteBackup(CJournalRun* run, const std::string& path);
void NoteWrites(CJournalRun* run, const ParamTable& asRead,
                const std::vector<std::pair<std::string, std::string>>& toWrite);
void NoteReadBack(CJournalRun* run, const ParamTable& readBack, bool verified);

// The unit's name from the value of parameter `name` as text (up to its
// first zero byte); empty when the table has no such value.
std::string UnitNameFromValue(const ParamTable& table, const std::string& name);
