/*
 * Reads one frame's stored data into a StoredFrame and then answers questions about the objects
 * placed in it. ReadFrameChunks walks the sub-chunks in file order, gives each known id to a small
 * reader and, once the end chunk is met, lets CheckFrame compare the parts that refer to one
 * another. Placements name their definitions by handle, so the app's definitions have to be loaded
 * before the frame for ObjectType to be filled in. The marking and cursor functions work later on
 * the accepted placements and keep their results in the app's definitions or in the frame's
 * cursor. The blocks hung on the frame belong to it until FreeStoredFrame.
 */
#include "data/reader/frame_reader.h"

#include <cstring>

#include "data/reader/app_reader.h"
#include "data/reader/chunk_reader.h"
#include "data/reader/object_def_data.h"
#include "ground/records/app_format.h"
#include "ground/records/player_memory.h"

namespace velm {

namespace {

constexpr uint32_t kPlacementRecord = 20;
constexpr uint32_t kLayerRecord = 20;
constexpr uint32_t kLayerEffectRecord = 20;

// The bits pass through memcpy because viewing the integer through a float pointer would break the
// aliasing rules.
float ReadF32(const uint8_t* p) {
  const uint32_t bits = ReadU32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Reads the word straight from the source, with no key involved. `bytes` must be 2 or 4 to fit the
// local buffer. A chunk longer than the word is accepted, since the caller seeks to its end
// afterwards, and `*value` is left alone on failure.
int ReadFixedWord(ByteSource& source, const ChunkHeader& h, uint32_t bytes, uint32_t* value) {
  if (h.size < bytes) return kErrFile;
  uint8_t word[4] = {};
  const int rc = source.Read(word, bytes);
  if (!rc) *value = bytes == 2 ? ReadU16(word) : ReadU32(word);
  return rc;
}

int ReadSubHeader(ByteSource& source, uint32_t end, ChunkHeader* sub) {
  // The position is compared first because the subtraction is unsigned: at position 104 with end
  // 100 it would wrap to a huge room and let the read go on.
  if (source.Position() > end || end - source.Position() < kChunkHeaderSize) return kErrFile;
  const int rc = ReadChunkHeader(source, sub);
  if (rc) return rc;
  return sub->End() <= end ? 0 : kErrFile;
}

// Layers: u32 count, then per layer {u32 flags, f32 x and y coefficients, u32
// placement count, u32 first placement, NUL-ended name}.
int ParseLayers(StoredFrame* frame, const uint8_t* block, uint32_t size, bool wide, ReaderHost& host) {
  if (size < 4) return kErrFile;
  const uint32_t count = ReadU32(block);
  // A coarse bound that keeps a wild count from reaching the allocation: a block of 100 bytes can
  // pass with at most 5 layers. The exact test is made for each record in the loop.
  if (count > size / kLayerRecord) return kErrFile;
  // One element more than needed, so an empty list still asks for a nonzero block and leaves
  // Layers non-null, which is how a second layer list is detected.
  FrameLayer* layers = AllocZeroArray<FrameLayer>(count + 1);
  if (!layers) return kErrSilent;
  // The frame owns the array before a record is parsed, so after an early return FreeStoredFrame
  // can still reach the names made so far.
  frame->Layers = layers;
  frame->LayerCount = static_cast<int32_t>(count);
  uint32_t at = 4;
  for (uint32_t i = 0; i < count; ++i) {
    if (!Inside(at, kLayerRecord, size)) return kErrFile;
    FrameLayer& layer = layers[i];
    const uint8_t* r = block + at;
    layer.Flags = layer.StoredFlags = ReadU32(r);
    layer.CoefX = layer.StoredCoefX = ReadF32(r + 4);
    layer.CoefY = layer.StoredCoefY = ReadF32(r + 8);
    layer.PlacementCount = layer.StoredPlacementCount = ReadI32(r + 12);
    layer.FirstPlacement = layer.StoredFirstPlacement = ReadI32(r + 16);
    at += kLayerRecord;
    const uint8_t* name = block + at;
    // Cannot wrap, because the fixed part of the record was just found to lie inside the block.
    const uint32_t room = size - at;
    uint32_t units = 0;
    if (wide) {
      while (2 * units + 1 < room && ReadU16(name + 2 * units)) ++units;
      // The loop stopped for lack of room, not at a zero unit. With 5 bytes of room, units 0 and 1
      // can be read but unit 2 cannot (2 * 2 + 1 is not below 5), so a name without a zero by then
      // is refused.
      if (2 * units + 1 >= room) return kErrFile;
      layer.Name = static_cast<WideChar*>(AllocBlock((units + 1) * sizeof(WideChar)));
      if (!layer.Name) return kErrSilent;
      // Runs through `units` itself so that the terminator is copied too.
      for (uint32_t k = 0; k <= units; ++k) layer.Name[k] = static_cast<WideChar>(ReadU16(name + 2 * k));
      at += 2 * (units + 1);
    } else {
      // The conversion takes no length, so a terminator inside the block has to be proven first.
      const void* nul = std::memchr(name, 0, room);
      if (!nul) return kErrFile;
      layer.Name = host.AnsiToWide(reinterpret_cast<const char*>(name));
      if (!layer.Name) return kErrSilent;
      at += static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - name) + 1;
    }
  }
  return 0;
}

// The previous text is freed only after the new chunk has been read, so a failed read keeps it.
// Wide data needs no conversion: the block itself becomes the text and passes to the frame. An
// ANSI block is temporary and is freed once converted; if the conversion fails, `*out` ends up
// null.
int ReadFrameText(ByteSource& source, const ChunkHeader& h, const StoredApp* app, ReaderHost& host,
                  WideChar** out) {
  uint8_t* block = nullptr;
  const int rc = ReadChunkData(source, h, &block, app->KeyState);
  if (rc) return rc;
  FreeAndClear(*out);
  if (app->WideData) {
    *out = reinterpret_cast<WideChar*>(block);
    return 0;
  }
  *out = host.AnsiToWide(reinterpret_cast<const char*>(block));
  FreeBlock(block);
  return *out ? 0 : kErrMemory;
}

// The frame's header and the rules that follow it.
void FrameHeaderRules(StoredApp* app, StoredFrame* frame, ReaderHost& host) {
  // A fitted frame takes the monitor's size and keeps the file's size aside for the virtual
  // rectangle's rules. A 640 x 480 frame on a 1920 x 1080 monitor gets StoredWidth 640,
  // StoredHeight 480, a header of 1920 x 1080 and the rectangle 0, 0, 1920, 1080.
  if (frame->Header.Flags & kFrameFitted) {
    frame->StoredWidth = frame->Header.Width;
    frame->StoredHeight = frame->Header.Height;
    int32_t width = 0, height = 0;
    host.MonitorSize(&width, &height);
    frame->Header.Width = width;
    frame->Header.Height = height;
    frame->VirtualRect[0] = frame->VirtualRect[1] = 0;
    frame->VirtualRect[2] = width;
    frame->VirtualRect[3] = height;
    frame->HasVirtualRect = 1;
  }
  // Called after the fitting, so the host sees the final size, and for unfitted frames as well.
  host.FrameHeaderRead(frame);
}

// The checks made once all sub-chunks are read.
int CheckFrame(StoredFrame* frame) {
  if (!frame->HasVirtualRect) {
    frame->VirtualRect[0] = frame->VirtualRect[1] = 0;
    frame->VirtualRect[2] = frame->Header.Width;
    frame->VirtualRect[3] = frame->Header.Height;
  }
  for (int32_t i = 0; i < frame->LayerCount; ++i) {
    FrameLayer& layer = frame->Layers[i];
    // Without this branch, a layer that asks for 12 placements would fail the range check against
    // a count of 0, and the whole frame would be refused instead of loading empty.
    if (!frame->PlacementsRead) {
      // Placements that were not accepted leave every layer empty.
      layer.PlacementCount = layer.StoredPlacementCount = 0;
      layer.FirstPlacement = layer.StoredFirstPlacement = 0;
      continue;
    }
    // The sum is made in 64 bits: a first index of 2147483647 plus one placement would overflow an
    // int32_t.
    if (layer.FirstPlacement < 0 || layer.PlacementCount < 0 ||
        static_cast<int64_t>(layer.FirstPlacement) + layer.PlacementCount > frame->PlacementCount)
      return kErrFile;
  }
  if (frame->LayerEffects) {
    const uint32_t size = frame->LayerEffectsSize;
    // The block starts with one 20-byte record per layer, so 3 layers need at least 60 bytes
    // before a record may be read.
    if (static_cast<uint64_t>(kLayerEffectRecord) * frame->LayerCount > size) return kErrFile;
    for (int32_t i = 0; i < frame->LayerCount; ++i) {
      const uint8_t* r = frame->LayerEffects + kLayerEffectRecord * i;
      // Each record gives a count of 4-byte values at 12 and their offset from the block's start
      // at 16. The 64-bit product keeps a count such as 0x40000000 from wrapping to 0.
      if (!Inside(ReadU32(r + 16), 4ull * ReadU32(r + 12), size)) return kErrFile;
    }
  }
  if (frame->FrameEffect) {
    const uint32_t size = frame->FrameEffectSize;
    // The size test comes first so that `size - 16` cannot wrap. A block of 24 bytes leaves room
    // for 2 values of 4 bytes.
    if (size < 16 || ReadU32(frame->FrameEffect + 12) > (size - 16) / 4) return kErrFile;
  }
  return 0;
}

}  // namespace

int ReadFrameChunks(ByteSource& source, uint32_t end, StoredApp* app, StoredFrame* frame, ReaderHost& host) {
  const uint8_t* key = app->KeyState;
  // Stays in place when the frame has no random seed sub-chunk.
  frame->RandomSeed = 0xFFFF;
  for (;;) {
    ChunkHeader h;
    int rc = ReadSubHeader(source, end, &h);
    if (rc) return rc;
    // The one way out of the loop that leads to success; running into `end` without this chunk
    // makes ReadSubHeader fail.
    if (h.id == kChunkEnd) break;
    // An empty sub-chunk is passed over whatever its id, so it does not clear a value read
    // earlier. With no data there is nothing to seek past.
    if (!h.size) continue;
    switch (h.id) {
      case kFrameHeader: {
        uint8_t header[16] = {};
        rc = ReadChunkToBuffer(source, h, header, 16, nullptr, key);
        if (rc) break;
        frame->Header.Width = ReadI32(header);
        frame->Header.Height = ReadI32(header + 4);
        frame->Header.BackgroundColour = ReadU32(header + 8);
        frame->Header.Flags = ReadU32(header + 12);
        // Tested on the size from the file, before a fitted frame replaces it with the monitor's.
        if (!FrameSizeValid(frame->Header.Width, frame->Header.Height)) {
          rc = kErrFile;
          break;
        }
        FrameHeaderRules(app, frame, host);
        break;
      }
      case kFrameName:
        rc = ReadFrameText(source, h, app, host, &frame->Name);
        break;
      case kFramePalette: {
        uint32_t size = 0;
        rc = ReplaceWithChunkData(source, h, key, &frame->Palette, &size);
        if (rc) break;
        // Checked before the conversion, which works on the block from byte 4 on and would
        // otherwise run past a short one.
        if (size < kPaletteBlockSize) {
          rc = kErrFile;
          break;
        }
        // Source and destination are the same memory, so the palette is converted in place.
        PreparePalette(frame->Palette + 4, frame->Palette + 4, host);
        break;
      }
      case kFramePlacements:
        rc = ReadFramePlacements(source, h, app, frame);
        break;
      case kFrameFadeIn:
      case kFrameFadeOut: {
        // Both fades share one path and differ only in the fields they fill. The flag word changed
        // below occupies bytes 12 to 15, hence the test for 16 bytes.
        uint8_t** block = h.id == kFrameFadeIn ? &frame->FadeIn : &frame->FadeOut;
        uint32_t* size = h.id == kFrameFadeIn ? &frame->FadeInSize : &frame->FadeOutSize;
        rc = ReplaceWithChunkData(source, h, key, block, size);
        // The record's texts are wide in wide data.
        if (!rc && app->WideData && *size >= 16) WriteU32(*block + 12, ReadU32(*block + 12) | 0x2);
        break;
      }
      case kFrameEvents: {
        uint8_t* block = nullptr;
        uint32_t size = 0;
        rc = ReadChunkData(source, h, &block, key, &size);
        if (rc) break;
        // The block is lent to the host for this call alone and is freed whatever the result.
        rc = host.FrameEvents(frame, block, size);
        FreeBlock(block);
        break;
      }
      case kFrameLayers: {
        uint8_t* block = nullptr;
        uint32_t size = 0;
        rc = ReadChunkData(source, h, &block, key, &size);
        if (rc) break;
        // ParseLayers overwrites the pointer without freeing, so a second list would lose the
        // first one and its names.
        if (frame->Layers) rc = kErrFile;  // one layer list per frame
        if (!rc) rc = ParseLayers(frame, block, size, app->WideData, host);
        FreeBlock(block);
        break;
      }
      case kFrameVirtualRect: {
        uint8_t rect[16] = {};
        rc = ReadChunkToBuffer(source, h, rect, 16, nullptr, key);
        if (rc) break;
        for (int i = 0; i < 4; ++i) frame->VirtualRect[i] = ReadI32(rect + 4 * i);
        frame->HasVirtualRect = 1;
        // Each side is treated alone. With a stored width of 640 and a monitor of 1920, a
        // rectangle 640 wide follows the frame to 1920, one 1000 wide is raised to 1920, and one
        // 3000 wide stays. Had the header come after this sub-chunk, FrameHeaderRules would
        // replace the rectangle instead.
        if (frame->Header.Flags & kFrameFitted) {
          int32_t* r = frame->VirtualRect;
          if (r[2] - r[0] == frame->StoredWidth || r[2] - r[0] < frame->Header.Width) r[2] = r[0] + frame->Header.Width;
          if (r[3] - r[1] == frame->StoredHeight || r[3] - r[1] < frame->Header.Height)
            r[3] = r[1] + frame->Header.Height;
        }
        break;
      }
      case kFrame3343:
        rc = ReadFrameText(source, h, app, host, &frame->Text3343);
        break;
      case kFrameRandomSeed: {
        uint32_t seed = 0;
        rc = ReadFixedWord(source, h, 2, &seed);
        if (!rc) frame->RandomSeed = static_cast<uint16_t>(seed);
        break;
      }
      case kFrameLayerEffects:
        rc = ReplaceWithChunkData(source, h, key, &frame->LayerEffects, &frame->LayerEffectsSize);
        break;
      case kFrameTimerFactor:
        rc = ReadFixedWord(source, h, 4, &frame->TimerFactor);
        break;
      case kFrameEffect:
        rc = ReplaceWithChunkData(source, h, key, &frame->FrameEffect, &frame->FrameEffectSize);
        break;
      case kFrame334C:
        rc = ReadFixedWord(source, h, 4, &frame->Word334C);
        break;
      // Unknown ids are no error; the seek below steps over their data.
      default:
        break;
    }
    if (rc) return rc;
    // Readers may stop short of the chunk's end, so the next header is found from the recorded
    // size and not from where the reading stopped.
    rc = source.Seek(h.End());
    if (rc) return rc;
  }
  return CheckFrame(frame);
}

int ReadFramePlacements(ByteSource& source, const ChunkHeader& header, StoredApp* app, StoredFrame* frame) {
  uint8_t* block = nullptr;
  uint32_t size = 0;
  int rc = ReadChunkData(source, header, &block, app->KeyState, &size);
  if (rc) return rc;
  const uint32_t count = size >= 2 ? ReadU16(block) : 0;
  // The block is a u16 count, 20 bytes per placement and a u32 check word: 3 placements need 2 +
  // 60 + 4 = 66 bytes. Bytes beyond that are ignored.
  if (size < 2 || 2 + static_cast<uint64_t>(kPlacementRecord) * count + 4 > size) {
    FreeBlock(block);
    return kErrFile;
  }
  // The old lists go before the acceptance test, so a refused block leaves the frame without
  // placements rather than with those of an earlier read.
  FreeAndClear(frame->Placements);
  FreeAndClear(frame->PlacementMap);
  frame->PlacementCount = frame->PlacementMapSize = 0;
  frame->PlacementsRead = 0;
  const uint32_t check = ReadU32(block + 2 + kPlacementRecord * count);
  const uint32_t build = app->DataHeader.build;
  // Refusal is not an error: the result is 0 with PlacementsRead still 0, and CheckFrame then
  // empties the layers.
  if (build < 280 || build > 400 || check != app->HeaderChecksum) {
    FreeBlock(block);
    return 0;
  }
  frame->Placements = AllocZeroArray<FramePlacement>(count + 1);
  if (!frame->Placements) rc = kErrMemory;
  uint32_t highest = 0;
  for (uint32_t i = 0; !rc && i < count; ++i) {
    const uint8_t* r = block + 2 + kPlacementRecord * i;
    FramePlacement& p = frame->Placements[i];
    p.Handle = ReadU16(r);
    p.DefHandle = ReadU16(r + 2);
    p.X = ReadI32(r + 4);
    p.Y = ReadI32(r + 8);
    p.ParentType = ReadU16(r + 12);
    p.ParentHandle = ReadU16(r + 14);
    p.Layer = ReadU16(r + 16);
    // A placement whose definition is unknown stays in the list with ObjectType 0, so later walks
    // have to look the definition up and skip it.
    if (const ObjectDef* def = PlacementDef(app, p)) p.ObjectType = def->Type;
    if (p.Handle > highest) highest = p.Handle;
  }
  FreeBlock(block);
  if (!rc) {
    // Indexed by handle, from 0 to the highest, plus one spare entry: a highest handle of 7
    // allocates 9 entries and gives a map size of 8.
    frame->PlacementMap = AllocZeroArray<uint16_t>(highest + 2);
    if (!frame->PlacementMap) rc = kErrMemory;
  }
  if (rc) {
    FreeAndClear(frame->Placements);
    return rc;
  }
  // Makes every entry 0xFFFF, meaning no placement. The count is a u16, so the largest real index
  // is 65534 and the two cannot be confused.
  std::memset(frame->PlacementMap, 0xFF, (highest + 2) * sizeof(uint16_t));
  // Goes backwards so that the first placement wins a shared handle: if placements 1 and 4 both
  // have handle 9, 4 is written and then replaced by 1.
  for (uint32_t i = count; i-- > 0;) frame->PlacementMap[frame->Placements[i].Handle] = static_cast<uint16_t>(i);
  frame->PlacementMapSize = static_cast<int32_t>(highest + 1);
  frame->PlacementCount = static_cast<int32_t>(count);
  frame->PlacementsRead = 1;
  return 0;
}

ObjectDef* PlacementDef(StoredApp* app, const FramePlacement& placement) {
  return FindObjectDef(app, placement.DefHandle);
}

void BeginFrameDefinitionMarks(StoredApp* app) {
  for (uint32_t i = 0; i < app->DefCount; ++i) {
    ObjectDef& def = app->Defs[i];
    // Release is assumed here and withdrawn by MarkPlacedDefinitions for definitions that the new
    // frame places again. One that is not loaded has nothing to release.
    if (def.State & kDefLoaded) def.State |= kDefReleasePending;
    def.PlacementCount = 0;
  }
}

void MarkPlacedDefinitions(StoredApp* app, const StoredFrame* frame) {
  const uint32_t flags = frame->Header.Flags;
  for (int32_t i = 0; i < frame->PlacementCount; ++i) {
    const FramePlacement& p = frame->Placements[i];
    ObjectDef* def = PlacementDef(app, p);
    if (!def) continue;
    // Sets both pending marks so that the old data is dropped and read anew. The reload mark
    // itself stays until LoadObjectDefData clears it, so further placements of the same definition
    // come through here with the same outcome.
    if (def->State & kDefReloadWhenPlaced) {
      def->State = (def->State & ~(kDefLoaded | kDefBankItemsLoaded)) | kDefLoadPending | kDefReleasePending;
    } else {
      def->State &= ~kDefReleasePending;
      if (!(def->State & kDefLoaded)) def->State |= kDefLoadPending;
    }
    ++def->PlacementCount;
    // The mark is only added in this function, so one qualifying placement is enough for its
    // definition. The all-banks flag overrides the rest; backdrops follow their own flag; other
    // types need a placement without a parent and a definition that does not opt out.
    if (flags & kFrameAllBanks) {
      def->State |= kDefBanksAtFrameStart;
    } else if (def->Type <= kTypeImageBackdrop) {
      if (flags & kFrameBackdropBanks) def->State |= kDefBanksAtFrameStart;
    } else if (p.ParentType == 0 && !(def->Options & kDefOptionNotAtFrameStart)) {
      def->State |= kDefBanksAtFrameStart;
    }
  }
}

FramePlacement* NextPlacedObject(StoredApp* app, StoredFrame* frame) {
  while (frame->PlacementCursor >= 0 && frame->PlacementCursor < frame->PlacementCount) {
    FramePlacement* p = &frame->Placements[frame->PlacementCursor++];
    const ObjectDef* def = PlacementDef(app, *p);
    if (def && def->Type >= kTypeAnimated) return p;
  }
  // With 5 placements the cursor is left at 6, so further calls return null until it is set back.
  frame->PlacementCursor = frame->PlacementCount + 1;
  return nullptr;
}

FramePlacement* PlacementByHandle(StoredFrame* frame, uint32_t handle) {
  if (!frame->PlacementMap || handle >= static_cast<uint32_t>(frame->PlacementMapSize)) return nullptr;
  const uint16_t index = frame->PlacementMap[handle];
  // The comparison also turns away 0xFFFF, the entry of a handle that no placement uses.
  return index < frame->PlacementCount ? &frame->Placements[index] : nullptr;
}

void MarkObjectDefsUsedInFrame(StoredApp* app, const StoredFrame* frame) {
  for (uint32_t i = 0; i < app->DefCount; ++i) app->Defs[i].State &= ~kDefUsedInFrame;
  // A null frame is allowed and just clears the marks.
  if (!frame) return;
  for (int32_t i = 0; i < frame->PlacementCount; ++i)
    if (ObjectDef* def = PlacementDef(app, frame->Placements[i])) def->State |= kDefUsedInFrame;
}

ObjectDef* NextUsedObjectDef(StoredApp* app) {
  while (app->UsedDefCursor >= 0 && static_cast<uint32_t>(app->UsedDefCursor) < app->DefCount) {
    // The cursor is shared with ObjectDefByHandle, so a lookup made during this walk moves it: the
    // walk then goes on from the definition looked up, that one included.
    ObjectDef* def = &app->Defs[app->UsedDefCursor++];
    if ((def->State & kDefUsedInFrame) && def->Type >= kTypeAnimated) return def;
  }
  return nullptr;
}

uint32_t GetFrameCollisionKinds(StoredApp* app, const StoredFrame* frame) {
  uint32_t kinds = 0;
  for (int32_t i = 0; i < frame->PlacementCount; ++i) {
    const FramePlacement& p = frame->Placements[i];
    // Stops the walk rather than skipping the placement, which relies on the first layer's
    // placements standing at the front of the list.
    if (p.Layer != 0) break;
    const ObjectDef* def = PlacementDef(app, p);
    if (!def || !def->Data) continue;
    uint32_t kind = 0;
    // Backdrops store the kind as a plain word. Other types count only with object flag 0x0002 and
    // hold it in bits 4 and 5 of their options: 0x0020 gives (0x0020 >> 4) & 3 = 2.
    if (def->Type <= kTypeImageBackdrop)
      kind = DefU16(def, kBackdropObstacle);
    else if (DefObjectFlags(def) & 0x0002)
      kind = (DefU16(def, kDefOptions) >> 4) & 3;
    // Other kinds add nothing; a result of 3 means that both occur in the layer.
    if (kind == 1) kinds |= 1;
    if (kind == 2) kinds |= 2;
  }
  return kinds;
}

void FreeStoredFrame(StoredFrame* frame) {
  FreeAndClear(frame->Name);
  FreeAndClear(frame->Palette);
  // The names are separate blocks reached through the array, so they must go before it.
  for (int32_t i = 0; frame->Layers && i < frame->LayerCount; ++i) FreeBlock(frame->Layers[i].Name);
  FreeAndClear(frame->Layers);
  frame->LayerCount = 0;
  FreeAndClear(frame->Placements);
  FreeAndClear(frame->PlacementMap);
  frame->PlacementCount = frame->PlacementMapSize = 0;
  FreeAndClear(frame->FadeIn);
  FreeAndClear(frame->FadeOut);
  FreeAndClear(frame->Text3343);
  FreeAndClear(frame->LayerEffects);
  FreeAndClear(frame->FrameEffect);
}

}  // namespace velm
