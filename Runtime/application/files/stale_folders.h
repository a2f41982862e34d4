// Removal of the temporary folders that earlier runs of the player left
// behind (a run that was killed never removes its own).
#pragma once

#include <windows.h>

#include <cstdint>

namespace velm {

// The prefix of the player's private temporary folder ("Qzt####.tmp"): the
// running player makes its folder with it and the clean-up looks for it.
inline constexpr wchar_t kTempFolderPrefix[] = L"Qzt";

// The day count of a date: year x 365 + the days of the months before its
// month + its day (leap days are not counted).
int32_t StaleDayCount(const SYSTEMTIME& date);

// In the system temporary folder, every folder matching "Qzt*.tmp" other than
// the running player's that was created at least 3 days ago loses its
// extracted files ("Mid*.mid", "*.vlx", "*.mvx", "*.dll", "*.ift", "*.sft")
// and is then removed (it stays when it holds anything else).
void DeleteStaleTempFolders();

}  // namespace velm
