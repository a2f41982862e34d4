/*
 * Holds the shell's shared values, a clock counted from static initialisation, and process-heap
 * helpers whose allocations can be made to fail on a countdown.
 */
#include "ground/process/shell_state.h"

#include <chrono>
#include <cwchar>

namespace velm {

wchar_t* ExePath = nullptr;
wchar_t* TempFolderPath = nullptr;
wchar_t* TranslationFolder = nullptr;
HMODULE KitModule = nullptr;
uint32_t WindowsVersionWord = 0;
uint32_t IsXpOrLater = 0;
int MonitorWidth = 0, MonitorHeight = 0;
HMODULE ThemeLibrary = nullptr;
FARPROC SetThemeAppPropertiesEntry = nullptr;
MediaContext* DisplayContext = nullptr;
uint16_t ShowErrors = 1;
uint32_t AtomKrdp = 0, AtomKprc = 0, AtomKspc = 0, AtomKnum = 0;
uint32_t ShuttingDown = 0;
wchar_t* AppFileName = nullptr;
bool KitInUse = false;

namespace {
int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int g_failSkip = 0;
int g_failCount = 0;
}  // namespace

// Taken by a static initialiser, before wWinMain.
int64_t ProgramStartTime = SteadyNanoseconds();

// The division drops the fraction: 2,999,999 ns after the start reads 2.
int64_t ProgramClockMs() { return (SteadyNanoseconds() - ProgramStartTime) / 1000000; }

void* ShellAlloc(size_t size) {
  // Skips are spent before failures: skip 2, count 1 lets two calls through, fails the third and
  // leaves both counters at 0.
  if (g_failCount > 0) {
    if (g_failSkip > 0) {
      --g_failSkip;
    } else {
      --g_failCount;
      return nullptr;
    }
  }
  return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size ? size : 1);
}

void ShellFree(void* block) {
  if (block) HeapFree(GetProcessHeap(), 0, block);
}

wchar_t* ShellCopy(const wchar_t* text) {
  // The text must not be null; "abc" takes 4 characters, terminator included.
  const size_t n = std::wcslen(text);
  wchar_t* copy = static_cast<wchar_t*>(ShellAlloc((n + 1) * sizeof(wchar_t)));
  if (copy) std::wmemcpy(copy, text, n + 1);
  return copy;
}

// Replaces a countdown still running; a count of 0 turns failures off, whatever the skip.
void InjectShellAllocFailures(int skip, int count) {
  g_failSkip = skip;
  g_failCount = count;
}

}  // namespace velm
