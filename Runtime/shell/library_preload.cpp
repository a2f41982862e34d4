#include "shell/library_preload.h"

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

DWORD WINAPI PreloadMain(void*) {
  // A file's growth sets no event: it is looked at every millisecond while the
  // inflate runs.
  for (;;) {
    LARGE_INTEGER size = {};
    if (GetFileSizeEx(g_file, &size) && size.QuadPart > 0) break;
    if (WaitForSingleObject(g_returned, 1) != WAIT_TIMEOUT) break;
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

void StartPreloadBeside(HANDLE output) {
  if (g_thread) return;
  g_module = nullptr;
  const HANDLE process = GetCurrentProcess();
  g_returned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_returned && DuplicateHandle(process, output, process, &g_file, 0, FALSE, DUPLICATE_SAME_ACCESS))
    g_thread = CreateThread(nullptr, 0, PreloadMain, nullptr, 0, nullptr);
  if (!g_thread) {
    CloseQuietly(g_file);
    CloseQuietly(g_returned);
  }
}

void PreloadInflateReturned() {
  if (g_returned) SetEvent(g_returned);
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
