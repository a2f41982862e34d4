// The end-line check of the test runner (support/run_to_end.sh): ctest runs
// this program once with its plain test, which must pass, and once with each
// way of dying, which must fail (WILL_FAIL), whatever exit code Wine reports. The dying tests run only when VELM_RUNNER_CRASH is set.
// With VELM_RUNNER_EARLY_EXIT the program ends before its runner starts, as a
// program that Wine failed to bring up: always, or only while the file it
// names does not exist yet (the first run makes it), which the runner's one
// more run must get past.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {
const bool kEndedEarly = [] {
  const char* marker = std::getenv("VELM_RUNNER_EARLY_EXIT");
  if (!marker) return false;
  if (std::strcmp(marker, "always") != 0) {
    HANDLE file = CreateFileA(marker, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;  // made by an earlier run
    CloseHandle(file);
  }
  ExitProcess(1);
}();
bool CrashWanted() { return std::getenv("VELM_RUNNER_CRASH") != nullptr; }

// Deep enough to exhaust any thread's stack (4 KiB a call); the volatile frame
// keeps the recursion from being turned into a loop.
int Recurse(int depth) {
  if (depth > (1 << 30)) return 0;
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  return Recurse(depth + 1) + frame[0];
}

DWORD WINAPI RecurseOnAThread(void*) { return static_cast<DWORD>(Recurse(0)); }

TEST(RunnerEnd, Completes) { SUCCEED(); }

TEST(RunnerEnd, StackOverflow) {
  if (!CrashWanted()) GTEST_SKIP();
  EXPECT_NE(Recurse(0), 0);
}

// Under Wine an overflow on another thread ends that thread alone, silently.
TEST(RunnerEnd, StackOverflowOnAThread) {
  if (!CrashWanted()) GTEST_SKIP();
  HANDLE thread = CreateThread(nullptr, 0, RecurseOnAThread, nullptr, 0, nullptr);
  ASSERT_NE(nullptr, thread);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

TEST(RunnerEnd, AccessViolation) {
  if (!CrashWanted()) GTEST_SKIP();
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}

TEST(RunnerEnd, ExitsMidway) {
  if (!CrashWanted()) GTEST_SKIP();
  ExitProcess(0);
}
}  // namespace
