// Filter managers with the test filters: loading and the priority order, the
// preference for PNG, BMP and JPEG, names, paths and lists with their
// conversions, creation of filter objects, removal and the sound filter
// manager's share of the sound API.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/seams.h"
#include "filter/filter_fixture.h"
#include "filter/sound_api.h"
#include "velm/filter.h"
#include "velm/sound_filter.h"
#include "velm/stream.h"

namespace {

using velmtest::Bytes;
using velmtest::FilterFolder;

// Reads the list from index 0 up to GetCount(), so one comparison of the result checks both which
// plug-ins are loaded and their order. A manager with no plug-ins gives an empty vector.
std::vector<uint32_t> Ids(CFilterMgr* manager) {
  std::vector<uint32_t> ids;
  for (int i = 0; i < manager->GetCount(); ++i) ids.push_back(manager->GetID(i));
  return ids;
}

// The plug-in files of a folder in the order the system enumerates them.
std::vector<std::wstring> EnumerationOrder(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"\\*.ift").c_str(), &found);
  // FindFirstFileW returns this value when nothing matches, so a folder without plug-ins gives an
  // empty vector. It is no search handle and must not reach FindClose.
  if (find == INVALID_HANDLE_VALUE) return names;
  // FindFirstFileW has already filled in the first file, so its name is stored before the next one
  // is asked for.
  do names.push_back(found.cFileName);
  while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

