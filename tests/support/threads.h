// Threads in tests: the number of threads the current process has, to see
// that an operation that works with a thread of its own has ended it when it
// returns; work run on a thread with a stack of a given size, to see that
// what nests deeply fits in less than the player's stack.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <functional>

namespace velmtest {

inline DWORD ThreadCount() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  DWORD count = 0;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  CloseHandle(snapshot);
  return count;
}

// Runs `work` on a thread whose stack reserves `bytes`, and waits for it;
// false when the thread cannot be made. A stack overflow ends the program.
inline bool RunOnStackOf(SIZE_T bytes, const std::function<void()>& work) {
  struct Thread {
    static DWORD WINAPI Run(LPVOID work) {
      (*static_cast<const std::function<void()>*>(work))();
      return 0;
    }
  };
  HANDLE thread = CreateThread(nullptr, bytes, Thread::Run, const_cast<std::function<void()>*>(&work),
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) return false;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return true;
}

}  // namespace velmtest
