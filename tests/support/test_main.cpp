// Test entry: GoogleTest's runner, with every test seam reset around each test
// where the program links velmkit's objects (all but the runner built with
// VELM_TEST_NO_SEAMS, for programs that reach velmkit through velmkit.dll).
//
// The runner's first words are its start line and its last words its end line:
// ctest runs every test program through support/run_to_end.sh, which passes a
// program only when it printed the end line and exited with 0. A program that
// dies on the way never prints it, whatever its exit code says (under Wine a
// stack overflow ends with exit code 0). One that never printed the start line
// did not reach its tests at all.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#if !VELM_TEST_NO_SEAMS
#include "support/seam_reset.h"
#endif

namespace {
#if !VELM_TEST_NO_SEAMS
class SeamReset : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { velmtest::ResetSeams(); }
  void OnTestEnd(const ::testing::TestInfo&) override { velmtest::ResetSeams(); }
};
#endif

// A test that faults ends its program at once with the fault's code, instead of
// waiting for a debugger. The line says where: the module and the offset in it
// (a module may load anywhere, an offset maps to its symbols), for an access
// violation what was read or written at which address, and the thread, so that
// a fault seen once in a long run can be looked into afterwards.
LONG WINAPI EndOnFault(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  char where[MAX_PATH + 32] = "";
  HMODULE module = nullptr;
  char path[MAX_PATH];
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCSTR>(record->ExceptionAddress), &module) &&
      GetModuleFileNameA(module, path, MAX_PATH)) {
    const char* name = path;
    for (const char* c = path; *c; ++c)
      if (*c == '\\' || *c == '/') name = c + 1;
    std::snprintf(where, sizeof where, " (%s+0x%llx)", name,
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(record->ExceptionAddress) -
                                                  reinterpret_cast<uintptr_t>(module)));
  }
  char access[64] = "";
  if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2) {
    const ULONG_PTR kind = record->ExceptionInformation[0];
    std::snprintf(access, sizeof access, ", %s %p", kind == 0 ? "reading" : kind == 1 ? "writing" : "executing",
                  reinterpret_cast<void*>(record->ExceptionInformation[1]));
  }
  std::fprintf(stderr, "fault 0x%08lx at %p%s%s, thread 0x%lx\n", record->ExceptionCode, record->ExceptionAddress,
               where, access, GetCurrentThreadId());
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}

// A stack overflow ends the program on whatever thread it happens: Wine
// otherwise ends only an overflowing thread other than the main one, silently,
// and its test may go on to pass. Little stack is left, so no formatting.
LONG WINAPI EndOnStackOverflow(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW) return EXCEPTION_CONTINUE_SEARCH;
  static const char kMessage[] = "fault 0xc00000fd (stack overflow)\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), kMessage, sizeof kMessage - 1, &written, nullptr);
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_CONTINUE_SEARCH;
}
}  // namespace

int main(int argc, char** argv) {
  // The start line, as support/run_to_end.sh looks for it: written at once,
  // since a pipe's output is otherwise held until the buffer fills.
  std::printf("velm test runner: start\n");
  std::fflush(stdout);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(EndOnFault);
  AddVectoredExceptionHandler(0, EndOnStackOverflow);
  ::testing::InitGoogleTest(&argc, argv);
#if !VELM_TEST_NO_SEAMS
  ::testing::UnitTest::GetInstance()->listeners().Append(new SeamReset);
#endif
  const int result = RUN_ALL_TESTS();
  // The end line, as support/run_to_end.sh looks for it.
  std::fflush(stderr);
  std::printf("velm test runner: end of run, result %d\n", result);
  std::fflush(stdout);
  return result;
}
