// Loading the common controls library on a second thread while the start-up
// thread inflates a large file of the pack.
//
// Why the thread exists: the window classes call InitCommonControls right after
// the extraction, and loading comctl32 (with its own start-up, which registers
// its window classes) costs about as much as inflating a pack's large file.
// Loaded on the side, the library is ready when the call comes; nothing else
// changes (same library, same call, same place).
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
// still empty): it begins once that file has grown or PreloadInflateReturned is
// called. Does nothing after a first start, or when no thread can be had (the
// library then loads where it is first called). The handle may be closed once
// PreloadInflateReturned has been called.
void StartPreloadBeside(HANDLE output);
// The inflate of the watched file has returned.
void PreloadInflateReturned();
// Waits for the load and ends the thread; nothing to do when none was started.
void JoinPreload();

// Test seams: the library loaded beside the inflate (comctl32.dll), and the
// module the last load gave (null: none, or not loaded).
void SetPreloadLibraryForTest(const wchar_t* name);
HMODULE PreloadedModule();

}  // namespace velm
