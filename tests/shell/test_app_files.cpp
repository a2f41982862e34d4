// The application's files: stored paths mapped to where the application runs,
// the small path edits, embedded files read in place or extracted while in
// use, the private temporary folders and the list of files deleted at exit,
// and the files attached to the player program.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app.h"
#include "application/host/host_callbacks.h"
#include "chunk_ids.h"
#include "data/files/app_paths.h"
#include "data/files/embedded_files.h"
#include "data/files/file_source.h"
#include "data/files/temp_files.h"
#include "data/reader/app_reader.h"
#include "files.h"
#include "ground/process/shell_state.h"
#include "ground/records/current_app.h"
#include "scene/frames/app_file.h"
#include "shell/startup/attached_files.h"
#include "support/files.h"
#include "velm/stream.h"

namespace {

namespace aw = velm::appwriter;

// A path buffer of 260 characters holding `text`.
struct PathBuffer {
  explicit PathBuffer(const wchar_t* text) { lstrcpynW(units, text, velm::kPathUnits); }
  wchar_t units[velm::kPathUnits] = {};
  std::wstring str() const { return units; }
};

TEST(AppPaths, SmallEdits) {
  const struct {
    const wchar_t* path;
    const wchar_t* extension;
    const wchar_t* result;
  } extensions[] = {
      {L"plugin.dat", L".vlx", L"plugin.vlx"},
      {L"plugin", L".vlx", L"plugin.vlx"},
      {L"a.b\\c", L".vlx", L"a.b\\c.vlx"},  // the only dot lies in a folder name
      {L"x.y\\z.w", L".txt", L"x.y\\z.txt"},
  };
  for (const auto& c : extensions) {
    PathBuffer path(c.path);
    velm::SetPathExtension(path.units, c.extension);
    EXPECT_EQ(std::wstring(c.result), path.str()) << c.path;
  }
  const struct {
    const wchar_t* path;
    const wchar_t* appended;
    const wchar_t* stripped;
  } slashes[] = {
      {L"", L"", L""},
      {L"C:\\", L"C:\\", L"C:\\"},
      {L"C:\\a", L"C:\\a\\", L"C:\\a"},
      {L"C:\\a\\", L"C:\\a\\", L"C:\\a"},
  };
  for (const auto& c : slashes) {
    PathBuffer appended(c.path), stripped(c.path);
    velm::AppendBackslash(appended.units);
    velm::StripTrailingBackslash(stripped.units);
    EXPECT_EQ(std::wstring(c.appended), appended.str()) << c.path;
    EXPECT_EQ(std::wstring(c.stripped), stripped.str()) << c.path;
  }
  const wchar_t* tail = nullptr;
  EXPECT_EQ(1, velm::PathInAuthorFolder(L"C:\\Work\\game.exe", L"c:\\WORK\\x.txt", &tail));
  EXPECT_STREQ(L"x.txt", tail);
  EXPECT_EQ(0, velm::PathInAuthorFolder(L"C:\\Work\\game.exe", L"C:\\Work\\", &tail)) << "not longer than the folder";
  EXPECT_EQ(0, velm::PathInAuthorFolder(L"", L"C:\\Work\\x.txt", &tail));
  EXPECT_EQ(0, velm::PathInAuthorFolder(L"game.exe", L"game.exe\\x", &tail)) << "a folder path without folder";
}

// The current application for the path rules: its build and editor paths and
// where its file lies.
class CurrentAppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = velm::SetCurrentApp(&app_);
    app_.FileName = L"D:\\Run\\game.exe";
  }
  void TearDown() override {
    velm::SetCurrentApp(previous_);
    velm::ExtractionFolder = nullptr;
  }
  velm::PlayerApp app_{};
  velm::PlayerApp* previous_ = nullptr;
};

using AppPathsRelocate = CurrentAppFixture;

