// The per-frame banks on files of the application-file writer: reference
// counts brought to each frame's needs with shared items kept, the handle
// maps, the font, sound and music items (short Ogg sounds turned into WAVE
// through a test sound filter, musics written to "Mid<n>.mid" files, which
// the sequencer opens when a frame's program plays the music), and damaged
// items of every kind refused within their bytes.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app.h"
#include "application/app/player_app.h"
#include "application/frame_loop/frame_pass.h"
#include "bank_items.h"
#include "bytes.h"
#include "chunk.h"
#include "core/seams.h"
#include "data/files/temp_files.h"
#include "data/reader/bank_items.h"
#include "definitions.h"
#include "event_text.h"
#include "kinds.h"
#include "filter/filter_fixture.h"
#include "filter/sound_api.h"
#include "ground/process/media_seams.h"
#include "ground/records/current_app.h"
#include "scene/frames/frame_banks.h"
#include "scene/frames/frame_load.h"
#include "scene/frames/object_defs.h"
#include "data/event_program/event_program.h"
#include "shell/runtime_fixture.h"
#include "sound/channels.h"
#include "sound/sound_fixture.h"
#include "support/assembler_text.h"
#include "support/files.h"
#include "support/sequencer_calls.h"
#include "support/sub_application_defs.h"
#include "velm/bank.h"
#include "velm/filter.h"
#include "velm/sound.h"
#include "velm/sound_filter.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace {

namespace aw = velm::appwriter;

aw::Bytes U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
void Append(aw::Bytes& out, const aw::Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

aw::SoundItem Sound(std::u16string name, aw::Bytes data, uint32_t flags = 0) {
  aw::SoundItem item;
  item.name = std::move(name);
  item.data = std::move(data);
  item.flags = flags;
  return item;
}

uint16_t ImageBackdrop(aw::Application& app, uint16_t image) {
  aw::ImageBackdrop b;
  b.width = b.height = 8;
  b.image = image;
  return app.AddDefinition(aw::kImageBackdrop, u"Image", b.Encode());
}

class Banks : public velmtest::RuntimeFixture {
 protected:
  void TearDown() override {
    FreeLoadedFrame();
    RuntimeFixture::TearDown();
  }
  // The frame loaded last, freed once: the application forgets it.
  void FreeLoadedFrame() {
    if (frame_) velm::FreeFrameData(frame_);
    if (app_ && app_->Frame == frame_) app_->Frame = nullptr;
    frame_ = nullptr;
  }

  velm::PlayerApp* Create(const aw::Application& app) { return RuntimeFixture::Create(aw::WriteApplication(app).bytes); }
  // Loads frame `index` in place of the one loaded before.
  bool Load(int index) {
    velm::FrameData* frame = velm::LoadFrame(index);
    if (!frame) return false;
    if (frame_) {
      app_->Frame = frame_;
      velm::FreeFrameData(frame_);
    }
    app_->Frame = frame_ = frame;
    velm::SetCurrentFrame(frame);
    return true;
  }
  int ImageRefs(uint32_t library) {
    ImageInfo info = {};
    return GetImageInfo(app_->Media, library, &info) ? static_cast<int>(info.refCount) : 0;
  }

  velm::FrameData* frame_ = nullptr;
};

// Frame 0 needs image I twice and J once; frame 1 needs I three times: I
// keeps its handle with three references, J drops to none and leaves no
// entry in the reverse map.
TEST_F(Banks, FramesBringTheBanksToTheirCounts) {
  aw::Application app;
  const uint16_t i = app.AddImage(aw::ImageItem::FromPicture(aw::Picture(8, 8, 0xFF), aw::kMode24, 0, 0));
  const uint16_t j = app.AddImage(aw::ImageItem::FromPicture(aw::Picture(8, 8, 0xFF00), aw::kMode24, 0, 0));
  const uint16_t a = ImageBackdrop(app, i), b = ImageBackdrop(app, i), c = ImageBackdrop(app, i);
  const uint16_t d = ImageBackdrop(app, j);
  aw::Frame first, second;
  first.Place(a, 0, 0);
  first.Place(b, 0, 0);
  first.Place(d, 0, 0);
  second.Place(a, 0, 0);
  second.Place(b, 0, 0);
  second.Place(c, 0, 0);
  app.frames = {first, second};
  ASSERT_NE(nullptr, Create(app));
  ASSERT_TRUE(Load(0));
  const velm::BankIndex& images = app_->Banks[velm::kBankImages];
  const uint16_t li = images.ForwardMap[i], lj = images.ForwardMap[j];
  ASSERT_NE(0, li);
  ASSERT_NE(0, lj);
  EXPECT_EQ(2, ImageRefs(li));
  EXPECT_EQ(1, ImageRefs(lj));
  EXPECT_EQ(j, images.ReverseMap[lj]);
  ASSERT_TRUE(Load(1));
  EXPECT_EQ(li, images.ForwardMap[i]) << "a shared item keeps its handle";
  EXPECT_EQ(3, ImageRefs(li));
  EXPECT_EQ(0, images.ForwardMap[j]);
  EXPECT_EQ(0, ImageRefs(lj));
  EXPECT_EQ(0xFFFF, images.ReverseMap[lj]) << "a released handle names no item";
  // A handle of 300 grows the reverse map to 556 entries, the new ones empty.
  velm::SetBankHandleMapping(app_, velm::kBankImages, j, 300);
  ASSERT_EQ(556, images.ReverseMapSize);
  EXPECT_EQ(j, images.ReverseMap[300]);
  EXPECT_EQ(0xFFFF, images.ReverseMap[299]);
  EXPECT_EQ(0xFFFF, images.ReverseMap[555]);
}

// A definition whose items load when its objects are made keeps them across
// the next frame's load once an object made them: the frame counts what the
// definition already holds instead of releasing it under its stale handles.
TEST_F(Banks, ItemsLoadedAtAnObjectsCreationStayWithTheNextFrame) {
  aw::Application app;
  const uint16_t i = app.AddImage(aw::ImageItem::FromPicture(aw::Picture(8, 8, 0xFF), aw::kMode24, 0, 0));
  const uint16_t a = ImageBackdrop(app, i);
  aw::Frame first, second;
  first.header.flags |= aw::FrameHeader::kBankItemsOnCreate;
  second.header.flags |= aw::FrameHeader::kBankItemsOnCreate;
  first.Place(a, 0, 0);
  second.Place(a, 0, 0);
  app.frames = {first, second};
  ASSERT_NE(nullptr, Create(app));
  ASSERT_TRUE(Load(0));
  const velm::BankIndex& images = app_->Banks[velm::kBankImages];
  EXPECT_EQ(0, images.ForwardMap[i]) << "nothing loads before an object is made";
  velm::ObjectDef* def = nullptr;
  for (uint32_t d = 0; d < app_->DefCount; ++d)
    if (app_->Defs[d].Handle == a) def = &app_->Defs[d];
  ASSERT_NE(nullptr, def);
  ASSERT_EQ(0, velm::LoadObjectDefBankItemsOnCreate(def));
  const uint16_t library = images.ForwardMap[i];
  ASSERT_NE(0, library);
  ASSERT_EQ(1, ImageRefs(library));
  ASSERT_TRUE(Load(1));
  EXPECT_TRUE(def->State & velm::kDefBankItemsLoaded);
  EXPECT_EQ(library, images.ForwardMap[i]) << "the definition's handle still names its image";
  EXPECT_EQ(1, ImageRefs(library));
}

// The handles of the sample and music parameters of a loaded frame's program,
// in program order: {bank, handle}.
std::vector<std::pair<int, uint16_t>> EventSoundHandles(velm::FrameData* frame) {
  std::vector<std::pair<int, uint16_t>> found;
  velm::EnumEventSoundRefs(
      frame,
      [](void* data, int kind, uintptr_t list, uintptr_t) {
        uint16_t handle;
        std::memcpy(&handle, data, 2);
        reinterpret_cast<std::vector<std::pair<int, uint16_t>>*>(list)->push_back({kind, handle});
        return 0;
      },
      reinterpret_cast<uintptr_t>(&found), 0);
  return found;
}

// Samples and musics that only the frame's events play load with the frame,
// one reference per parameter, and the parameters then hold the library's
// handles; a parameter naming no item (0xFFFF) holds 0. The next frame,
// whose events play none of them, releases them, except a sample still
// playing, which keeps its handle and references.
TEST_F(Banks, SoundsOfTheEventsLoadWithTheFrame) {
  velm::SetSoundOpener(&soundtest::OpenWav);
  CSoundAPI* api = soundtest::BringUpDirectSound();
  ASSERT_NE(nullptr, api);
  CSoundManager* manager = CreateSoundManager(nullptr);
  ASSERT_NE(nullptr, manager);
  manager->Open(nullptr);
  [&] {
    const aw::Bytes wave = soundtest::WavFile(soundtest::Pcm(1, 8, 8000), soundtest::Tone(8000, 3.0, 1, 8));
    aw::Application app;
    app.AddSound(Sound(u"Bell", wave));
    const uint16_t gong = app.AddSound(Sound(u"Gong", wave));
    const uint16_t horn = app.AddSound(Sound(u"Horn", wave));
    const uint16_t tune = app.AddMusic(Sound(u"Tune", {'M', 'T', 'h', 'd', 0, 0, 0, 6}));
    aw::Frame first, second;
    aw::EventProgram events;
    const aw::EventItem always = aw::Condition(aw::evt::kSystem, 0);
    events.events = {aw::Event({always},
                               {aw::Action(aw::evt::kSound, 0, 0, {aw::SoundParam(6, u"Gong", gong)}),
                                aw::Action(aw::evt::kSound, 0, 0, {aw::SoundParam(6, u"Gong", gong)}),
                                aw::Action(aw::evt::kSound, 0, 0, {aw::SoundParam(6, u"Horn", horn)}),
                                aw::Action(aw::evt::kSound, 0, 0, {aw::SoundParam(6, u"", 0xFFFF)}),
                                aw::Action(aw::evt::kSound, 2, 0, {aw::SoundParam(7, u"Tune", tune)})})};
    first.events = events;
    app.frames = {first, second};
    ASSERT_NE(nullptr, Create(app));
    ASSERT_TRUE(Load(0));
    const velm::BankIndex& sounds = app_->Banks[velm::kBankSounds];
    const velm::BankIndex& musics = app_->Banks[velm::kBankMusics];
    const uint16_t lg = sounds.ForwardMap[gong], lh = sounds.ForwardMap[horn], lt = musics.ForwardMap[tune];
    ASSERT_NE(0, lg);
    ASSERT_NE(0, lh);
    ASSERT_NE(0, lt);
    EXPECT_EQ(0, sounds.ForwardMap[0]) << "a sound no event plays stays in the file";
    EXPECT_EQ(2, velm::GetBankItemRefCount(app_, velm::kBankSounds, lg));
    EXPECT_EQ(1, velm::GetBankItemRefCount(app_, velm::kBankSounds, lh));
    EXPECT_EQ(1, velm::GetBankItemRefCount(app_, velm::kBankMusics, lt));
    const std::vector<std::pair<int, uint16_t>> expected = {{2, lg}, {2, lg}, {2, lh}, {2, 0}, {3, lt}};
    EXPECT_EQ(expected, EventSoundHandles(frame_));
    wchar_t name[16] = {};
    ASSERT_TRUE(GetSoundNameW(app_->Media, lh, name, 16));
    EXPECT_EQ(std::wstring(L"Horn"), name);
    // Gong plays while the next frame loads.
    SetChannelCount(app_->Media, 48);
    PlaySoundItemW(manager, app_->Media, lg, nullptr, 0, 0, 0);
    ASSERT_TRUE(IsSoundPlaying(app_->Media, lg));
    ASSERT_TRUE(Load(1));
    EXPECT_EQ(lg, sounds.ForwardMap[gong]) << "a playing sample keeps its handle";
    EXPECT_EQ(2, velm::GetBankItemRefCount(app_, velm::kBankSounds, lg));
    EXPECT_EQ(0, sounds.ForwardMap[horn]);
    EXPECT_EQ(0, velm::GetBankItemRefCount(app_, velm::kBankSounds, lh));
    EXPECT_EQ(0, musics.ForwardMap[tune]);
    StopSound(app_->Media, SND_SAMPLE, 0);
  }();
  FreeLoadedFrame();
  velm::DestroyPlayerApp(app_);
  app_ = nullptr;
  manager->Release();
  soundtest::TakeDownSoundApi();
  velm::SetSoundOpener(nullptr);
}

// An image whose width or height is 0 is read as 8 x 8: one holding the
// pixels of 8 x 8 loads in every stored form; one holding fewer is refused
// rather than read beyond its data (the data ends against a guard page).
TEST_F(Banks, EmptySizedImagesNeedTheirEightByEightPixels) {
  const struct {
    const char* what;
    bool compressed, stored, deflate;
  } forms[] = {{"plain", false, false, false},
               {"plain, deflated data", false, false, true},
               {"compressed bank", true, false, false},
               {"compressed bank, stored form", true, true, false}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.what);
    aw::Application app;
    if (form.compressed) app.header.flags1 |= aw::AppHeader::kCompressedBanks;
    app.frames.push_back(aw::Frame{});
    for (const size_t bytes : {size_t{8 * 24}, size_t{16}}) {
      aw::ImageItem item;
      item.width = 0;
      item.height = 5;
      item.data.assign(bytes, 0x40);
      item.deflateData = form.deflate;
      item.storedInCompressedBank = form.stored;
      app.AddImage(item);
    }
    ASSERT_NE(nullptr, Create(app));
    velm::SetGuardPageMode(true);
    const uint32_t whole = velm::LoadBankItem(app_, velm::kBankImages, 0);
    const uint32_t shortOne = velm::LoadBankItem(app_, velm::kBankImages, 1);
    velm::SetGuardPageMode(false);
    ASSERT_NE(0u, whole);
    ImageInfo info = {};
    ASSERT_TRUE(GetImageInfo(app_->Media, whole, &info));
    EXPECT_EQ(8, info.width);
    EXPECT_EQ(8, info.height);
    EXPECT_EQ(0u, shortOne);
    velm::DestroyPlayerApp(app_);
    app_ = nullptr;
  }
}

