// The end-line check of the test runner (support/run_to_end.sh): ctest runs
// this program once with its plain test, which must pass, and once with each
// way of dying, which must fail (WILL_FAIL), whatever exit code Wine reports. The dying tests run only when VELM_RUNNER_CRASH is set.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {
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