TEST_F(AppPathsRelocate, StoredPathsMoveToTheApplication) {
  std::wstring build = L"C:\\Work\\Game\\game.exe", editor = L"E:\\Src\\app.src", extraction = L"X:\\Tmp\\Qzt1.tmp";
  const struct {
    const char* what;
    bool buildPath;
    uint16_t flags3;
    const wchar_t* stored;
    const wchar_t* mapped;
  } cases[] = {
      {"in the build folder", true, 0, L"C:\\Work\\Game\\data\\level.txt", L"D:\\Run\\data\\level.txt"},
      {"letter case ignored", true, 0, L"c:\\work\\GAME\\data\\level.txt", L"D:\\Run\\data\\level.txt"},
      {"outside the author's folders", true, 0, L"C:\\Other\\x.txt", L"C:\\Other\\x.txt"},
      {"the editor's folder without a build path", false, 0, L"E:\\Src\\pics\\a.png", L"D:\\Run\\pics\\a.png"},
      {"the editor's folder when the build's does not match", true, 0, L"E:\\Src\\a.png", L"D:\\Run\\a.png"},
      {"files in the extraction folder", true, 0x0040, L"C:\\Work\\Game\\m.mid", L"X:\\Tmp\\Qzt1.tmp\\m.mid"},
      {"the folder itself is no file", true, 0, L"C:\\Work\\Game\\", L"C:\\Work\\Game\\"},
  };
  velm::ExtractionFolder = &extraction[0];
  app_.EditorPath = &editor[0];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app_.BuildPath = c.buildPath ? &build[0] : nullptr;
    app_.Header.flags3 = c.flags3;
    PathBuffer path(c.stored);
    velm::RelocateAppPath(nullptr, path.units);
    EXPECT_EQ(std::wstring(c.mapped), path.str());
    char ansi[velm::kPathUnits] = {};
    WideCharToMultiByte(CP_ACP, 0, c.stored, -1, ansi, velm::kPathUnits, nullptr, nullptr);
    velm::RelocateAppPathCallbackA(nullptr, ansi);
    EXPECT_EQ(velmtest::Narrow(c.mapped), std::string(ansi)) << "the ANSI form";
  }
  // A mapped path that would not fit keeps the stored one.
  app_.BuildPath = &build[0];
  app_.Header.flags3 = 0;
  const std::wstring deep = L"D:\\" + std::wstring(30, L'd') + L"\\game.exe";
  app_.FileName = deep.c_str();
  const std::wstring longTail = L"C:\\Work\\Game\\" + std::wstring(240, L'n');
  PathBuffer path(longTail.c_str());
  velm::RelocateAppPath(nullptr, path.units);
  EXPECT_EQ(longTail, path.str());
}

// An embedded file of the writer from its name and its text.
struct Embedded {
  std::u16string name;
  std::string data;
};
std::vector<aw::EmbeddedFile> EmbeddedList(const std::vector<Embedded>& files) {
  std::vector<aw::EmbeddedFile> list;
  for (const Embedded& f : files) {
    aw::EmbeddedFile file;
    file.name = f.name;
    file.data = aw::Bytes(f.data.begin(), f.data.end());
    list.push_back(file);
  }
  return list;
}

// An application whose data carries embedded files, read into a PlayerApp
// with the player's reader host (names mapped to the file's folder).
class EmbeddedFiles : public CurrentAppFixture {
 protected:
  int Read(const std::vector<Embedded>& files, aw::TextForm text = aw::TextForm::Wide) {
    aw::Application written;
    written.text = text;
    written.buildPath = u"C:\\Work\\Game\\game.exe";
    written.embeddedFiles = EmbeddedList(files);
    path_ = folder_.Make(L"game.dat", aw::WriteApplication(written).bytes);
    app_.FileName = path_.c_str();
    HANDLE file = OpenFileHandleW(path_.c_str(), 0);
    velm::FileHandleSource source(file);
    velm::PlayerReaderHost host(&app_);
    int rc = velm::ReadAppDataHeader(source, &app_, false, 0);
    if (!rc) rc = velm::ReadAppChunks(source, &app_, host);
    CloseFileHandle(file);
    return rc;
  }
  void TearDown() override {
    velm::FreeEmbeddedFiles(&app_);
    velm::FreeStoredApp(&app_);
    CurrentAppFixture::TearDown();
  }
  std::wstring InFolder(const wchar_t* name) const { return folder_.File(name); }
  std::string Contents(HANDLE file, DWORD size) {
    std::string text(size, '\0');
    if (size) {
      EXPECT_EQ(FILE_OK, ReadFileHandleExact(file, &text[0], static_cast<int>(size)));
    }
    return text;
  }

  velmtest::TempFolder folder_;
  std::wstring path_;
};