// The forms of an image item's data and of the item itself.
enum class ImageData { kRows, kRowsAlpha, kPixelRuns, kLZ4, kRunForm, kRunFormAlpha, kRunFormPixelRuns };
enum class ImageStored { kAsItIs, kDeflated, kStream, kSized };
const char* Named(ImageData data) {
  const char* const names[] = {"rows", "rows and alpha", "pixel runs", "LZ4", "run form", "run form and alpha",
                               "run form in pixel runs"};
  return names[static_cast<int>(data)];
}
const char* Named(ImageStored stored) {
  const char* const names[] = {"as it is", "deflated", "zlib stream", "behind a size word"};
  return names[static_cast<int>(stored)];
}
bool RunForm(ImageData data) {
  return data == ImageData::kRunForm || data == ImageData::kRunFormAlpha || data == ImageData::kRunFormPixelRuns;
}

// An item of the picture in source mode `mode`, whose rows are stored as
// those of mode `shown`, its data in form `data` and stored as `stored`,
// holding exactly what the library reads of it: 16-colour rows carry no
// alpha plane that it would read, and behind the compressed bank's size word
// it reads that word first (as an LZ4 source's length word).
aw::ImageItem ExactImageItem(const aw::Picture& picture, uint8_t mode, uint8_t shown, ImageData data,
                             ImageStored stored) {
  const bool sixteen = shown == aw::kModePacked4 || shown == aw::kModePlanar4;
  const aw::Bytes rows = sixteen ? aw::EncodeSixteenColours(picture, shown) : aw::EncodePixels(picture, shown);
  const aw::Bytes alpha(static_cast<size_t>(picture.width) * picture.height, 0xC0);
  aw::ImageItem item;
  item.width = static_cast<uint16_t>(picture.width);
  item.height = static_cast<uint16_t>(picture.height);
  item.mode = mode;
  item.deflateData = stored == ImageStored::kDeflated;
  item.storedInCompressedBank = stored == ImageStored::kSized;
  item.data = rows;
  switch (data) {
    case ImageData::kRows:
      break;
    case ImageData::kRowsAlpha:
      item.flags = 0x10;
      if (!sixteen) Append(item.data, alpha);
      break;
    case ImageData::kPixelRuns: {
      const size_t unit = 1 + mode % 3;
      item.flags = static_cast<uint8_t>(unit == 3 ? 4 : unit);
      item.data = aw::PackPixelRuns(rows, unit);
      break;
    }
    case ImageData::kLZ4: {
      item.flags = 0x08;
      aw::Bytes packed = U32(static_cast<uint32_t>(rows.size()));
      Append(packed, aw::Lz4Literals(rows));
      item.data = stored == ImageStored::kSized ? aw::Bytes{} : U32(static_cast<uint32_t>(packed.size()));
      Append(item.data, packed);
      break;
    }
    default: {
      const aw::Bytes block = aw::EncodeRunCompressed(picture, sixteen ? uint8_t{aw::kMode8} : shown);
      item.flags = 0x40;
      item.data = block;
      if (data == ImageData::kRunFormAlpha) {
        item.flags |= 0x10;
        Append(item.data, alpha);
      } else if (data == ImageData::kRunFormPixelRuns) {
        // Its size word, row table and counts as they are, the pixels packed.
        item.flags |= 0x01;
        const size_t lead = block[8] | block[9] << 8 | block[10] << 16 | size_t{block[11]} << 24;
        const auto pixels = block.begin() + static_cast<std::ptrdiff_t>(lead + 4);
        item.data.assign(block.begin(), pixels);
        Append(item.data, aw::PackPixelRuns(aw::Bytes(pixels, block.end()), 1));
      }
    }
  }
  if (stored == ImageStored::kSized && data != ImageData::kLZ4) item.data.resize(item.data.size() - 4);
  return item;
}

