// Process-wide values of the player shell that connect start-up, the file pack,
// the run and shut-down. One instance each; wide strings are zero-terminated.
// The extraction folder (TempFolderPath without its final backslash) is
// ExtractionFolder of ground/records/app_state.h.
#pragma once

#include <windows.h>

#include <cstdint>

struct MediaContext;

namespace velm {

extern wchar_t* ExePath;             // 260 characters: the player's own file
extern wchar_t* TempFolderPath;      // 260 characters, ends in a backslash once made
extern wchar_t* TranslationFolder;   // null: no translation files in use
extern HMODULE KitModule;            // velmkit as loaded by the delayed-import hook
extern uint32_t WindowsVersionWord;  // major x 256 + minor
extern uint32_t IsXpOrLater;
extern int MonitorWidth, MonitorHeight;
extern int64_t ProgramStartTime;     // nanoseconds of the steady clock, before wWinMain
extern HMODULE ThemeLibrary;
extern FARPROC SetThemeAppPropertiesEntry;
extern MediaContext* DisplayContext;
extern uint16_t ShowErrors;          // bit 0: error message boxes on
extern uint32_t AtomKrdp, AtomKprc, AtomKspc, AtomKnum;
extern uint32_t ShuttingDown;
extern wchar_t* AppFileName;         // application file named on the command line
extern bool KitInUse;                // the Unicode layer of velmkit was started

// Milliseconds since ProgramStartTime.
int64_t ProgramClockMs();

// Zero-filled block of the process heap, freed with ShellFree. The shell
// allocates before velmkit is loaded, so it cannot use velmkit's helpers.
void* ShellAlloc(size_t size);
void ShellFree(void* block);
// Copy of a string in a ShellAlloc block; null when out of memory.
wchar_t* ShellCopy(const wchar_t* text);
// Test seam: after `skip` more ShellAlloc calls succeed, the next `count` fail.
void InjectShellAllocFailures(int skip, int count);

}  // namespace velm
