// The rows of a table run in child processes (support/row_process.h): a
// child the system refuses to start is started again, and a row that ran is
// never run again. The starts go through a stand-in that refuses the first
// ones by starting a program that does not exist (the system's own refusal
// and error code: the first in a folder that does not exist, the others
// beside the test program, so that the first refusal's code is not the
// last's), then starts the row as the tables do, or starts the program with
// a filter that names no test.
#include <windows.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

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

BOOL RefusingStart(const wchar_t* program, wchar_t* line, STARTUPINFOW* startup, PROCESS_INFORMATION* info) {
  ++g_asked;
  if (g_refuse < 0 || g_asked <= g_refuse) {
    std::wstring missing = program;
    if (g_asked == 1) {
      missing.insert(missing.find_last_of(L'\\'), L"\\missing-folder");
    } else {
      missing += L".missing.exe";
    }
    const BOOL started =
        CreateProcessW(missing.c_str(), line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, startup, info);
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

}  // namespace
