// Removal of the temporary folders that earlier runs of the player left
// behind (a run that was killed never removes its own).
#pragma once

#include <windows.h>

#include <cstdint>

#include "data/files/temp_files.h"

namespace velm {

// The day count of a date: year x 365 + the days of the months before its
// month (months past 12 count as 12) + its day (leap days are not counted).
int32_t StaleDayCount(const SYSTEMTIME& date);

// The clock the sweep takes today's date from (UTC); null puts back the
// system's. For the tests.
using StaleFolderClock = void (*)(SYSTEMTIME* now);
void SetStaleFolderClock(StaleFolderClock clock);

// In the system temporary folder, every folder matching "Qzt*.tmp" other than
// the running player's whose creation day (local time) lies more than three
// days before today loses its extracted files ("Mid*.mid", "*.vlx", "*.mvx",
// "*.dll", "*.ift", "*.sft") and is then removed when nothing else is left in
// it. Every path is absolute: the current directory is neither used nor
// changed. The folders of the sequencer's fallback folder (the Windows
// folder's "Temp") that a record in the system temporary folder names
// (CreateSequencerTempFolder) go by the same rule, and their records with
// them; no other folder there is touched. Failures are ignored.
void DeleteStaleTempFolders();

}  // namespace velm
