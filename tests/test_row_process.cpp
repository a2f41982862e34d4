// The rows of a table run in child processes (support/row_process.h): a
// child the system refuses to start is started again, and a row that ran is
// never run again. The starts go through a stand-in that refuses the first
// ones by starting a program that does not exist (the system's own refusal
// and error code: the first in a folder that does not exist, the others
// beside the test program, so that the first refusal's code is not the
// last's), then starts the row as the tables do, or starts the program with
// a filter that names no test.
//
// Every wait of the runner is bounded and it says as it goes which row runs
// where: the runner under test runs in a child of its own (the table's row
// there runs in a grandchild), so that its output, progress lines and all,
// comes back whole, and the processes a case leaves are ended with the job
// they were started in.
#include <windows.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/row_process.h"

namespace {

// How many starts the stand-in refuses before it lets one through (-1:
// every one), whether the start it lets through runs no test, what it was
// asked and what it started, and the error codes of its first and last
// refusals.
int g_refuse = 0;
bool g_noTest = false;
int g_asked = 0, g_started = 0;
DWORD g_firstRefusal = 0, g_refusal = 0;

BOOL RefusingStart(const wchar_t* program, wchar_t* line, STARTUPINFOEXW* startup, PROCESS_INFORMATION* info) {
  ++g_asked;
  if (g_refuse < 0 || g_asked <= g_refuse) {
    std::wstring missing = program;
    if (g_asked == 1) {
      missing.insert(missing.find_last_of(L'\\'), L"\\missing-folder");
    } else {
      missing += L".missing.exe";
    }
    const BOOL started = CreateProcessW(missing.c_str(), line, nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                                        nullptr, nullptr, &startup->StartupInfo, info);
    g_refusal = GetLastError();
    if (g_asked == 1) g_firstRefusal = g_refusal;
    EXPECT_FALSE(started) << "a program that does not exist started";
    SetLastError(g_refusal);
    return FALSE;
  }
  std::wstring noTest = L"\"" + std::wstring(program) + L"\" --gtest_filter=NoSuchSuite.NoSuchTest";
  const BOOL started = velmtest::StartRowProcess(program, g_noTest ? noTest.data() : line, startup, info);
  if (started) ++g_started;
  return started;
}

// Whether the child's row fails its own check: the parent says so in the
// environment its children inherit.
constexpr wchar_t kRowFails[] = L"VELM_ROW_PROCESS_FAILS";

// The table's one row runs in a child through the stand-in. In the child the
// row checks itself, and fails where the parent asked it to. The parent sees
// what RunRowsInChildren reports (a failure naming the row, with the last
// refusal's code or the child's output, or nothing), how often a start was
// asked and made, and that it is still no row itself: a table run after it
// in the same test program runs its rows too. A child that ran no test has
// not passed its row.
TEST(RowProcess, ARefusedStartIsMadeAgainARowThatRanIsNot) {
  if (velmtest::ChildRow() >= 0) {
    EXPECT_EQ(0u, GetEnvironmentVariableW(kRowFails, nullptr, 0)) << "the row's own check";
    return;
  }
  const struct {
    const char* what;
    int refused;      // starts refused before one goes through, -1 every one
    bool rowFails;    // the row's own check fails
    bool noTest;      // the child is started with a filter naming no test
    int asked, started;
    const char* failure;  // what the failure says, none when the row passes
    const char* output;   // and what of the child's output it shows
  } cases[] = {
      {"two starts refused, then the row runs and passes", 2, false, false, 3, 1, nullptr, nullptr},
      {"every start refused", -1, false, false, velmtest::kRowStartAttempts, 0, "did not start", nullptr},
      {"the row's own check fails", 0, true, false, 1, 1, "ended with code 0x1", "the row's own check"},
      {"the child runs no test", 0, false, true, 1, 1, "ended with code 0x0", "0 tests"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_refuse = c.refused;
    g_noTest = c.noTest;
    g_asked = g_started = 0;
    g_firstRefusal = g_refusal = 0;
    SetEnvironmentVariableW(kRowFails, c.rowFails ? L"1" : nullptr);
    ::testing::TestPartResultArray reported;
    {
      ::testing::ScopedFakeTestPartResultReporter intercept(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &reported);
      velmtest::RunRowsInChildren(
          1, [](int) { return "the row"; }, 180000, RefusingStart);
    }
    SetEnvironmentVariableW(kRowFails, nullptr);
    EXPECT_EQ(-1, velmtest::ChildRow()) << "the parent is still no row";
    EXPECT_EQ(c.asked, g_asked) << "starts asked";
    EXPECT_EQ(c.started, g_started) << "rows run";
    if (!c.failure) {
      EXPECT_EQ(0, reported.size()) << (reported.size() ? reported.GetTestPartResult(0).message() : "");
      continue;
    }
    ASSERT_EQ(1, reported.size()) << "one failure, naming the row";
    const std::string message = reported.GetTestPartResult(0).message();
    EXPECT_NE(std::string::npos, message.find("row \"the row\" " + std::string(c.failure))) << message;
    if (c.output) {
      EXPECT_NE(std::string::npos, message.find(c.output)) << "the child's output: " << message;
    } else {
      ASSERT_NE(0u, g_refusal);
      ASSERT_NE(g_firstRefusal, g_refusal) << "the refusals' codes tell the first from the last";
      EXPECT_NE(std::string::npos, message.find("error " + std::to_string(g_refusal) + " (")) << message;
      EXPECT_EQ(std::string::npos, message.find("error " + std::to_string(g_firstRefusal) + " (")) << message;
    }
  }
}

// ---- Bounded waits and progress ----

// What the row of the runner's table does, in the grandchild.
enum class Row {
  kWaitsForEver,            // says so, sets the case's event, never ends
  kPrintsForEver,           // prints without end
  kLeavesAHolder,           // starts a process that inherits its output and stays (suspended), then passes
  kLooksForTheRunnersFile,  // fails where it holds the runner's file handle
  kNotRun,                  // its process is ended before it runs
};

struct WaitCase {
  const char* what;
  Row row;
  DWORD deadlineMs;     // the runner's deadline for its row
  bool killTheRunner;   // the runner is ended from outside once the row runs
  DWORD runnerCode;     // how the runner ends
  const char* seen[3];  // what its output says
};

const WaitCase kWaitCases[] = {
    {"a row that never ends", Row::kWaitsForEver, 10000, false, 1,
     {"row 0 \"the row\": runs in process ", "has not ended within 10.0 s (its last line: \"",
      "row \"the row\" did not end in time (10.0 s)"}},
    {"a row that prints without end", Row::kPrintsForEver, 10000, false, 1,
     {"has not ended within 10.0 s (its last line: \"the row prints", "row \"the row\" did not end in time (10.0 s)",
      " bytes of output left out]"}},
    {"a row whose process leaves one that holds its output", Row::kLeavesAHolder, 600000, false, 0,
     {"another process still holds its output open, not waiting for it", "[       OK ]"}},
    {"a row that ends without output", Row::kNotRun, 600000, false, 1,
     {" ended with code 0x5 after ", "row \"the row\" ended with code 0x5:", "(no output)"}},
    {"a row holds no handle of the runner's but its output", Row::kLooksForTheRunnersFile, 600000, false, 0,
     {"[       OK ]"}},
    {"the runner ended from outside while its row runs", Row::kWaitsForEver, 600000, true, 9,
     {"row 0 \"the row\": runs in process ", "; waiting for its end, at most 600.0 s"}},
};

// The case a child runs, and whether it is the runner (else its row).
constexpr wchar_t kWaitCase[] = L"VELM_ROW_PROCESS_CASE";
constexpr wchar_t kInRow[] = L"VELM_ROW_PROCESS_IN_ROW";
// The event the row sets once it waits, and the runner's file handle.
constexpr wchar_t kRowWaits[] = L"VELM_ROW_PROCESS_EVENT";
constexpr wchar_t kRunnersFile[] = L"VELM_ROW_PROCESS_FILE";

std::wstring Variable(const wchar_t* name) {
  wchar_t value[MAX_PATH] = {};
  const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH);
  return n > 0 && n < MAX_PATH ? value : L"";
}

std::wstring ThisProgram() {
  wchar_t program[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  return program;
}

// The runner's start of its row for Row::kNotRun: the process is made and
// ended before its first instruction, as one the system kills at once.
BOOL EndedAtOnce(const wchar_t* program, wchar_t* line, STARTUPINFOEXW* startup, PROCESS_INFORMATION* info) {
  if (!CreateProcessW(program, line, nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr,
                      nullptr, &startup->StartupInfo, info))
    return FALSE;
  TerminateProcess(info->hProcess, 5);
  return TRUE;
}

// The test's start of the runner: in the case's job, so that every process
// the case leaves (its row's, or one the row started) goes with the job.
HANDLE g_job = nullptr, g_runner = nullptr;
BOOL StartInJob(const wchar_t* program, wchar_t* line, STARTUPINFOEXW* startup, PROCESS_INFORMATION* info) {
  if (!CreateProcessW(program, line, nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr,
                      nullptr, &startup->StartupInfo, info))
    return FALSE;
  const bool inJob = AssignProcessToJobObject(g_job, info->hProcess) != 0;
  EXPECT_TRUE(inJob) << "the runner in the case's job: error " << GetLastError();
  DuplicateHandle(GetCurrentProcess(), info->hProcess, GetCurrentProcess(), &g_runner, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  ResumeThread(info->hThread);
  return TRUE;
}

// The row, in the grandchild.
void RunTheRow(const WaitCase& c) {
  switch (c.row) {
    case Row::kWaitsForEver: {
      std::printf("the row waits for ever\n");
      std::fflush(stdout);
      if (HANDLE waits = OpenEventW(EVENT_MODIFY_STATE, FALSE, Variable(kRowWaits).c_str())) {
        SetEvent(waits);
        CloseHandle(waits);
      }
      Sleep(INFINITE);
      break;
    }
    case Row::kPrintsForEver: {
      // Large writes from four threads at once, so that one always waits
      // in the pipe.
      struct Writer {
        static DWORD WINAPI Main(void*) {
          std::string lines;
          while (lines.size() < 65536) lines += "the row prints\n";
          DWORD written = 0;
          while (WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), lines.data(), static_cast<DWORD>(lines.size()), &written,
                           nullptr)) {
          }
          return 0;
        }
      };
      for (int i = 0; i < 3; ++i) CloseHandle(CreateThread(nullptr, 0, Writer::Main, nullptr, 0, nullptr));
      Writer::Main(nullptr);
      break;
    }
    case Row::kLeavesAHolder: {
      const std::wstring program = ThisProgram();
      std::wstring line = L"\"" + program + L"\" --gtest_list_tests";
      STARTUPINFOW startup = {};
      startup.cb = sizeof startup;
      PROCESS_INFORMATION info = {};
      ASSERT_TRUE(CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                                 nullptr, &startup, &info))
          << GetLastError();
      CloseHandle(info.hThread);
      CloseHandle(info.hProcess);
      break;
    }
    case Row::kLooksForTheRunnersFile: {
      const HANDLE file = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(_wtoi64(Variable(kRunnersFile).c_str())));
      wchar_t path[MAX_PATH] = {};
      const DWORD n = GetFinalPathNameByHandleW(file, path, MAX_PATH, 0);
      EXPECT_FALSE(n > 0 && n < MAX_PATH && wcsstr(path, L"velm-row-process-"))
          << "the row holds the runner's file: " << std::string(path, path + wcslen(path));
      break;
    }
    case Row::kNotRun:
      ADD_FAILURE() << "the row ran";
      break;
  }
}

