// Text files in the seven encodings, byte-order marks overriding the caller's
// choice, saves that fail without harming the old file, and zlib blocks
// unpacked into memory.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/seams.h"
#include "ground/records/app_state.h"
#include "ground/records/current_app.h"
#include "shell/resources/text_files.h"
#include "support/files.h"
#include "velm/compress.h"
#include "velm/memory.h"
#include "velm/stream.h"

namespace {

using velmtest::Bytes;
using velmtest::ReadWholeFile;
using velmtest::TempFolder;

// "aé€𝄞": ASCII, Latin-1, a BMP symbol and a character outside the BMP.
const std::wstring kSample = L"a\u00e9\u20ac\U0001D11E";

std::wstring Load(const std::wstring& path, int encoding, int host = 0) {
  wchar_t* text = velm::LoadTextFile(path.c_str(), encoding, host);
  if (!text) return L"<null>";
  std::wstring out = text;
  EXPECT_GE(MemSize(text), (out.size() + 1) * sizeof(wchar_t));
  velm::MemFreeT(&text);
  return out;
}

TEST(TextFiles, EveryEncodingRoundTripsWithItsMark) {
  TempFolder folder;
  struct Case {
    int encoding;
    Bytes start;  // the file's first bytes
  } cases[] = {
      {1, {0xEF, 0xBB, 0xBF, 'a', 0xC3, 0xA9}}, {2, {'a', 0xC3, 0xA9}}, {3, {0xFF, 0xFE, 'a', 0}},
      {4, {'a', 0, 0xE9, 0}},                   {5, {0xFE, 0xFF, 0, 'a'}}, {6, {0, 'a', 0, 0xE9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    const std::wstring path = folder.File(L"t" + std::to_wstring(c.encoding) + L".txt");
    ASSERT_EQ(1, velm::SaveTextFile(path.c_str(), kSample.c_str(), c.encoding));
    const Bytes bytes = ReadWholeFile(path);
    ASSERT_GE(bytes.size(), c.start.size());
    EXPECT_EQ(c.start, Bytes(bytes.begin(), bytes.begin() + c.start.size()));
    EXPECT_EQ(kSample, Load(path, c.encoding));
  }
}

TEST(TextFiles, AnsiUsesTheSystemCodePage) {
  TempFolder folder;
  const std::wstring path = folder.File(L"ansi.txt");
  ASSERT_EQ(1, velm::SaveTextFile(path.c_str(), kSample.c_str(), 0));
  // What the system code page can hold comes back; the rest as its default character.
  char expected[16] = {};
  WideCharToMultiByte(CP_ACP, 0, kSample.c_str(), -1, expected, sizeof(expected), nullptr, nullptr);
  EXPECT_EQ(Bytes(expected, expected + strlen(expected)), ReadWholeFile(path));
  wchar_t back[16] = {};
  MultiByteToWideChar(CP_ACP, 0, expected, -1, back, 16);
  EXPECT_EQ(std::wstring(back), Load(path, 0));
  if (GetACP() == 1252) {
    EXPECT_EQ(std::wstring(L"a\u00e9\u20ac"), Load(path, 0).substr(0, 3));
  }
}

TEST(TextFiles, MarksOverrideTheRequestedEncoding) {
  TempFolder folder;
  const std::wstring big = folder.Make(L"be.txt", {0xFE, 0xFF, 0x00, 'h', 0x20, 0xAC});
  const std::wstring little = folder.Make(L"le.txt", {0xFF, 0xFE, 'h', 0x00, 0xAC, 0x20});
  const std::wstring utf8 = folder.Make(L"u8.txt", {0xEF, 0xBB, 0xBF, 'h', 0xE2, 0x82, 0xAC});
  const std::wstring bare = folder.Make(L"bare.txt", {'h', 0xE2, 0x82, 0xAC});
  for (int encoding = 0; encoding <= 6; ++encoding) {
    SCOPED_TRACE(encoding);
    EXPECT_EQ(L"h\u20ac", Load(big, encoding));
    EXPECT_EQ(L"h\u20ac", Load(little, encoding));
    EXPECT_EQ(L"h\u20ac", Load(utf8, encoding));
  }
  // Without a mark, the marked UTF-8 code reads plain UTF-8.
  EXPECT_EQ(L"h\u20ac", Load(bare, 1));
  EXPECT_EQ(L"h\u20ac", Load(bare, 2));
}

TEST(TextFiles, DefaultEncodingsComeFromTheApplication) {
  TempFolder folder;
  velm::PlayerApp app{};
  app.LoadTextEncoding = 6;
  app.SaveTextEncoding = 5;
  velm::SetCurrentApp(&app);
  const std::wstring path = folder.File(L"default.txt");
  EXPECT_EQ(1, velm::SaveTextFile(path.c_str(), L"abc", -1));
  EXPECT_EQ(Bytes({0xFE, 0xFF, 0, 'a', 0, 'b', 0, 'c'}), ReadWholeFile(path));
  const std::wstring bare = folder.Make(L"bare.txt", {0, 'x', 0, 'y'});
  EXPECT_EQ(L"xy", Load(bare, -1));
  velm::SetCurrentApp(nullptr);
}

TEST(TextFiles, SavedBytes) {
  TempFolder folder;
  struct Case {
    const wchar_t* text;
    int encoding;
    Bytes bytes;
  } cases[] = {
      {L"abc", 5, {0xFE, 0xFF, 0, 'a', 0, 'b', 0, 'c'}},
      {L"abc", 3, {0xFF, 0xFE, 'a', 0, 'b', 0, 'c', 0}},
      {L"", 1, {0xEF, 0xBB, 0xBF}},
      {L"", 0, {}},
      {L"", 6, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    const std::wstring path = folder.File(L"saved.txt");
    ASSERT_EQ(1, velm::SaveTextFile(path.c_str(), c.text, c.encoding));
    EXPECT_EQ(c.bytes, ReadWholeFile(path));
  }
}

TEST(TextFiles, RefusedCallsLeaveTheOldFileWhole) {
  TempFolder folder;
  const Bytes old = {'o', 'l', 'd'};
  const std::wstring path = folder.Make(L"keep.txt", old);
  // Codes outside 0-6 are refused before the file is touched.
  for (int encoding : {7, -2, 1000}) {
    EXPECT_EQ(0, velm::SaveTextFile(path.c_str(), L"new", encoding));
    EXPECT_EQ(L"<null>", Load(path, encoding));
  }
  EXPECT_EQ(0, velm::SaveTextFile(path.c_str(), nullptr, 2));
  EXPECT_EQ(0, velm::SaveTextFile(nullptr, L"new", 2));
  EXPECT_EQ(old, ReadWholeFile(path));

  // Out of memory for the converted text: the file keeps its bytes.
  for (int encoding : {0, 1, 3, 5}) {
    velm::InjectAllocFailures(0, 2);
    EXPECT_EQ(0, velm::SaveTextFile(path.c_str(), L"new text", encoding));
    velm::ClearAllocFailures();
    EXPECT_EQ(old, ReadWholeFile(path));
  }
}

// A save writes the file itself: its other names (hard links) see the new
// text, and the folder gains no other file.
TEST(TextFiles, SavesWriteTheFileInPlace) {
  TempFolder folder;
  const std::wstring path = folder.Make(L"linked.txt", {'o', 'l', 'd'});
  const std::wstring link = folder.File(L"other name.txt");
  ASSERT_TRUE(CreateHardLinkW(link.c_str(), path.c_str(), nullptr));
  ASSERT_EQ(1, velm::SaveTextFile(path.c_str(), L"new", 2));
  EXPECT_EQ((Bytes{'n', 'e', 'w'}), ReadWholeFile(link));
  int files = 0;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder.Path() + L"\\*").c_str(), &found);
  ASSERT_NE(INVALID_HANDLE_VALUE, find);
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++files;
  } while (FindNextFileW(find, &found));
  FindClose(find);
  EXPECT_EQ(2, files);
}

TEST(TextFiles, LoadFailuresAndEdgeFiles) {
  TempFolder folder;
  EXPECT_EQ(L"<null>", Load(folder.File(L"missing.txt"), 2));
  EXPECT_EQ(nullptr, velm::LoadTextFile(nullptr, 2, 0));
  const std::wstring empty = folder.Make(L"empty.txt", {});
  for (int encoding = 0; encoding <= 6; ++encoding) EXPECT_EQ(L"", Load(empty, encoding)) << encoding;
  EXPECT_EQ(L"", Load(folder.Make(L"mark.txt", {0xEF, 0xBB, 0xBF}), 0));
  // An odd number of UTF-16 bytes: the dangling byte is dropped and the text
  // is still terminated (the buffer ends against a guard page).
  velm::SetGuardPageMode(true);
  EXPECT_EQ(L"ab", Load(folder.Make(L"odd.txt", {0xFF, 0xFE, 'a', 0, 'b', 0, 'c'}), 0));
  EXPECT_EQ(L"ab", Load(folder.Make(L"oddbe.txt", {0, 'a', 0, 'b', 0}), 6));
  // UTF-8 that ends inside a multi-byte sequence: still a terminated text
  // inside its block (the cut sequence becomes one replacement character).
  EXPECT_EQ(L"a\uFFFD", Load(folder.Make(L"cut.txt", {'a', 0xF4, 0x90}), 2));
  EXPECT_EQ(L"\uFFFD", Load(folder.Make(L"lead.txt", {0xE2}), 2));
  EXPECT_EQ(L"ab\uFFFD", Load(folder.Make(L"cut4.txt", {0xEF, 0xBB, 0xBF, 'a', 'b', 0xF0, 0x9F}), 0));
  // Out of memory for the file's bytes.
  velm::InjectAllocFailures(0, 2);
  EXPECT_EQ(L"<null>", Load(empty, 2));
}

TEST(TextFiles, ApplicationFilesOpenThroughTheHost) {
  TempFolder folder;
  const std::wstring path = folder.Make(L"host.txt", {0xFF, 0xFE, 'o', 0, 'k', 0});
  EXPECT_EQ(L"ok", Load(path, 0, 1));
  EXPECT_EQ(L"<null>", Load(folder.File(L"none.txt"), 0, 1));
}

// A u32 packed size followed by that many bytes of zlib data.
Bytes SizedBlock(const Bytes& plain) {
  COutputMemFile packed;
  packed.Create(256);
  CInputMemFile source;
  source.Open(plain.data(), static_cast<int>(plain.size()));
  EXPECT_EQ(FILE_OK, DeflateStream(&packed, &source, -1, 9));
  const uint32_t n = static_cast<uint32_t>(packed.GetSize());
  Bytes out = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
               static_cast<uint8_t>(n >> 24)};
  out.insert(out.end(), packed.GetBuffer(), packed.GetBuffer() + n);
  return out;
}