// Packs four characters with the first in the lowest byte: Id("BMP ") is 0x20504D42. The array of
// five takes literals of exactly four characters, so short names are padded with spaces. Going
// through uint8_t keeps a character above 127 from spreading its sign into the higher bytes.
constexpr uint32_t Id(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

// Goes through three states: not yet loaded, loaded from a folder without plug-ins, and loaded
// with a null folder. Both loads leave a list that exists but has no entries; a null list comes
// back only with UnloadAll.
TEST(FilterManager, EmptyFoldersAndNullFoldersGiveEmptyLists) {
  FilterFolder empty({});
  CFilterMgr manager;
  EXPECT_EQ(manager.GetCount(), 0);
  manager.LoadW(empty.Path().c_str(), L"*.ift", 0);
  ASSERT_NE(manager.list, nullptr);
  EXPECT_EQ(manager.GetCount(), 0);
  CInputMemFile stream;
  const uint8_t data[20] = {'B', 'M'};
  stream.Open(data, sizeof data);
  EXPECT_EQ(manager.CreateForFile(&stream), nullptr);
  EXPECT_EQ(manager.CreateByID(Id("BMP ")), nullptr);
  EXPECT_EQ(manager.CreateByIndex(0), nullptr);
  EXPECT_EQ(manager.FindID(Id("BMP ")), -1);
  // Index 0 is already outside this list. Names answer with an empty string and lists with an
  // array whose first entry is null, so a caller can read either one without testing the pointer
  // first.
  EXPECT_STREQ(manager.GetNameA(0), "");
  EXPECT_EQ(manager.GetExtsW(0)[0], nullptr);
  manager.LoadW(nullptr, L"*.ift", 0);
  ASSERT_NE(manager.list, nullptr);
  EXPECT_EQ(manager.GetCount(), 0);
  manager.UnloadAll();
  EXPECT_EQ(manager.list, nullptr);
}

TEST(FilterManager, PluginsAreOrderedByPriorityAndEqualOnesInReverseEnumerationOrder) {
  FilterFolder folder({L"p9000", L"bmp", L"p100", L"other", L"p8192", L"other2", L"nocreate"});
  CFilterMgr manager;
  manager.LoadW(folder.Path().c_str(), L"*.ift", 0);
  // nocreate lacks "CreateFilter" and is skipped.
  ASSERT_EQ(manager.GetCount(), 6);
  // Lower numbers come first, so 100 leads and 9000 ends the list. The four plug-ins of priority
  // 8192 are left at indexes 1 to 4.
  EXPECT_EQ(manager.GetID(0), Id("P100"));
  EXPECT_EQ(manager.GetID(5), Id("P9K "));
  // The four of priority 8192 (one by "GetPriority", three by default) come in
  // the reverse of the order in which they were found.
  std::vector<uint32_t> expected;
  // The file system decides the enumeration order, so the expected order is worked out at run
  // time. Inserting at the front reverses it: bmp, other, other2, p8192 as found become P8K, YYYY,
  // XXXX, BMP.
  for (const std::wstring& name : EnumerationOrder(folder.Path())) {
    if (name == L"bmp.ift") expected.insert(expected.begin(), Id("BMP "));
    if (name == L"other.ift") expected.insert(expected.begin(), Id("XXXX"));
    if (name == L"other2.ift") expected.insert(expected.begin(), Id("YYYY"));
    if (name == L"p8192.ift") expected.insert(expected.begin(), Id("P8K "));
  }
  const std::vector<uint32_t> ids = Ids(&manager);
  // Cuts off the first and the last entry, which were checked above by themselves.
  EXPECT_EQ(std::vector<uint32_t>(ids.begin() + 1, ids.end() - 1), expected);
  manager.UnloadAll();
}

TEST(FilterManager, FolderWithOrWithoutBackslashAndTheCurrentFolder) {
  FilterFolder folder({L"bmp"});
  const std::wstring expected = folder.Path() + L"\\bmp.ift";
  // Both spellings must lead to the same stored path with exactly one backslash before the file
  // name.
  for (const std::wstring& given : {folder.Path(), folder.Path() + L"\\"}) {
    CFilterMgr manager;
    manager.LoadW(given.c_str(), L"*.ift", 0);
    ASSERT_EQ(manager.GetCount(), 1);
    EXPECT_EQ(std::wstring(manager.GetPathW(0)), expected);
    EXPECT_EQ(std::string(manager.GetPathA(0)), velmtest::Narrow(expected));
    manager.UnloadAll();
  }
  // The current directory belongs to the whole process, so it is saved here and put back at the
  // end for the tests that follow.
  wchar_t saved[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, saved);
  SetCurrentDirectoryW(folder.Path().c_str());
  CFilterMgr manager;
  manager.LoadW(L"", L"*.ift", 0);
  ASSERT_EQ(manager.GetCount(), 1);
  // The stored path has no folder in front of it. It is relative, and so depends on the directory
  // that is current while the plug-in is loaded.
  EXPECT_EQ(std::wstring(manager.GetPathW(0)), L"bmp.ift");
  manager.UnloadAll();
  // Windows keeps a process's current directory in use, so the process must leave this folder
  // before the folder can be removed.
  SetCurrentDirectoryW(saved);
}

TEST(ImageFilterManager, PreferredFiltersMoveToTheFrontByExchange) {
  // In the first case the priorities give JPEG, XXXX, PNG. Exchanging PNG with the first entry
  // gives PNG, XXXX, JPEG, and exchanging JPEG with the second gives PNG, JPEG, XXXX. The last
  // case has no preferred filter and keeps its priority order.
  struct Case {
    std::vector<const wchar_t*> plugins;  // their priorities give the list order
    std::vector<uint32_t> expected;
  } cases[] = {
      {{L"jpeg10", L"x20", L"png30"}, {Id("PNG "), Id("JPEG"), Id("XXXX")}},
      {{L"x20", L"bmp25", L"y40"}, {Id("BMP "), Id("XXXX"), Id("YYYY")}},
      {{L"png5", L"x20", L"bmp50"}, {Id("PNG "), Id("BMP "), Id("XXXX")}},
      {{L"x20", L"y40"}, {Id("XXXX"), Id("YYYY")}},
  };
  for (const Case& c : cases) {
    // Each case gets its own folder and manager, so plug-ins of an earlier case cannot appear in
    // the list.
    FilterFolder folder({});
    for (const wchar_t* name : c.plugins) folder.Add(name);
    CImageFilterMgr manager;
    manager.LoadW(folder.Path().c_str(), 0);
    EXPECT_EQ(Ids(&manager), c.expected) << velmtest::Narrow(c.plugins[0]);
    manager.UnloadAll();
  }
}

TEST(FilterManager, NamesAndListsAreConvertedOnceAndKept) {
  FilterFolder folder({L"bmp", L"ansi", L"both"});
  CFilterMgr manager;
  manager.LoadW(folder.Path().c_str(), L"*.ift", 0);
  // The indexes are looked up by ID because the order of plug-ins with equal priority depends on
  // how the system enumerates the files.
  const int wide = manager.FindID(Id("BMP "));
  const int ansi = manager.FindID(Id("ANSI"));
  const int both = manager.FindID(Id("BOTH"));
  ASSERT_TRUE(wide >= 0 && ansi >= 0 && both >= 0);

  const char* name = manager.GetNameA(wide);
  EXPECT_STREQ(name, "Test BMP ");
  // Compares the pointers, not the text: the second call must hand out the buffer made by the
  // first instead of converting again.
  EXPECT_EQ(manager.GetNameA(wide), name);
  // Both name entries: only the wide one is kept.
  EXPECT_STREQ(manager.GetNameA(both), "Test BOTH");
  EXPECT_STREQ(manager.GetNameW(ansi), L"Test ANSI (ANSI)");

  const char* const* extsA = manager.GetExtsA(wide);
  // An assertion that ends the test, because the comparisons below would read through these
  // pointers.
  ASSERT_TRUE(extsA[0] && extsA[1]);
  EXPECT_STREQ(extsA[0], "bmp");
  EXPECT_STREQ(extsA[1], "dib");
  // The converted array needs its own closing null entry, since the list comes without a length.
  EXPECT_EQ(extsA[2], nullptr);
  EXPECT_EQ(manager.GetExtsA(wide), extsA);
  const wchar_t* const* extsW = manager.GetExtsW(ansi);
  ASSERT_TRUE(extsW[0] && extsW[1]);
  EXPECT_STREQ(extsW[1], L"dib");
  EXPECT_EQ(extsW[2], nullptr);
  EXPECT_STREQ(manager.GetDependenciesW(ansi)[0], L"zlib1.dll");
  EXPECT_EQ(manager.GetDependenciesW(ansi)[1], nullptr);
  // No list: an empty one.
  EXPECT_EQ(manager.GetDependenciesA(wide)[0], nullptr);
  EXPECT_EQ(manager.GetDependenciesW(wide)[0], nullptr);
  manager.UnloadAll();
}

// Converted lists hold the pointer array first: sized with 4-byte pointers, a
// list of many short strings runs past its block on a 64-bit target.
TEST(FilterManager, ConvertedListsOfManyShortStringsFitTheirBlock) {
  FilterFolder folder({L"manyw", L"manya"});
  CFilterMgr manager;
  manager.LoadW(folder.Path().c_str(), L"*.ift", 0);
  ASSERT_EQ(manager.GetCount(), 2);
  // The mode covers just the two calls that convert and so allocate. Eight strings and the closing
  // null need nine pointers: 72 bytes at 8 bytes each, against 36 if they were counted at 4.
  velm::SetGuardPageMode(true);
  const char* const* a = manager.GetExtsA(manager.FindID(Id("MANW")));
  const wchar_t* const* w = manager.GetExtsW(manager.FindID(Id("MANA")));
  velm::SetGuardPageMode(false);
  // String i begins with the letter 'a' + i, from 'a' at 0 to 'h' at 7. A pointer array and text
  // that overlapped, or strings in the wrong order, would show up here.
  for (int i = 0; i < 8; ++i) {
    ASSERT_NE(a[i], nullptr);
    ASSERT_NE(w[i], nullptr);
    EXPECT_EQ(a[i][0], 'a' + i);
    EXPECT_EQ(w[i][0], L'a' + i);
  }
  EXPECT_EQ(a[8], nullptr);
  EXPECT_EQ(w[8], nullptr);
  manager.UnloadAll();
}

TEST(FilterManager, OutOfMemoryForTheListLeavesTheManagerEmpty) {
  FilterFolder folder({L"bmp"});
  CFilterMgr manager;
  manager.LoadW(folder.Path().c_str(), L"*.ift", 0);
  ASSERT_EQ(manager.GetCount(), 1);
  // The failure comes after one successful load, so the checks below also show that the earlier
  // entries are gone and not kept as a fallback.
  velm::InjectAllocFailures(0, 2);
  manager.LoadW(folder.Path().c_str(), L"*.ift", 0);
  velm::ClearAllocFailures();
  EXPECT_EQ(manager.list, nullptr);
  EXPECT_EQ(manager.GetCount(), 0);
  EXPECT_EQ(manager.CreateByIndex(0), nullptr);
  // A failed load is not final: the same manager loads again without any reset in between.
  manager.LoadW(folder.Path().c_str(), L"*.ift", 0);
  EXPECT_EQ(manager.GetCount(), 1);
  manager.UnloadAll();
}

TEST(FilterManager, OutOfMemoryWhileConvertingGivesAnEmptyAnswerAndTriesAgain) {
  FilterFolder folder({L"bmp"});
  CFilterMgr manager;
  manager.LoadW(folder.Path().c_str(), L"*.ift", 0);
  // The failure has to hit the first request for this name. Once a converted name is kept, asking
  // for it again needs no memory and would not fail.
  velm::InjectAllocFailures(0, 2);
  EXPECT_STREQ(manager.GetNameA(0), "");
  velm::ClearAllocFailures();
  // The empty answer was not stored as the result, so this call converts anew and succeeds.
  EXPECT_STREQ(manager.GetNameA(0), "Test BMP ");
  velm::InjectAllocFailures(0, 2);
  EXPECT_EQ(manager.GetExtsA(0)[0], nullptr);
  velm::ClearAllocFailures();
  EXPECT_STREQ(manager.GetExtsA(0)[0], "bmp");
  manager.UnloadAll();
}

TEST(FilterManager, CanReadAndCreateForFileLeaveTheStreamWhereItWas) {
  FilterFolder folder({L"bmp", L"nullcreate", L"failopen"});
  CFilterMgr manager;
  manager.LoadW(folder.Path().c_str(), L"*.ift", 0);
  // The order matters below: index 2 must be the BMP filter, and the plug-in that makes no object
  // must be asked before the one that does.
  ASSERT_EQ(Ids(&manager), (std::vector<uint32_t>{Id("NULL"), Id("FAIL"), Id("BMP ")}));
  Bytes data(40, 0);
  // The signature lies at offset 4 and the bytes before it are zero. The filters therefore accept
  // the data only if it is read from the stream's current position and not from its beginning.
  data[4] = 'B';
  data[5] = 'M';
  CInputMemFile stream;
  stream.Open(data.data(), static_cast<int>(data.size()));
  stream.Seek(4, SEEK_FROM_START);
  // "CanReadFile" reads 16 bytes; the manager puts the stream back.
  EXPECT_NE(manager.CanRead(2, &stream), 0);
  EXPECT_EQ(stream.GetPosition(), 4);
  // The first plug-in accepts but makes no object: the search goes on.
  auto* filter = static_cast<CFilterImpl*>(manager.CreateForFile(&stream));
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->GetID(), Id("FAIL"));
  EXPECT_EQ(stream.GetPosition(), 4);
  // The object's code lives in the plug-in, so it has to be released before UnloadAll lets go of
  // the module.
  filter->Release();
  // From offset 0 the filters see zero bytes instead of the signature. Even when every plug-in
  // declines, the stream must be back where it was.
  stream.Seek(0, SEEK_FROM_START);
  EXPECT_EQ(manager.CreateForFile(&stream), nullptr);
  EXPECT_EQ(stream.GetPosition(), 0);

  // Asking by ID names one plug-in, so there is no going on to the next when that one makes no
  // object.
  EXPECT_EQ(manager.CreateByID(Id("NULL")), nullptr);
  filter = static_cast<CFilterImpl*>(manager.CreateByID(Id("BMP ")));
  ASSERT_NE(filter, nullptr);
  filter->Release();
  // With three plug-ins loaded, 3 is the first index past the end and -1 lies before the start.
  EXPECT_EQ(manager.CreateByIndex(3), nullptr);
  EXPECT_EQ(manager.CreateByIndex(-1), nullptr);
  manager.UnloadAll();
}