TEST_F(EmbeddedFiles, FoundByNameAndOpenedInPlace) {
  ASSERT_EQ(0, Read({{u"C:\\Work\\Game\\data\\level.txt", "alpha"},
                     {u"C:\\Work\\Game\\DATA\\LEVEL.TXT", "beta"},
                     {u"C:\\Work\\Game\\empty.bin", ""}}));
  ASSERT_EQ(3u, app_.EmbeddedFileCount);
  const std::wstring level = InFolder(L"data\\level.txt");
  EXPECT_EQ(level, std::wstring(app_.EmbeddedFiles[0]->Name)) << "mapped to the application's folder";
  // Names that differ only in letter case: the first is found.
  EXPECT_EQ(app_.EmbeddedFiles[0], velm::FindEmbeddedFile(InFolder(L"DATA\\Level.Txt").c_str()));
  EXPECT_EQ(nullptr, velm::FindEmbeddedFile(L""));
  EXPECT_EQ(nullptr, velm::FindEmbeddedFile(nullptr));
  DWORD size = 99;
  HANDLE file = velm::OpenAppOrEmbeddedFile(level.c_str(), &size);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  EXPECT_EQ(5u, size);
  EXPECT_EQ("alpha", Contents(file, size));
  CloseFileHandle(file);
  // A file of size 0 has no real path but opens in place.
  const std::wstring empty = InFolder(L"empty.bin");
  file = velm::OpenAppOrEmbeddedFile(empty.c_str(), &size);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  EXPECT_EQ(0u, size);
  CloseFileHandle(file);
  wchar_t real[velm::kPathUnits] = L"x";
  EXPECT_EQ(0, velm::GetRealPathOfFile(empty.c_str(), real));
  // A file on disk opens with its own size; a missing one and an empty name do not.
  const std::wstring disk = folder_.Make(L"disk.bin", velmtest::Bytes(7, 1));
  file = velm::OpenAppOrEmbeddedFile(disk.c_str(), &size);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  EXPECT_EQ(7u, size);
  CloseFileHandle(file);
  EXPECT_EQ(INVALID_HANDLE_VALUE, velm::OpenAppOrEmbeddedFile(InFolder(L"none.bin").c_str(), &size));
  EXPECT_EQ(INVALID_HANDLE_VALUE, velm::OpenAppOrEmbeddedFile(L"", &size));
}

// Two real-path requests extract once and share the copy; the second
// release deletes it; names that are not embedded are their own real path;
// destroying the application deletes a copy still in use.
TEST_F(EmbeddedFiles, RealPathsExtractOnceWhileInUse) {
  ASSERT_EQ(0, Read({{u"C:\\Work\\Game\\a.txt", "alpha"}, {u"C:\\Work\\Game\\b.txt", "bravo"}}));
  const std::wstring a = InFolder(L"a.txt"), b = InFolder(L"b.txt");
  wchar_t first[velm::kPathUnits] = {}, second[velm::kPathUnits] = {};
  ASSERT_EQ(1, velm::GetRealPathOfFile(a.c_str(), first));
  ASSERT_EQ(1, velm::GetRealPathOfFile(a.c_str(), second));
  EXPECT_STREQ(first, second);
  EXPECT_NE(a, std::wstring(first)) << "a temporary copy";
  EXPECT_EQ(velmtest::Bytes({'a', 'l', 'p', 'h', 'a'}), velmtest::ReadWholeFile(first));
  EXPECT_EQ(2u, velm::FindEmbeddedFile(a.c_str())->UseCount);
  velm::ReleaseRealPathOfFile(a.c_str());
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(first));
  velm::ReleaseRealPathOfFile(a.c_str());
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(first));
  EXPECT_EQ(nullptr, velm::FindEmbeddedFile(a.c_str())->TempPath);
  velm::ReleaseRealPathOfFile(a.c_str());  // one release too many does nothing
  // Not embedded: the name itself; empty: 0 and an empty path.
  EXPECT_EQ(1, velm::GetRealPathOfFile(L"C:\\elsewhere.txt", first));
  EXPECT_STREQ(L"C:\\elsewhere.txt", first);
  EXPECT_EQ(0, velm::GetRealPathOfFile(L"", first));
  EXPECT_STREQ(L"", first);
  // Through the host's callbacks, as plug-ins ask; the copy goes with the application.
  velm::StoreHostCallbacks();
  char ansi[MAX_PATH] = {};
  ASSERT_EQ(1, velm::Host.GetRealPathA(velmtest::Narrow(b).c_str(), ansi, nullptr));
  const std::wstring copy = velmtest::Widen(ansi);
  EXPECT_EQ(velmtest::Bytes({'b', 'r', 'a', 'v', 'o'}), velmtest::ReadWholeFile(copy));
  velm::FreeEmbeddedFiles(&app_);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(copy.c_str()));
}

