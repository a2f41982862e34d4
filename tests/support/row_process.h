// The rows of a table run each in a child process of the test program, so
// that a row that faults, hangs or leaves its windows in a bad state shows as
// that row's failure and the rows after it still run. The parent runs the same
// test again with a filter naming it and VELM_TEST_ROW naming the row; the
// child sees the row in ChildRow() and runs that row alone. A child the
// system refuses to start (a busy machine) is started again a few times; a
// row that ran is never run again, whatever its checks found.
//
// Every wait of the parent is bounded, and the parent says on its output,
// flushed at once, which row runs in which process and what it waits for, so
// that a test program killed from outside (ctest's own bound) still shows
// where it stood.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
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

// How one row's child ended: whether it started, whether it ended by itself
// before the deadline, whether it was still there when the parent stopped
// waiting for it after ending it, its exit code, and what it printed.
struct RowRun {
  bool started = false, ended = false, stillRuns = false;
  DWORD code = 0;
  std::string output;
};

// Starts a row's child process: CreateProcessW with the parent's environment,
// inheriting the handles that the attribute list of `startup` names (a test
// of the retry passes one that refuses starts).
using RowProcessStart = BOOL (*)(const wchar_t* program, wchar_t* line, STARTUPINFOEXW* startup,
                                 PROCESS_INFORMATION* info);
inline BOOL StartRowProcess(const wchar_t* program, wchar_t* line, STARTUPINFOEXW* startup,
                            PROCESS_INFORMATION* info) {
  return CreateProcessW(program, line, nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                        &startup->StartupInfo, info);
}

// How often a refused start is made, and the pause before the second one,
// doubled before each further one: a start the system refuses (under load
// Wine may answer ERROR_INTERNAL_ERROR, 1359) comes from the machine, not
// from the row, which has not run yet.
constexpr int kRowStartAttempts = 5;
constexpr DWORD kRowStartPauseMs = 100;
// How long the parent waits for a child it ended at the deadline to be gone.
constexpr DWORD kRowEndWaitMs = 10000;
// How much of each end of a child's output is kept: a row that prints
// without end still gives a report of a readable size.
constexpr size_t kRowOutputKept = 65536;

// A line of the parent's progress on a row, flushed at once.
inline void SayRow(int row, const std::string& what, const std::string& line) {
  std::printf("row %d \"%s\": %s\n", row, what.c_str(), line.c_str());
  std::fflush(stdout);
}

// The last line of what a child printed so far.
inline std::string LastLine(const std::string& output) {
  const size_t end = output.find_last_not_of("\r\n");
  if (end == std::string::npos) return std::string();
  const size_t newline = output.find_last_of('\n', end);
  const size_t start = newline == std::string::npos ? 0 : newline + 1;
  return output.substr(start, end + 1 - start);
}

inline std::string Seconds(ULONGLONG ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", ms / 1000.0);
  return text;
}

