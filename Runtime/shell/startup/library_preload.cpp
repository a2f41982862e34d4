#include "shell/startup/library_preload.h"

#include <atomic>

namespace velm {

namespace {

// The common controls (RegisterWindowClasses) and the shell (the main window
// accepts dropped files as it is created), each with a DLL start-up of its own.
const wchar_t* const kLibraries[] = {L"comctl32.dll", L"shell32.dll"};
const wchar_t* g_testLibrary = nullptr;
HANDLE g_thread = nullptr;
HANDLE g_file = nullptr;      // the thread's own handle of the watched file
HANDLE g_returned = nullptr;  // set when the watched file's inflate has returned
HMODULE g_module = nullptr;
// The inflate failed before the file grew: the extraction stops and start-up
// ends, so nothing is loaded.
std::atomic<bool> g_cancelled{false};

DWORD WINAPI PreloadMain(void*) {
  // A file's growth sets no event: it is looked at every millisecond while the
  // inflate runs. Once the inflate has returned the file is complete, so the
  // size looked at after that tells whether it failed before writing a byte.
  for (;;) {
    const bool returned = WaitForSingleObject(g_returned, 1) != WAIT_TIMEOUT;
    LARGE_INTEGER size = {};
    if (GetFileSizeEx(g_file, &size) && size.QuadPart > 0) break;
    if (returned) {
      if (g_cancelled.load()) return 0;
      break;
    }
  }
  // The modules stay loaded for the life of the process, as with plain imports.
  if (g_testLibrary) {
    g_module = LoadLibraryW(g_testLibrary);
  } else {
    for (const wchar_t* library : kLibraries) g_module = LoadLibraryW(library);
  }
  return 0;
}

void CloseQuietly(HANDLE& handle) {
  if (handle) CloseHandle(handle);
  handle = nullptr;
}

}  // namespace

bool StartPreloadBeside(HANDLE output) {
  if (g_thread) return false;
  g_module = nullptr;
  g_cancelled = false;
  const HANDLE process = GetCurrentProcess();
  g_returned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_returned && DuplicateHandle(process, output, process, &g_file, 0, FALSE, DUPLICATE_SAME_ACCESS))
    g_thread = CreateThread(nullptr, 0, PreloadMain, nullptr, 0, nullptr);
  if (!g_thread) {
    CloseQuietly(g_file);
    CloseQuietly(g_returned);
  }
  return g_thread != nullptr;
}

void PreloadInflateReturned(int result) {
  if (!g_returned) return;
  if (result != 0) g_cancelled = true;
  SetEvent(g_returned);
}

void JoinPreload() {
  if (!g_thread) return;
  SetEvent(g_returned);
  WaitForSingleObject(g_thread, INFINITE);
  CloseQuietly(g_thread);
  CloseQuietly(g_file);
  CloseQuietly(g_returned);
}

void SetPreloadLibraryForTest(const wchar_t* name) { g_testLibrary = name; }

HMODULE PreloadedModule() { return g_module; }

}  // namespace velm