// What the player measures of an image item's data before it hands the data
// to the library (ImageItemDataHeld on `display`), on the item read from its
// bytes as the bank reads it with the data copied to the end of a guard block
// of its exact size: the blocks the bank reads items into leave room after
// small data and after a compressed bank's stream, where a read beyond the
// data would go unseen. False when the item is not read. With `media`, that
// copy is also handed to the library's AddImage with the flags the player
// gives it, whatever the measure said, and the handle it answers is `added`.
bool HeldAtItsEnd(const aw::ImageItem& stored, bool compressed, int display, MediaContext* media = nullptr,
                  uint32_t* added = nullptr) {
  const aw::Bytes bytes = aw::EncodeImageItem(stored, compressed);
  velm::MemorySource source(bytes.data(), static_cast<uint32_t>(bytes.size()));
  velm::ImageItem item;
  bool held = false;
  if (added) *added = 0;
  if (velm::ReadImageItem(source, compressed, &item) == 0 && item.Data && item.DataSize) {
    auto* copy = static_cast<uint8_t*>(velm::GuardAlloc(item.DataSize, 1));
    std::memcpy(copy, item.Data, item.DataSize);
    velm::ImageItem atEnd = item;
    atEnd.Data = copy;
    held = velm::ImageItemDataHeld(atEnd, display);
    if (media && added) {
      const velm::ImageItemHeader& h = item.Header;
      *added = AddImage(media, h.Width, h.Height, h.HotX, h.HotY, h.ActionX, h.ActionY, h.Transparent,
                        velm::ImageItemAddFlags(h), copy, nullptr);
    }
    velm::GuardFree(copy);
  }
  velm::FreeImageItem(&item);
  return held;
}

// What the library reads of an image item's data, for every source mode (0
// is the display's, which the command line picks: each display mode) and the
// data's forms (plain rows, an alpha plane, pixel-run records, LZ4 behind its
// length word, the run-compressed form alone, with an alpha plane and with
// its pixels in pixel-run records), in every stored form of the item (as it
// is, its data deflated, a compressed bank's zlib stream and its form behind
// a size word): an item holding exactly that loads, one holding a byte less
// is refused, and neither is read beyond (the item's blocks end against guard
// pages, and the player's measure of its data is taken at the end of a guard
// block too). A mode that is none, and a 16-colour source in a packed form,
// never load. Items of 1 to 12 bytes in the forms that begin with words the
// library reads (LZ4's length and unpacked size, the run form's size, and with
// its pixels in pixel runs the place of its pixels after its row table) are
// too short for them: never loaded, never measured beyond their bytes.
TEST_F(Banks, ImageItemsHoldWhatTheLibraryReads) {
  // Every item above the sizes that the player's allocator rounds up, so that
  // its block ends with its data.
  constexpr int kW = 96, kH = 48;
  aw::Picture picture(kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      picture.At(x, y) =
          ((x + y) % 7 == 0 ? 0 : ((x * 37 + y * 11) * 0x010307u) & 0xFFFFFF) | ((x * y) % 5 ? 0 : 1u << 24);
  struct Item {
    std::string what;
    uint16_t exact, shortOne;
    bool loads;
  };
  for (const uint8_t display : {aw::kMode8, aw::kMode24, aw::kMode15, aw::kMode16, aw::kMode32}) {
    for (const bool compressed : {false, true}) {
      SCOPED_TRACE(std::string("display mode ") + std::to_string(display) + (compressed ? ", compressed bank" : ""));
      aw::Application app;
      if (compressed) app.header.flags1 |= aw::AppHeader::kCompressedBanks;
      std::vector<Item> items;
      const auto forms = compressed ? std::vector<ImageStored>{ImageStored::kStream, ImageStored::kSized}
                                    : std::vector<ImageStored>{ImageStored::kAsItIs, ImageStored::kDeflated};
      const std::vector<uint8_t> modes = display == aw::kMode32 ? std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}
                                                                : std::vector<uint8_t>{0};
      for (const uint8_t mode : modes) {
        // A depth below 8 is stored in 8-bit rows; a mode that is none too.
        const uint8_t shown = mode == 0 ? display : mode == 1 || mode == 9 ? uint8_t{aw::kMode8} : mode;
        const bool sixteen = shown == aw::kModePacked4 || shown == aw::kModePlanar4;
        for (int d = 0; d <= static_cast<int>(ImageData::kRunFormPixelRuns); ++d) {
          const ImageData data = static_cast<ImageData>(d);
          if (RunForm(data) && (mode == 1 || mode == 9)) continue;
          for (const ImageStored stored : forms) {
            // LZ4's flag asks for the deflated form in a bank without
            // compression; pixel runs and the run form behind the size word
            // would start with that word.
            if (data == ImageData::kLZ4 && !compressed) continue;
            if (stored == ImageStored::kSized && (data == ImageData::kPixelRuns || RunForm(data))) continue;
            aw::ImageItem item = ExactImageItem(picture, mode, shown, data, stored);
            Item made;
            made.what = "mode " + std::to_string(mode) + ", " + Named(data) + ", " + Named(stored);
            made.loads = mode != 9 && !(sixteen && (data == ImageData::kLZ4 || RunForm(data)));
            made.exact = app.AddImage(item);
            item.data.pop_back();
            made.shortOne = app.AddImage(item);
            items.push_back(made);
          }
        }
      }
      std::vector<std::pair<std::string, uint16_t>> small;
      for (const ImageData data : {ImageData::kLZ4, ImageData::kRunForm, ImageData::kRunFormPixelRuns}) {
        for (const ImageStored stored : forms) {
          if (data == ImageData::kLZ4 && !compressed) continue;
          if (stored == ImageStored::kSized && RunForm(data)) continue;
          for (size_t bytes = 1; bytes <= 12; ++bytes) {
            aw::ImageItem item = ExactImageItem(picture, 0, display, data, stored);
            item.data.resize(bytes);
            small.emplace_back(std::string(Named(data)) + ", " + Named(stored) + ", " + std::to_string(bytes) +
                                   " bytes",
                               app.AddImage(item));
          }
        }
      }
      velm::ResetCommandLineOptions();
      velm::ParseCommandLine((L"/DIB" + std::to_wstring(display)).c_str());
      velm::Host.DisplayFlags = 0;
      if (!Create(app)) {
        ADD_FAILURE() << "the application is not made";
        continue;
      }
      EXPECT_EQ(display, velm::Host.DisplayModeCode);
      for (const Item& item : items) {
        SCOPED_TRACE(item.what);
        velm::SetGuardPageMode(true);
        const uint32_t exact = velm::LoadBankItem(app_, velm::kBankImages, item.exact);
        const uint32_t shortOne = velm::LoadBankItem(app_, velm::kBankImages, item.shortOne);
        velm::SetGuardPageMode(false);
        EXPECT_EQ(item.loads, exact != 0);
        EXPECT_EQ(0u, shortOne);
        ImageInfo info = {};
        if (exact && GetImageInfo(app_->Media, exact, &info)) {
          EXPECT_EQ(kW, info.width);
          EXPECT_EQ(kH, info.height);
        }
        EXPECT_EQ(item.loads, HeldAtItsEnd(*app.images[item.exact], compressed, display));
        HeldAtItsEnd(*app.images[item.shortOne], compressed, display);
      }
      for (const auto& [what, handle] : small) {
        SCOPED_TRACE(what);
        velm::SetGuardPageMode(true);
        EXPECT_EQ(0u, velm::LoadBankItem(app_, velm::kBankImages, handle));
        velm::SetGuardPageMode(false);
        HeldAtItsEnd(*app.images[handle], compressed, display);
      }
      velm::DestroyPlayerApp(app_);
      app_ = nullptr;
    }
  }
}

