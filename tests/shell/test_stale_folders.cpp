// Removal of temporary folders left by earlier runs: the day count, which
// folders and files go, and none while another player or a screen saver runs.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "data/files/stale_folders.h"
#include "data/files/temp_files.h"
#include "display/windows/player_windows.h"
#include "ground/records/app_state.h"
#include "support/files.h"

namespace {

SYSTEMTIME Date(int year, int month, int day) {
  SYSTEMTIME t = {};
  t.wYear = static_cast<WORD>(year);
  t.wMonth = static_cast<WORD>(month);
  t.wDay = static_cast<WORD>(day);
  return t;
}

TEST(StaleFolders, DayCount) {
  struct Case {
    SYSTEMTIME date;
    int32_t days;
  };
  const Case cases[] = {
      {Date(2024, 1, 1), 2024 * 365 + 1},
      {Date(2024, 3, 5), 2024 * 365 + 31 + 28 + 5},
      {Date(2024, 12, 31), 2024 * 365 + 334 + 31},
  };
  for (const Case& c : cases) EXPECT_EQ(velm::StaleDayCount(c.date), c.days) << c.date.wMonth;
  EXPECT_EQ(velm::StaleDayCount(Date(2024, 1, 2)) - velm::StaleDayCount(Date(2023, 12, 30)), 3);
  EXPECT_EQ(velm::StaleDayCount(Date(2024, 14, 1)), velm::StaleDayCount(Date(2024, 12, 1))) << "months past 12";
}

class TempFolders : public ::testing::Test {
 protected:
  std::wstring Folder(const wchar_t* name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + name + L"\\";
  }
  // A folder holding `files`, created `daysAgo` days ago (0: now).
  std::wstring Make(const wchar_t* name, int daysAgo, std::initializer_list<const wchar_t*> files) {
    const std::wstring folder = Folder(name);
    CreateDirectoryW(folder.c_str(), nullptr);
    for (const wchar_t* file : files) {
      HANDLE h = CreateFileW((folder + file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      CloseHandle(h);
    }
    if (daysAgo) velmtest::SetCreationDaysAgo(folder, daysAgo);
    made.push_back(folder);
    return folder;
  }
  bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
  void TearDown() override {
    velm::ExtractionFolder = nullptr;
    for (const std::wstring& folder : made) {
      WIN32_FIND_DATAW found;
      HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
      if (search != INVALID_HANDLE_VALUE) {
        do DeleteFileW((folder + found.cFileName).c_str());
        while (FindNextFileW(search, &found));
        FindClose(search);
      }
      RemoveDirectoryW(folder.c_str());
    }
  }
  std::vector<std::wstring> made;
};

// The sweep's today: the folder's own creation day (local time) plus `days`,
// so the day counts compare as intended whatever the time zone.
SYSTEMTIME g_today;
void InjectedToday(SYSTEMTIME* now) { *now = g_today; }

void SetTodayFrom(const std::wstring& folder, int days) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  GetFileAttributesExW(folder.substr(0, folder.size() - 1).c_str(), GetFileExInfoStandard, &data);
  FILETIME local;
  FileTimeToLocalFileTime(&data.ftCreationTime, &local);
  FileTimeToSystemTime(&local, &g_today);
  g_today.wDay = static_cast<WORD>(g_today.wDay + days);  // the day count is plain arithmetic
  velm::SetStaleFolderClock(InjectedToday);
}

// With an injected date: folders of other runs created more than three days
// before it lose their extracted files and go when nothing else is left;
// today's and three days old stay, so do an unknown file type, the running
// player's own folder and folders of another prefix. The current directory is
// neither used nor changed: a library in it stays.
TEST_F(TempFolders, OldFoldersOfOtherRunsGo) {
  const std::wstring old = Make(L"QztE001.tmp", 0, {L"a.dll", L"Mid1.mid", L"b.vlx", L"c.mvx", L"d.ift", L"e.sft"});
  const std::wstring mixed = Make(L"QztE002.tmp", 0, {L"a.dll", L"x.xyz", L"Mid.txt"});
  const std::wstring own = Make(L"QztE004.tmp", 0, {L"a.dll"});
  const std::wstring other = Make(L"OtherE005.tmp", 0, {L"a.dll"});
  const std::wstring current = Make(L"OtherE006.tmp", 0, {L"here.dll"});
  std::wstring ownPath = own.substr(0, own.size() - 1);
  velm::ExtractionFolder = &ownPath[0];
  wchar_t before[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, before);
  ASSERT_TRUE(SetCurrentDirectoryW(current.c_str()));
  for (int days : {0, 3}) {
    SCOPED_TRACE(days);
    SetTodayFrom(old, days);
    velm::DeleteStaleTempFolders();
    EXPECT_TRUE(Exists(old + L"a.dll"));
    EXPECT_TRUE(Exists(mixed + L"a.dll"));
  }
  SetTodayFrom(old, 4);
  velm::DeleteStaleTempFolders();
  wchar_t after[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, after);
  SetCurrentDirectoryW(before);
  velm::SetStaleFolderClock(nullptr);
  EXPECT_FALSE(Exists(old));
  EXPECT_TRUE(Exists(mixed + L"x.xyz"));
  EXPECT_TRUE(Exists(mixed + L"Mid.txt"));
  EXPECT_FALSE(Exists(mixed + L"a.dll"));
  EXPECT_TRUE(Exists(own + L"a.dll")) << "the running player's folder stays";
  EXPECT_TRUE(Exists(other + L"a.dll"));
  EXPECT_TRUE(Exists(current + L"here.dll"));
  EXPECT_EQ(current, std::wstring(after) + L"\\");
}

// Folders that music moved to the sequencer's fallback folder, each named by
// a record in the system temporary folder (both in the test's folder here),
// with an injected date: three days after their making everything stays;
// four days after, a recorded folder loses its music files and goes with its
// record, a record whose folder is gone goes, a recorded folder holding
// another file stays with that file and its record, and a folder that no
// record names (another user's) stays whole.
TEST_F(TempFolders, RecordedFallbackFoldersGoByTheirAge) {
  struct Row {
    const wchar_t* name;
    bool folder, recorded;
    std::vector<const wchar_t*> files;
    bool folderGoes, recordGoes;
  };
  const Row rows[] = {{L"QztF001.tmp", true, true, {L"Mid0.mid", L"Mid1.mid"}, true, true},
                      {L"QztF002.tmp", false, true, {}, true, true},
                      {L"QztF003.tmp", true, true, {L"Mid2.mid", L"notes.txt"}, false, false},
                      {L"QztF004.tmp", true, false, {L"Mid3.mid"}, false, false}};
  velmtest::TempFolder temp, fallback;
  const std::wstring fallbackPath = fallback.Path() + L"\\";
  // TMP and TEMP name the test's folder, and the fallback folder is the
  // test's, until the test ends.
  struct Redirected {
    Redirected(const std::wstring& temp, const wchar_t* fallback) {
      for (const wchar_t* name : {L"TMP", L"TEMP"}) {
        kept.push_back(velmtest::Environment(name));
        SetEnvironmentVariableW(name, temp.c_str());
      }
      velm::SetSequencerFallbackFolder(fallback);
    }
    ~Redirected() {
      SetEnvironmentVariableW(L"TMP", kept[0].empty() ? nullptr : kept[0].c_str());
      SetEnvironmentVariableW(L"TEMP", kept[1].empty() ? nullptr : kept[1].c_str());
      velm::SetSequencerFallbackFolder(nullptr);
      velm::SetStaleFolderClock(nullptr);
    }
    std::vector<std::wstring> kept;
  } redirected(temp.Path(), fallbackPath.c_str());
  auto record = [&](const Row& row) { return temp.File(row.name + std::wstring(velm::kFallbackRecordSuffix)); };
  for (const Row& row : rows) {
    if (row.folder) {
      ASSERT_TRUE(CreateDirectoryW(fallback.File(row.name).c_str(), nullptr));
    }
    for (const wchar_t* file : row.files) {
      ASSERT_TRUE(velmtest::WriteWholeFile(fallback.File(row.name) + L"\\" + file, {1}));
    }
    if (row.recorded) {
      ASSERT_TRUE(velmtest::WriteWholeFile(record(row), {}));
    }
  }
  for (int days : {3, 4}) {
    SCOPED_TRACE(days);
    SetTodayFrom(temp.Path() + L"\\", days);
    velm::DeleteStaleTempFolders();
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name, row.name + wcslen(row.name)));
      const bool gone = days == 4;
      if (row.folder) {
        EXPECT_EQ(gone && row.folderGoes, !Exists(fallback.File(row.name)));
      }
      if (row.recorded) {
        EXPECT_EQ(gone && row.recordGoes, !Exists(record(row)));
      }
      for (const wchar_t* file : row.files) {
        const bool music = wcsncmp(file, L"Mid", 3) == 0;
        EXPECT_EQ(!(gone && row.recorded && music), Exists(fallback.File(row.name) + L"\\" + file))
            << std::string(file, file + wcslen(file));
      }
    }
  }
}

