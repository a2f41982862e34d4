// The image filter client with the test BMP filter: opening and its errors,
// reading in another depth or palette, saving and the save checks.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/seams.h"
#include "filter/filter_fixture.h"
#include "velm/filter.h"
#include "velm/stream.h"

namespace {

using velmtest::Bytes;
using velmtest::EightBitPicture;
using velmtest::FilterFolder;
using velmtest::MakeBmp;

// Runs the image filter client against test filters copied into a temporary folder and loaded from
// there by a filter manager. Two fixtures share that pattern, one for still BMP pictures and one
// for animations. A client lives inside its test body, or inside a block where the test has its
// own manager, so it is gone before UnloadAll runs. Input pictures come from MakeBmp, which does
// not use the filter under test. Saved output is checked by reading it back through the filter or
// by parsing the log that the animated filter writes.
class FilterClient : public ::testing::Test {
 protected:
  void SetUp() override { Load({L"bmp"}); }
  void TearDown() override { manager_.UnloadAll(); }
  void Load(std::initializer_list<const wchar_t*> names) {
    for (const wchar_t* name : names) folder_.Add(name);
    manager_.LoadW(folder_.Path().c_str(), 0);
  }
  // FilterFolder has no default constructor, so the empty braces call its list constructor with no
  // names, and Load copies the filters in later. Declared before the manager, the folder is
  // destroyed after it.
  FilterFolder folder_{};
  CImageFilterMgr manager_;
};

TEST_F(FilterClient, OpenErrors) {
  CImageFilterClient client(&manager_);
  // A null stream, opening with no stream given and a null name share one code. The failed opens
  // here all use the same client, so a failure must leave it able to try again.
  EXPECT_EQ(client.OpenStream(nullptr), kPictureNoStream);
  EXPECT_EQ(client.Open(), kPictureNoStream);
  EXPECT_EQ(client.OpenW(nullptr), kPictureNoStream);
  EXPECT_EQ(client.OpenW(folder_.File(L"missing.bmp").c_str()), kPictureCannotOpen);
  EXPECT_EQ(client.OpenW(folder_.Make(L"text.bmp", Bytes(64, 'x')).c_str()), kPictureNoFilter);
  // A file that no filter recognises must not stay attached as input.
  EXPECT_EQ(client.input, nullptr);
  // 1 and 4 bits are below what the client reads.
  EXPECT_EQ(client.OpenW(folder_.Make(L"four.bmp", MakeBmp(2, 1, 4, {1, 2}, std::vector<uint32_t>(16))).c_str()),
            kPictureTooFewBits);
  // This picture got as far as having its depth judged, yet the filter is dropped with it, unlike
  // after the normal Close at the end of this test.
  EXPECT_EQ(client.filter, nullptr);

  CInputMemFile stream;
  const Bytes picture = EightBitPicture();
  stream.Open(picture.data(), static_cast<int>(picture.size()));
  ASSERT_EQ(client.OpenStream(&stream), 0);
  // An open client refuses a second stream instead of replacing the first; Close has to come
  // between them.
  EXPECT_EQ(client.OpenStream(&stream), kPictureAlreadyOpen);
  EXPECT_STREQ(client.GetFilterNameW(), L"Test BMP ");
  EXPECT_STREQ(client.GetFilterNameA(), "Test BMP ");
  EXPECT_EQ(client.GetFilterIndex(), 0);
  client.Close();
  EXPECT_EQ(client.input, nullptr);
  // The filter object is kept for the next picture it can read.
  EXPECT_NE(client.filter, nullptr);
}

TEST(FilterClientOpen, AFilterThatFailsToOpenGivesItsCodeAndDropsTheInput) {
  FilterFolder folder({L"failopen"});
  CImageFilterMgr manager;
  manager.LoadW(folder.Path().c_str(), 0);
  {
    // The block ends the client before UnloadAll, the order that the fixtures get from TearDown.
    CImageFilterClient client(&manager);
    // 6 is the filter's own code, handed on unchanged by the client.
    EXPECT_EQ(client.OpenW(folder.Make(L"a.bmp", EightBitPicture()).c_str()), 6);
    EXPECT_EQ(client.input, nullptr);
    EXPECT_EQ(client.filter, nullptr);
  }
  manager.UnloadAll();
}

TEST_F(FilterClient, ReadsEightBitsAsItIsOrConvertedTo24Bits) {
  const std::wstring path = folder_.Make(L"p.bmp", EightBitPicture());
  {
    CImageFilterClient client(&manager_);
    ASSERT_EQ(client.OpenW(path.c_str()), 0);
    EXPECT_EQ(client.GetWidth(), 3);
    EXPECT_EQ(client.GetHeight(), 2);
    EXPECT_EQ(client.GetDepth(), 8);
    uint8_t pixels[2][4] = {};
    // Depth 0 keeps the picture's own 8 bits. The rows are 3 bytes wide in a pitch of 4, and the
    // top row comes first although the file stores it last.
    ASSERT_EQ(client.ReadPixels(&pixels[0][0], 3, 2, 4, 0, nullptr, nullptr, 0), 0);
    EXPECT_EQ(Bytes(pixels[0], pixels[0] + 3), (Bytes{1, 2, 3}));
    EXPECT_EQ(Bytes(pixels[1], pixels[1] + 3), (Bytes{3, 2, 1}));
  }
  {
    CImageFilterClient client(&manager_);
    ASSERT_EQ(client.OpenW(path.c_str()), 0);
    // The picture is 3 wide, so a width of 4 is refused. The client stays open and the read below
    // still works.
    EXPECT_EQ(client.SetOutputFormat(4, 2, 24, nullptr), kPictureBadSize);
    uint8_t pixels[2][9] = {};
    ASSERT_EQ(client.ReadPixels(&pixels[0][0], 3, 2, 9, 24, nullptr, nullptr, 0), 0);
    // Indexes 1, 2 and 3 are red, green and blue in the picture's colour table. Pixels are stored
    // blue first, so red 0xFF0000 becomes 0, 0, 0xFF.
    EXPECT_EQ(Bytes(pixels[0], pixels[0] + 9), (Bytes{0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0}));
  }
  {
    // Into another palette: indexes are mapped to the nearest entries.
    CImageFilterClient client(&manager_);
    ASSERT_EQ(client.OpenW(path.c_str()), 0);
    // LOGPALETTE declares a single entry, so this struct repeats its layout with room for four.
    struct {
      WORD version, count;
      PALETTEENTRY e[4];
    } other = {0x300, 4, {{0, 0, 0, 0}, {0, 0, 250, 0}, {250, 0, 0, 0}, {0, 250, 0, 0}}};
    uint8_t pixels[2][4] = {};
    ASSERT_EQ(client.ReadPixels(&pixels[0][0], 3, 2, 4, 8, reinterpret_cast<LOGPALETTE*>(&other), nullptr, 0), 0);
    // Entries are red, green, blue, flags. No entry matches exactly: red 255 is nearest to entry 2
    // (red 250), green to entry 3 and blue to entry 1, so 1, 2, 3 becomes 2, 3, 1.
    EXPECT_EQ(Bytes(pixels[0], pixels[0] + 3), (Bytes{2, 3, 1}));
  }
}

// Two codes are kept apart: "not open" when there is no picture or animation to work on, "not
// ready" when an earlier step such as choosing a filter or an output format was left out.
TEST_F(FilterClient, NotOpenOrNotReady) {
  CImageFilterClient client(&manager_);
  uint8_t pixel[4];
  EXPECT_EQ(client.ReadPixels(pixel, 1, 1, 4, 24, nullptr, nullptr, 0), kPictureNotOpen);
  EXPECT_EQ(client.SetOutputFormat(1, 1, 24, nullptr), kPictureNotOpen);
  EXPECT_EQ(client.GoToFrame(pixel, 4, 0), kPictureNotReady);
  EXPECT_EQ(client.GetOutputSize(), kPictureNotOpen);
  EXPECT_EQ(client.GetFilterIndex(), -1);
  EXPECT_STREQ(client.GetFilterNameW(), L"");
  EXPECT_EQ(client.SaveImageW(L"x", pixel, 1, 1, 24, 4, nullptr, nullptr, 0), kPictureNotReady);
  EXPECT_EQ(client.BeginAnimationW(L"x", 1, 1, 24, 0, 0, 0, 0, 0, 0), kPictureNotReady);
  // Only one filter is loaded, so index 1 is out of range. A selection returns 1 when it succeeds
  // and 0 when it fails.
  EXPECT_EQ(client.SelectFilterByIndex(1), 0);
  EXPECT_EQ(client.SelectFilterByID(0x12345678), 0);
  ASSERT_EQ(client.SelectFilterByIndex(0), 1);
  // With a filter selected the answer changes from "not ready" to "cannot save", as the BMP filter
  // writes no animations. The failed start leaves nothing open for WriteFrame.
  EXPECT_EQ(client.BeginAnimationW(folder_.File(L"a.bmp").c_str(), 1, 1, 24, 0, 0, 0, 0, 0, 0), kPictureCannotSave);
  EXPECT_EQ(client.WriteFrame(pixel, 1, 1, 4, 24, nullptr, 0, 0, 0, 0), kPictureNotOpen);
}

TEST_F(FilterClient, SaveChecksItsArgumentsAndWritesThroughTheFilter) {
  CImageFilterClient client(&manager_);
  ASSERT_EQ(client.SelectFilterByID(kFilterIdBMP), 1);
  // Two pixels of 24 bits take 6 bytes, padded with zeros to the pitch of 8.
  const uint8_t pixels[2][8] = {{1, 2, 3, 4, 5, 6, 0, 0}, {7, 8, 9, 10, 11, 12, 0, 0}};
  const std::wstring path = folder_.File(L"saved.bmp");
  // Each failing case changes one argument of the valid last case. That one runs last and leaves
  // the file that is read back below.
  struct Case {
    const wchar_t* name;
    const uint8_t* pixels;
    int width, height, depth, expected;
  } cases[] = {
      {path.c_str(), &pixels[0][0], 0, 2, 24, kPictureBadArguments},
      {path.c_str(), &pixels[0][0], 2, 0, 24, kPictureBadArguments},
      {nullptr, &pixels[0][0], 2, 2, 24, kPictureBadArguments},
      {path.c_str(), nullptr, 2, 2, 24, kPictureBadArguments},
      {path.c_str(), &pixels[0][0], 2, 2, 12, kPictureBadDepth},
      {L"Z:\\no\\such\\folder\\x.bmp", &pixels[0][0], 2, 2, 24, kPictureCannotCreate},
      {path.c_str(), &pixels[0][0], 2, 2, 24, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(client.SaveImageW(c.name, c.pixels, c.width, c.height, c.depth, 8, nullptr, nullptr, 0), c.expected)
        << c.width << "x" << c.height << "x" << c.depth;
  }
  // Read back through the same filter.
  ASSERT_EQ(client.OpenW(path.c_str()), 0);
  // The comparison covers the two padding bytes of each row too, so the buffer has to start as
  // zeros.
  uint8_t back[2][8] = {};
  ASSERT_EQ(client.ReadPixels(&back[0][0], 2, 2, 8, 24, nullptr, nullptr, 0), 0);
  EXPECT_EQ(std::memcmp(back, pixels, sizeof back), 0);
  client.Close();

}

// A save whose last buffered bytes cannot be written is a failed save. The disk
// is a small tmpfs mounted by the stream tests' ctest fixture (reached through
// VELM_SMALL_DISK); without it the test skips.
TEST_F(FilterClient, ASaveThatCannotBeFlushedFails) {
  const std::wstring disk = velmtest::Environment(L"VELM_SMALL_DISK");
  // The marker shows that the path really is the small disk. Without this check the loops below
  // could fill an ordinary disk.
  if (disk.empty() || GetFileAttributesW((disk + L"\\small-disk.marker").c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "no small disk mounted";
  const std::wstring filler = disk + L"\\filter-filler.bin";
  const std::wstring target = disk + L"\\filter-target.bmp";
  HANDLE file = CreateFileW(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const Bytes chunk(4096, 0x5A);
  DWORD written = 0;
  // Whole blocks are written until one fails or is cut short, then single bytes use up what is
  // left, so that no free byte remains for the save.
  while (WriteFile(file, chunk.data(), 4096, &written, nullptr) && written == 4096) {
  }
  while (WriteFile(file, chunk.data(), 1, &written, nullptr) && written == 1) {
  }
  CImageFilterClient client(&manager_);
  ASSERT_EQ(client.SelectFilterByID(kFilterIdBMP), 1);
  const uint8_t pixels[8] = {1, 2, 3, 0, 4, 5, 6, 0};
  // The whole file fits the 4096-byte buffer: only the final flush writes.
  EXPECT_EQ(client.SaveImageW(target.c_str(), pixels, 2, 1, 24, 8, nullptr, nullptr, 0), kPictureCannotCreate);
  // The filler has to stay in place until the save has been tried. That result is checked with
  // EXPECT, so a mismatch still reaches this cleanup.
  CloseHandle(file);
  DeleteFileW(filler.c_str());
  DeleteFileW(target.c_str());
}

TEST(FilterClientSave, AFilterThatSavesOnly8And24BitsRefuses32) {
  FilterFolder only({L"bmp824"});
  CImageFilterMgr manager;
  manager.LoadW(only.Path().c_str(), 0);
  {
    CImageFilterClient client(&manager);
    ASSERT_EQ(client.SelectFilterByIndex(0), 1);
    // Eight bytes serve both depths: two pixels of 32 bits fill them, two of 24 bits take 6 and
    // padding.
    const uint8_t pixels[8] = {};
    EXPECT_EQ(client.SaveImageW(only.File(L"a.bmp").c_str(), pixels, 2, 1, 32, 8, nullptr, nullptr, 0),
              kPictureBadDepth);
    // The same call with 24 bits succeeds, so the refusal above is due to the depth alone.
    EXPECT_EQ(client.SaveImageW(only.File(L"a.bmp").c_str(), pixels, 2, 1, 24, 8, nullptr, nullptr, 0), 0);
  }
  manager.UnloadAll();
}

}  // namespace

namespace {

// ---- Animations, with the animated test filter ----

// Three 1 x 1 frames of 24 bits, blue 1, 2 and 3.
Bytes ThreeFrames() {
  // Each row of the 1 x 3 picture serves as one frame, the top row being frame 0.
  Bytes file = MakeBmp(1, 3, 24, {1, 2, 3});
  file[6] = 3;  // frame count, in the header's reserved word
  return file;
}

class Animation : public ::testing::Test {
 protected:
  void SetUp() override { manager_.LoadW(folder_.Path().c_str(), 0); }
  void TearDown() override { manager_.UnloadAll(); }
  FilterFolder folder_{L"anim"};
  CImageFilterMgr manager_;
};

TEST_F(Animation, GoToFrameReadsForwardClampsAndRewinds) {
  CImageFilterClient client(&manager_);
  ASSERT_EQ(client.OpenW(folder_.Make(L"a.bmp", ThreeFrames()).c_str()), 0);
  EXPECT_EQ(client.IsAnimated(), 1);
  EXPECT_EQ(client.GetFrameCount(), 3);
  uint8_t pixel[4] = {};
  // The picture is open, but frames cannot be read until SetOutputFormat has set the form they are
  // delivered in.
  EXPECT_EQ(client.GoToFrame(pixel, 4, 1), kPictureNotReady);
  ASSERT_EQ(client.SetOutputFormat(1, 1, 24, nullptr), 0);
  // The steps share one client, so each starts where the last ended: forward past frame 0, 10
  // clamped to the last frame 2, back to 0, then forward over frame 1. Blue is the frame number
  // plus 1.
  struct Step {
    int target, frame;
    uint8_t blue;
  } steps[] = {{1, 1, 2}, {10, 2, 3}, {0, 0, 1}, {2, 2, 3}};
  for (const Step& s : steps) {
    ASSERT_EQ(client.GoToFrame(pixel, 4, s.target), 0) << s.target;
    EXPECT_EQ(client.GetCurrentFrame(), s.frame) << s.target;
    EXPECT_EQ(pixel[0], s.blue) << s.target;
  }
}

TEST_F(Animation, AStillPictureIsNotAnimated) {
  // The fixture's folder holds the animated filter, so this test needs a folder and manager of its
  // own with the plain BMP filter.
  FilterFolder still({L"bmp"});
  CImageFilterMgr manager;
  manager.LoadW(still.Path().c_str(), 0);
  {
    CImageFilterClient client(&manager);
    ASSERT_EQ(client.OpenW(still.Make(L"s.bmp", MakeBmp(1, 1, 24, {5})).c_str()), 0);
    ASSERT_EQ(client.SetOutputFormat(1, 1, 24, nullptr), 0);
    uint8_t pixel[4];
    EXPECT_EQ(client.GoToFrame(pixel, 4, 0), kPictureCannotSave);
  }
  manager.UnloadAll();
}

// The frames the test filter logged: for each, whether it had a previous frame,
// the previous frame's rows and its own (3 bytes per row, 2 rows).
struct LoggedFrame {
  bool hasPrevious;
  Bytes previous, frame;
};

// A record is 'F', a flag byte, 6 bytes of the previous frame if the flag is set, 6 bytes of the
// frame and 4 bytes skipped here. It takes 12 or 18 bytes, so three frames start at 13, 25 and 43.
// The fixed 6 fits only frames of 1 x 2 pixels at 24 bits.
std::vector<LoggedFrame> ReadLog(const Bytes& file) {
  std::vector<LoggedFrame> frames;
  size_t at = 13;  // "A" and three 32-bit values
  while (at + 2 <= file.size() && file[at] == 'F') {
    LoggedFrame f;
    f.hasPrevious = file[at + 1] != 0;
    at += 2;
    if (f.hasPrevious) {
      f.previous.assign(file.begin() + at, file.begin() + at + 6);
      at += 6;
    }
    f.frame.assign(file.begin() + at, file.begin() + at + 6);
    at += 6 + 4;
    frames.push_back(f);
  }
  return frames;
}

TEST_F(Animation, WriteFramePassesTheFrameWrittenBefore) {
  // Two rows of 4 bytes, written top-down (pitch 4) or bottom-up (pitch -4,
  // from the last row's address).
  const uint8_t first[8] = {1, 2, 3, 0, 4, 5, 6, 0};
  const uint8_t second[8] = {7, 8, 9, 0, 10, 11, 12, 0};
  const uint8_t firstUp[8] = {4, 5, 6, 0, 1, 2, 3, 0};
  const uint8_t secondUp[8] = {10, 11, 12, 0, 7, 8, 9, 0};
  for (int pitch : {4, -4}) {
    SCOPED_TRACE(pitch);
    const std::wstring path = folder_.File(pitch > 0 ? L"down.anim" : L"up.anim");
    // Bottom-up data starts at its last row, which holds the top of the picture. From firstUp + 4
    // (1, 2, 3) a step of -4 reaches 4, 5, 6, so both pitches describe the same frame.
    const uint8_t* a = pitch > 0 ? first : firstUp + 4;
    const uint8_t* b = pitch > 0 ? second : secondUp + 4;
    {
      CImageFilterClient client(&manager_);
      ASSERT_EQ(client.SelectFilterByIndex(0), 1);
      ASSERT_EQ(client.BeginAnimationW(path.c_str(), 1, 2, 24, 0, 0, 0, 0, 0, 0), 0);
      // The size and depth must be those given to BeginAnimationW. Refused frames leave no trace:
      // the log below has three frames, and the first has no previous one.
      EXPECT_EQ(client.WriteFrame(a, 2, 2, pitch, 24, nullptr, 0, 0, 5, 1), kPictureBadSize);
      EXPECT_EQ(client.WriteFrame(a, 1, 2, pitch, 16, nullptr, 0, 0, 5, 1), kPictureBadDepth);
      ASSERT_EQ(client.WriteFrame(a, 1, 2, pitch, 24, nullptr, 0, 0, 5, 1), 0);
      ASSERT_EQ(client.WriteFrame(b, 1, 2, pitch, 24, nullptr, 0, 0, 5, 1), 0);
      // Writing the first picture again shows that the previous frame moves on with each write: it
      // must now be the second picture.
      ASSERT_EQ(client.WriteFrame(a, 1, 2, pitch, 24, nullptr, 0, 0, 5, 1), 0);
      EXPECT_GT(client.GetOutputSize(), 13);
      // The log is read only after the client has closed the file.
      client.Close();
    }
    const std::vector<LoggedFrame> frames = ReadLog(velmtest::ReadWholeFile(path));
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_FALSE(frames[0].hasPrevious);
    // The expected bytes are the same for both pitches: top row first, without the padding byte of
    // each row.
    EXPECT_EQ(frames[0].frame, (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(frames[1].hasPrevious);
    EXPECT_EQ(frames[1].previous, (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(frames[1].frame, (Bytes{7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(frames[2].previous, (Bytes{7, 8, 9, 10, 11, 12}));
  }
}

}  // namespace