// The run form with its pixels in pixel runs comes with its size word, its
// row table (8 bytes a row) and its counts as they are, the place of its
// pixels (word 8, plus 4) ending that leading part, and the pixel runs after
// it. A leading part too short for the row table, or longer than the form,
// is refused by the player's measure as by the library: an 8 x 8 item of 41
// bytes whose pixel runs begin at byte 40, and so one that holds a row table
// of 4 bytes a row, as do those beginning at bytes 36 and 67; nor one that
// holds the table of one row, or one beginning after the form's end. Each is an otherwise
// well-formed leading part cut there, with an empty pixel-run stream after
// it; the library is handed each whatever the measure says, and neither the
// measure nor the library reads beyond it (the data ends against a guard
// page). The whole item is held and added.
TEST_F(Banks, TheRunFormsLeadingPartHoldsItsWholeRowTable) {
  constexpr int kSide = 8;
  aw::Picture picture(kSide, kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) picture.At(x, y) = (x + y) % 3 ? 0 : 0x102030u * static_cast<uint32_t>(x + 1);
  const aw::ImageItem whole = ExactImageItem(picture, 0, aw::kMode24, ImageData::kRunFormPixelRuns, ImageStored::kAsItIs);
  const uint32_t total = aw::GetU32(whole.data, 0);
  const struct {
    const char* what;
    uint32_t pixelsAt;  // where the pixel runs begin: word 8 + 4; 0 the whole item as it is
  } rows[] = {
      {"the whole item", 0},
      {"4 bytes a row, the 41-byte item", 40},
      {"4 bytes a row, the least such", 4 + 4 * kSide},
      {"one byte short of the row table", 4 + 8 * kSide - 1},
      {"the row table of one row", 12},
      {"after the form's end", total + 1},
  };
  velm::ResetCommandLineOptions();
  velm::ParseCommandLine(L"/DIB4");
  aw::Application app;
  app.frames.push_back(aw::Frame{});
  ASSERT_NE(nullptr, Create(app));
  ASSERT_EQ(aw::kMode24, velm::Host.DisplayModeCode);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    aw::ImageItem item = whole;
    if (row.pixelsAt) {
      item.data.resize(row.pixelsAt, 0);
      aw::SetU32(item.data, 8, row.pixelsAt - 4);
      item.data.push_back(0);  // the pixel runs' end
    }
    uint32_t added = 0;
    velm::SetGuardPageMode(true);
    EXPECT_EQ(!row.pixelsAt, HeldAtItsEnd(item, false, aw::kMode24, app_->Media, &added)) << "the player's measure";
    velm::SetGuardPageMode(false);
    EXPECT_EQ(!row.pixelsAt, added != 0) << "the library";
  }
}

// Images for a display module: kept LZ4-packed on Direct3D for data of build
// 291 and later whose extended options ask for it (bit 0x200 of the third
// word); premultiplied by their alpha on Direct3D 11 when the first word has
// bit 0x40000000, except the compressed bank's stored form.
TEST_F(Banks, ImagesForDisplayModules) {
  const struct {
    const char* what;
    uint16_t display;
    uint32_t build, first, third;
    bool storedForm, packed, premultiplied;
  } cases[] = {
      {"no display module", 0, 291, 0x40000000, 0x200, false, false, false},
      {"Direct3D, build 290", 0x10, 290, 0, 0x200, false, false, false},
      {"Direct3D, option clear", 0x10, 291, 0, 0, false, false, false},
      {"Direct3D, build 291 asking", 0x10, 291, 0, 0x200, false, true, false},
      {"Direct3D 9, premultiplied option", 0x10, 291, 0x40000000, 0, false, false, false},
      {"Direct3D 11, premultiplied option", 0x50, 291, 0x40000000, 0, false, false, true},
      {"Direct3D 11, option clear", 0x50, 291, 0, 0, false, false, false},
      {"Direct3D 11, the stored form", 0x50, 291, 0x40000000, 0, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    aw::Application app;
    app.build = c.build;
    app.extendedOptions = U32(c.first);
    Append(app.extendedOptions, U32(0));
    Append(app.extendedOptions, U32(c.third));
    if (c.storedForm) app.header.flags1 |= aw::AppHeader::kCompressedBanks;
    app.frames.push_back(aw::Frame{});
    // 8 x 8 red pixels with an alpha plane of 0x80.
    aw::ImageItem item = aw::ImageItem::FromPicture(aw::Picture(8, 8, 0x0000FF), aw::kMode24, 0, 0);
    item.flags = 0x10;
    item.data.insert(item.data.end(), 8 * 8, 0x80);
    item.storedInCompressedBank = c.storedForm;
    app.AddImage(item);
    ASSERT_NE(nullptr, Create(app));
    velm::Host.DisplayFlags = c.display;
    const uint32_t handle = velm::LoadBankItem(app_, velm::kBankImages, 0);
    velm::Host.DisplayFlags = 0;
    ASSERT_NE(0u, handle);
    ImageInfo info = {};
    ASSERT_TRUE(GetImageInfo(app_->Media, handle, &info));
    EXPECT_EQ(c.packed, (info.flags & 0x08) != 0);
    cSurfaceHandle* surface = NewSurfaceHandle();
    ASSERT_TRUE(CreateSurfaceFromImage(app_->Media, handle, surface, 1));
    uint32_t colour = 0;
    surface->GetPixel(3, 3, &colour);
    const uint32_t strongest = std::max({colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF});
    EXPECT_EQ(c.premultiplied ? 0x80u : 0xFFu, strongest) << std::hex << colour;
    EmptySurface(surface);
    DeleteSurfaceHandle(surface);
    velm::DestroyPlayerApp(app_);
    app_ = nullptr;
  }
}

// Fonts and sounds of every stored form load under their names, in wide and
// ANSI data.
TEST_F(Banks, FontsSoundsAndTheirForms) {
  const struct {
    const char* what;
    bool compressed;
    aw::TextForm text;
  } forms[] = {{"plain wide", false, aw::TextForm::Wide},
               {"compressed wide", true, aw::TextForm::Wide},
               {"plain ANSI", false, aw::TextForm::Ansi},
               {"compressed ANSI", true, aw::TextForm::Ansi}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.what);
    aw::Application app;
    app.text = form.text;
    if (form.compressed) app.header.flags1 |= aw::AppHeader::kCompressedBanks;
    app.frames.push_back(aw::Frame{});
    aw::FontItem font;
    font.font.face = u"Courier New";
    font.font.height = -20;
    app.AddFont(font);
    const aw::Bytes wave = {'R', 'I', 'F', 'F', 1, 2, 3, 4, 5, 6, 7, 8};
    app.AddSound(Sound(u"Bell", wave));
    app.AddSound(Sound(u"Gong", wave, aw::SoundItem::kDeflated));
    app.AddSound(Sound(u"", wave));
    app.AddSound(Sound(u"Far", wave, aw::SoundItem::kStreamed));
    app.AddSound(Sound(u"Far", wave, aw::SoundItem::kStreamedByPath));
    ASSERT_NE(nullptr, Create(app));
    const uint32_t f = velm::LoadBankItem(app_, velm::kBankFonts, 0);
    ASSERT_NE(0u, f);
    FontInfoW info = {};
    ASSERT_TRUE(GetFontInfoW(app_->Media, f, &info, 0));
    EXPECT_EQ(std::wstring(L"Courier New"), info.font.lfFaceName);
    EXPECT_EQ(-20, info.font.lfHeight);
    const wchar_t* names[] = {L"Bell", L"Gong", L""};
    for (uint32_t s = 0; s < 3; ++s) {
      const uint32_t sound = velm::LoadBankItem(app_, velm::kBankSounds, s);
      ASSERT_NE(0u, sound);
      wchar_t name[32] = {};
      EXPECT_TRUE(GetSoundNameW(app_->Media, sound, name, 32));
      EXPECT_EQ(std::wstring(names[s]), name);
      EXPECT_EQ(static_cast<int>(wave.size()), GetSoundData(app_->Media, sound, nullptr));
    }
    // Sounds left in the file: the library gets where their name and data lie
    // (in wide data; ANSI data reads them like the others).
    for (uint32_t s = 3; s < 5; ++s) {
      const uint32_t sound = velm::LoadBankItem(app_, velm::kBankSounds, s);
      ASSERT_NE(0u, sound);
      SoundInfo info = {};
      ASSERT_TRUE(GetSoundInfoW(app_->Media, sound, &info));
      if (form.text == aw::TextForm::Ansi) {
        EXPECT_EQ(static_cast<int>(wave.size()), GetSoundData(app_->Media, sound, nullptr));
        continue;
      }
      EXPECT_EQ(s == 3 ? 0x10u : 0x20u, info.typeWord & 0x30);
      const PackedSoundRecord* record = static_cast<const PackedSoundRecord*>(GetSoundDataPtr(app_->Media, sound));
      ASSERT_NE(nullptr, record);
      EXPECT_EQ(static_cast<int32_t>(2 * 4 + wave.size()), record->storedSize) << "the name with its zero, the data";
      EXPECT_EQ(4, record->nameLength);
      const aw::Bytes file = velmtest::ReadWholeFile(path_);
      ASSERT_LE(static_cast<size_t>(record->offset) + 6, file.size());
      EXPECT_EQ(0, std::memcmp(file.data() + record->offset, u"Far", 6));
      if (s == 4) {
        const ExternalSoundRecord* external = reinterpret_cast<const ExternalSoundRecord*>(record);
        EXPECT_EQ(INVALID_HANDLE_VALUE, external->file);
        EXPECT_EQ(path_, static_cast<const wchar_t*>(external->fileName));
      }
    }
    // A loaded item gains a reference and keeps its handle.
    EXPECT_EQ(f, velm::LoadBankItem(app_, velm::kBankFonts, 0));
    EXPECT_EQ(2, velm::GetBankItemRefCount(app_, velm::kBankFonts, f));
    velm::DestroyPlayerApp(app_);
    app_ = nullptr;
  }
}