TEST(FilterManager, RemoveClosesTheGapAndIgnoresIndexesOutsideTheList) {
  FilterFolder folder({L"p100", L"p8192", L"p9000"});
  CFilterMgr manager;
  manager.LoadW(folder.Path().c_str(), L"*.ift", 0);
  // Three entries have the indexes 0 to 2, so neither of these calls may change the list.
  manager.Remove(3);
  manager.Remove(-1);
  ASSERT_EQ(manager.GetCount(), 3);
  manager.Remove(1);
  EXPECT_EQ(Ids(&manager), (std::vector<uint32_t>{Id("P100"), Id("P9K ")}));
  // The plug-in file is no longer held.
  EXPECT_TRUE(DeleteFileW(folder.File(L"p8192.ift").c_str()));
  // Windows refuses to delete the file of a loaded DLL, so the deletion below succeeds only if
  // UnloadAll has freed the module.
  manager.UnloadAll();
  EXPECT_TRUE(DeleteFileW(folder.File(L"p100.ift").c_str()));
}

TEST(ImageFilterManager, PremultiplyOptionAndFilterKinds) {
  FilterFolder folder({L"bmp"});
  CImageFilterMgr* manager = CreateImageFilterMgr();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->GetPremultiplyAlpha(), 0);
  // The setter returns the value it replaces: 0 from the start, then the 1 set here.
  EXPECT_EQ(manager->SetPremultiplyAlpha(1), 0);
  EXPECT_EQ(manager->SetPremultiplyAlpha(0), 1);
  manager->LoadA(velmtest::Narrow(folder.Path()).c_str(), 0);
  ASSERT_EQ(manager->GetCount(), 1);
  EXPECT_EQ(manager->IsImageFilter(0), 1);
  EXPECT_EQ(manager->IsAnimationFilter(0), 0);
  // Index 1 is outside the list of one, and the answer is a plain no.
  EXPECT_EQ(manager->IsImageFilter(1), 0);
  // UnloadAll gives up the plug-ins, while Release ends the manager object itself, which the
  // factory function made.
  manager->UnloadAll();
  manager->Release();
}

