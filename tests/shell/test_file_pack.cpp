// The file pack: finding it in the search window, extracting every file, the
// object-extension checksum, names that would leave the folder, and clean-up.
#include <windows.h>
#include <delayimp.h>
#include <mmsystem.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ground/process/shell_state.h"
#include "shell/startup/delayload.h"
#include "shell/startup/file_pack.h"
#include "shell/startup/library_preload.h"
#include "support/files.h"
#include "support/player_process.h"
#include "support/threads.h"

using velmtest::Bytes;
using velmtest::Pattern;

namespace {

struct Entry {
  Entry(std::wstring n, Bytes d) : name(std::move(n)), data(std::move(d)) {}
  std::wstring name;
  Bytes data;
  int checksumDelta = 0;  // added to the right checksum of a ".vlx"
  Bytes trailing;         // bytes after the zlib stream, inside its stated length
};

void Put32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

Bytes Deflate(const Bytes& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6);
  out.resize(size);
  return out;
}

bool EndsWith(const std::wstring& s, const std::wstring& tail) {
  if (s.size() < tail.size()) return false;
  return _wcsicmp(s.c_str() + s.size() - tail.size(), tail.c_str()) == 0;
}

// A pack with its header; the application data position is given relative to
// the pack as stored (0 = none).
Bytes MakePack(const std::vector<Entry>& entries, uint32_t appPosition = 0, uint32_t flags = 0) {
  Bytes out;
  Put32(out, 0x77777777);
  Put32(out, 0x12478749);
  Put32(out, 32);
  Put32(out, appPosition);
  Put32(out, flags);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, static_cast<uint32_t>(entries.size()));
  for (const Entry& e : entries) {
    out.push_back(static_cast<uint8_t>(e.name.size()));
    out.push_back(static_cast<uint8_t>(e.name.size() >> 8));
    for (wchar_t c : e.name) {
      out.push_back(static_cast<uint8_t>(c));
      out.push_back(static_cast<uint8_t>(c >> 8));
    }
    uint32_t checksum = 0;
    if (EndsWith(e.name, L".vlx"))
      checksum = velm::ExtensionChecksum(0, e.data.data(), e.data.size()) + e.checksumDelta;
    Put32(out, checksum);
    Bytes body = _wcsicmp(e.name.c_str(), L"velmkit.dll") == 0 ? e.data : Deflate(e.data);
    body.insert(body.end(), e.trailing.begin(), e.trailing.end());
    Put32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

// A player file: `lead` bytes of program, then each pack at its offset.
Bytes MakePlayer(size_t lead, const Bytes& pack, const Bytes& tail = {}) {
  Bytes out = Pattern(lead, 7);
  out.insert(out.end(), pack.begin(), pack.end());
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

class FilePack : public ::testing::Test {
 protected:
  void SetUp() override {
    velm::SetDeleteRetryWait(0);
    GetCurrentDirectoryW(MAX_PATH, current_);
  }
  void TearDown() override {
    velm::InjectShellAllocFailures(0, 0);
    velm::RemoveTempFiles();
    // Clean-up makes the player's folder current; leave it so it can go.
    SetCurrentDirectoryW(current_);
  }

  // Writes the player file and points the shell at it and at a fresh folder.
  // With `failAfter` >= 0 that many allocations of the extraction succeed, then two fail.
  int Extract(const Bytes& player, int failAfter = -1) {
    velm::ExePath = velm::ShellCopy(root_.Make(L"player.exe", player).c_str());
    folder_ = root_.File(L"Qzt1.tmp");
    CreateDirectoryW(folder_.c_str(), nullptr);
    velm::TempFolderPath = velm::ShellCopy((folder_ + L"\\").c_str());
    if (failAfter >= 0) velm::InjectShellAllocFailures(failAfter, 2);
    return velm::ExtractFilePack();
  }
  Bytes Extracted(const std::wstring& name) { return velmtest::ReadWholeFile(folder_ + L"\\" + name); }
  bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

  wchar_t current_[MAX_PATH] = {};
  velmtest::TempFolder root_;
  std::wstring folder_;
};

TEST_F(FilePack, ExtractsEveryFileAndFindsTheApplicationData) {
  const Bytes kit = Pattern(70000, 1), text = Pattern(5000, 2), vlx = Pattern(5, 3), app = Pattern(100, 4);
  const std::vector<Entry> entries = {{L"velmkit.dll", kit}, {L"a.txt", text}, {L"sub\\deep\\b.vlx", vlx}};
  const Bytes pack0 = MakePack(entries);
  const Bytes pack = MakePack(entries, static_cast<uint32_t>(pack0.size()) + 32, 0x1234);
  const size_t lead = 150000;
  ASSERT_EQ(0, Extract(MakePlayer(lead, pack, app)));
  EXPECT_EQ(lead, velm::PackOffset);
  EXPECT_EQ(lead + pack.size(), velm::LoadedPack.AppDataPosition);
  EXPECT_EQ(0x1234u, velm::LoadedPack.FilterFlags);
  EXPECT_EQ(kit, Extracted(L"velmkit.dll"));
  EXPECT_EQ(text, Extracted(L"a.txt"));
  EXPECT_EQ(vlx, Extracted(L"sub\\deep\\b.vlx"));
  EXPECT_EQ(3, velm::ExtractedFileCount());

  velm::RemoveTempFiles();
  EXPECT_FALSE(Exists(folder_)) << "the folder and its nested folders are removed";
}

TEST_F(FilePack, EmptyPackHasNoApplicationData) {
  ASSERT_EQ(0, Extract(MakePlayer(100000, MakePack({}))));
  EXPECT_EQ(0u, velm::LoadedPack.AppDataPosition);
  EXPECT_EQ(0, velm::ExtractedFileCount());
}

TEST_F(FilePack, SearchWindow) {
  const Bytes pack = MakePack({{L"a.txt", Pattern(10)}});
  struct Case {
    const char* what;
    Bytes player;
    int result;
  };
  const Case cases[] = {
      {"shorter than the window's start", Pattern(90000), velm::kPackDamaged},
      {"no pack at all", Pattern(300000), velm::kPackDamaged},
      {"pack in the window's last bytes", MakePlayer(2499992, pack), 0},
      {"pack beyond the window", MakePlayer(2499993, pack), velm::kPackDamaged},
      {"pack before the window", MakePlayer(50000, pack, Pattern(100000)), velm::kPackDamaged},
      // The window is read in pieces of 256 KB and searched as they come.
      {"signature across two read pieces", MakePlayer(100000 + 262144 - 5, pack), 0},
      {"signature right after a read piece", MakePlayer(100000 + 262144, pack), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, Extract(c.player)) << c.what;
    velm::RemoveTempFiles();
  }
}

// Bytes of 0x77 just before the signature are not part of it.
TEST_F(FilePack, SignatureAfterARunOfItsFirstByte) {
  const Bytes pack = MakePack({{L"a.txt", Pattern(10)}});
  for (size_t run = 1; run <= 7; ++run) {
    Bytes player = Pattern(130000, 3);
    player.insert(player.end(), run, 0x77);
    const size_t at = player.size();
    player.insert(player.end(), pack.begin(), pack.end());
    EXPECT_EQ(0, Extract(player)) << run;
    EXPECT_EQ(at, velm::PackOffset) << run;
    velm::RemoveTempFiles();
  }
}

TEST_F(FilePack, FirstOfTwoPacksWins) {
  const Bytes first = MakePack({{L"first.txt", Pattern(10)}});
  const Bytes second = MakePack({{L"second.txt", Pattern(10)}});
  ASSERT_EQ(0, Extract(MakePlayer(120000, first, second)));
  EXPECT_TRUE(Exists(folder_ + L"\\first.txt"));
  EXPECT_FALSE(Exists(folder_ + L"\\second.txt"));
}

TEST_F(FilePack, NameLengths) {
  const std::wstring longest(259, L'n'), tooLong(260, L'n');
  // 259 characters pass the length check (the file itself may not fit a path).
  EXPECT_NE(velm::kPackDamaged, Extract(MakePlayer(100000, MakePack({{longest, Pattern(10)}}))));
  velm::RemoveTempFiles();
  EXPECT_EQ(velm::kPackDamaged, Extract(MakePlayer(100000, MakePack({{tooLong, Pattern(10)}}))));
  velm::RemoveTempFiles();
  EXPECT_EQ(velm::kPackDamaged, Extract(MakePlayer(100000, MakePack({{L"", Pattern(10)}}))));
}

TEST_F(FilePack, ListHoldsLongPaths) {
  // Names near the limit make paths longer than 260 characters with the
  // folder in front: the list of extracted paths grows with them.
  std::vector<Entry> entries;
  for (int i = 0; i < 8; ++i) {
    std::wstring name = L"d" + std::to_wstring(i) + L"\\" + std::wstring(250, static_cast<wchar_t>(L'a' + i));
    entries.push_back({name, Pattern(20, i)});
  }
  ASSERT_EQ(0, Extract(MakePlayer(100000, MakePack(entries))));
  ASSERT_EQ(8, velm::ExtractedFileCount());
  ASSERT_GT(wcslen(velm::ExtractedFilePath(0)), 260u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(folder_ + L"\\" + entries[i].name, velm::ExtractedFilePath(i));
  velm::RemoveTempFiles();
  EXPECT_FALSE(Exists(folder_));
}

TEST_F(FilePack, ExtensionChecksum) {
  struct Case {
    const wchar_t* name;
    int delta;
    int result;
  };
  const Case cases[] = {
      {L"good.vlx", 0, 0}, {L"BAD.VLX", 1, velm::kPackDamaged}, {L"other.dll", 5, 0},  // only .vlx is checked
  };
  for (const Case& c : cases) {
    Entry e{c.name, Pattern(70001, 9)};
    e.checksumDelta = c.delta;
    EXPECT_EQ(c.result, Extract(MakePlayer(100000, MakePack({e})))) << velmtest::Narrow(c.name);
    velm::RemoveTempFiles();
  }
  // One word and one trailing byte: rotl(0) + word, then rotl + byte.
  const uint8_t five[] = {1, 0, 0, 0, 3};
  EXPECT_EQ(5u, velm::ExtensionChecksum(0, five, 5));
}

// Names that lead out of the folder, or that no file can have (such a file
// could not be made, nor its folders removed), are damage.
TEST_F(FilePack, NamesOutsideTheFolderAreRefused) {
  const wchar_t* names[] = {L"..\\evil",  L"sub\\..\\..\\evil", L"\\evil",   L"/evil", L"C:\\evil",
                            L"Z:evil",    L"evil.txt:stream",   L"a\\\\evil", L".\\evil", L"sub\\",
                            L"...\\evil", L"NUL",             L"sub\\com1.txt", L"con .x",
                            L"sub\\a?.txt", L"a*", L"a\"b", L"sub\\<x>", L"a>b", L"x|y"};
  for (const wchar_t* name : names) {
    const int result = Extract(MakePlayer(100000, MakePack({{L"first.txt", Pattern(10)}, {name, Pattern(10)}})));
    EXPECT_EQ(velm::kPackDamaged, result) << velmtest::Narrow(name);
    EXPECT_FALSE(Exists(root_.File(L"evil"))) << velmtest::Narrow(name);
    EXPECT_FALSE(Exists(L"C:\\evil"));
    velm::RemoveTempFiles();
    EXPECT_TRUE(Exists(root_.File(L"player.exe"))) << "clean-up deletes only what it extracted";
  }
  EXPECT_TRUE(velm::IsSafePackName(L"sub\\x.vlx", 9));
  EXPECT_TRUE(velm::IsSafePackName(L"..x", 3));
  EXPECT_TRUE(velm::IsSafePackName(L"console.txt", 11));
  EXPECT_TRUE(velm::IsSafePackName(L"com10", 5));
}

// A component ending in a blank or a dot is made by the system under another
// name ("Dat " as "Dat"): the path through it then names a folder that does
// not exist, and the clean-up, which walks the pack's names, would leave the
// folder behind. Such a name is damage; what was extracted before it goes.
TEST_F(FilePack, NamesTheSystemWouldChangeAreRefusedAndNothingStays) {
  const wchar_t* names[] = {L"Dat \\Sub\\level.dat", L"Dat.\\level.dat", L"Dat\\Sub \\level.dat",
                            L"level.dat ", L"level.dat.", L"a \\b"};
  for (const wchar_t* name : names) {
    SCOPED_TRACE(velmtest::Narrow(name));
    const int result = Extract(MakePlayer(100000, MakePack({{L"first.txt", Pattern(10)}, {name, Pattern(10)}})));
    EXPECT_EQ(velm::kPackDamaged, result);
    EXPECT_FALSE(velm::IsSafePackName(name, wcslen(name)));
    velm::RemoveTempFiles();
    std::string left;
    for (const std::wstring& entry : velmtest::FindNames(root_.Path(), L"*"))
      if (entry != L"." && entry != L".." && entry != L"player.exe") left += " " + velmtest::Narrow(entry);
    EXPECT_EQ("", left) << "left in the folder of the temporary folder";
  }
  EXPECT_TRUE(velm::IsSafePackName(L"a b\\c d.txt", 11));
  EXPECT_TRUE(velm::IsSafePackName(L".hidden\\x.y", 11));
}

// The system opens a device for a name whose part before the first dot,
// trailing blanks dropped, is a device name: COM and LPT with a digit 1 to 9
// or a superscript 1, 2 or 3 (COM0 and LPT0 are plain files), in any folder,
// with any extension. Such an entry is damage; a name that only looks like
// one is extracted under that name.
TEST_F(FilePack, DeviceNames) {
  struct Case {
    const wchar_t* name;
    bool device;
  };
  const Case cases[] = {
      {L"COM1", true},          {L"com9", true},         {L"LPT9", true},       {L"lpt1.txt", true},
      {L"sub\\Lpt9.dat", true}, {L"COM9 .log", true},    {L"COM\u00B9", true},  {L"lpt\u00B2", true},
      {L"COM\u00B3.txt", true}, {L"aux.tar.gz", true},   {L"COM0", false},      {L"lpt0.txt", false},
      {L"COM", false},          {L"LPTA", false},        {L"com1x", false},     {L"COM\u00B4", false},
      {L"com1\\a.txt", true},   {L"x.com1", false},      {L"COM\u2079", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.name)));
    EXPECT_EQ(!c.device, velm::IsSafePackName(c.name, wcslen(c.name)));
    const int result = Extract(MakePlayer(100000, MakePack({{L"first.txt", Pattern(10)}, {c.name, Pattern(10)}})));
    EXPECT_EQ(c.device ? velm::kPackDamaged : 0, result);
    if (!c.device) {
      EXPECT_EQ(Pattern(10), Extracted(c.name));
    }
    velm::RemoveTempFiles();
  }
}

// Characters below the blank cannot be part of a file name; the blank can.
TEST_F(FilePack, ControlCharactersInNames) {
  struct Case {
    std::wstring name;
    bool taken;
  };
  const Case cases[] = {
      {L"a\x01.txt", false}, {L"\tx", false}, {L"sub\\a\x1F", false}, {std::wstring(L"a\0b", 3), false},
      {L"a\x20.txt", true},  {L"a\x7F.txt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.name));
    EXPECT_EQ(c.taken, velm::IsSafePackName(c.name.data(), c.name.size()));
    const int result = Extract(MakePlayer(100000, MakePack({{c.name, Pattern(10)}})));
    EXPECT_EQ(c.taken ? 0 : velm::kPackDamaged, result);
    velm::RemoveTempFiles();
  }
}

// The signature search in a window of 48 bytes: the first word (four bytes of
// 0x77) and the second, starting anywhere in [from, to], whatever its
// alignment; nothing that starts before `from` or after `to`, even where its
// bytes reach into the range.
TEST(PackSignature, FoundOnlyWhereItStartsInTheRange) {
  struct Case {
    size_t from, to, at;  // the range and where the signature starts
    int64_t found;
  };
  const Case cases[] = {
      {8, 30, 8, 8},   {9, 30, 9, 9},   {10, 30, 10, 10}, {11, 30, 11, 11},  // at the range's start
      {8, 20, 20, 20}, {8, 21, 21, 21}, {8, 22, 22, 22},  {8, 23, 23, 23},   // at its end
      {8, 30, 17, 17}, {0, 39, 0, 0},   {0, 39, 39, 39},                     // inside; the whole window
      {9, 30, 8, -1},  {10, 30, 8, -1}, {11, 30, 8, -1},  {10, 30, 9, -1},   // starting before it
      {8, 20, 21, -1}, {8, 21, 22, -1}, {8, 21, 23, -1},  {8, 22, 23, -1},   // starting after it
      {12, 12, 12, 12}, {13, 13, 13, 13}, {13, 13, 12, -1}, {13, 13, 14, -1},  // a range of one position
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "range [" << c.from << ", " << c.to << "], signature at " << c.at);
    uint8_t window[48] = {};
    for (size_t i = 0; i < 4; ++i) window[c.at + i] = 0x77;
    const uint8_t second[] = {0x49, 0x87, 0x47, 0x12};
    for (size_t i = 0; i < 4; ++i) window[c.at + 4 + i] = second[i];
    EXPECT_EQ(c.found, velm::FindPackSignature(window, c.from, c.to, 0x12478749));
  }
}

TEST_F(FilePack, ShortZlibStreamKeepsTheNextEntryInPlace) {
  Entry first{L"a.txt", Pattern(300, 1)};
  first.trailing = Pattern(17, 5);  // stated length covers bytes the inflater never reads
  const Bytes second = Pattern(400, 2);
  ASSERT_EQ(0, Extract(MakePlayer(100000, MakePack({first, {L"b.txt", second}}))));
  EXPECT_EQ(first.data, Extracted(L"a.txt"));
  EXPECT_EQ(second, Extracted(L"b.txt"));
}

TEST_F(FilePack, DamagedEntriesStopTheExtraction) {
  Bytes pack = MakePack({{L"a.txt", Pattern(3000, 1)}, {L"b.txt", Pattern(10)}});
  Bytes truncated(pack.begin(), pack.begin() + 60);
  EXPECT_EQ(0x40000002, Extract(MakePlayer(100000, truncated))) << "pack cut inside an entry";
  velm::RemoveTempFiles();
  Entry broken{L"a.txt", Pattern(3000, 1)};
  Bytes bad = MakePack({broken});
  bad[bad.size() - 10] ^= 0xFF;  // inside the deflated data
  EXPECT_NE(0, Extract(MakePlayer(100000, bad)));
}

// A file large enough to be written on a second thread while it is inflated:
// damage near its end stops the extraction, the writer stops with it, and
// clean-up leaves nothing behind.
TEST_F(FilePack, DamagedLargeFileStopsTheExtractionAndIsRemoved) {
  Entry large{L"data\\large.bin", Pattern(700000, 9)};
  Bytes pack = MakePack({large, {L"after.txt", Pattern(10)}});
  const size_t nameAndHeader = 32 + 2 + 2 * large.name.size() + 8;
  const size_t streamSize = Deflate(large.data).size();
  ASSERT_GT(streamSize, 256u * 1024) << "the file takes the path with the writer thread";
  pack[nameAndHeader + streamSize - 100] ^= 0xFF;
  const DWORD threadsBefore = velmtest::ThreadCount();
  EXPECT_EQ(0x40000009, Extract(MakePlayer(100000, pack)));
  EXPECT_EQ(threadsBefore, velmtest::ThreadCount()) << "the writer thread has ended";
  EXPECT_FALSE(Exists(folder_ + L"\\after.txt"));
  velm::RemoveTempFiles();
  EXPECT_FALSE(Exists(folder_));
}

// A large file inflated after a first one has a library loaded beside it on a
// second thread (a module built for the tests stands in for the player's). The
// extraction ends that thread whatever its result, leaves the files intact, and
// loads nothing when the large file's inflate fails before writing a byte (the
// player then ends).
TEST_F(FilePack, LibraryLoadsBesideALargeInflateAndEndsWithTheExtraction) {
  struct Case {
    const char* name;
    long damageAt;  // in the large file's stream, from its start (>= 0) or its end (< 0); 0 = intact
    int result;
    bool loaded;
  };
  const Case cases[] = {
      {"intact", 0, 0, true},
      {"damaged in its header", 1, 0x40000009, false},
      {"damaged near its end, after writing", -100, 0x40000009, true},
  };
  velm::SetPreloadLibraryForTest(L"shell_hook_probe.dll");
  const Entry first{L"a.txt", Pattern(3000, 1)}, large{L"data\\large.bin", Pattern(1300000, 9)};
  const Entry after{L"after.txt", Pattern(10, 2)};
  const size_t streamSize = Deflate(large.data).size();
  ASSERT_GE(streamSize, velm::kPreloadBesideStreamSize) << "the large file has the load beside it";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes pack = MakePack({first, large, after});
    const size_t largeStream = MakePack({first}).size() + 2 + 2 * large.name.size() + 8;
    if (c.damageAt > 0) pack[largeStream + c.damageAt] ^= 0xFF;
    if (c.damageAt < 0) pack[largeStream + streamSize + c.damageAt] ^= 0xFF;
    const DWORD threadsBefore = velmtest::ThreadCount();
    EXPECT_EQ(c.result, Extract(MakePlayer(100000, pack)));
    EXPECT_EQ(threadsBefore, velmtest::ThreadCount()) << "the loading thread has ended";
    EXPECT_EQ(c.loaded, velm::PreloadedModule() != nullptr);
    if (c.result == 0) {
      EXPECT_EQ(first.data, Extracted(L"a.txt"));
      EXPECT_EQ(large.data, Extracted(L"data\\large.bin"));
      EXPECT_EQ(after.data, Extracted(L"after.txt"));
    } else {
      EXPECT_FALSE(Exists(folder_ + L"\\after.txt"));
    }
    velm::RemoveTempFiles();
    EXPECT_FALSE(Exists(folder_));
  }
  velm::SetPreloadLibraryForTest(nullptr);
}