// Musics go to "Mid<n>.mid" files of the application's temporary folder, the
// counter running over the process; the last release deletes the file.
TEST_F(Banks, MusicsAreWrittenToNumberedFiles) {
  for (const bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed banks" : "plain banks");
    aw::Application app;
    if (compressed) app.header.flags1 |= aw::AppHeader::kCompressedBanks;
    app.frames.push_back(aw::Frame{});
    aw::Bytes midi = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    for (int m = 0; m < 2; ++m) {
      midi.push_back(uint8_t(m));
      app.AddMusic(Sound(u"Tune", midi));
    }
    ASSERT_NE(nullptr, Create(app));
    velm::MusicFileCounter = 0;
    const uint32_t m0 = velm::LoadBankItem(app_, velm::kBankMusics, 0);
    const uint32_t m1 = velm::LoadBankItem(app_, velm::kBankMusics, 1);
    ASSERT_NE(0u, m0);
    ASSERT_NE(0u, m1);
    ASSERT_NE(nullptr, app_->TempFolder);
    std::wstring folder = app_->TempFolder;
    if (folder.back() != L'\\') folder += L'\\';
    for (int m = 0; m < 2; ++m) {
      const std::wstring file = folder + L"Mid" + std::to_wstring(m) + L".mid";
      SCOPED_TRACE(std::string(file.begin(), file.end()));
      EXPECT_EQ(aw::Bytes(midi.begin(), midi.end() - 1 + m), velmtest::ReadWholeFile(file));
      wchar_t path[MAX_PATH] = {};
      GetSoundData(app_->Media, m ? m1 : m0, path);
      EXPECT_EQ(file, path) << "the music's data is its file's path";
    }
    velm::AddBankItemRef(app_, velm::kBankMusics, m0);
    velm::ReleaseBankItemRef(app_, velm::kBankMusics, m0);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((folder + L"Mid0.mid").c_str()));
    velm::ReleaseBankItemRef(app_, velm::kBankMusics, m0);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((folder + L"Mid0.mid").c_str()));
    velm::DestroyPlayerApp(app_);
    app_ = nullptr;
  }
}

// The sequencer as the library's MCI seam sees it: the elements it is asked
// to open, widened from ANSI with the system's code page.
std::vector<std::wstring> g_opened;
MCIERROR RecordOpens(MCIDEVICEID, UINT message, DWORD_PTR, void* params, bool wide) {
  if (message != MCI_OPEN) return 0;
  if (wide) {
    auto* open = static_cast<MCI_OPEN_PARMSW*>(params);
    g_opened.push_back(open->lpstrElementName ? open->lpstrElementName : L"");
    open->wDeviceID = 7;
  } else {
    auto* open = static_cast<MCI_OPEN_PARMSA*>(params);
    wchar_t element[MAX_PATH] = {};
    if (open->lpstrElementName) MultiByteToWideChar(CP_ACP, 0, open->lpstrElementName, -1, element, MAX_PATH - 1);
    g_opened.push_back(element);
    open->wDeviceID = 7;
  }
  return 0;
}

// A frame whose program plays its bank music at the frame's start opens the
// sequencer on the "Mid<n>.mid" file the player wrote for it, in wide and in
// ANSI application data, from plain and compressed banks.
TEST_F(Banks, AFramesBankMusicOpensTheSequencerOnTheFileThePlayerWrote) {
  const struct {
    const char* what;
    aw::TextForm text;
    bool compressed;
  } cases[] = {{"PAMU", aw::TextForm::Wide, false},
               {"PAMU, compressed banks", aw::TextForm::Wide, true},
               {"PAME", aw::TextForm::Ansi, false},
               {"PAME, compressed banks", aw::TextForm::Ansi, true}};
  const aw::Bytes midi = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    aw::Application app;
    app.text = c.text;
    if (c.compressed) app.header.flags1 |= aw::AppHeader::kCompressedBanks;
    const uint16_t tune = app.AddMusic(Sound(u"Tune", midi));
    aw::Frame frame;
    frame.events = aw::AssembleEvents("event\n  if frame 0\n  do sound 2\n    7 \"Tune\" handle=" +
                                      std::to_string(tune) + "\nend\n");
    app.frames = {frame};
    g_opened.clear();
    velm::SetMciSender(&RecordOpens);
    velm::PlayerApp* player = Create(app);
    [&] {
      ASSERT_NE(nullptr, player);
      ASSERT_NE(nullptr, StartFirstFrame(player));
      EXPECT_EQ(0, velm::RunFramePass());
      ASSERT_NE(nullptr, player->TempFolder);
      std::wstring folder = player->TempFolder;
      if (folder.back() != L'\\') folder += L'\\';
      WIN32_FIND_DATAW found{};
      HANDLE find = FindFirstFileW((folder + L"Mid*.mid").c_str(), &found);
      ASSERT_NE(INVALID_HANDLE_VALUE, find) << "the music's file";
      const std::wstring file = folder + found.cFileName;
      EXPECT_FALSE(FindNextFileW(find, &found)) << "one music, one file";
      FindClose(find);
      EXPECT_EQ(midi, velmtest::ReadWholeFile(file));
      ASSERT_FALSE(g_opened.empty()) << "the music was played";
      for (const std::wstring& element : g_opened) EXPECT_EQ(file, element);
    }();
    if (player) {
      velm::EndAppRun(player);
      velm::DestroyPlayerApp(player);
      app_ = nullptr;
    }
    velm::SetMciSender(nullptr);
  }
}

using velmtest::SendToSequencer;
using velmtest::SequencerCall;
using velmtest::SequencerCallCount;

// Makes the folder and those above it that are missing; true when it is there.
bool MakeFolders(const std::wstring& folder) {
  for (size_t at = folder.find(L'\\', 3); at != std::wstring::npos; at = folder.find(L'\\', at + 1))
    CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
  CreateDirectoryW(folder.c_str(), nullptr);
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// While it lives, TMP and TEMP name a folder made for it, as a user's
// profile does for the system temporary folder.
class SystemTemporaryFolder {
 public:
  explicit SystemTemporaryFolder(const std::wstring& folder) {
    for (const wchar_t* name : {L"TMP", L"TEMP"}) kept_.push_back(velmtest::Environment(name));
    made_ = MakeFolders(folder);
    SetEnvironmentVariableW(L"TMP", folder.c_str());
    SetEnvironmentVariableW(L"TEMP", folder.c_str());
  }
  ~SystemTemporaryFolder() {
    SetEnvironmentVariableW(L"TMP", kept_[0].empty() ? nullptr : kept_[0].c_str());
    SetEnvironmentVariableW(L"TEMP", kept_[1].empty() ? nullptr : kept_[1].c_str());
  }
  bool Made() const { return made_; }

 private:
  std::vector<std::wstring> kept_;
  bool made_ = false;
};

bool SameFolder(std::wstring a, std::wstring b) {
  for (std::wstring* path : {&a, &b})
    while (!path->empty() && path->back() == L'\\') path->pop_back();
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}
std::string Utf8(const std::wstring& text) {
  std::string out(text.size() * 3 + 1, '\0');
  out.resize(size_t(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], int(out.size()), nullptr, nullptr)));
  if (!out.empty()) out.pop_back();
  return out;
}
std::u16string U16(const std::wstring& s) { return std::u16string(s.begin(), s.end()); }
std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }
std::wstring LongForm(const std::wstring& path) {
  wchar_t long_[MAX_PATH] = {};
  const DWORD length = GetLongPathNameW(path.c_str(), long_, MAX_PATH);
  return length && length < MAX_PATH ? long_ : L"";
}
// The names a folder holds, "." and ".." left out.
std::vector<std::wstring> Entries(const std::wstring& folder) {
  std::vector<std::wstring> names;
  for (const std::wstring& name : velmtest::FindNames(folder, L"*"))
    if (name != L"." && name != L"..") names.push_back(name);
  return names;
}

