// The readers of the application data: the data header and the chunk table,
// then every indexed frame with its placements, the definitions the frame
// marks (their data loaded, fixed up and walked for bank items, movements
// and animations), the placed objects, every placement found by its handle,
// the collision kinds, the frame's and its layers' effect records walked for
// their image parameters, and one image item at each bank offset with what
// the library would read of its data measured, on a copy of its exact size,
// on every display mode. The first byte of an input picks the case (bit 0:
// the definitions are loaded for a Direct3D display; bit 1: the file is the
// sub-application's); the rest is the file. Seeds are applications that the
// application-file writer makes, among them enciphered and packed-and-
// enciphered bodies with a data check, frame palettes, shader blocks,
// effect records and image items cut short.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app.h"
#include "bank_items.h"
#include "chunk_ids.h"
#include "data/reader/app_reader.h"
#include "data/reader/bank_items.h"
#include "data/reader/effect_bank.h"
#include "data/reader/frame_reader.h"
#include "data/reader/object_def_data.h"
#include "definitions.h"
#include "effects.h"
#include "images.h"
#include "kinds.h"
#include "ground/records/app_format.h"
#include "ground/records/stored_frame.h"
#include "velm/image_data.h"
#include "support.h"

namespace aw = velm::appwriter;

namespace {

// The plug-in lists as the reader hands them on: each entry after its list's
// count, a movement plug-in's index inside that count, every name and
// subtitle a text ended inside its own block.
class Host final : public velm::ReaderHost {
 public:
  int PrepareExtensions(uint32_t count) override {
    extensions_ = count;
    return 0;
  }
  int LoadExtension(uint32_t slot, const velm::WideChar* name, const velm::WideChar* subtitle) override {
    if (extensions_ < 0) std::abort();
    Touch(name);
    Touch(subtitle);
    return 0;
  }
  int PrepareMovementPlugins(uint32_t count) override {
    movements_ = count;
    return 0;
  }
  int LoadMovementPlugin(uint32_t index, const velm::WideChar* name) override {
    if (index >= movements_ || !name) std::abort();
    Touch(name);
    return 0;
  }

