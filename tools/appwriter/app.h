// An application as the writer models it: every stored field is a public
// member with the value a plain application would have, so a test changes
// the one it is about and writes the file.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bank_items.h"
#include "bytes.h"
#include "chunk.h"
#include "definitions.h"
#include "effects.h"
#include "events.h"
#include "files.h"
#include "images.h"
#include "plugins.h"
#include "text.h"
#include "transition_record.h"

namespace velm::appwriter {

// The application header chunk (112 bytes).
struct AppHeader {
  uint32_t sizeField = 112;
  uint16_t flags1 = 0;  // 0x8000: bank items compressed (and their offsets 256 higher)
  uint16_t flags2 = 0;
  uint16_t displayMode = 0;
  uint16_t flags3 = 0;
  int16_t windowWidth = 640;
  int16_t windowHeight = 480;
  int32_t initialScore = 0;  // written as its complement
  int32_t initialLives = 3;  // written as its complement
  std::array<uint16_t, 4> controlTypes{5, 0, 0, 0};  // 0 none, 1-4 joystick, 5 keyboard
  // Per player: up, down, left, right, fire 1 to 4 (virtual keys).
  std::array<std::array<uint16_t, 8>, 4> keys{{{0x26, 0x28, 0x25, 0x27, 0x10, 0x11, 0x20, 0x0D}}};
  uint32_t borderColour = 0;
  std::optional<uint32_t> frameCount;  // default: the number of frames
  uint32_t frameRate = 50;
  std::array<uint8_t, 4> options{};

  static constexpr uint16_t kCompressedBanks = 0x8000;

  Bytes Encode(uint32_t frames) const;
};

struct GlobalValue {
  bool isFloat = false;
  int32_t integer = 0;
  float real = 0;
};

// A frame's palette (sub-chunk 0x3337): u16 version, u16 count, 256 entries
// {red, green, blue, flags}.
struct Palette {
  uint16_t version = 0x300;
  uint16_t count = 256;
  std::array<uint32_t, 256> colours{};  // COLORREF
  std::array<uint8_t, 256> flags{};

  Bytes Encode() const;
};

// A layer (sub-chunk 0x3341): u32 flags, f32 x and y coefficients, u32
// placement count, u32 first placement, the name. The placement range is the
// layer's run of the frame's placements unless given. The scroll is
// multiplied by a coefficient only with its flag; a wrapping layer repeats
// with the frame's width or height as period.
struct Layer {
  enum Flags : uint32_t { kXCoef = 0x1, kYCoef = 0x2, kNoSave = 0x4, kVisible = 0x10, kWrapX = 0x20, kWrapY = 0x40,
                          kEffectFlag = 0x80 };
  uint32_t flags = kVisible;
  float coefX = 1.0f, coefY = 1.0f;
  std::u16string name = u"Layer 1";
  std::optional<uint32_t> placementCount, firstPlacement;
  // The layer's record in the frame's layer effects (written when a layer of
  // the frame has one; the others get an empty record).
  std::optional<LayerEffect> effect;
};

// A placed object (20 bytes in sub-chunk 0x3338).
struct Placement {
  uint16_t handle = 0;
  uint16_t definition = 0;
  int32_t x = 0, y = 0;
  uint16_t parentType = 0, parentHandle = 0;
  uint16_t layer = 0;
  uint16_t reserved = 0;
};

struct FrameHeader {
  enum Flags : uint32_t { kNameInTitle = 0x0001, kScreenBackground = 0x0002, kNotFilled = 0x0004,
                          kPlayfieldObstacles = 0x0020, kPassword = 0x0040, kFitted = 0x0100,
                          kBankItemsOnCreate = 0x0400, kNoEffectSurface = 0x0800, kOwnGlobals = 0x1000,
                          kBackdropItemsAtStart = 0x10000, kNotLoadable = 0x40000, kKeepWindowSurface = 0x80000,
                          kAllItemsAtStart = 0x100000 };
  int32_t width = 640, height = 480;
  uint32_t background = 0x00FFFFFF;  // COLORREF
  uint32_t flags = 0;
};

struct Frame {
  FrameHeader header;
  std::u16string name = u"Frame 1";
  std::optional<std::u16string> password;
  std::optional<Palette> palette;
  std::vector<Layer> layers{Layer{}};
  // Written grouped by layer (a stable sort), which is the order of the layers' ranges.
  std::vector<Placement> placements;
  std::optional<std::array<int32_t, 4>> virtualRect;  // left, top, right, bottom
  std::optional<TransitionRecord> fadeIn, fadeOut;
  std::optional<EventProgram> events = EventProgram{};
  std::optional<uint16_t> randomSeed;
  std::optional<FrameEffect> effect;       // sub-chunk 0x3349
  std::optional<uint32_t> placementCheck;  // default: the header chunk's checksum
  std::map<uint16_t, BodyForm> forms;      // body forms of this frame's sub-chunks
  std::vector<ChunkToWrite> extraChunks;      // written before the closing sub-chunk