// ANSI names are widened; a name too long for the name field leaves its
// entry out and the next one is read; an entry running past its chunk is
// refused.
TEST_F(EmbeddedFiles, AnsiNamesLongNamesAndDamage) {
  ASSERT_EQ(0, Read({{std::u16string(300, u'x'), "long"}, {u"C:\\Work\\Game\\ansi.txt", "text"}}, aw::TextForm::Ansi));
  ASSERT_EQ(1u, app_.EmbeddedFileCount);
  const std::wstring ansi = InFolder(L"ansi.txt");
  DWORD size = 0;
  HANDLE file = velm::OpenAppOrEmbeddedFile(ansi.c_str(), &size);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  EXPECT_EQ("text", Contents(file, size));
  CloseFileHandle(file);
  velm::FreeEmbeddedFiles(&app_);
  velm::FreeStoredApp(&app_);
  app_ = velm::PlayerApp{};
  // The count says two files, the chunk holds one.
  aw::Application written;
  written.embeddedFiles = EmbeddedList({{u"a", "1"}});
  written.embeddedCountField = 2;
  const aw::Bytes bytes = aw::WriteApplication(written).bytes;
  velm::MemorySource source(bytes.data(), static_cast<uint32_t>(bytes.size()));
  velm::PlayerReaderHost host(&app_);
  ASSERT_EQ(0, velm::ReadAppDataHeader(source, &app_, false, 0));
  EXPECT_EQ(velm::kErrFile, velm::ReadAppChunks(source, &app_, host));
}

TEST(TempFiles, PrivateFoldersAndTheExitList) {
  wchar_t folder[velm::kPathUnits] = {};
  ASSERT_EQ(0, velm::CreatePrivateTempFolder(folder));
  const std::wstring made = folder;
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(L'\\', made.back());
  EXPECT_NE(std::wstring::npos, made.find(L"\\Qzt"));
  EXPECT_TRUE(GetFileAttributesW(folder) & FILE_ATTRIBUTE_DIRECTORY);
  const std::wstring one = made + L"one.bin", two = made + L"two.bin";
  velmtest::WriteWholeFile(one, {1});
  velmtest::WriteWholeFile(two, {2});
  const uint32_t listed = velm::RegisteredTempFileCount();
  ASSERT_EQ(0, velm::RegisterTempFile(one.c_str()));
  ASSERT_EQ(0, velm::RegisterTempFile(two.c_str()));
  EXPECT_EQ(listed + 2, velm::RegisteredTempFileCount());
  EXPECT_EQ(two, velm::RegisteredTempFile(listed + 1));
  velm::DeleteRegisteredTempFiles();
  EXPECT_EQ(0u, velm::RegisteredTempFileCount());
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(one.c_str()));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(two.c_str()));
  EXPECT_TRUE(RemoveDirectoryW(folder));
}

// Regions are copied from the source's position in 32 KB blocks; a source
// that ends first reports it.
TEST(TempFiles, CopyFileRegion) {
  velmtest::TempFolder folder;
  const velmtest::Bytes data = velmtest::Pattern(100000);
  const std::wstring source = folder.Make(L"source.bin", data);
  for (const uint32_t length : {0u, 1u, 32768u, 32769u, 99990u}) {
    SCOPED_TRACE(length);
    HANDLE in = OpenFileHandleW(source.c_str(), 0);
    HANDLE out = CreateFileHandleW(folder.File(L"copy.bin").c_str());
    ASSERT_EQ(10, SeekFileHandle(in, 10));
    EXPECT_EQ(FILE_OK, velm::CopyFileRegion(out, in, length));
    CloseFileHandle(in);
    CloseFileHandle(out);
    EXPECT_EQ(velmtest::Bytes(data.begin() + 10, data.begin() + 10 + length),
              velmtest::ReadWholeFile(folder.File(L"copy.bin")));
  }
  HANDLE in = OpenFileHandleW(source.c_str(), 0);
  HANDLE out = CreateFileHandleW(folder.File(L"copy.bin").c_str());
  SeekFileHandle(in, 99999);
  EXPECT_EQ(ERR_EOF, velm::CopyFileRegion(out, in, 2));
  CloseFileHandle(in);
  CloseFileHandle(out);
}

// A program file with attached files: some bytes, then one chunk per file,
// whose body is the NUL-ended UTF-16 name and the file's bytes.
aw::Bytes AttachedChunk(const std::u16string& name, const std::string& data, aw::BodyForm form) {
  aw::AttachedFile file;
  file.name = name;
  file.data = aw::Bytes(data.begin(), data.end());
  file.form = form;
  return aw::EncodeAttachedFiles({file});
}

class AttachedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    extraction_ = folder_.File(L"extracted");
    CreateDirectoryW(extraction_.c_str(), nullptr);
    velm::ExtractionFolder = &extraction_[0];
    velm::ShowErrors = 0;
  }
  void TearDown() override {
    velm::DeleteRegisteredTempFiles();
    velm::ExtractionFolder = nullptr;
    velm::ShowErrors = 1;
  }
  // The program: 100 bytes, then the chunks.
  std::wstring Program(const std::vector<aw::Bytes>& chunks) {
    aw::Bytes program(kStart, 0xCC);
    for (const aw::Bytes& c : chunks) program.insert(program.end(), c.begin(), c.end());
    return folder_.Make(L"program.exe", program);
  }
  static constexpr uint32_t kStart = 100;
  velmtest::TempFolder folder_;
  std::wstring extraction_;
};

TEST_F(AttachedFiles, ExtractedIntoTheFolderAndDeletedAtExit) {
  const std::wstring program = Program({AttachedChunk(u"one.txt", "first", aw::BodyForm::Plain),
                                        AttachedChunk(u"two.dat", "second file", aw::BodyForm::Compressed)});
  EXPECT_EQ(1, velm::ExtractAttachedFilesFrom(program.c_str(), kStart, 0)) << "nothing to extract";
  ASSERT_EQ(1, velm::ExtractAttachedFilesFrom(program.c_str(), kStart, 2));
  const std::wstring one = extraction_ + L"\\one.txt", two = extraction_ + L"\\two.dat";
  EXPECT_EQ(velmtest::Bytes({'f', 'i', 'r', 's', 't'}), velmtest::ReadWholeFile(one));
  const std::string second = "second file";
  EXPECT_EQ(velmtest::Bytes(second.begin(), second.end()), velmtest::ReadWholeFile(two));
  ASSERT_EQ(2u, velm::RegisteredTempFileCount());
  velm::DeleteRegisteredTempFiles();
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(one.c_str()));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(two.c_str()));
  // The program's own block: the tag the authoring tool looks for, no files.
  const velm::AttachedFilesBlock block = velm::AttachedFiles();
  EXPECT_EQ(0, std::memcmp(block.Tag, "wwDE", 4));
  EXPECT_EQ(0u, block.Count);
  EXPECT_EQ(0, velm::ExtractAttachedFilesFrom(folder_.File(L"missing.exe").c_str(), kStart, 1));
}

// Names that would leave the folder, or that no file can have, are damage:
// nothing is written, inside the folder or beside it.
TEST_F(AttachedFiles, UnsafeNamesWriteNothing) {
  const std::u16string names[] = {u"..\\evil.txt", u"..", u"sub\\file.txt", u"a/b.txt", u"C:evil.txt",
                                  u"\\evil.txt",   u"",   u"x<y.txt",       u"a?.txt",  u"con",
                                  std::u16string(260, u'n')};
  for (const std::u16string& name : names) {
    SCOPED_TRACE(velmtest::Narrow(std::wstring(name.begin(), name.end())));
    const std::wstring program = Program({AttachedChunk(name, "evil", aw::BodyForm::Plain)});
    EXPECT_EQ(0, velm::ExtractAttachedFilesFrom(program.c_str(), kStart, 1));
    EXPECT_EQ(0u, velm::RegisteredTempFileCount());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(folder_.File(L"evil.txt").c_str()));
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((extraction_ + L"\\*").c_str(), &found);
    int entries = 0;
    if (search != INVALID_HANDLE_VALUE) {
      do entries += found.cFileName[0] != L'.';
      while (FindNextFileW(search, &found));
      FindClose(search);
    }
    EXPECT_EQ(0, entries);
  }
  // A body without a terminated name, and a chunk cut short.
  aw::Bytes cut = AttachedChunk(u"one.txt", "first", aw::BodyForm::Plain);
  cut.resize(cut.size() - 3);
  EXPECT_EQ(0, velm::ExtractAttachedFilesFrom(Program({cut}).c_str(), kStart, 1));
  aw::ByteWriter unterminated;
  std::vector<aw::ChunkRecord> records;
  aw::WriteChunks({aw::MakeChunk(0x2238, {'a', 0, 'b', 0})}, {}, unterminated, records);
  EXPECT_EQ(0, velm::ExtractAttachedFilesFrom(Program({unterminated.Take()}).c_str(), kStart, 1));
}

}  // namespace