// Bank music played through the real sequencer, which opens its file by an
// ANSI name, while the system temporary folder lies in a folder named in
// another script than the ANSI code page's (1252 here): Cyrillic, Chinese,
// and Cyrillic nested so deep that its short form is longer than the
// sequencer takes. Every use opens the file the player wrote (a music file
// played by its name, the file named): played, played again, looped (its
// ends sent as the sequencer sends them), paused and resumed and played
// again, played by the name of a file in that folder, in a second frame and
// in a sub-application. The music files lie in the application's folder in
// the temporary folder, or in the Windows folder's "Temp" where no form of
// that folder's names suits the sequencer.
TEST_F(Banks, BankMusicOpensInATemporaryFolderNamedInAnotherScript) {
  enum Use { kPlay, kPlayAgain, kLoop, kPauseAndResume, kByName, kSecondFrame, kSubApplication };
  const struct {
    const char* what;
    Use use;
  } uses[] = {{"played", kPlay},
              {"played again", kPlayAgain},
              {"looped", kLoop},
              {"paused, resumed and played again", kPauseAndResume},
              {"a file in that folder played by its name", kByName},
              {"in a second frame", kSecondFrame},
              {"in a sub-application", kSubApplication}};
  std::wstring deep;
  for (int level = 0; level < 10; ++level) deep += std::wstring(level ? L"\\" : L"") + L"\x041F\x0430\x043F\x043A\x0430" + std::to_wstring(level);
  const struct {
    const char* what;
    std::wstring folder;  // in the test's folder
    bool elsewhere;       // the music files go to the Windows folder's "Temp"
  } folders[] = {{"Cyrillic", L"\x0416\x0430\x0440\x0431", false},
                 {"Chinese", L"\x65E5\x672C\x8A9E", false},
                 {"Cyrillic, ten folders deep", deep, true}};
  const aw::Bytes midi = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60,
                          'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x2F, 0};
  wchar_t windows[MAX_PATH] = {};
  ASSERT_NE(0u, GetWindowsDirectoryW(windows, MAX_PATH));
  const std::wstring windowsTemp = std::wstring(windows) + L"\\Temp";

  for (const auto& f : folders) {
    for (const auto& u : uses) {
      // A file played by name lies where the application put it: the player
      // cannot move it out of a folder that has no form the sequencer takes.
      if (u.use == kByName && f.elsewhere) continue;
      SCOPED_TRACE(std::string(f.what) + ", " + u.what);
      const std::wstring temp = folder_.File(f.folder);
      SystemTemporaryFolder redirected(temp);
      [&] {
        ASSERT_TRUE(redirected.Made());
        BOOL lossy = FALSE;
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, f.folder.c_str(), -1, nullptr, 0, nullptr, &lossy);
        ASSERT_TRUE(lossy) << "the folder's name is outside the ANSI code page";
        const std::wstring byName = temp + L"\\Tune.mid";
        ASSERT_TRUE(velmtest::WriteWholeFile(byName, midi));

        const std::string play = "  do sound 2\n    7 \"Tune\" handle=0\n";
        std::string program;
        size_t opens = 1;
        switch (u.use) {
          case kPlay: case kSecondFrame: case kSubApplication: program = play; break;
          case kPlayAgain: program = play + play; opens = 2; break;
          case kLoop: program = "  do sound 5\n    7 \"Tune\" handle=0\n    22 3\n"; break;
          case kPauseAndResume:
            program = play + "  do sound 9\n  do sound 10\n  do sound 9\n" + play;
            opens = 2;
            break;
          case kByName: program = "  do sound 26\n    40 " + velmtest::AssemblerQuoted(byName) + "\n"; break;
        }
        program = "event\n  if frame 0\n" + program + "end\n";
        aw::Application app;
        aw::Frame frame;
        if (u.use == kSubApplication) {
          aw::Application child;
          child.AddMusic(Sound(u"Tune", midi));
          frame.events = aw::AssembleEvents(program);
          child.frames = {frame};
          aw::SubApplicationRecord record;
          record.file = U16(folder_.Make(L"child.vln", aw::WriteApplication(child).bytes));
          frame = aw::Frame{};
          frame.Place(velmtest::AddSubApplication(app, record), 20, 10);
        } else {
          app.AddMusic(Sound(u"Tune", midi));
          if (u.use == kSecondFrame) {
            frame.events = aw::AssembleEvents("event\n  if frame 0\n  do frame 0\nend\n");
            app.frames.push_back(frame);
          }
          frame.events = aw::AssembleEvents(program);
        }
        app.frames.push_back(frame);

        velmtest::SequencerCalls().clear();
        velm::SetMciSender(&SendToSequencer);
        velm::PlayerApp* player = Create(app);
        ASSERT_NE(nullptr, player);
        ASSERT_NE(nullptr, StartFirstFrame(player));
        for (int pass = 0; pass < 500 && SequencerCallCount(MCI_OPEN) < opens; ++pass) velm::StepAppRun(player, 0);
        ASSERT_EQ(opens, SequencerCallCount(MCI_OPEN));
        if (u.use == kLoop) {
          // The sequencer's "played to the end", twice: the music plays again.
          for (int end = 0; end < 2; ++end)
            SendMessageW(velm::Host.MainWindow, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, 0);
          EXPECT_EQ(3u, SequencerCallCount(MCI_PLAY));
        }
        for (const SequencerCall& call : velmtest::SequencerCalls()) {
          EXPECT_EQ(0u, call.result) << std::hex << "MCI message 0x" << call.message << " answered 0x"
                                     << call.result << " on \"" << Utf8(call.element) << "\"";
          if (call.message != MCI_OPEN) continue;
          const std::wstring file = LongForm(call.element);
          EXPECT_EQ(midi, velmtest::ReadWholeFile(file)) << "the file opened holds the music";
          if (u.use == kByName) {
            EXPECT_TRUE(SameFolder(byName, file));
          } else {
            EXPECT_EQ(0, file.compare(file.find_last_of(L'\\') + 1, 3, L"Mid")) << "a music file the player wrote";
            EXPECT_TRUE(SameFolder(FolderOf(FolderOf(file)), f.elsewhere ? windowsTemp : LongForm(temp)))
                << "in a folder of the application's in the "
                << (f.elsewhere ? "Windows folder's Temp" : "system temporary folder");
          }
        }
      }();
      EndApp();
      velm::SetMciSender(nullptr);
      // Nothing of the run stays: the temporary folder holds the test's own
      // file, and the folders the music lay in are gone.
      const std::vector<std::wstring> own = {L"Tune.mid"};
      EXPECT_EQ(own, Entries(temp));
      for (const SequencerCall& call : velmtest::SequencerCalls()) {
        if (call.message == MCI_OPEN && !SameFolder(FolderOf(LongForm(call.element)), LongForm(temp))) {
          EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(FolderOf(call.element).c_str()))
              << "the music's folder is left: " << Utf8(call.element);
        }
      }
    }
  }
}

// The short form of a folder's path, "" when it has none.
std::wstring ShortForm(const std::wstring& path) {
  wchar_t short_[MAX_PATH] = {};
  const DWORD length = GetShortPathNameW(path.c_str(), short_, MAX_PATH);
  return length && length < MAX_PATH ? short_ : L"";
}