// Runs the current test again for row `row` in a child process and waits for
// it; `deadlineMs` only bounds a hang (the child is then ended). `what` names
// the row in the progress lines. A start the system refuses is made again
// after a pause, up to kRowStartAttempts in all; the last refusal's error
// code is the run's output.
//
// The child inherits its own output pipe and no other handle of the parent's:
// a child that outlived a killed parent would otherwise keep the parent's
// output (ctest's pipe) open. The output is read as it comes and never waited
// for: once the child is gone all it wrote is in the pipe, while a process it
// started may hold the pipe's write end as long as that process lives.
inline RowRun RunRowInChild(int row, const std::string& what, DWORD deadlineMs = 180000,
                            RowProcessStart start = StartRowProcess) {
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
    run.output = "no pipe for the child's output: error " + std::to_string(GetLastError());
    SayRow(row, what, "not started: " + run.output);
    return run;
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  SIZE_T listSize = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::vector<char> list(listSize);
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdOutput = startup.StartupInfo.hStdError = writeEnd;  // and no input
  startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
  const bool listed = InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &listSize);
  if (!listed || !UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &writeEnd,
                                            sizeof writeEnd, nullptr, nullptr)) {
    run.output = "no list of the handles a child inherits: error " + std::to_string(GetLastError());
    if (listed) DeleteProcThreadAttributeList(startup.lpAttributeList);
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
    SayRow(row, what, "not started: " + run.output);
    return run;
  }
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
  DeleteProcThreadAttributeList(startup.lpAttributeList);
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    run.output = "error " + std::to_string(error) + " (" + std::to_string(kRowStartAttempts) + " starts refused)";
    SayRow(row, what, "not started: " + run.output);
    return run;
  }
  run.started = true;
  const std::string process = "process " + std::to_string(info.dwProcessId);
  SayRow(row, what, "runs in " + process + "; waiting for its end, at most " + Seconds(deadlineMs));
  const ULONGLONG begun = GetTickCount64();
  std::string tail;  // the output after the kept start, its last kRowOutputKept bytes
  ULONGLONG leftOut = 0;
  auto keep = [&](const char* data, size_t size) {
    const size_t first = run.output.size() < kRowOutputKept ? std::min(size, kRowOutputKept - run.output.size()) : 0;
    run.output.append(data, first);
    tail.append(data + first, size - first);
    if (tail.size() > 2 * kRowOutputKept) {
      leftOut += tail.size() - kRowOutputKept;
      tail.erase(0, tail.size() - kRowOutputKept);
    }
  };
  // Takes what waited in the pipe when it looked, no more, so that a child
  // that prints without end cannot keep the runner from its deadline; false
  // once no process holds the pipe's write end.
  auto take = [&] {
    char buffer[4096];
    DWORD waiting = 0;
    if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr)) return false;
    while (waiting) {
      DWORD got = 0;
      if (!ReadFile(readEnd, buffer, waiting < sizeof buffer ? waiting : sizeof buffer, &got, nullptr) || !got)
        return false;
      keep(buffer, got);
      waiting -= got;
    }
    return true;
  };
  for (;;) {
    take();
    if (WaitForSingleObject(info.hProcess, 20) == WAIT_OBJECT_0) {
      run.ended = true;
      break;
    }
    if (GetTickCount64() - begun > deadlineMs) {
      SayRow(row, what, process + " has not ended within " + Seconds(deadlineMs) + " (its last line: \"" +
                            LastLine(tail.empty() ? run.output : tail) + "\"); ending it, waiting for its end at most " +
                            Seconds(kRowEndWaitMs));
      TerminateProcess(info.hProcess, 99);
      run.stillRuns = WaitForSingleObject(info.hProcess, kRowEndWaitMs) != WAIT_OBJECT_0;
      break;
    }
  }
  const bool held = take() && PeekNamedPipe(readEnd, nullptr, 0, nullptr, nullptr, nullptr);
  if (tail.size() > kRowOutputKept) {
    leftOut += tail.size() - kRowOutputKept;
    tail.erase(0, tail.size() - kRowOutputKept);
  }
  if (leftOut) run.output += "\n[" + std::to_string(leftOut) + " bytes of output left out]\n";
  run.output += tail;
  GetExitCodeProcess(info.hProcess, &run.code);
  char code[16];
  std::snprintf(code, sizeof code, "0x%lx", run.code);
  SayRow(row, what,
         process +
             (run.ended       ? " ended with code " + std::string(code)
              : run.stillRuns ? " still runs " + Seconds(kRowEndWaitMs) + " after it was ended; not waiting for it"
                              : " was ended") +
             " after " + Seconds(GetTickCount64() - begun) +
             (held ? "; another process still holds its output open, not waiting for it" : ""));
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
    const std::string name = what(row);
    const RowRun run = RunRowInChild(row, name, deadlineMs, start);
    // A child that ran no test (a filter that names none) has not passed.
    if (run.ended && run.code == 0 && run.output.find("[       OK ]") != std::string::npos) continue;
    std::string how;
    if (!run.started) {
      how = "did not start";
    } else if (run.ended) {
      char code[48];
      std::snprintf(code, sizeof code, "ended with code 0x%lx", run.code);
      how = code;
    } else {
      how = "did not end in time (" + Seconds(deadlineMs) + ")";
      if (run.stillRuns) how += " and still ran " + Seconds(kRowEndWaitMs) + " after it was ended";
    }
    ADD_FAILURE() << "row \"" << name << "\" " << how << ":\n" << (run.output.empty() ? "(no output)" : run.output);
  }
}

}  // namespace velmtest