// ---- Sound filter manager ----

int g_apisMade = 0;
int g_apisReleased = 0;
intptr_t g_apiManager = 0;
// Stands in for a sound API. Only its address is used, to recognise the pointer that MakeApi
// handed out.
int g_api = 0;

// Counts its calls and keeps the manager it was given, so the test can tell how often an API was
// made and for whom.
void* VELM_STDCALL MakeApi(intptr_t manager) {
  ++g_apisMade;
  g_apiManager = manager;
  return &g_api;
}
void ReleaseApi(void*) { ++g_apisReleased; }

TEST(SoundFilterManager, LoadsKeepOneSoundApiByCount) {
  // The counters are globals and would carry over if the test ran more than once in the same
  // process.
  g_apisMade = g_apisReleased = 0;
  velm::SetSoundApiHooks(MakeApi, ReleaseApi);
  FilterFolder folder({});
  CSoundFilterMgr* manager = CreateSoundFilterMgr();
  ASSERT_NE(manager, nullptr);
  // The folder has no filters, yet the load counts the manager and makes the API.
  manager->LoadFiltersW(folder.Path().c_str(), 0);
  EXPECT_EQ(velm::SoundFilterMgrCount(), 1);
  EXPECT_EQ(velm::SoundApiSingleton(), &g_api);
  EXPECT_EQ(g_apiManager, reinterpret_cast<intptr_t>(manager));
  // Loading again begins with UnloadAll: the API is released and made again.
  manager->LoadFiltersW(folder.Path().c_str(), 0);
  EXPECT_EQ(velm::SoundFilterMgrCount(), 1);
  EXPECT_EQ(velm::SoundApiSingleton(), &g_api);
  // The first load makes one API. The second brings the count from 1 to 0, which releases it, and
  // back to 1, which makes the second: two made, one released.
  EXPECT_EQ(g_apisMade, 2);
  EXPECT_EQ(g_apisReleased, 1);
  // A copy shares the list.
  CSoundFilterMgr copy(*manager);
  EXPECT_EQ(copy.list, manager->list);
  manager->UnloadAll();
  // One UnloadAll brings the count to 0 although the copy still exists, so copying a manager does
  // not count as a load.
  EXPECT_EQ(velm::SoundFilterMgrCount(), 0);
  EXPECT_EQ(velm::SoundApiSingleton(), nullptr);
  EXPECT_EQ(g_apisReleased, 2);
  manager->Release();
  // The hooks are shared by the whole process. The next test expects no API to be made and depends
  // on their being cleared here.
  velm::SetSoundApiHooks(nullptr, nullptr);
}

