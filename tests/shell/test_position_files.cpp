// Position files: the typed values' record and the streams over file handles
// that the kinds' own save and load routines share with the frame's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "application/position/position_file.h"
#include "ground/records/position_hooks.h"
#include "support/files.h"
#include "velm/stream.h"

namespace velm {
namespace {

using velmtest::Bytes;

HANDLE OpenRead(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST(RunValueRecord, ReadsWhatItWrote) {
  velmtest::TempFolder folder;
  const std::wstring path = folder.File(L"values.vlp");
  RunValue integer{};
  integer.Type = kValueInteger;
  integer.Int = -123456;
  RunValue real{};
  real.Type = kValueDouble;
  real.Double = -2.5e-300;
  RunValue text{};
  text.Type = kValueString;
  text.String = L"kept nowhere";
  HANDLE file = CreateFileHandleW(path.c_str());
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  for (const RunValue& v : {integer, real, text}) EXPECT_TRUE(WriteRunValue(file, v));
  CloseFileHandle(file);
  // u16 type, then i32, f64 or nothing.
  const Bytes bytes = velmtest::ReadWholeFile(path);
  ASSERT_EQ(bytes.size(), 6u + 10u + 2u);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[6], 2);
  EXPECT_EQ(bytes[16], 1);

  file = OpenRead(path);
  RunValue v{};
  ASSERT_TRUE(ReadRunValue(file, &v));
  EXPECT_EQ(v.Type, kValueInteger);
  EXPECT_EQ(v.Int, -123456);
  ASSERT_TRUE(ReadRunValue(file, &v));
  EXPECT_EQ(v.Type, kValueDouble);
  EXPECT_EQ(v.Double, -2.5e-300);
  // A string record is what the writer writes for a string value: it loads.
  ASSERT_TRUE(ReadRunValue(file, &v));
  EXPECT_EQ(v.Type, kValueString);
  EXPECT_EQ(v.String, nullptr);
  EXPECT_FALSE(ReadRunValue(file, &v));
  CloseFileHandle(file);
}

TEST(RunValueRecord, RefusesUnknownTypesAndShortRecords) {
  velmtest::TempFolder folder;
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"type 3", {3, 0, 1, 2, 3, 4}},
      {"type 0x100", {0, 1, 1, 2, 3, 4}},
      {"integer cut short", {0, 0, 1, 2, 3}},
      {"double cut short", {2, 0, 1, 2, 3, 4, 5, 6, 7}},
      {"type cut short", {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE file = OpenRead(folder.Make(L"bad.vlp", c.bytes));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    RunValue v{};
    v.Int = 77;
    EXPECT_FALSE(ReadRunValue(file, &v));
    EXPECT_EQ(v.Int, 77);
    CloseFileHandle(file);
  }
}

// The frame's reader reads ahead; a kind's routine that reads the file
// itself finds it right after what the frame consumed, and the frame goes on
// after what the routine read.
TEST(PositionFileStreams, KindRoutinesReadAndWriteBetweenBufferedParts) {
  velmtest::TempFolder folder;
  const std::wstring path = folder.File(L"mixed.vlp");
  const Bytes big = velmtest::Pattern(20000);
  HANDLE file = CreateFileHandleW(path.c_str());
  {
    PositionFileWriter out(file);
    EXPECT_TRUE(out.U32(0x11223344));
    EXPECT_TRUE(out.Write(big.data(), 5000));
    ASSERT_TRUE(out.Flush());
    EXPECT_TRUE(WritePositionBytes(file, "kind", 4));
    EXPECT_TRUE(out.U16(0xBEEF));
    EXPECT_TRUE(out.Write(big.data(), static_cast<uint32_t>(big.size())));
    EXPECT_TRUE(out.Flush());
  }
  CloseFileHandle(file);
  EXPECT_EQ(velmtest::ReadWholeFile(path).size(), 4u + 5000 + 4 + 2 + big.size());

  file = OpenRead(path);
  PositionFileReader in(file);
  uint32_t word = 0;
  Bytes got(big.size());
  ASSERT_TRUE(in.U32(&word));
  EXPECT_EQ(word, 0x11223344u);
  ASSERT_TRUE(in.Read(got.data(), 5000));
  EXPECT_EQ(0, memcmp(got.data(), big.data(), 5000));
  ASSERT_TRUE(in.SyncFile());
  char kind[4] = {};
  ASSERT_TRUE(ReadPositionBytes(file, kind, 4));
  EXPECT_EQ(0, memcmp(kind, "kind", 4));
  in.ResumeFile();
  uint16_t half = 0;
  ASSERT_TRUE(in.U16(&half));
  EXPECT_EQ(half, 0xBEEF);
  ASSERT_TRUE(in.Read(got.data(), static_cast<uint32_t>(got.size())));
  EXPECT_EQ(got, big);
  uint8_t beyond = 0;
  EXPECT_FALSE(in.U8(&beyond));
  CloseFileHandle(file);
}

}  // namespace
}  // namespace velm