  // Places a definition and returns the placement's handle (handles count up from 0).
  uint16_t Place(uint16_t definition, int32_t x, int32_t y, uint16_t layer = 0);
};

// The data check (chunk 0x2242) over the stored bytes from the build-path chunk
// (written before the editor path then) to the check itself.
enum class DataCheck { kNone, kValid, kWrong, kMissing };

struct Application {
  TextForm text = TextForm::Wide;
  std::optional<std::array<char, 4>> magic;  // default "PAMU" or "PAME" by `text`
  uint16_t formatVersion = 0x0302;
  uint16_t word6 = 0;
  uint32_t product = 0;
  uint32_t build = 290;  // placements are read from builds 280 to 400

  AppHeader header;
  std::u16string name = u"Application";
  std::u16string author;     // 0x2225, left out when empty
  std::u16string copyright;  // 0x223A, left out when empty
  std::u16string keyText;    // 0x223B, left out when empty
  std::u16string editorPath = u"C:\\Work\\application.src";
  std::u16string buildPath;  // 0x222F, left out when empty (unless the data check needs it)
  std::vector<GlobalValue> globalValues;      // 0x2232 when not empty
  std::vector<std::u16string> globalStrings;  // 0x2233 when not empty
  std::optional<ExtensionList> extensions = ExtensionList{};  // object plug-ins (0x2234, or 0x2228 in the old form)
  std::optional<MovementPluginList> movementPlugins;        // 0x223E
  std::vector<EmbeddedFile> embeddedFiles;                  // 0x2238 when not empty
  std::optional<uint32_t> embeddedCountField;
  std::optional<EffectBank> effectBank;                     // 0x2243, before the definitions
  std::vector<DisplayShader> displayShaders;                // 0x2258 and 0x2259 when not empty
  Bytes menu, menuImages, icon, extendedOptions;  // raw blocks, left out when empty
  // The position chunk (0x222C): the frame window is made only when it has a
  // body; left out when empty.
  Bytes position = Bytes(8, 0);
  std::optional<uint32_t> codePage;
  std::optional<std::vector<uint16_t>> frameHandles;  // default: handle i is frame i

  std::vector<ObjectDef> definitions;
  std::vector<Frame> frames;
  // The banks; an item's application handle is its index, an empty entry has no item.
  std::vector<std::optional<ImageItem>> images;
  std::vector<std::optional<FontItem>> fonts;
  std::vector<std::optional<SoundItem>> sounds;
  std::vector<std::optional<SoundItem>> musics;

  DataCheck dataCheck = DataCheck::kNone;
  uint8_t dataCheckXor = kDataCheckXor;
  // The fixed byte the data check value's first byte is XORed with.
  static constexpr uint8_t kDataCheckXor = 0x5A;

  std::map<uint16_t, BodyForm> forms;  // body forms by chunk id (frames' own first)
  std::optional<Bytes> keyOverride;    // encipher with this instead of the derived key text
  std::vector<ChunkToWrite> extraChunks;  // written before the frames
  // Called with the complete chunk list before it is written.
  std::function<void(std::vector<ChunkToWrite>&)> editChunks;
  // Called with each bank item's bytes (bank 0 images, 1 fonts, 2 sounds, 3
  // musics; the application handle) before the bank's offsets are laid out.
  std::function<void(uint16_t bank, uint16_t handle, Bytes& item)> editItems;

  // Adds a definition with the next handle (its index) and returns the handle.
  uint16_t AddDefinition(uint16_t type, std::u16string name, Bytes data);
  // Add a bank item and return its application handle.
  uint16_t AddImage(ImageItem item);
  uint16_t AddFont(FontItem item);
  uint16_t AddSound(SoundItem item);
  uint16_t AddMusic(SoundItem item);

  Bytes Key() const;
  bool CompressedBanks() const { return header.flags1 & AppHeader::kCompressedBanks; }
};

// The written file: its bytes, where each chunk lies, and what the reader will
// compare with.
struct AppFile {
  Bytes bytes;
  std::vector<ChunkRecord> chunks;  // file order, sub-chunks after their frame
  uint32_t headerChecksum = 0;
  Bytes key;

  // The record of the nth chunk with this id (depth first), or null.
  const ChunkRecord* Find(uint16_t id, int nth = 0) const;
};

// The 16-byte data header: magic, u16 format version, u16, u32 product, u32 build.
Bytes EncodeDataHeader(const Application& app);

// The application's chunks in the order they are written (before `editChunks`).
std::vector<ChunkToWrite> BuildChunks(const Application& app);

// The whole file: the data header and the chunks, `editChunks` applied.
AppFile WriteApplication(const Application& app);

// Writes bytes to a file; false when that fails.
bool SaveBytes(const std::string& path, const Bytes& bytes);

}  // namespace velm::appwriter