 private:
  static void Touch(const velm::WideChar* text) {
    volatile size_t length = text ? velm::WideLength(text) : 0;
    (void)length;
  }
  int64_t extensions_ = -1;
  int64_t movements_ = 0;
};

void FlipHandle(uint16_t* handle, int, void*, void*) {
  uint8_t bytes[2];
  std::memcpy(bytes, handle, 2);
  bytes[0] ^= 1;
  std::memcpy(handle, bytes, 2);
}

// The movement entries and the plug-in slots lie inside the data; edit data
// that grows keeps what followed it and the size word names the new size.
void CheckMovementsAndEditData(velm::ObjectDef* def) {
  velm::MovementEntry entry;
  for (uint32_t m = 0; m < 4; ++m) {
    if (!velm::DefMovementEntry(def, m, &entry)) continue;
    if (entry.Data < def->Data || entry.Data + entry.Size > def->Data + def->DataSize) std::abort();
    velm::SetMovementPluginSlot(entry.Data, entry.Size, nullptr);
    if (velm::MovementPluginSlot(entry.Data, entry.Size)) std::abort();
  }
  if (velm::WideChar* name = velm::SubAppFileName(def)) name[259] = 0;
  uint32_t size = 0;
  const uint8_t* edit = velm::DefEditData(def, &size);
  if (!edit || size > 4096) return;
  const uint32_t tail = def->DataSize - static_cast<uint32_t>(edit - def->Data) - size;
  std::vector<uint8_t> last(def->Data + def->DataSize - tail, def->Data + def->DataSize);
  std::vector<uint8_t> grown(edit, edit + size);
  grown.resize(size + 6, 0xEE);
  velm::WriteU32(grown.data(), size + 6);
  if (velm::ReplaceDefEditData(def, grown.data(), size + 6) == 0) {
    if (velm::ReadU32(def->Data) != def->DataSize) std::abort();
    if (std::memcmp(def->Data + def->DataSize - tail, last.data(), tail) != 0) std::abort();
  }
}

void TouchImageParam(uint16_t* handle, int, void* block, void* size) {
  const uint8_t* at = reinterpret_cast<const uint8_t*>(handle);
  const uint8_t* start = static_cast<const uint8_t*>(block);
  if (at < start || !velm::Inside(static_cast<uint64_t>(at - start), 4, *static_cast<uint32_t*>(size))) std::abort();
}

// The frame's effect record and its layers' records, read as the frame start
// reads them and walked for their image parameters inside their blocks.
void ReadFrameEffects(const velm::StoredApp& app, velm::StoredFrame& frame) {
  velm::FrameEffectRecord record;
  if (velm::ReadFrameEffectRecord(frame.FrameEffect, frame.FrameEffectSize, &record)) {
    uint32_t size = frame.FrameEffectSize;
    velm::EnumEffectImageParams(app.EffectBank, app.EffectBankSize, record.params, TouchImageParam,
                                frame.FrameEffect, &size);
  }
  for (int32_t layer = 0; layer < frame.LayerCount; ++layer) {
    if (!velm::ReadLayerEffectRecord(frame.LayerEffects, frame.LayerEffectsSize, static_cast<uint32_t>(layer),
                                     &record))
      continue;
    uint32_t size = frame.LayerEffectsSize;
    velm::EnumEffectImageParams(app.EffectBank, app.EffectBankSize, record.params, TouchImageParam,
                                frame.LayerEffects, &size);
  }
  if (frame.Palette) {
    volatile uint8_t last = frame.Palette[velm::kPaletteBlockSize - 1];
    (void)last;
  }
}

void ReadFrames(velm::ByteSource& source, velm::StoredApp& app, Host& host, bool direct3D) {
  for (uint32_t f = 0; f < app.FramesSeen; ++f) {
    if (!app.FrameOffsets[f]) continue;
    velm::StoredFrame frame;
    std::memset(&frame, 0, sizeof frame);
    velm::BeginFrameDefinitionMarks(&app);
    if (source.Seek(app.FrameOffsets[f]) == 0 &&
        velm::ReadFrameChunks(source, app.FrameEnds[f], &app, &frame, host) == 0) {
      // The layers' placements lie inside the frame's; their names end inside
      // their blocks.
      for (int32_t l = 0; l < frame.LayerCount; ++l) {
        const velm::FrameLayer& layer = frame.Layers[l];
        if (layer.FirstPlacement < 0 || layer.PlacementCount < 0 ||
            static_cast<int64_t>(layer.FirstPlacement) + layer.PlacementCount > frame.PlacementCount)
          std::abort();
        volatile size_t length = layer.Name ? velm::WideLength(layer.Name) : 0;
        (void)length;
      }
      velm::MarkPlacedDefinitions(&app, &frame);
      for (uint32_t d = 0; d < app.DefCount; ++d) {
        velm::ObjectDef* def = &app.Defs[d];
        if (def->State & velm::kDefLoadPending) velm::LoadObjectDefData(&app, def, source, direct3D);
        if (!def->Data) continue;
        velm::EnumObjectDefBankItems(&app, def, FlipHandle, nullptr, nullptr);
        uint32_t size = 0, count = 0;
        for (uint32_t m = 0; m < 4; ++m) velm::DefMovementData(def, m, &size, &count);
        uint32_t frames = 0;
        for (uint32_t a = 0; a < 4; ++a)
          for (uint32_t dir = 0; dir < 32; dir += 7) velm::DefAnimationFrames(def, a, dir, &frames);
        CheckMovementsAndEditData(def);
      }
      velm::GetFrameCollisionKinds(&app, &frame);
      for (int guard = 0; guard < 100000 && velm::NextPlacedObject(&app, &frame); ++guard) {
      }
      ReadFrameEffects(app, frame);
      // Every placement is found again by its handle; a handle past the map
      // finds none.
      for (int32_t p = 0; p < frame.PlacementCount && p < 4096; ++p) {
        const velm::FramePlacement* found = velm::PlacementByHandle(&frame, frame.Placements[p].Handle);
        if (!found || found->Handle != frame.Placements[p].Handle) std::abort();
        velm::PlacementDef(&app, frame.Placements[p]);
      }
      if (velm::PlacementByHandle(&frame, static_cast<uint32_t>(frame.PlacementMapSize) + 1)) std::abort();
    }
    velm::FreeStoredFrame(&frame);
  }
}

void ReadImages(velm::ByteSource& source, velm::StoredApp& app) {
  const velm::BankIndex& bank = app.Banks[velm::kBankImages];
  const bool compressed = app.Header.flags1 & 0x8000;
  for (uint32_t h = 0; bank.Offsets && h < bank.ItemCount && h < 64; ++h) {
    if (!bank.Offsets[h] || source.Seek(bank.Offsets[h])) continue;
    velm::ImageItem item;
    std::memset(&item, 0, sizeof item);
    if (velm::ReadImageItem(source, compressed, &item) == 0 && item.Data) {
      // The data lies inside the block the item owns.
      volatile uint8_t touched = item.DataSize ? item.Data[item.DataSize - 1] : 0;
      (void)touched;
      // What the library would read of it, for a mode-0 item on every
      // display, is measured inside the data and found there. It is measured
      // on a copy in a block of the data's exact size: the player's blocks
      // leave room after small data and after a compressed bank's stream,
      // where a read beyond the data would go unseen.
      uint8_t* exact = static_cast<uint8_t*>(std::malloc(item.DataSize ? item.DataSize : 1));
      if (!exact) std::abort();
      if (item.DataSize) std::memcpy(exact, item.Data, item.DataSize);
      velm::ImageItem measured = item;
      measured.Data = exact;
      const velm::ImageItemHeader& h = item.Header;
      for (const int display : {kModePalette, kModeRGB24, kModeRGB15, kModeRGB16, kModeRGB32}) {
        const uint64_t read =
            velm::ImageSourceBytes(h.Width, h.Height, velm::ImageItemAddFlags(h), display, exact, item.DataSize);
        if (velm::ImageItemDataHeld(measured, display) != (read != velm::kImageSourceRefused)) std::abort();
        if (read != velm::kImageSourceRefused && read > item.DataSize) std::abort();
      }
      std::free(exact);
    }
    velm::FreeImageItem(&item);
  }
}

// The font, sound and music items at their offsets.
void ReadOtherItems(velm::ByteSource& source, velm::StoredApp& app) {
  const bool compressed = app.Header.flags1 & 0x8000;
  const bool wide = app.WideData;
  for (int b = velm::kBankFonts; b <= velm::kBankMusics; ++b) {
    const velm::BankIndex& bank = app.Banks[b];
    for (uint32_t h = 0; bank.Offsets && h < bank.ItemCount && h < 64; ++h) {
      if (!bank.Offsets[h] || source.Seek(bank.Offsets[h])) continue;
      if (b == velm::kBankFonts) {
        uint8_t record[velm::kFontRecordSizeW];
        velm::ReadFontItem(source, compressed, wide, record);
        continue;
      }
      velm::SoundItemData item;
      const int rc = b == velm::kBankSounds ? velm::ReadSoundItem(source, wide, &item)
                                            : velm::ReadMusicItem(source, compressed, wide, &item);
      if (rc == 0) {
        // The name and the data lie inside the block the item owns.
        volatile uint8_t touched = item.Data && item.DataSize ? item.Data[item.DataSize - 1] : 0;
        touched = item.Name && item.NameBytes ? item.Name[item.NameBytes - 1] : touched;
        (void)touched;
      }
      velm::FreeSoundItem(&item);
    }
  }
}

// An application with a data check, shader effects, a palette and a password,
// its frames' sub-chunks and the chunks read with the key material in `form`.
aw::Application Checked(aw::BodyForm form, aw::TextForm text) {
  aw::Application app;
  app.text = text;
  app.keyText = u"secret";
  app.buildPath = u"C:\\Build\\game.exe";
  app.copyright = u"(c) nobody";
  app.dataCheck = aw::DataCheck::kValid;
  app.globalValues = {{false, 7, 0}, {true, 0, 2.5f}};
  app.globalStrings = {u"left", u"right"};
  aw::Effect effect;
  effect.name = "Tint";
  effect.data = aw::Bytes(16, 0x5C);
  effect.params = {{"amount", aw::kParamFloat}, {"texture", aw::kParamImage}, {"steps", aw::kParamInt}};
  aw::EffectBank bank;
  bank.effects = {effect, std::nullopt, effect};
  app.effectBank = bank;
  const uint16_t image = app.AddImage(aw::ImageItem::FromPicture(aw::Picture(4, 4, 0x123456), aw::kMode24, 2, 2));
  aw::EffectParams params;
  params.effect = 2;
  params.values = {aw::EffectParams::Float(0.5f), image, 3};
  aw::AnimationDirection still;
  still.frames = {image};
  aw::Animation animation;
  animation.directions[0] = still;
  aw::ObjectData shaded;
  shaded.movements = {aw::Movement::BouncingBall(8, 1)};
  shaded.animations = {animation};
  aw::Frame frame;
  const uint16_t def = app.AddDefinition(aw::kAnimatedObject, u"Shaded", shaded.Encode(text));
  app.definitions[def].inkEffect = aw::kInkShader;
  app.definitions[def].effectParams = params;
  frame.Place(def, 10, 10);
  aw::Palette palette;
  for (uint32_t i = 0; i < 256; ++i) palette.colours[i] = i * 0x010101u;
  frame.palette = palette;
  frame.password = u"door";
  frame.header.flags |= aw::FrameHeader::kPassword;
  aw::FrameEffect frameEffect;
  frameEffect.params = params;
  frame.effect = frameEffect;
  aw::Layer back;
  back.effect = aw::LayerEffect{aw::kInkShader, 0, params, std::nullopt};
  aw::Layer front;
  front.name = u"Front";
  front.effect = aw::LayerEffect{aw::kInkShader, 0, params, std::nullopt};
  frame.layers = {back, front};
  frame.Place(def, 20, 20, 1);
  app.frames = {frame};
  // Two display shader records and the data they point into.
  app.displayShaders = {{{}, aw::Bytes(8, 0xAB)}, {{}, aw::Bytes(8, 0xAB)}};
  app.editChunks = [form](std::vector<aw::ChunkToWrite>& chunks) {
    for (aw::ChunkToWrite& chunk : chunks) {
      // The frames' sub-chunks, and the chunks the reader deciphers with the
      // key material (all after the editor path, where it is made).
      for (aw::ChunkToWrite& sub : chunk.children)
        if (sub.id != aw::chunk::kEnd) sub.form = form;
      if (chunk.id == aw::chunk::kFrameHandles || chunk.id == aw::chunk::kGlobalValues ||
          chunk.id == aw::chunk::kGlobalStrings || chunk.id == aw::chunk::kCopyright ||
          chunk.id == aw::chunk::kDataCheck)
        chunk.form = form;
    }
  };
  return app;
}

}  // namespace