// Where the music files of a bank go, and that nothing of them stays: the
// folders are listed while the application runs and after its end, with the
// sequencer's fallback folder in the test's folder. A system temporary folder
// that no form of suits the sequencer (Cyrillic, ten folders deep): the
// music goes to the fallback folder and the private folder made first goes
// at once; the fallback folder as deep too: the music stays in the private
// folder, and the fallback folder keeps nothing. A system temporary folder
// whose short form is 107 characters, so that a private folder's is at most
// 119: "Mid0.mid" would open in it, but not every name ("Mid10.mid" on, eleven
// musics, each played): the music goes to the fallback folder and opens.
TEST_F(Banks, BankMusicFoldersLeaveNothingBehind) {
  std::wstring deep;
  for (int level = 0; level < 10; ++level)
    deep += std::wstring(level ? L"\\" : L"") + L"\x041F\x0430\x043F\x043A\x0430" + std::to_wstring(level);
  // 8.3 names, which are their own short form, make up the rest of the 107.
  std::wstring length107 = folder_.File(L"107");
  ASSERT_TRUE(CreateDirectoryW(length107.c_str(), nullptr));
  const std::wstring shortBase = ShortForm(length107);
  ASSERT_FALSE(shortBase.empty());
  for (size_t left = 107 - (shortBase.size() + 1); left;) {
    const size_t take = left > 9 ? (left - 9 >= 2 ? 8 : 6) : left - 1;
    length107 += L"\\" + std::wstring(take, L'N');
    left -= take + 1;
    ASSERT_TRUE(CreateDirectoryW(length107.c_str(), nullptr));
  }
  ASSERT_EQ(107u, ShortForm(length107).size() + 1);
  const struct {
    const char* what;
    std::wstring temp, fallback;  // in the test's folder, or a path
    int musics;
    bool inFallback;
  } cases[] = {{"no form of the temporary folder suits", folder_.File(deep), folder_.File(L"Windows Temp"), 1, true},
               {"neither folder suits", folder_.File(deep), folder_.File(L"Deep fallback\\" + deep), 1, false},
               {"the temporary folder's short form 107 long", length107, folder_.File(L"Windows Temp"), 11, true}};
  const aw::Bytes midi = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60,
                          'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x2F, 0};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring& temp = c.temp;
    const std::wstring& fallback = c.fallback;
    SystemTemporaryFolder redirected(temp);
    const std::wstring fallbackPath = fallback + L"\\";
    velm::SetSequencerFallbackFolder(fallbackPath.c_str());
    [&] {
      ASSERT_TRUE(redirected.Made());
      ASSERT_TRUE(MakeFolders(fallback));
      aw::Application app;
      std::string program = "event\n  if frame 0\n";
      for (int m = 0; m < c.musics; ++m) {
        const uint16_t handle = app.AddMusic(Sound(u"Tune" + U16(std::to_wstring(m)), midi));
        program += "  do sound 2\n    7 \"Tune" + std::to_string(m) + "\" handle=" + std::to_string(handle) + "\n";
      }
      aw::Frame frame;
      frame.events = aw::AssembleEvents(program + "end\n");
      app.frames = {frame};
      velmtest::SequencerCalls().clear();
      velm::SetMciSender(&SendToSequencer);
      velm::PlayerApp* player = Create(app);
      ASSERT_NE(nullptr, player);
      ASSERT_NE(nullptr, StartFirstFrame(player));
      for (int pass = 0; pass < 500 && SequencerCallCount(MCI_OPEN) < size_t(c.musics); ++pass)
        velm::StepAppRun(player, 0);
      ASSERT_EQ(size_t(c.musics), SequencerCallCount(MCI_OPEN));
      ASSERT_NE(nullptr, player->TempFolder);
      const std::wstring music = player->TempFolder;
      EXPECT_TRUE(SameFolder(FolderOf(music.substr(0, music.size() - 1)), c.inFallback ? fallback : temp))
          << "the music lies in " << Utf8(music);
      // The application's one folder of music, in the fallback folder or in
      // the temporary folder; nothing in the other.
      EXPECT_EQ(c.inFallback ? 1u : 0u, velmtest::FindNames(fallback, L"Qzt*.tmp").size());
      EXPECT_EQ(c.inFallback ? 0u : 1u, velmtest::FindNames(temp, L"Qzt*.tmp").size());
      if (!c.inFallback) return;
      // Each music opens, by a name the sequencer takes: 128 ANSI bytes at
      // most, with the terminator.
      for (const SequencerCall& call : velmtest::SequencerCalls()) {
        EXPECT_EQ(0u, call.result) << std::hex << "MCI message 0x" << call.message << " answered 0x"
                                   << call.result << " on \"" << Utf8(call.element) << "\"";
        if (call.message == MCI_OPEN) {
          EXPECT_LT(velmtest::AnsiBytes(call.element), 129) << Utf8(call.element);
        }
      }
    }();
    EndApp();
    velm::SetMciSender(nullptr);
    velm::SetSequencerFallbackFolder(nullptr);
    for (const std::wstring& name : Entries(temp)) ADD_FAILURE() << "left in the temporary folder: " << Utf8(name);
    for (const std::wstring& name : Entries(fallback)) ADD_FAILURE() << "left in the fallback folder: " << Utf8(name);
  }
}

// The sound output object the Ogg conversion asks for the output format: a
// manager over an API that answers 16-bit stereo at 22050 Hz.
class OutputApi : public CSoundAPI {
 public:
  OutputApi() : CSoundAPI(nullptr) {}
  CSoundManager* CreateManager(HWND) override { return nullptr; }
  void GetOutputFormat(const WAVEFORMATEX*, WAVEFORMATEX* out) override {
    *out = {};
    out->wFormatTag = WAVE_FORMAT_PCM;
    out->nChannels = 2;
    out->nSamplesPerSec = 22050;
    out->wBitsPerSample = 16;
  }
  void Release() override {}
};
class OutputManager : public CSoundManager {
 public:
  explicit OutputManager(CSoundAPI* api) : CSoundManager(api) {}
  CSound* CreateSound() override { return nullptr; }
};
int g_api = 0;
void* VELM_STDCALL MakeApi(intptr_t) { return &g_api; }
void ReleaseApi(void*) {}

// Short Ogg sounds become WAVE images at load, through the sound filters:
// below 200,000 bytes and within 4.8 seconds of the output format
// (6 x 4 x 22050 x 80 / 100 = 423,360 bytes).
TEST_F(Banks, ShortOggSoundsBecomeWave) {
  velm::SetSoundApiHooks(MakeApi, ReleaseApi);
  velmtest::FilterFolder filters({L"ogg.sft"});
  CSoundFilterMgr* manager = CreateSoundFilterMgr();
  ASSERT_NE(nullptr, manager);
  manager->LoadFiltersW(filters.Path().c_str(), 0);
  OutputApi api;
  static OutputManager* output;
  OutputManager made(&api);
  output = &made;
  velm::Media.CreateSoundManager = [](HWND) -> void* { return output; };
  auto ogg = [](uint32_t size, uint32_t decoded) {
    aw::Bytes b = {'O', 'g', 'g', 'S'};
    Append(b, U32(decoded));
    b.resize(size, 0x55);
    return b;
  };
  aw::Application app;
  app.frames.push_back(aw::Frame{});
  app.AddSound(Sound(u"A", ogg(199999, 1000)));
  app.AddSound(Sound(u"B", ogg(200000, 1000)));
  app.AddSound(Sound(u"C", ogg(100, 423360)));
  app.AddSound(Sound(u"D", ogg(100, 423361)));
  app.AddSound(Sound(u"E", ogg(4, 0)));
  ASSERT_NE(nullptr, Create(app));
  velm::Host.SoundFilterManager = manager;
  const struct {
    const char* what;
    uint32_t decoded;  // 0: kept as Ogg
  } cases[] = {{"199,999 bytes", 1000}, {"200,000 bytes stay Ogg", 0}, {"decoded at the limit", 423360},
               {"decoded beyond it", 0}, {"too short for a stream", 0}};
  for (uint32_t s = 0; s < 5; ++s) {
    SCOPED_TRACE(cases[s].what);
    const uint32_t sound = velm::LoadBankItem(app_, velm::kBankSounds, s);
    ASSERT_NE(0u, sound);
    const uint8_t* data = static_cast<const uint8_t*>(GetSoundDataPtr(app_->Media, sound));
    ASSERT_NE(nullptr, data);
    const int size = GetSoundData(app_->Media, sound, nullptr);
    if (!cases[s].decoded) {
      EXPECT_EQ(0, std::memcmp(data, "OggS", 4));
      continue;
    }
    ASSERT_EQ(static_cast<int>(cases[s].decoded + 44), size);
    EXPECT_EQ(0, std::memcmp(data, "RIFF", 4));
    EXPECT_EQ(0, std::memcmp(data + 8, "WAVEfmt ", 8));
    EXPECT_EQ(0, std::memcmp(data + 36, "data", 4));
    uint32_t dataSize, rate;
    std::memcpy(&dataSize, data + 40, 4);
    std::memcpy(&rate, data + 24, 4);
    EXPECT_EQ(cases[s].decoded, dataSize);
    EXPECT_EQ(11025u, rate) << "the filter's own format";
    EXPECT_EQ(0, data[44]);
    EXPECT_EQ(0xFF, data[44 + 255]);
  }
  EXPECT_EQ(output, velm::Host.SoundObject);
  velm::DestroyPlayerApp(app_);
  app_ = nullptr;
  velm::Host.SoundObject = nullptr;
  velm::Host.SoundFilterManager = nullptr;
  manager->UnloadAll();
  manager->Release();
}