TEST(SoundFilterManager, WithoutASoundEngineNoApiIsMade) {
  FilterFolder folder({});
  CSoundFilterMgr manager;
  manager.LoadFiltersW(folder.Path().c_str(), 0);
  // The manager is counted even when no API comes of it, so UnloadAll has a count to take back.
  EXPECT_EQ(velm::SoundFilterMgrCount(), 1);
  EXPECT_EQ(velm::SoundApiSingleton(), nullptr);
  CInputMemFile stream;
  stream.Open("RIFF", 4);
  EXPECT_EQ(manager.OpenSound(&stream), nullptr);
  manager.UnloadAll();
  EXPECT_EQ(velm::SoundFilterMgrCount(), 0);
}

TEST(SoundFilterManager, OpenSoundSkipsFiltersThatFailAndConvertsNothing) {
  FilterFolder folder({L"riff.sft", L"riffbad.sft"});
  CSoundFilterMgr manager;
  manager.LoadFiltersW(folder.Path().c_str(), 0);
  ASSERT_EQ(manager.GetCount(), 2);
  using Count = int(VELM_STDCALL*)();
  // Reads the counter that a plug-in exports, by way of the module already loaded.
  // GetModuleHandleW does not raise the module's reference count, so the lookup does not keep the
  // plug-in in memory.
  auto deletedBy = [&](int index) {
    HMODULE module = GetModuleHandleW(manager.GetPathW(index));
    return reinterpret_cast<Count>(reinterpret_cast<void*>(GetProcAddress(module, "DeletedFilters")))();
  };
  const char data[] = "RIFF....WAVE";
  CInputMemFile stream;
  stream.Open(data, sizeof data);
  CSoundFilter* sound = manager.OpenSound(&stream);
  ASSERT_NE(sound, nullptr);
  // The first filter read the head and refused the stream; its object was
  // deleted, and the next filter found the stream at its start.
  EXPECT_EQ(deletedBy(0), 1);
  EXPECT_EQ(sound->sourceFormat.nSamplesPerSec, 11025u);
  // Straight after opening, the output format is a byte-for-byte copy of the source format, which
  // is why no conversion is set up.
  EXPECT_EQ(std::memcmp(&sound->outputFormat, &sound->sourceFormat, sizeof(WAVEFORMATEX)), 0);
  EXPECT_EQ(sound->conversion, 0);
  // Has to come before UnloadAll, because the object was made by a plug-in and its code goes away
  // with it.
  sound->Delete();

  CInputMemFile other;
  other.Open("OggS....", 8);
  // Both filters turn this head down, and the stream must be back at its start for whatever the
  // caller tries next.
  EXPECT_EQ(manager.OpenSound(&other), nullptr);
  EXPECT_EQ(other.GetPosition(), 0);
  manager.UnloadAll();
}

}  // namespace
