// The rows of a table run each in a child process of the test program, so
// that a row that faults, hangs or leaves its windows in a bad state shows as
// that row's failure and the rows after it still run. The parent runs the same
// test again with a filter naming it and VELM_TEST_ROW naming the row; the
// child sees the row in ChildRow() and runs that row alone. A child the
// system refuses to start (a busy machine) is started again a few times; a
// row that ran is never run again, whatever its checks found.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace velmtest {

// The row this process runs (the value of VELM_TEST_ROW), or -1 in a parent.
inline int ChildRow() {
  wchar_t value[16] = {};
  const DWORD length = GetEnvironmentVariableW(L"VELM_TEST_ROW", value, 16);
  return length > 0 && length < 16 ? _wtoi(value) : -1;
}

// How one row's child ended: whether it ended before the deadline, its exit
// code, and what it printed.
struct RowRun {
  bool started = false, ended = false;
  DWORD code = 0;
  std::string output;
};

// Starts a row's child process: CreateProcessW with the handles inherited
// and the parent's environment (a test of the retry passes one that refuses
// starts).
using RowProcessStart = BOOL (*)(const wchar_t* program, wchar_t* line, STARTUPINFOW* startup,
                                 PROCESS_INFORMATION* info);
inline BOOL StartRowProcess(const wchar_t* program, wchar_t* line, STARTUPINFOW* startup,
                            PROCESS_INFORMATION* info) {
  return CreateProcessW(program, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, startup, info);
}

// How often a refused start is made, and the pause before the second one,
// doubled before each further one: a start the system refuses (under load
// Wine may answer ERROR_INTERNAL_ERROR, 1359) comes from the machine, not
// from the row, which has not run yet.
constexpr int kRowStartAttempts = 5;
constexpr DWORD kRowStartPauseMs = 100;

// Runs the current test again for row `row` in a child process and waits for
// it; `deadlineMs` only bounds a hang (the child is then ended). A start the
// system refuses is made again after a pause, up to kRowStartAttempts in
// all; the last refusal's error code is the run's output.
inline RowRun RunRowInChild(int row, DWORD deadlineMs = 180000, RowProcessStart start = StartRowProcess) {
  RowRun run;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  wchar_t program[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  const std::wstring line =
      L"\"" + std::wstring(program) + L"\" --gtest_filter=" + std::wstring(name.begin(), name.end());

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    run.output = "no pipe for the child's output";
    return run;
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = startup.hStdError = writeEnd;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION info = {};
  SetEnvironmentVariableW(L"VELM_TEST_ROW", std::to_wstring(row).c_str());
  BOOL started = FALSE;
  DWORD error = 0;
  for (int attempt = 0; attempt < kRowStartAttempts && !started; ++attempt) {
    if (attempt) Sleep(kRowStartPauseMs << (attempt - 1));
    std::vector<wchar_t> mutableLine(line.begin(), line.end());
    mutableLine.push_back(0);
    started = start(program, mutableLine.data(), &startup, &info);
    if (!started) error = GetLastError();
  }
  SetEnvironmentVariableW(L"VELM_TEST_ROW", nullptr);
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    run.output = "error " + std::to_string(error) + " (" + std::to_string(kRowStartAttempts) + " starts refused)";
    return run;
  }
  run.started = true;
  // The output is read as it comes, so that a child that prints much never
  // blocks on a full pipe.
  const ULONGLONG deadline = GetTickCount64() + deadlineMs;
  char buffer[4096];
  for (;;) {
    DWORD waiting = 0;
    while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr) && waiting) {
      DWORD got = 0;
      if (!ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) || !got) break;
      run.output.append(buffer, got);
    }
    if (WaitForSingleObject(info.hProcess, 20) == WAIT_OBJECT_0) {
      run.ended = true;
      break;
    }
    if (GetTickCount64() > deadline) {
      TerminateProcess(info.hProcess, 99);
      WaitForSingleObject(info.hProcess, 5000);
      break;
    }
  }
  DWORD got = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got) run.output.append(buffer, got);
  GetExitCodeProcess(info.hProcess, &run.code);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  CloseHandle(readEnd);
  return run;
}

// Runs rows 0 to count - 1 each in a child; a row whose child failed, faulted
// or hung is a failure of this test naming the row (`what(row)`), with the
// child's output.
template <typename What>
void RunRowsInChildren(int count, What what, DWORD deadlineMs = 180000, RowProcessStart start = StartRowProcess) {
  for (int row = 0; row < count; ++row) {
    const RowRun run = RunRowInChild(row, deadlineMs, start);
    // A child that ran no test (a filter that names none) has not passed.
    if (run.ended && run.code == 0 && run.output.find("[       OK ]") != std::string::npos) continue;
    char code[64];
    std::snprintf(code, sizeof code,
                  !run.started ? "did not start" : run.ended ? "ended with code 0x%lx" : "did not end in time",
                  run.code);
    ADD_FAILURE() << "row \"" << what(row) << "\" " << code << ":\n" << run.output;
  }
}

}  // namespace velmtest
