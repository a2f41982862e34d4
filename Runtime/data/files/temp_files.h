// The player's temporary files and folders: unique names in the system
// temporary folder, the player's private "Qzt" folders, the list of files to
// delete at exit, and copying a region of one file into another.
#pragma once

#include <windows.h>

#include <cstdint>

namespace velm {

// The prefix of the player's private temporary folders ("Qzt####.tmp"): the
// player makes its folders with it and the clean-up of later runs looks for it.
inline constexpr wchar_t kTempFolderPrefix[] = L"Qzt";

// A new unique file "<prefix>XXXX.tmp" in the system temporary folder (the
// system creates it); the result of GetTempFileNameW, 0 on failure (path
// empty then). `path` holds 260 characters.
UINT MakeTempFileName(const wchar_t* prefix, wchar_t* path);

// Makes a new folder "Qzt####.tmp" in the system temporary folder and writes
// its path with a trailing backslash into `path` (260 characters): 0, or 14
// when the system gives no unique name or the folder cannot be made (`path`
// empty then).
int CreatePrivateTempFolder(wchar_t* path);

// Makes a new private folder as CreatePrivateTempFolder does, for files the
// MCI sequencer opens, whose names are at most as long as `leaf`: in the
// system temporary folder where the sequencer can open such a file by its
// name or its short form (SequencerFileName), else in the sequencer's
// fallback folder (the Windows folder's "Temp") where it can there (a user
// name in another script, on a volume without short names), else in the
// system temporary folder all the same. A folder made in the fallback folder
// is recorded in the system temporary folder (a file of its name followed by
// kFallbackRecordSuffix), so that the sweep of a later start removes it when
// this run is killed; without its record it is not used. 0, or 14 when no
// folder can be made.
int CreateSequencerTempFolder(const wchar_t* leaf, wchar_t* path);

// Removes the empty folder that CreateSequencerTempFolder made, and its
// record once the folder is gone.
void RemoveSequencerTempFolder(const wchar_t* path);

// The suffix of a fallback folder's record: "Qzt1A2B.tmp" in the fallback
// folder is recorded as "Qzt1A2B.tmp.wintemp" in the system temporary folder.
inline constexpr wchar_t kFallbackRecordSuffix[] = L".wintemp";

// The sequencer's fallback folder, with a trailing backslash, in `out`
// (MAX_PATH characters): the Windows folder's "Temp"; false when its path is
// too long.
bool SequencerFallbackFolder(wchar_t* out);
// Puts another folder (a path with a trailing backslash) in place of the
// Windows folder's "Temp"; null puts it back. For the tests.
void SetSequencerFallbackFolder(const wchar_t* folder);

// Adds a copy of `path` to the list of files deleted at exit: 0 or 8.
int RegisterTempFile(const wchar_t* path);
// Deletes every listed file and frees the list (the shell's shut-down).
void DeleteRegisteredTempFiles();
// The listed files, for the tests.
uint32_t RegisteredTempFileCount();
const wchar_t* RegisteredTempFile(uint32_t index);

// Copies `length` bytes from the source file's position to the destination
// file's position in blocks of 32 KB: 0, a read code (0x40000001, 0x40000002
// when the source ends first), a write code, or 0x40000000 without memory.
int CopyFileRegion(HANDLE destination, HANDLE source, uint32_t length);

}  // namespace velm
