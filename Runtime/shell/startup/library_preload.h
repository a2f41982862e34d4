// Loading the common controls and shell libraries on a second thread while the
// start-up thread inflates a large file of the pack.
//
// Why the thread exists: the window classes call InitCommonControls right after
// the extraction and the main window accepts dropped files as it is made;
// loading comctl32 and shell32 (each with a start-up of its own) costs about as
// much as inflating a pack's large file. Loaded on the side, they are ready
// when the calls come; nothing else changes (same libraries, same calls, same
// places).
//
// Why it starts late and is joined early: the system loader holds one lock for
// the whole of a library load, and while it is held no new thread can start and
// no library can be loaded or looked up. So the load begins only once velmkit is
// bound (its first inflate has returned) and the large file's inflate is under
// way with any writer thread of its own running (the file has grown), or over;
// and the start-up thread joins the load before the extraction returns, before
// any window-system call, message box or library lookup of its own.
#pragma once

#include <windows.h>

#include <cstdint>

namespace velm {

// Compressed size from which a file's inflate is long enough to hide much of
// the load.
constexpr uint32_t kPreloadBesideStreamSize = 1024 * 1024;

// Starts the load beside the inflate of `output` (a file about to be inflated,
// still empty): it begins once that file has grown or its inflate has returned
// with success. True when it started; false while a load is under way, or when
// no thread can be had (the libraries then load where they are first called).
bool StartPreloadBeside(HANDLE output);
// The inflate of the file watched since the last start has returned `result`:
// a failure before the file grew cancels the load.
void PreloadInflateReturned(int result);
// Waits for the load and ends the thread; nothing to do when none was started.
void JoinPreload();

// Test seams: one library to load in place of the player's (null: the
// player's), and the module the last load gave (null: none, cancelled, or not
// loaded).
void SetPreloadLibraryForTest(const wchar_t* name);
HMODULE PreloadedModule();

}  // namespace velm