// Registering the window classes removes stale folders only when no other
// player's main window and no screen saver is found: another player's
// extracted files may be in use.
TEST_F(TempFolders, StaleFoldersStayWhileAnotherPlayerRuns) {
  for (const wchar_t* className : {L"VrxMainClassTh", L"WindowsScreenSaverClass"}) {
    SCOPED_TRACE(std::string(className, className + wcslen(className)));
    // The window comes first and the folder is checked before it goes: other
    // programs sharing the temporary folder (test programs starting players)
    // remove stale folders whenever no such window is there.
    WNDCLASSW cls = {};
    cls.lpfnWndProc = DefWindowProcW;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = className;
    ASSERT_NE(0, RegisterClassW(&cls));
    HWND running = CreateWindowExW(0, className, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(nullptr, running);
    const std::wstring old = Make(L"QztE011.tmp", 0, {L"a.dll"});
    const bool kept = velmtest::SetCreationDaysAgo(old, 5);
    if (kept) {
      velm::RegisterWindowClasses();
      velm::UnregisterWindowClasses();
      EXPECT_TRUE(Exists(old + L"a.dll"));
    }
    DestroyWindow(running);
    UnregisterClassW(className, GetModuleHandleW(nullptr));
    if (!kept) GTEST_SKIP() << "the file system keeps no settable creation time";
  }
}

// The search for another player's window ends while another thread keeps
// raising its windows one after another (each raise moves the window being
// looked at back to the top of the order), and still finds a window of the
// class asked for, whatever its case.
TEST(AnotherPlayer, TheSearchEndsWhileWindowsAreRaised) {
  struct Raiser {
    volatile LONG stop = 0;
    volatile LONG ready = 0;
    static DWORD WINAPI Run(void* data) {
      Raiser& r = *static_cast<Raiser*>(data);
      HWND windows[8];
      for (HWND& w : windows)
        w = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 0, 0, 4, 4, nullptr, nullptr, nullptr,
                            nullptr);
      InterlockedExchange(&r.ready, 1);
      for (unsigned i = 0; !r.stop; ++i)
        SetWindowPos(windows[i % 8], HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      for (HWND w : windows) DestroyWindow(w);
      return 0;
    }
  } raiser;
  struct Searcher {
    static DWORD WINAPI Run(void* data) {
      bool& found = *static_cast<bool*>(data);
      for (int i = 0; i < 500; ++i) velm::TopLevelWindowOfClass(L"NoSuchClassAnywhere", L"NorThisOne");
      found = velm::TopLevelWindowOfClass(L"NoSuchClassAnywhere", L"static");
      return 0;
    }
  };
  HANDLE raising = CreateThread(nullptr, 0, Raiser::Run, &raiser, 0, nullptr);
  ASSERT_NE(nullptr, raising);
  while (!raiser.ready) Sleep(1);
  bool found = false;
  HANDLE searching = CreateThread(nullptr, 0, Searcher::Run, &found, 0, nullptr);
  ASSERT_NE(nullptr, searching);
  const DWORD waited = WaitForSingleObject(searching, 60000);
  InterlockedExchange(&raiser.stop, 1);
  WaitForSingleObject(raising, INFINITE);
  if (waited != WAIT_OBJECT_0) TerminateThread(searching, 1);
  CloseHandle(raising);
  CloseHandle(searching);
  ASSERT_EQ(WAIT_OBJECT_0, waited) << "the search went round the windows for a minute";
  EXPECT_TRUE(found);
}

}  // namespace