// Damaged items of every kind: refused, nothing read beyond their bytes (the
// item and every block the readers make end against a guard page).
TEST(BankItems, DamagedItemsAreRefusedWithinBounds) {
  const aw::TextForm wide = aw::TextForm::Wide;
  const aw::Bytes wave(40, 7);
  aw::FontItem arial;
  const aw::Bytes font = aw::EncodeFontItem(arial, wide, false);
  auto packedForm = [](const aw::Bytes& body, uint32_t stated) {
    const aw::Bytes packed = aw::Deflate(body);
    aw::Bytes out = U32(stated);
    Append(out, U32(static_cast<uint32_t>(packed.size())));
    Append(out, packed);
    return out;
  };
  auto sound = [&](aw::SoundItem item, auto edit) {
    edit(item);
    return aw::EncodeSoundItem(item, wide);
  };
  auto music = [&](aw::SoundItem item, bool compressed, auto edit) {
    edit(item);
    return aw::EncodeMusicItem(item, wide, compressed);
  };
  auto cut = [](aw::Bytes b, size_t n) {
    b.resize(b.size() - n);
    return b;
  };
  aw::Bytes longFont = font;
  longFont.resize(200, 1);
  aw::Bytes image(32, 0);  // width 0: read as 8 x 8
  image[8] = 16;
  image[16] = 4;
  image.resize(48, 0);
  enum Kind { kFont, kSound, kMusic, kImage };
  const struct {
    const char* what;
    Kind kind;
    bool compressed;
    aw::Bytes bytes;
  } cases[] = {
      {"font record cut", kFont, false, cut(font, 1)},
      {"font stream beyond the record", kFont, true, packedForm(longFont, 104)},
      {"font stream short of the record", kFont, true, packedForm(cut(font, 8), 104)},
      {"sound name longer than the item", kSound, false,
       sound(Sound(u"Name", {}), [](aw::SoundItem& i) { i.nameLengthField = 40; })},
      {"sound name longer than a stored item", kSound, false,
       sound(Sound(u"Name", {}, aw::SoundItem::kStreamed), [](aw::SoundItem& i) { i.nameLengthField = 40; })},
      {"stored sound beyond the file", kSound, false,
       sound(Sound(u"S", wave, aw::SoundItem::kStreamedByPath), [](aw::SoundItem& i) { i.dataSizeField = 900; })},
      {"sound data cut", kSound, false, cut(aw::EncodeSoundItem(Sound(u"S", wave), wide), 1)},
      {"sound packed size beyond the item", kSound, false,
       sound(Sound(u"S", wave, aw::SoundItem::kDeflated), [](aw::SoundItem& i) { i.packedSizeField = 5000; })},
      {"sound stream beyond its stated size", kSound, false,
       sound(Sound(u"S", wave, aw::SoundItem::kDeflated), [](aw::SoundItem& i) { i.dataSizeField = 10; })},
      {"music name longer than the item", kMusic, false,
       music(Sound(u"Long name", {}), false, [](aw::SoundItem& i) { i.nameLengthField = 90; })},
      {"music data cut", kMusic, false, cut(aw::EncodeMusicItem(Sound(u"M", wave), wide, false), 3)},
      {"music stream beyond its unpacked size", kMusic, true,
       music(Sound(u"M", wave), true, [](aw::SoundItem& i) { i.unpackedSizeField = 30; })},
      {"music unpacked size below a header", kMusic, true, packedForm(aw::Bytes(20, 0), 20)},
      {"music header's size beyond the block", kMusic, true,
       music(Sound(u"M", wave), true, [](aw::SoundItem& i) { i.dataSizeField = 0xF0; })},
      {"image header cut", kImage, false, aw::Bytes(image.begin(), image.begin() + 20)},
      {"image data beyond the item", kImage, false, [&] { aw::Bytes b = image; b[8] = 200; return b; }()},
  };
  velm::SetGuardPageMode(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t* bytes = static_cast<uint8_t*>(velm::GuardAlloc(c.bytes.size() + 1, 1));
    std::memcpy(bytes, c.bytes.data(), c.bytes.size());
    velm::MemorySource source(bytes, static_cast<uint32_t>(c.bytes.size()));
    int rc = 0;
    if (c.kind == kFont) {
      uint8_t record[velm::kFontRecordSizeW];
      rc = velm::ReadFontItem(source, c.compressed, true, record);
    } else if (c.kind == kImage) {
      velm::ImageItem item;
      rc = velm::ReadImageItem(source, c.compressed, &item);
      velm::FreeImageItem(&item);
    } else {
      velm::SoundItemData item;
      rc = c.kind == kSound ? velm::ReadSoundItem(source, true, &item)
                            : velm::ReadMusicItem(source, c.compressed, true, &item);
      velm::FreeSoundItem(&item);
    }
    EXPECT_NE(0, rc);
    velm::GuardFree(bytes);
  }
  velm::SetGuardPageMode(false);
}

}  // namespace

namespace {

// Images with alpha keep their colours and alpha in every stored form of the
// bank, loaded through a frame that places them: plain rows and alpha plane,
// zlib-packed in a compressed bank, and the compressed bank's stored form,
// whose data is LZ4-packed (rows and alpha plane, or 32-bit pixels with the
// alpha in the fourth byte, red and blue in either order).
TEST_F(Banks, ImagesWithAlphaKeepTheirColoursInEveryForm) {
  const struct {
    const char* what;
    bool compressed, stored;
    uint8_t mode, flags;
    int pixels;  // 0 plain rows and alpha plane, 1 B G R A, 2 R G B A
  } forms[] = {{"plain, 24-bit", false, false, aw::kMode24, 0x10, 0},
               {"compressed bank, 24-bit", true, false, aw::kMode24, 0x10, 0},
               {"stored form, LZ4, 24-bit", true, true, aw::kMode24, 0x18, 0},
               {"stored form, LZ4, 32-bit", true, true, aw::kMode32, 0x18, 0},
               {"stored form, LZ4 BGRA", true, true, aw::kMode32, 0x98, 1},
               {"stored form, LZ4 RGBA", true, true, aw::kMode32, 0x38, 2}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.what);
    aw::Application app;
    if (form.compressed) app.header.flags1 |= aw::AppHeader::kCompressedBanks;
    aw::Picture picture(8, 8, 0x336699);
    picture.At(1, 1) = 0x00FF00;
    aw::ImageItem item = aw::ImageItem::FromPicture(picture, form.mode, 0, 0);
    item.flags = form.flags;
    if (form.pixels == 0) {
      item.data.insert(item.data.end(), 8 * 8, 0xC0);
    } else {
      item.data.clear();
      for (uint32_t p : picture.pixels) {
        const uint8_t r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF;
        const aw::Bytes bytes = form.pixels == 1 ? aw::Bytes{b, g, r, 0xC0} : aw::Bytes{r, g, b, 0xC0};
        Append(item.data, bytes);
      }
    }
    if (form.flags & 0x08) {
      aw::Bytes packed = U32(static_cast<uint32_t>(item.data.size()));
      Append(packed, aw::Lz4Literals(item.data));
      item.data = packed;
    }
    item.storedInCompressedBank = form.stored;
    const uint16_t image = app.AddImage(item);
    aw::Frame frame;
    frame.Place(ImageBackdrop(app, image), 0, 0);
    app.frames.push_back(frame);
    ASSERT_NE(nullptr, Create(app));
    ASSERT_TRUE(Load(0));
    const uint16_t handle = app_->Banks[velm::kBankImages].ForwardMap[image];
    ASSERT_NE(0, handle);
    cSurfaceHandle* surface = NewSurfaceHandle();
    ASSERT_TRUE(CreateSurfaceFromImage(app_->Media, handle, surface, 1));
    uint32_t colour = 0, green = 0;
    surface->GetPixel(3, 3, &colour);
    surface->GetPixel(1, 1, &green);
    EXPECT_EQ(0x336699u, colour & 0xFFFFFF) << std::hex << colour;
    EXPECT_EQ(0x00FF00u, green & 0xFFFFFF) << std::hex << green;
    ASSERT_TRUE(surface->HasAlpha());
    EXPECT_EQ(0xC0, surface->GetAlphaBuffer()[3 * surface->GetAlphaPitch() + 3]);
    EmptySurface(surface);
    DeleteSurfaceHandle(surface);
    FreeLoadedFrame();
    velm::DestroyPlayerApp(app_);
    app_ = nullptr;
  }
}
}  // namespace