// The runner, in the child: a table of one row.
void RunTheTable(const WaitCase& c) {
  // A file the runner holds through an inheritable handle, as a test program
  // holds ctest's pipe.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  wchar_t folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  const std::wstring name = std::wstring(folder) + L"velm-row-process-" + std::to_wstring(GetCurrentProcessId());
  const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE,
                                  nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  SetEnvironmentVariableW(kRunnersFile, std::to_wstring(reinterpret_cast<uintptr_t>(file)).c_str());
  SetEnvironmentVariableW(kInRow, L"1");
  velmtest::RunRowsInChildren(
      1, [](int) { return "the row"; }, c.deadlineMs,
      c.row == Row::kNotRun ? EndedAtOnce : velmtest::StartRowProcess);
  CloseHandle(file);
}

// A wait of the runner's that has no bound holds the whole test program: a
// row that never ends, a process that inherited a row's output and lives on,
// a child that holds the test program's own output after the program is
// ended. Each case runs the runner in a child (StartInJob) and checks how it
// ended and what it printed as it went; a runner that does not return within
// a few minutes fails the case, the case's processes ended.
TEST(RowProcess, EveryWaitIsBoundedAndSaysWhereItStands) {
  const int index = _wtoi(Variable(kWaitCase).c_str());
  if (velmtest::ChildRow() >= 0) {
    ASSERT_LT(index, static_cast<int>(sizeof kWaitCases / sizeof kWaitCases[0]));
    if (Variable(kInRow).empty()) {
      RunTheTable(kWaitCases[index]);
    } else {
      RunTheRow(kWaitCases[index]);
    }
    return;
  }
  for (size_t i = 0; i < sizeof kWaitCases / sizeof kWaitCases[0]; ++i) {
    const WaitCase& c = kWaitCases[i];
    const std::wstring eventName =
        L"velm-row-process-waits-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(i);
    SCOPED_TRACE(c.what);
    g_job = CreateJobObjectW(nullptr, nullptr);
    ASSERT_NE(nullptr, g_job);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(g_job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    HANDLE rowWaits = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
    SetEnvironmentVariableW(kWaitCase, std::to_wstring(i).c_str());
    SetEnvironmentVariableW(kRowWaits, eventName.c_str());
    struct Work {
      velmtest::RowRun run;
      static DWORD WINAPI Main(void* work) {
        // Two minutes only bound a runner that hangs.
        static_cast<Work*>(work)->run = velmtest::RunRowInChild(0, "the runner", 120000, StartInJob);
        return 0;
      }
    } work;
    const ULONGLONG begun = GetTickCount64();
    HANDLE thread = CreateThread(nullptr, 0, Work::Main, &work, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    if (c.killTheRunner) {
      // Ended as ctest ends a test program that overran its time.
      EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(rowWaits, 120000)) << "the row runs";
      if (g_runner) TerminateProcess(g_runner, 9);
    }
    const bool returned = WaitForSingleObject(thread, 180000) == WAIT_OBJECT_0;
    EXPECT_TRUE(returned) << "the runner's parent did not return within 180 s";
    TerminateJobObject(g_job, 1);
    if (!returned && WaitForSingleObject(thread, 60000) != WAIT_OBJECT_0) {
      std::fprintf(stderr, "the runner's parent still waits with the case's processes gone\n");
      std::fflush(stderr);
      TerminateProcess(GetCurrentProcess(), 3);
    }
    CloseHandle(thread);
    CloseHandle(rowWaits);
    if (g_runner) CloseHandle(g_runner);
    g_runner = nullptr;
    CloseHandle(g_job);
    g_job = nullptr;
    SetEnvironmentVariableW(kWaitCase, nullptr);
    SetEnvironmentVariableW(kRowWaits, nullptr);
    const velmtest::RowRun& run = work.run;
    EXPECT_TRUE(run.ended) << "the runner ends by itself (it ran " << (GetTickCount64() - begun) / 1000 << " s):\n"
                           << run.output;
    EXPECT_EQ(c.runnerCode, run.code) << run.output;
    for (const char* seen : c.seen) {
      if (!seen) continue;
      EXPECT_NE(std::string::npos, run.output.find(seen)) << "\"" << seen << "\" in:\n" << run.output;
    }
  }
}

}  // namespace