TEST_F(FilePack, NoMemoryForTheLibraryCopyStopsTheExtraction) {
  const Bytes pack = MakePack({{L"velmkit.dll", Pattern(40000, 1)}, {L"b.txt", Pattern(10)}});
  // Allocations: search window, file list, the path's folder copy, then the copy buffer.
  EXPECT_EQ(0x40000000, Extract(MakePlayer(100000, pack), 3));
  EXPECT_FALSE(Exists(folder_ + L"\\b.txt")) << "nothing is read from inside the library's bytes";
}

TEST_F(FilePack, RemovesFilesEvenWhenExtractionStopped) {
  Entry bad{L"x.vlx", Pattern(100)};
  bad.checksumDelta = 1;
  ASSERT_EQ(velm::kPackDamaged, Extract(MakePlayer(100000, MakePack({{L"dir\\a.txt", Pattern(10)}, bad}))));
  EXPECT_TRUE(Exists(folder_ + L"\\x.vlx"));
  velm::RemoveTempFiles();
  EXPECT_FALSE(Exists(folder_));
}

TEST(PathFolders, CreatesEveryMissingFolder) {
  velmtest::TempFolder root;
  const std::wstring path = root.File(L"a\\b\\c\\file.txt");
  EXPECT_EQ(0, velm::MakePathFolders(path.c_str()));
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(root.File(L"a\\b\\c").c_str()));
  velmtest::WriteWholeFile(root.File(L"blocker"), Pattern(4));
  EXPECT_EQ(1, velm::MakePathFolders(root.File(L"blocker\\x\\file").c_str()));
}