namespace velmfuzz {

std::vector<Bytes> Seeds() {
  std::vector<Bytes> seeds;
  auto add = [&](uint8_t flags, const aw::Application& app) {
    Bytes seed = {flags};
    const aw::Bytes bytes = aw::WriteApplication(app).bytes;
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    seeds.push_back(seed);
  };
  // A small demo: a backdrop and two balls with movements and animations,
  // the bank items compressed.
  aw::Application small;
  small.header.flags1 |= aw::AppHeader::kCompressedBanks;
  aw::Picture backdropPicture(24, 16, 0x336699);
  aw::ImageBackdrop backdrop;
  backdrop.width = 24;
  backdrop.height = 16;
  backdrop.image = small.AddImage(aw::ImageItem::FromPicture(backdropPicture));
  aw::Frame frame;
  frame.Place(small.AddDefinition(aw::kImageBackdrop, u"Backdrop", backdrop.Encode()), 0, 0);
  for (int i = 0; i < 2; ++i) {
    aw::AnimationDirection still;
    const aw::Picture ballPicture(4, 4, 0xFF00FFu >> i);
    still.frames.push_back(small.AddImage(aw::ImageItem::FromPicture(ballPicture, aw::kMode24, 2, 2)));
    aw::Animation animation;
    animation.directions[0] = still;
    aw::ObjectData ball;
    ball.movements.push_back(aw::Movement::BouncingBall(static_cast<uint16_t>(8 + 8 * i), 1));
    ball.animations = {animation, animation};
    frame.Place(small.AddDefinition(aw::kAnimatedObject, u"Ball", ball.Encode(small.text)), 4 + 8 * i, 8);
  }
  small.frames.push_back(frame);
  add(0, small);
  add(1, small);
  // The same with every plain chunk compressed.
  aw::Application packed = small;
  packed.keyText = u"key";
  packed.editChunks = [](std::vector<aw::ChunkToWrite>& chunks) {
    for (aw::ChunkToWrite& chunk : chunks) {
      for (aw::ChunkToWrite& sub : chunk.children)
        if (sub.id != 0x7F7F) sub.form = aw::BodyForm::Compressed;
      const bool inPlace = (chunk.id >= 0x6666 && chunk.id <= 0x6669) || chunk.id == 0x2256;
      if (chunk.children.empty() && !inPlace && chunk.id != 0x7F7F && chunk.id != 0x2223)
        chunk.form = aw::BodyForm::Compressed;
    }
  };
  add(0, packed);
  // ANSI text, globals, two frames with layers and a password.
  aw::Application ansi;
  ansi.text = aw::TextForm::Ansi;
  ansi.globalValues = {{false, 5, 0}, {true, 0, 1.5f}};
  ansi.globalStrings = {u"one", u"two"};
  aw::Frame first;
  first.layers.push_back(aw::Layer{});
  first.password = u"pass";
  ansi.frames = {first, aw::Frame{}};
  // Fonts, sounds (in memory, deflated, left in the file) and musics.
  aw::FontItem font;
  font.font.face = u"Courier";
  aw::SoundItem sound;
  sound.name = u"Ring";
  sound.data = aw::Bytes(64, 3);
  for (aw::Application* with : {&ansi, &small}) {
    with->AddFont(font);
    for (uint32_t flags : {0u, 0x4000u, 0x10u, 0x20u}) {
      sound.flags = flags;
      with->AddSound(sound);
    }
    sound.flags = 0;
    with->AddMusic(sound);
  }
  add(0, small);
  add(2, ansi);
  // ANSI texts and questions, sub-applications with one and two name fields,
  // a plug-in object with edit data and a plug-in movement, each followed by
  // an appearing transition.
  aw::Application kinds;
  kinds.text = aw::TextForm::Ansi;
  aw::TransitionRecord fade;
  fade.transition = aw::FourCC("FADE");
  fade.module = u"velmwipe";
  aw::Frame placed;
  auto kindData = [&](uint16_t type, const aw::Bytes& bytes) {
    aw::ObjectData data;
    data.kindData = bytes;
    data.appear = fade;
    placed.Place(kinds.AddDefinition(type, u"Kind", data.Encode(kinds.text)), 0, 0);
  };
  aw::TextBlock text;
  for (const char16_t* item : {u"Hello", u"World!"}) {
    aw::Paragraph paragraph;
    paragraph.font = 1;
    paragraph.text = item;
    text.paragraphs.push_back(paragraph);
  }
  kindData(aw::kText, text.Encode(kinds.text));
  kindData(aw::kQuestion, text.Encode(kinds.text));
  for (bool second : {false, true}) {
    aw::SubApplicationRecord sub;
    sub.file = u"C:\\sub.dat";
    if (second) sub.second = u"";
    sub.trailing = {'T', 'A', 'I', 'L'};
    kindData(aw::kSubApplication, sub.Encode(kinds.text));
  }
  aw::ObjectData plugin;
  aw::EditData edit;
  edit.version = 1;
  edit.payload = aw::Bytes(12, 0x11);
  plugin.editData = edit.Encode();
  plugin.appear = fade;
  aw::Movement mover;
  mover.type = aw::Movement::kPlugin;
  mover.name = u"mover";
  mover.typeData = aw::Bytes(20, 0x22);
  plugin.movements = {mover};
  placed.Place(kinds.AddDefinition(aw::kFirstExtension, u"Plug-in", plugin.Encode(kinds.text)), 0, 0);
  kinds.frames.push_back(placed);
  add(0, kinds);
  // The plug-in lists (entries of the new and the old form, one passed over)
  // and embedded files, in wide and ANSI text.
  for (aw::TextForm text : {aw::TextForm::Wide, aw::TextForm::Ansi}) {
    for (bool oldForm : {false, true}) {
      aw::Application listed;
      listed.text = text;
      aw::ExtensionList extensions;
      extensions.oldForm = oldForm;
      aw::ExtensionEntry first;
      first.name = u"first";
      first.subtitle = u"First";
      aw::ExtensionEntry skipped;
      skipped.slot = 1;
      skipped.name = u"gone";
      skipped.skipped = true;
      aw::ExtensionEntry third;
      third.slot = 2;
      third.name = u"third";
      extensions.entries = {first, skipped, third};
      listed.extensions = extensions;
      aw::MovementPluginList movements;
      aw::MovementPluginEntry mover;
      mover.name = u"mover";
      mover.extra = aw::Bytes(6, 0x33);
      movements.entries = {mover, mover};
      listed.movementPlugins = movements;
      aw::EmbeddedFile level;
      level.name = u"C:\\Work\\Game\\data\\level.txt";
      level.data = aw::Bytes(40, 'L');
      aw::EmbeddedFile empty;
      empty.name = u"C:\\Work\\empty.bin";
      listed.embeddedFiles = {level, empty};
      listed.frames.push_back(aw::Frame{});
      add(0, listed);
    }
  }
  // A data check over global values and strings, the frame handles, the
  // effect bank with an image parameter, a definition and a frame and two
  // layers with shader effects, the display's shader blocks, a frame palette
  // and a password: in plain bodies (which mutations reach field by field),
  // and with every body the key material deciphers enciphered, or packed and
  // enciphered.
  // Image items of 8 to 11 bytes in the run-compressed form with its pixels
  // in pixel runs (flag byte 0x41): the first bytes of such a form, shorter
  // than its size word, its row table's place and its first row entry; in a
  // bank as it is and as a compressed bank's streams.
  for (const bool compressedBank : {false, true}) {
    aw::Application cut;
    if (compressedBank) cut.header.flags1 |= aw::AppHeader::kCompressedBanks;
    const aw::Picture picture(4, 2, 0x123456);
    for (size_t bytes = 8; bytes <= 11; ++bytes) {
      aw::ImageItem item = aw::ImageItem::FromPicture(picture);
      item.flags = 0x41;
      item.data = aw::EncodeRunCompressed(picture, aw::kMode24);
      item.data.resize(bytes);
      cut.AddImage(item);
    }
    cut.frames.push_back(aw::Frame{});
    add(0, cut);
  }
  add(0, Checked(aw::BodyForm::Plain, aw::TextForm::Wide));
  for (aw::BodyForm form : {aw::BodyForm::Enciphered, aw::BodyForm::CompressedEnciphered})
    for (aw::TextForm text : {aw::TextForm::Wide, aw::TextForm::Ansi}) add(0, Checked(form, text));
  return seeds;
}

}  // namespace velmfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x7FFFFFFF) return 0;
  const bool direct3D = data[0] & 1, subApp = data[0] & 2;
  // The file in a block of its exact size.
  const uint32_t length = static_cast<uint32_t>(size - 1);
  uint8_t* file = static_cast<uint8_t*>(std::malloc(length ? length : 1));
  std::memcpy(file, data + 1, length);
  velm::MemorySource source(file, length);
  velm::StoredApp app;
  std::memset(&app, 0, sizeof app);
  app.File = velm::NoFile();
  app.IsSubApp = subApp;
  Host host;
  if (velm::ReadAppDataHeader(source, &app, false, 0) == 0 && velm::ReadAppChunks(source, &app, host) == 0) {
    // What the chunk table holds lies inside the file.
    for (uint32_t f = 0; f < app.FramesSeen; ++f)
      if (app.FrameOffsets[f] > length || app.FrameEnds[f] > length) std::abort();
    ReadFrames(source, app, host, direct3D);
    ReadImages(source, app);
    ReadOtherItems(source, app);
  }
  velm::FreeStoredApp(&app);
  std::free(file);
  return 0;
}
