// Test entry: GoogleTest's runner, with every test seam reset around each test.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "support/seam_reset.h"

namespace {
class SeamReset : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { velmtest::ResetSeams(); }
  void OnTestEnd(const ::testing::TestInfo&) override { velmtest::ResetSeams(); }
};

// A test that faults ends its program at once with the fault's code, instead of
// waiting for a debugger.
LONG WINAPI EndOnFault(EXCEPTION_POINTERS* info) {
  std::fprintf(stderr, "fault 0x%08lx at %p\n", info->ExceptionRecord->ExceptionCode,
               info->ExceptionRecord->ExceptionAddress);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}
}  // namespace

int main(int argc, char** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(EndOnFault);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new SeamReset);
  return RUN_ALL_TESTS();
}