// The load hook hands out the extracted velmkit.dll for velmkit only: a system
// DLL bound by delayed import (winmm's joystick calls) still loads from the
// system while a velmkit.dll lies in the temporary folder, instead of its
// functions being looked for in velmkit and the player ending.
TEST(LibraryLoadHook, SystemDllsLoadFromTheSystemBesideTheExtractedLibrary) {
  wchar_t program[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  std::wstring folder = program;
  folder.resize(folder.find_last_of(L'\\') + 1);  // velmkit.dll is built beside the tests
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((folder + L"velmkit.dll").c_str()));
  ASSERT_EQ(nullptr, GetModuleHandleW(L"winmm.dll"));
  wchar_t* saved = velm::TempFolderPath;
  velm::TempFolderPath = folder.data();
  velm::InstallLibraryLoadHook();
  DelayLoadInfo kit = {}, winmm = {};
  kit.szDll = "VELMKIT.DLL";
  winmm.szDll = "winmm.dll";
  // Each call below would end the process when the one before it failed.
  ASSERT_EQ(nullptr, __pfnDliNotifyHook2(dliNotePreLoadLibrary, &winmm));
  ASSERT_EQ(nullptr, __pfnDliFailureHook2(dliFailGetProc, &winmm));
  EXPECT_NE(nullptr, __pfnDliNotifyHook2(dliNotePreLoadLibrary, &kit));
  EXPECT_EQ(velm::KitModule, GetModuleHandleW((folder + L"velmkit.dll").c_str()));
  JOYCAPSW caps = {};
  joyGetDevCapsW(0, &caps, sizeof caps);  // any answer: the process goes on
  EXPECT_NE(nullptr, GetModuleHandleW(L"winmm.dll"));
  if (velm::KitModule) FreeLibrary(velm::KitModule);
  velm::KitModule = nullptr;
  velm::TempFolderPath = saved;
}

}  // namespace
