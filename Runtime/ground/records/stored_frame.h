// What a frame's chunk gives a frame: its header, name, palette, layers,
// virtual rectangle, placed objects, fades, texts and effect records. The
// player's FrameData begins with this record; the frame reader fills it
// without any Windows call.
#pragma once

#include <cstdint>

#include "ground/records/wide_text.h"

namespace velm {

// Stored frame header (sub-chunk 0x3334).
struct FrameHeader {
  int32_t Width;
  int32_t Height;
  uint32_t BackgroundColour;  // 0x00BBGGRR
  uint32_t Flags;
};
static_assert(sizeof(FrameHeader) == 16, "FrameHeader: 16 bytes");

// A frame palette block: u16 version, u16 entry count, 256 entries {red,
// green, blue, flags}.
constexpr uint32_t kPaletteBlockSize = 4 + 256 * 4;

// Layer flags.
enum : uint32_t {
  kLayerXCoef = 0x1,
  kLayerYCoef = 0x2,
  kLayerNoSave = 0x4,
  kLayerVisible = 0x10,
  kLayerWrapX = 0x20,
  kLayerWrapY = 0x40,
  kLayerEffectFlag = 0x80,
  kLayerChanged = 0x10000,
  kLayerHideRequest = 0x20000,
  kLayerShowRequest = 0x40000,
};

// A layer of a frame.
struct FrameLayer {
  WideChar* Name;
  int32_t OffsetX, OffsetY;
  int32_t PendingOffsetX, PendingOffsetY;
  int32_t BackdropCount;
  void* Backdrops;            // run-time backdrops
  int32_t ZoneCapacity, ZoneCount;
  void* Zones;                // ladder zones
  uint32_t Flags;
  float CoefX, CoefY;
  int32_t PlacementCount;
  int32_t FirstPlacement;     // the layer's placements: PlacementCount from here
  uint32_t InkEffect;         // low 16 bits the code, 13 shader effect
  uintptr_t InkParam;         // the parameter, or the layer's effect object for code 13
  void* ZoneLists;
  int32_t ObjectCounter;      // order value of the next object created on the layer
  uint32_t StoredFlags;
  float StoredCoefX, StoredCoefY;
  int32_t StoredPlacementCount, StoredFirstPlacement;
};

// An object placed in a frame by the author.
struct FramePlacement {
  uint16_t Handle;
  uint16_t DefHandle;
  int32_t X, Y;
  uint16_t ParentType;
  uint16_t ParentHandle;
  uint16_t Layer;
  uint16_t ObjectType;        // of the definition, when the handle names one
  void* BackdropSprites[4];   // sprites of the placement and its wrap copies, null none
};

struct StoredFrame {
  FrameHeader Header;
  WideChar* Name;
  uint8_t* Palette;           // kPaletteBlockSize bytes, or null
  int32_t LayerCount;
  FrameLayer* Layers;
  int32_t VirtualRect[4];     // left, top, right, bottom
  uint8_t HasVirtualRect;
  int32_t StoredWidth, StoredHeight;  // the header's size before a fitted frame takes the monitor's
  int32_t PlacementCount;
  int32_t PlacementMapSize;
  uint16_t* PlacementMap;     // placement index per placement handle, 0xFFFF none
  FramePlacement* Placements;
  int32_t PlacementCursor;
  uint8_t PlacementsRead;     // the placements chunk was read and accepted
  uint8_t* FadeIn;            // transition records (0x333B, 0x333C)
  uint32_t FadeInSize;
  uint8_t* FadeOut;
  uint32_t FadeOutSize;
  WideChar* Text3343;
  uint16_t RandomSeed;        // 0xFFFF: from the clock
  uint32_t TimerFactor;
  uint8_t* LayerEffects;      // 20-byte records, one per layer
  uint32_t LayerEffectsSize;
  uint8_t* FrameEffect;       // {ink, parameter, effect index, count, values}
  uint32_t FrameEffectSize;
  uint32_t Word334C;
};

// Frees what the frame reader filled in (names, palette, layers and their
// names, placements, fades, texts, effect records) and clears the fields.
void FreeStoredFrame(StoredFrame* frame);

}  // namespace velm