TEST(BlockUnpacking, SizedBlocksInflateIntoTheirBlockOnly) {
  TempFolder folder;
  const Bytes plain = velmtest::Pattern(5000);
  const Bytes file = SizedBlock(plain);
  const std::wstring path = folder.Make(L"block.bin", file);

  struct Case {
    size_t capacity;
    int result;
  } cases[] = {{5000, FILE_OK}, {6000, FILE_OK}, {4999, ERR_MEM_FULL}};
  velm::SetGuardPageMode(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    void* block = nullptr;
    ASSERT_TRUE(MemAllocZero(c.capacity, &block));
    HANDLE handle = OpenFileHandleW(path.c_str(), 0);
    EXPECT_EQ(c.result, velm::UnpackSizedBlock(block, handle));
    if (c.result == FILE_OK) {
      EXPECT_EQ(0, memcmp(block, plain.data(), plain.size()));
    }
    CloseFileHandle(handle);
    MemFree(&block);
  }
  // A packed size beyond the file, and a file too short for the size word.
  Bytes longer = file;
  longer[1] = 0x70;
  const std::wstring damaged = folder.Make(L"damaged.bin", longer);
  const std::wstring stub = folder.Make(L"stub.bin", {1, 0});
  void* block = nullptr;
  ASSERT_TRUE(MemAlloc(5000, &block));
  for (const std::wstring& name : {damaged, stub}) {
    HANDLE handle = OpenFileHandleW(name.c_str(), 0);
    EXPECT_NE(FILE_OK, velm::UnpackSizedBlock(block, handle));
    CloseFileHandle(handle);
  }
  MemFree(&block);
}

TEST(BlockUnpacking, MemoryBlocks) {
  const Bytes plain = velmtest::Pattern(3000, 7);
  const Bytes sized = SizedBlock(plain);
  const Bytes zlib(sized.begin() + 4, sized.end());
  Bytes out(3000);
  EXPECT_EQ(FILE_OK, velm::InflateMemoryBlock(out.data(), 3000, zlib.data(), static_cast<int>(zlib.size())));
  EXPECT_EQ(plain, out);
  EXPECT_NE(FILE_OK, velm::InflateMemoryBlock(out.data(), 2999, zlib.data(), static_cast<int>(zlib.size())));
  Bytes broken = zlib;
  broken[broken.size() / 2] ^= 0x55;
  EXPECT_EQ(ERR_BAD_DATA, velm::InflateMemoryBlock(out.data(), 3000, broken.data(), static_cast<int>(broken.size())));
}

}  // namespace
