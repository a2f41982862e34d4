/*
 * Tells whether a point, a rectangle or a sprite's mask meets a solid or platform backdrop. The
 * TestBackground functions pick the means by layer and frame flags: the collision plane, the scan
 * of the frame's layers, or the library's sprite search. A scan turns placements and run-time
 * backdrops into Candidates in window coordinates and hands them to a hit test until one answers
 * true. For large frames the scan reads a grid built at first use and kept in the layer's
 * ZoneLists; it holds the backdrops' places as they were then, until FreeLayerZoneLists drops it.
 */
#include "scene/frames/background_collisions.h"

#include <cmath>
#include <initializer_list>
#include <new>

#include "data/reader/frame_reader.h"
#include "data/reader/object_def_data.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "objects/records/object_hooks.h"
#include "scene/frames/layer_backdrops.h"
#include "scene/frames/object_defs.h"
#include "velm/bank.h"
#include "velm/collision.h"
#include "velm/sprite.h"

namespace velm {

namespace {

constexpr int32_t kZoneSize = 512;
constexpr int64_t kMaxZoneCells = 1 << 20;
constexpr int32_t kZoneBandSize = kZoneSize / kZoneBands;
// The playfield x where the grid's column starts (column 0 holds what lies
// left of 0, the last one everything from its start on).
int64_t ZoneColumnStart(int32_t column) { return (int64_t{column} - 1) * kZoneSize; }
// The library's sprite search over background sprites, obstacle or platform test.
constexpr int kSearchObstacle = 9, kSearchPlatform = 10;

bool WholePlayfield(const FrameData* frame) { return frame->Header.Flags & kFramePlaneCoordinates; }
bool FirstLayerWraps(const FrameData* frame) {
  return frame->LayerCount > 0 && (frame->Layers[0].Flags & (kLayerWrapX | kLayerWrapY));
}
int SearchFlags(int plane) { return plane ? kSearchPlatform : kSearchObstacle; }
// Solid ground counts in both tests, a platform only when plane is nonzero.
bool Counts(uint16_t obstacle, int plane) { return obstacle == kObstSolid || (obstacle == kObstPlatform && plane); }

const uint8_t* MaskBits(const CollisionMask* mask) {
  // The mask's rows start after a header whose size the mask itself gives, so sizeof must not take
  // its place.
  return reinterpret_cast<const uint8_t*>(mask) + mask->headerSize;
}

// One backdrop a scan meets: a placement (with its definition or its object)
// or a run-time backdrop, at its own rectangle in window coordinates.
struct Candidate {
  BackdropRect rect;
  uint16_t obstacle;
  // True when the whole rectangle collides and no mask is asked for.
  bool box;
  // Decides what a missing mask means: a placement then counts by its box, while a run-time
  // backdrop that wants a mask does not count.
  bool runtime;
  uint32_t image;
  ObjectRecord* object;  // a plug-in object that gives its own mask
};

// The candidate of a placement, false when it takes no part.
bool PlacementCandidate(PlayerApp* app, RunFrame* run, FrameData* frame, const FramePlacement& p, int32_t lx,
                        int32_t ly, Candidate* c) {
  ObjectDef* def = PlacementDef(app, p);
  if (!def || !def->Data) return false;
  // Bank items still absent are loaded here, ahead of the hit test's request for the image's mask.
  if (!(def->State & kDefBankItemsLoaded)) LoadObjectDefBankItemsOnCreate(def);
  c->runtime = false;
  c->object = nullptr;
  if (p.ObjectType <= kTypeImageBackdrop) {
    c->obstacle = DefU16(def, kBackdropObstacle);
    if (c->obstacle != kObstSolid && c->obstacle != kObstPlatform) return false;
    c->rect.left = p.X - lx;
    c->rect.top = p.Y - ly;
    c->rect.right = c->rect.left + static_cast<int32_t>(DefU32(def, kBackdropWidth));
    c->rect.bottom = c->rect.top + static_cast<int32_t>(DefU32(def, kBackdropHeight));
    // A shape has no image: its box serves.
    c->box = DefU16(def, kBackdropCollisionMode) != 0 || p.ObjectType == kTypeShapeBackdrop;
    c->image = p.ObjectType == kTypeImageBackdrop ? DefU16(def, kBackdropImage) : 0;
    return true;
  }
  if (!(DefObjectFlags(def) & 0x2)) return false;
  ObjectRecord* object = PlacementObject(run, p);
  if (!object) return false;
  const uint16_t options = DefU16(def, kDefOptions);
  // Bits 4 and 5 hold the obstacle kind: options 0x0025 give 2.
  c->obstacle = (options >> 4) & 3;
  if (c->obstacle != kObstSolid && c->obstacle != kObstPlatform) return false;
  // Objects are moved to window coordinates by the frame's scroll, not by lx and ly.
  // BuildLayerZoneGrid passes 0, 0 for those and must therefore add the scroll back.
  c->rect.left = object->X - object->HotX - frame->FrameScroll[0];
  c->rect.top = object->Y - object->HotY - frame->FrameScroll[1];
  c->rect.right = c->rect.left + object->Width;
  c->rect.bottom = c->rect.top + object->Height;
  // Built-in kinds collide by their box; a plug-in object by the mask it
  // gives, unless its options ask for the box.
  c->box = p.ObjectType < kTypeFirstExtension || (options & kDefOptionBoxCollision);
  c->object = c->box ? nullptr : object;
  c->image = 0;
  return true;
}

bool RuntimeCandidate(PlayerApp* app, const RuntimeBackdrop& item, int32_t lx, int32_t ly, Candidate* c) {
  if (item.Obstacle != kObstSolid && item.Obstacle != kObstPlatform) return false;
  ImageInfo info = {};
  int32_t width = 1, height = 1;
  // An image whose size cannot be read leaves a backdrop of 1 x 1 pixel.
  if (GetImageInfo(app->Media, item.Image, &info)) {
    width = info.width;
    height = info.height;
  }
  c->rect = {item.X - lx, item.Y - ly, item.X - lx + width, item.Y - ly + height};
  c->obstacle = item.Obstacle;
  c->box = item.FineCollision == 0;
  c->runtime = true;
  c->image = item.Image;
  c->object = nullptr;
  return true;
}

// The block map of a grid: blocks of 8 pixels, or larger ones when the map
// would pass 1 MB.
constexpr int32_t kFirstBlockShift = 3;
constexpr int64_t kMostBlockBytes = int64_t{1} << 20;

// One bit per block, each row padded to whole bytes: 130 columns take 17 bytes.
int64_t BlockRowBytes(const ZoneBlocks& blocks) { return (int64_t{blocks.blockColumns} + 7) / 8; }

void MakeZoneBlocks(const FrameData* frame, ZoneBlocks* blocks) {
  const int64_t fw = frame->Header.Width, fh = frame->Header.Height;
  if (fw <= 0 || fh <= 0) return;
  auto count = [](int64_t v, int32_t shift) { return (v + (int64_t{1} << shift) - 1) >> shift; };
  // Doubles the block size until the map fits. A 32768 x 32768 playfield needs 512 bytes x 4096
  // rows, 2 MB, with blocks of 8, so it gets blocks of 16 and a map of 512 KB.
  int32_t shift = kFirstBlockShift;
  while ((count(fw, shift) + 7) / 8 * count(fh, shift) > kMostBlockBytes) ++shift;
  blocks->blockShift = shift;
  blocks->blockColumns = static_cast<int32_t>(count(fw, shift));
  blocks->blockRows = static_cast<int32_t>(count(fh, shift));
  // Without memory the map stays null, which MayMeetBackdrops answers with true: the scan then
  // looks into the cells every time and finds the same backdrops.
  blocks->bits = AllocZeroArray<uint8_t>(static_cast<size_t>(BlockRowBytes(*blocks) * blocks->blockRows));
}

// The blocks that the playfield rectangle covers inside the playfield.
struct BlockSpan {
  int64_t x0, y0, x1, y1;  // inclusive
};
// Clips the rectangle to the playfield first and answers false when nothing is left. The right and
// bottom edges are exclusive, hence the - 1: with blocks of 8, x from 10 to 16 covers block 1
// alone, and to 17 blocks 1 and 2.
bool SpanOf(const ZoneBlocks& blocks, const FrameData* frame, int64_t left, int64_t top, int64_t right,
            int64_t bottom, BlockSpan* span) {
  left = left < 0 ? 0 : left;
  top = top < 0 ? 0 : top;
  right = right > frame->Header.Width ? frame->Header.Width : right;
  bottom = bottom > frame->Header.Height ? frame->Header.Height : bottom;
  if (left >= right || top >= bottom) return false;
  *span = {left >> blocks.blockShift, top >> blocks.blockShift, (right - 1) >> blocks.blockShift,
           (bottom - 1) >> blocks.blockShift};
  return true;
}

// A backdrop over more blocks (more than 512 x 512 pixels with blocks of 8)
// leaves the grid without a map, so that a large or damaged one cannot make
// the build long.
constexpr int64_t kMostBlocksMarked = 4096;

void MarkBlocks(ZoneBlocks& blocks, const FrameData* frame, const BackdropRect& r) {
  BlockSpan s;
  if (!blocks.bits || !SpanOf(blocks, frame, r.left, r.top, r.right, r.bottom, &s)) return;
  if ((s.x1 - s.x0 + 1) * (s.y1 - s.y0 + 1) > kMostBlocksMarked) {
    // A partly filled map would deny backdrops that exist, so it is dropped whole; the null also
    // turns later calls for this grid into no-ops.
    FreeBlock(blocks.bits);
    blocks.bits = nullptr;
    return;
  }
  // Block x is bit x & 7 of byte x >> 3 in its row: block 10 is bit 2 of byte 1.
  for (int64_t y = s.y0; y <= s.y1; ++y)
    for (int64_t x = s.x0; x <= s.x1; ++x) blocks.bits[y * BlockRowBytes(blocks) + (x >> 3)] |= 1u << (x & 7);
}

// False when the tested playfield area lies inside the playfield and meets
// none of the blocks the grid's backdrops cover (a wide area is not looked
// at block by block).
bool MayMeetBackdrops(const ZoneBlocks& blocks, const FrameData* frame, int64_t left, int64_t top, int64_t right,
                      int64_t bottom) {
  // The map knows nothing of backdrops beyond the playfield's edges, so an area that reaches
  // outside cannot be ruled out by it.
  if (!blocks.bits || left < 0 || top < 0 || right > frame->Header.Width || bottom > frame->Header.Height)
    return true;
  BlockSpan s;
  if (!SpanOf(blocks, frame, left, top, right, bottom, &s)) return true;
  // More than 64 blocks would cost more to look up than is wanted here; true merely sends the scan
  // on to the cells.
  if ((s.x1 - s.x0 + 1) * (s.y1 - s.y0 + 1) > 64) return true;
  for (int64_t y = s.y0; y <= s.y1; ++y)
    for (int64_t x = s.x0; x <= s.x1; ++x)
      if (blocks.bits[y * BlockRowBytes(blocks) + (x >> 3)] & (1u << (x & 7))) return true;
  return false;
}

// The mask to test against, or null for a box, a missing image or a plug-in object that gives
// none. Null does not mean "no hit": the hit tests decide by the candidate's box and runtime
// fields. Platforms ask for their own kind of mask with a 1.
const CollisionMask* CandidateMask(PlayerApp* app, const Candidate& c) {
  if (c.box) return nullptr;
  if (c.object) {
    intptr_t mask = 0;
    // The hook may be unset, so it is checked before the call.
    if (!ObjectCalls.CallExtension ||
        !ObjectCalls.CallExtension(c.object, ExtensionRole::GetCollisionMask, c.obstacle == kObstPlatform ? 1 : 0,
                                   &mask))
      return nullptr;
    return reinterpret_cast<const CollisionMask*>(mask);
  }
  if (!c.image) return nullptr;
  return static_cast<const CollisionMask*>(GetImageMask(app->Media, c.image, c.obstacle == kObstPlatform ? 1 : 0));
}

// The scan of one layer: every candidate the cells (or, without a grid, the
// layer) hold, each with its wrap copies, given to `hit` until it answers true.
// `box` is the tested area in window coordinates (to pick the grid's cells).
template <typename Hit>
bool ScanLayer(int32_t index, const BackdropRect& box, int plane, Hit hit) {
  PlayerApp* app = CurrentApp();
  FrameData* frame = CurrentFrame();
  RunFrame* run = CurrentRunFrame();
  if (!app || !frame || index < 0 || index >= frame->LayerCount) return false;
  FrameLayer& layer = frame->Layers[index];
  int32_t lx = 0, ly = 0;
  LayerOrigin(frame, &layer, &lx, &ly);
  // Takes the candidate by value and shifts a fresh copy of it for each wrap position, so that one
  // shift never adds to another.
  auto test = [&](Candidate c) {
    if (!Counts(c.obstacle, plane)) return false;
    const WrapCopies copies = PlanWrapCopies(frame, layer.Flags, c.rect);
    for (int i = 0; i < copies.count; ++i) {
      Candidate copy = c;
      ShiftWrapCopy(frame, layer.Flags, copies.order[i], &copy.rect);
      if (hit(copy)) return true;
    }
    return false;
  };
  // Reads the placement anew at each call, which is how objects are met where they stand now and
  // not where they stood when the grid was built.
  auto placement = [&](int64_t index) {
    Candidate c;
    return index >= 0 && index < frame->PlacementCount &&
           PlacementCandidate(app, run, frame, frame->Placements[index], lx, ly, &c) && test(c);
  };
  // A wrapping layer's copies appear in places its cells do not list, so it is scanned in full.
  // The grid is also null for small frames and when it could not be built.
  LayerZoneGrid* grid = (layer.Flags & (kLayerWrapX | kLayerWrapY)) ? nullptr : BuildLayerZoneGrid(index);
  if (grid) {
    const int32_t columns = grid->columns, rows = grid->rows;
    // The tested area in playfield coordinates.
    const int64_t left = static_cast<int64_t>(box.left) + lx, top = static_cast<int64_t>(box.top) + ly;
    const int64_t right = static_cast<int64_t>(box.right) + lx, bottom = static_cast<int64_t>(box.bottom) + ly;
    const int32_t c0 = ZoneBand(left, columns - 1), r0 = ZoneBand(top, rows - 1);
    // The last covered pixel, right - 1, picks the last column: an area from 500 to 512 stays in
    // column 1.
    const int32_t c1 = right <= 0 ? 0 : ZoneBand(right - 1, columns - 1);
    const int32_t r1 = bottom <= 0 ? 0 : ZoneBand(bottom - 1, rows - 1);
    const bool backdropsAround = MayMeetBackdrops(grid->blocks, frame, left, top, right, bottom);
    // When the block map rules out the backdrops and the grid lists no objects, r starts past r1
    // and no cell is visited. Objects are not in the map, so their presence alone keeps the loop
    // going.
    for (int32_t r = backdropsAround || grid->objects ? r0 : r1 + 1; r <= r1; ++r)
      for (int32_t col = c0; col <= c1; ++col) {
        const int at = r * columns + col;
        const PtrArray* cell = reinterpret_cast<const PtrArray*>(grid->cells.ItemAt(at));
        const ZoneBounds* bounds = grid->cellBounds[at];
        const int count = cell ? cell->GetCount() : 0;
        const ZoneCell& info = grid->cellInfo[at];
        // Each cell lists its objects first; info.objects is where its backdrops begin.
        for (int i = 0; i < info.objects && i < count; ++i)
          if (placement(cell->data[i])) return true;
        if (!backdropsAround) continue;
        // The backdrops whose left edge lies after left - widest: from the
        // band that holds `left` when the cell's column does, else by
        // bisection.
        const int64_t from = left - info.widest;
        const int64_t inColumn = left - ZoneColumnStart(col);
        int lo = info.objects;
        // bandStart can be used when the area's left edge lies at or after the column's start.
        // Column 0 has no real start, since it holds everything left of 0, and the columns after
        // the area's first one start beyond left; these use the bisection.
        if (col > 0 && inColumn >= 0 && count > info.objects) {
          const int64_t band = inColumn / kZoneBandSize;
          // The last column runs on without end, so a distance past its bands falls to the last
          // one. The stored index never lies past the wanted backdrop, and the loop below steps
          // forward to it.
          lo = info.bandStart[band < kZoneBands - 1 ? band : kZoneBands - 1];
          while (lo < count && bounds[lo].left <= from) ++lo;
        } else {
          // Finds the first backdrop whose left edge is greater than from, or count when there is
          // none. It relies on the order by left edge that BuildLayerZoneGrid sets up.
          int hi = count;
          while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (bounds[mid].left <= from)
              lo = mid + 1;
            else
              hi = mid;
          }
        }
        // As left edges only rise, the first one at or past the area's right edge ends the cell.
        for (int i = lo; i < count && bounds[i].left < right; ++i) {
          const ZoneBounds& b = bounds[i];
          if (b.right <= left || b.bottom <= top || b.top >= bottom) continue;
          // Rebuilt from the stored bounds without touching the definition; image 0 stands for a
          // box. A backdrop listed in several cells can be tested more than once, so the hit test
          // must not depend on how often it is called.
          Candidate c = {{static_cast<int32_t>(b.left - lx), static_cast<int32_t>(b.top - ly),
                          static_cast<int32_t>(b.right - lx), static_cast<int32_t>(b.bottom - ly)},
                         b.obstacle, b.image == 0, false, b.image, nullptr};
          if (test(c)) return true;
        }
      }
  } else {
    // The sum is made in 64 bits so that it cannot overflow, and placement() refuses indexes
    // outside the frame's array.
    for (int64_t p = layer.FirstPlacement; p < static_cast<int64_t>(layer.FirstPlacement) + layer.PlacementCount; ++p)
      if (placement(p)) return true;
  }
  // Run-time backdrops are not part of the grid, so they are walked in full in either case.
  const RuntimeBackdrop* items = static_cast<const RuntimeBackdrop*>(layer.Backdrops);
  for (int32_t i = 0; items && i < layer.BackdropCount; ++i) {
    Candidate c;
    if (RuntimeCandidate(app, items[i], lx, ly, &c) && test(c)) return true;
  }
  return false;
}

// The layers a scan covers: one index, or -1 for layers 1 to the last.
template <typename Scan>
bool ScanLayers(int32_t layer, Scan scan) {
  FrameData* frame = CurrentFrame();
  // A negative index passes this test on purpose; it then leaves out layer 0, which the
  // TestBackground functions handle by themselves beforehand.
  if (!frame || layer >= frame->LayerCount) return false;
  if (layer >= 0) return scan(layer);
  for (int32_t i = 1; i < frame->LayerCount; ++i)
    if (scan(i)) return true;
  return false;
}

}  // namespace

// The row or column of a playfield coordinate: -5 gives 0, 0 and 511 give 1, 512 gives 2, and
// nothing goes past last.
int32_t ZoneBand(int64_t v, int32_t last) {
  if (v < 0) return 0;
  const int64_t band = v / kZoneSize + 1;
  return static_cast<int32_t>(band < last ? band : last);
}

// Two more than the zones that cover the playfield, for what lies before and after it. A width of
// 1500 needs 3 zones and gets 5 columns: column 0 left of 0, columns 1 to 3 for 0 to 1535, and
// column 4 from 1536 on.
void LayerZoneGridSize(const FrameData* frame, int32_t* columns, int32_t* rows) {
  const int64_t fw = frame->Header.Width > 0 ? frame->Header.Width : 0;
  const int64_t fh = frame->Header.Height > 0 ? frame->Header.Height : 0;
  *columns = static_cast<int32_t>((fw + kZoneSize - 1) / kZoneSize + 2);
  *rows = static_cast<int32_t>((fh + kZoneSize - 1) / kZoneSize + 2);
}

// Frees the cells' lists and bounds before the arrays that point to them. The null left in
// ZoneLists makes the next BuildLayerZoneGrid call build a new grid from the placements as they
// are then.
void FreeLayerZoneLists(FrameLayer* layer) {
  LayerZoneGrid* grid = static_cast<LayerZoneGrid*>(layer->ZoneLists);
  if (!grid) return;
  for (int i = 0; i < grid->cells.GetCount(); ++i) {
    delete reinterpret_cast<PtrArray*>(grid->cells.ItemAt(i));
    if (grid->cellBounds) FreeBlock(grid->cellBounds[i]);
  }
  FreeBlock(grid->cellBounds);
  FreeBlock(grid->cellInfo);
  FreeBlock(grid->blocks.bits);
  delete grid;
  layer->ZoneLists = nullptr;
}

// The layer's grid, built at the first call and returned as it stands afterwards. Null means that
// the caller has to test the placements one by one, not that the layer is empty.
LayerZoneGrid* BuildLayerZoneGrid(int32_t index) {
  PlayerApp* app = CurrentApp();
  FrameData* frame = CurrentFrame();
  RunFrame* run = CurrentRunFrame();
  if (!app || !frame || index < 0 || index >= frame->LayerCount) return nullptr;
  FrameLayer& layer = frame->Layers[index];
  if (layer.ZoneLists) return static_cast<LayerZoneGrid*>(layer.ZoneLists);
  // A grid is made once either side reaches 1024 pixels.
  if (frame->Header.Width <= 1023 && frame->Header.Height <= 1023) return nullptr;
  LayerZoneGrid* grid = new (std::nothrow) LayerZoneGrid();
  if (!grid) return nullptr;
  LayerZoneGridSize(frame, &grid->columns, &grid->rows);
  // A frame so large that its grid would hold too many cells has none: its
  // layers are tested backdrop by backdrop.
  const int64_t cells = static_cast<int64_t>(grid->columns) * grid->rows;
  if (cells > kMaxZoneCells) {
    delete grid;
    return nullptr;
  }
  const int cellCount = static_cast<int>(cells);
  grid->cellBounds = AllocZeroArray<ZoneBounds*>(static_cast<size_t>(cellCount));
  grid->cellInfo = AllocZeroArray<ZoneCell>(static_cast<size_t>(cellCount));
  if (!grid->cellBounds || !grid->cellInfo || !grid->cells.SetSize(cellCount)) {
    FreeBlock(grid->cellBounds);
    FreeBlock(grid->cellInfo);
    delete grid;
    return nullptr;
  }
  // Attached before it is filled: from here on FreeLayerZoneLists can release it, however much of
  // the filling below succeeds.
  layer.ZoneLists = grid;
  MakeZoneBlocks(frame, &grid->blocks);
  // The layer's range comes from the frame's data, so both ends are brought inside the placement
  // array, with the sum made in 64 bits.
  const int64_t first = layer.FirstPlacement < 0 ? 0 : layer.FirstPlacement;
  int64_t end = static_cast<int64_t>(layer.FirstPlacement) + layer.PlacementCount;
  if (end > frame->PlacementCount) end = frame->PlacementCount;
  for (int64_t p = first; p < end; ++p) {
    Candidate c;
    // Playfield coordinates: the origin is not applied.
    if (!PlacementCandidate(app, run, frame, frame->Placements[p], 0, 0, &c)) continue;
    // Image 0 marks a box. An image backdrop without an image number thus counts by its box too,
    // as the hit tests do for a placement that has no mask.
    ZoneBounds bounds = {c.rect.left, c.rect.top, c.rect.right, c.rect.bottom, c.obstacle,
                         static_cast<uint16_t>(c.box ? 0 : c.image)};
    if (frame->Placements[p].ObjectType > kTypeImageBackdrop) {
      // PlacementCandidate took the scroll off an object's rectangle; adding it back gives the
      // playfield coordinates the cells are counted in.
      c.rect.left += frame->FrameScroll[0];
      c.rect.right += frame->FrameScroll[0];
      c.rect.top += frame->FrameScroll[1];
      c.rect.bottom += frame->FrameScroll[1];
      // A left edge greater than the right one is the mark of an object, which the sort and the
      // counts below look for.
      bounds = {1, 1, 0, 0, 0, 0};  // an object moves: read when tested
    } else {
      MarkBlocks(grid->blocks, frame, c.rect);
    }
    // The exclusive right edge itself is used, so a backdrop from 0 to 512 is listed in columns 1
    // and 2. The extra entry costs a comparison and is turned away by the scan's bounds test.
    const int32_t c0 = ZoneBand(c.rect.left, grid->columns - 1), c1 = ZoneBand(c.rect.right, grid->columns - 1);
    const int32_t r0 = ZoneBand(c.rect.top, grid->rows - 1), r1 = ZoneBand(c.rect.bottom, grid->rows - 1);
    for (int32_t r = r0; r <= r1; ++r)
      for (int32_t col = c0; col <= c1; ++col) {
        const int at = r * grid->columns + col;
        PtrArray* cell = reinterpret_cast<PtrArray*>(grid->cells.ItemAt(at));
        if (!cell) {
          cell = new (std::nothrow) PtrArray();
          if (!cell) continue;
          grid->cells.SetAt(at, reinterpret_cast<intptr_t>(cell));
        }
        // The bounds grow with the list, in its steps of 16.
        const int count = cell->GetCount();
        // Entry i of the bounds belongs to entry i of the list. Room is therefore made before the
        // index is added, and the bounds are written only once Add has succeeded; the array grows
        // at counts 0, 16, 32 and so on.
        if (count % 16 == 0) {
          void* block = grid->cellBounds[at];
          if (!TryRealloc(static_cast<size_t>(count + 16) * sizeof(ZoneBounds), &block)) continue;
          grid->cellBounds[at] = static_cast<ZoneBounds*>(block);
        }
        if (cell->Add(static_cast<intptr_t>(p)) < 0) continue;
        grid->cellBounds[at][count] = bounds;
      }
  }
  // Objects first, then the backdrops by their left edge.
  for (int at = 0; at < cellCount; ++at) {
    PtrArray* cell = reinterpret_cast<PtrArray*>(grid->cells.ItemAt(at));
    ZoneBounds* bounds = grid->cellBounds[at];
    ZoneCell& info = grid->cellInfo[at];
    const int count = cell ? cell->GetCount() : 0;
    // An insertion sort that moves bounds and placement indexes together, so the two stay paired.
    // The entry is copied out first because the shifting overwrites its slot; equal left edges
    // keep the placements' order.
    for (int i = 1; i < count; ++i) {
      const ZoneBounds b = bounds[i];
      const intptr_t p = cell->data[i];
      const bool object = b.left > b.right;
      int j = i;
      for (; j > 0; --j) {
        const ZoneBounds& a = bounds[j - 1];
        // An object already in place stops the search, an object being inserted passes the
        // backdrops, and two backdrops compare by their left edges.
        const bool before = a.left > a.right ? true : object ? false : a.left <= b.left;
        if (before) break;
        bounds[j] = a;
        cell->data[j] = cell->data[j - 1];
      }
      bounds[j] = b;
      cell->data[j] = p;
    }
    for (int i = 0; i < count; ++i) {
      if (bounds[i].left > bounds[i].right) {
        ++info.objects;
        ++grid->objects;
      } else if (bounds[i].right - bounds[i].left > info.widest) {
        // Left edge and width together bound how far a backdrop reaches, which lets the scan skip
        // the start of the list.
        info.widest = bounds[i].right - bounds[i].left;
      }
    }
    // One pass serves all the bands, since from only rises from band to band. In column 2, which
    // starts at 512, a widest of 100 makes bandStart[0] the first backdrop whose left edge is
    // greater than 412.
    int i = info.objects;
    for (int band = 0; band < kZoneBands; ++band) {
      const int64_t from = ZoneColumnStart(at % grid->columns) + int64_t{band} * kZoneBandSize - info.widest;
      while (i < count && bounds[i].left <= from) ++i;
      info.bandStart[band] = i;
    }
  }
  return grid;
}

bool TestScrolledLayersAt(int32_t x, int32_t y, int32_t layer, int plane) {
  PlayerApp* app = CurrentApp();
  // A point is tested as a rectangle of one pixel, since right and bottom edges are exclusive.
  const BackdropRect point = {x, y, x + 1, y + 1};
  return ScanLayers(layer, [&](int32_t index) {
    return ScanLayer(index, point, plane, [&](const Candidate& c) {
      const BackdropRect& r = c.rect;
      if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) return false;
      if (c.box) return true;
      const CollisionMask* mask = CandidateMask(app, c);
      // A placement without a mask counts by its box, a run-time backdrop not.
      if (!mask) return !c.runtime;
      return TestMaskPixel(MaskBits(mask), x - r.left, y - r.top, mask->width, mask->height) != 0;
    });
  });
}

bool TestScrolledLayersRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t layer, int plane) {
  PlayerApp* app = CurrentApp();
  const BackdropRect box = {x, y, x + width, y + height};
  return ScanLayers(layer, [&](int32_t index) {
    return ScanLayer(index, box, plane, [&](const Candidate& c) {
      const BackdropRect& r = c.rect;
      // Edges that only touch do not meet: a box ending at 10 misses a backdrop starting at 10.
      if (!(r.left < box.right && r.top < box.bottom && box.left < r.right && box.top < r.bottom)) return false;
      if (c.box) return true;
      const CollisionMask* mask = CandidateMask(app, c);
      if (!mask) return !c.runtime;
      // The tested rectangle is given relative to the mask's own top left corner.
      return TestMaskRect(MaskBits(mask), mask->width, mask->height, x - r.left, y - r.top, width, height) != 0;
    });
  });
}

namespace {

// The object's place for a mask test: its box, hot spot, size and mask.
struct TestedObject {
  int32_t x, y;
  int32_t hotX, hotY, width, height;
  float angle, scaleX, scaleY;
  int32_t foot;
  bool scaled;
  BackdropRect box;         // after the turn and the foot band
  PlacedRect placed;        // the turned rectangle
  const CollisionMask* mask;
  // maskFetched tells "not asked for yet" from "asked for, and there is none", both of which leave
  // mask null.
  bool maskFetched, boxOnly;
  SpriteRec* sprite;
  uint32_t image;
};

// Fetches the sprite's mask when a candidate first needs it and keeps the answer for the rest of
// the scan, so a test whose boxes meet nothing never asks for it.
const CollisionMask* ObjectMask(DisplayWindow* display, TestedObject& o) {
  if (!o.maskFetched && !o.boxOnly) {
    o.maskFetched = true;
    o.mask = GetSpriteMask(display, o.sprite, o.image, 0x1000);
  }
  return o.mask;
}

PlacedRect Unturned(const BackdropRect& r) {
  return PlacedRect{static_cast<double>(r.left), static_cast<double>(r.top), 0, 0,
                    static_cast<double>(r.right - r.left), static_cast<double>(r.bottom - r.top), 0};
}

// Compares against the turned rectangle itself. Its bounding box, which the earlier test uses,
// also takes in corners the sprite does not cover.
bool TurnedMeets(const TestedObject& o, const BackdropRect& r) {
  const PlacedRect a = Unturned(r);
  return RotatedRectsOverlap(nullptr, nullptr, &a, &o.placed) != 0;
}

// Boxes are compared first, and masks are asked for only when they meet. What follows depends on
// which sides have a mask: neither, the object's alone, the candidate's alone, or both.
bool MaskTestHit(DisplayWindow* display, PlayerApp* app, TestedObject& o, const Candidate& c) {
  const BackdropRect& r = c.rect;
  const BackdropRect& b = o.box;
  if (!(r.left < b.right && r.top < b.bottom && b.left < r.right && b.top < r.bottom)) return false;
  const CollisionMask* theirs = CandidateMask(app, c);
  if (!theirs && c.runtime && !c.box) return false;
  const CollisionMask* own = nullptr;
  if (c.box || !theirs) {
    // The part common to both boxes; only there can the object's mask meet a candidate that counts
    // as a box.
    const BackdropRect i = {r.left > b.left ? r.left : b.left, r.top > b.top ? r.top : b.top,
                            r.right < b.right ? r.right : b.right, r.bottom < b.bottom ? r.bottom : b.bottom};
    if (o.angle != 0.0f && !TurnedMeets(o, i)) return false;
    own = ObjectMask(display, o);
    // Without a mask on either side the meeting of the rectangles is the answer.
    if (!own) return true;
    if (o.angle == 0.0f && !o.scaled) {
      // The mask's rows above the tested box (the foot band) take no part.
      const int32_t maskTop = o.y - o.hotY;
      // An unturned sprite with its mask's top at 100, a height of 40 and a foot of 8 has a tested
      // box from 132 to 140, so 32 rows are skipped and the mask is passed on as 8 rows high.
      const int32_t skip = b.top - maskTop;
      return TestMaskRect(MaskBits(own) + static_cast<size_t>(skip) * own->bytesPerRow, own->width,
                          own->height - skip, i.left - (o.x - o.hotX), i.top - b.top, i.right - i.left,
                          i.bottom - i.top) != 0;
    }
    // The common area is already cut to the foot band, so it goes to the library in window
    // coordinates, and the mask is placed there by position, scale and angle.
    const RECT area = {i.left, i.top, i.right, i.bottom};
    return TestMaskRectTransformed(&area, own, o.x, o.y, o.scaleX, o.scaleY, o.angle) != 0;
  }
  own = ObjectMask(display, o);
  // The sprite has no mask, so its box, cut to the foot band, is tested against the candidate's
  // mask.
  if (!own) {
    if (o.angle != 0.0f && !TurnedMeets(o, r)) return false;
    return TestMaskRect(MaskBits(theirs), theirs->width, theirs->height, b.left - r.left, b.top - r.top,
                        b.right - b.left, b.bottom - b.top) != 0;
  }
  // Both masks: the candidate's rows limited to the tested box's rows, the
  // object's mask placed by its hot spot.
  int32_t r0 = b.top > r.top ? b.top : r.top, r1 = b.bottom < r.bottom ? b.bottom : r.bottom;
  if (o.angle != 0.0f) {
    // Rows of a turned mask do not line up with the box, so all the candidate's rows are taken and
    // the foot band is left to the library through band.
    r0 = r.top;
    r1 = r.bottom;
  }
  if (r0 >= r1) return false;
  const int32_t rows = r1 - r0;
  // A backdrop's height comes from its definition and the mask's from elsewhere, so they can
  // differ; rows past the mask's end must not be read.
  if (rows > theirs->height - (r0 - r.top)) return false;
  const uint8_t* bits = MaskBits(theirs) + static_cast<size_t>(r0 - r.top) * theirs->bytesPerRow;
  const int band = o.foot > 0 ? o.foot : 0;
  if (o.angle != 0.0f) {
    if (!o.scaled)
      return MasksOverlapRotated(bits, MaskBits(own), r.left, r0, theirs->width, rows, o.x, o.y, o.hotX, o.hotY,
                                 own->width, own->height, o.angle, band) != 0;
    return MasksOverlapRotatedScaled(bits, MaskBits(own), r.left, r0, theirs->width, rows, o.x, o.y, o.hotX, o.hotY,
                                     own->width, own->height, o.scaleX, o.scaleY, o.angle, band) != 0;
  }
  // The scaled hot spot is cut toward zero, as the tested box does it: 5 at a scale of 1.5 gives
  // 7.
  const int32_t left = o.x - (o.scaled ? static_cast<int32_t>(o.hotX * o.scaleX) : o.hotX);
  const int32_t top = o.y - (o.scaled ? static_cast<int32_t>(o.hotY * o.scaleY) : o.hotY);
  if (!o.scaled)
    return MasksOverlap(bits, MaskBits(own), r.left, r0, theirs->width, rows, left, top, own->width, own->height) != 0;
  return MasksOverlapScaled(bits, MaskBits(own), r.left, r0, theirs->width, rows, left, top, own->width, own->height,
                            o.scaleX, o.scaleY) != 0;
}

}  // namespace

// Looks only at the sprite's own layer. It works out the size and hot spot of the image to be
// tested, places them at x, y, and lets MaskTestHit judge each candidate the scan finds near the
// resulting box.
bool TestScrolledLayersMask(SpriteRec* sprite, uint32_t image, int32_t x, int32_t y, float angle, float scaleX,
                            float scaleY, int32_t foot, int plane) {
  RunFrame* run = CurrentRunFrame();
  PlayerApp* app = CurrentApp();
  if (!run || !app || !sprite) return false;
  DisplayWindow* display = run->Display;
  TestedObject o = {};
  o.sprite = sprite;
  o.image = image;
  o.x = x;
  o.y = y;
  o.angle = angle;
  o.scaleX = scaleX;
  o.scaleY = scaleY;
  o.foot = foot;
  const uint32_t flags = GetSpriteFlags(display, sprite);
  o.boxOnly = flags & SPR_BOX_COLLISION;
  // The size and hot spot: the other image's header, or the sprite's drawn
  // ones (its own mask keeps the image's hot spot).
  if (image && !(flags & SPR_OWNER_DRAW)) {
    ImageInfo info = {};
    if (!GetImageInfo(app->Media, image, &info)) return false;
    o.width = info.width;
    o.height = info.height;
    o.hotX = (flags & SPR_NO_HOTSPOT) ? 0 : info.hotX;
    o.hotY = (flags & SPR_NO_HOTSPOT) ? 0 : info.hotY;
  } else {
    RECT drawn = {};
    GetSpriteDrawnRect(display, sprite, &drawn);
    // The drawn size with a hot spot of 0, 0 stands unless the sprite's own mask gives better
    // values below.
    o.width = drawn.right - drawn.left;
    o.height = drawn.bottom - drawn.top;
    const CollisionMask* own = (flags & SPR_OWNER_DRAW) ? nullptr : GetSpriteMask(display, sprite, 0, 0x1000);
    if (own && !(flags & SPR_NO_HOTSPOT)) {
      o.width = own->width;
      o.height = own->height;
      // For a sprite's own mask these two header words are read as its hot spot.
      o.hotX = static_cast<int32_t>(own->reserved[0]);
      o.hotY = static_cast<int32_t>(own->reserved[1]);
    }
  }
  o.scaled = scaleX != 1.0f || scaleY != 1.0f;
  // A scale of 0 leaves no area that could meet anything.
  if (o.scaled && (scaleX == 0.0f || scaleY == 0.0f)) return false;
  const double hx = o.scaled ? std::trunc(o.hotX * static_cast<double>(scaleX)) : o.hotX;
  const double hy = o.scaled ? std::trunc(o.hotY * static_cast<double>(scaleY)) : o.hotY;
  const double w = o.scaled ? std::trunc(o.width * static_cast<double>(scaleX)) : o.width;
  const double h = o.scaled ? std::trunc(o.height * static_cast<double>(scaleY)) : o.height;
  o.placed = PlacedRect{static_cast<double>(x), static_cast<double>(y), hx, hy, w, h, angle};
  if (angle == 0.0f) {
    // With x 100, a hot spot of 8 and a width of 32 the box runs from 92 to 124.
    o.box = {static_cast<int32_t>(x - hx), static_cast<int32_t>(y - hy), static_cast<int32_t>(x - hx + w),
             static_cast<int32_t>(y - hy + h)};
  } else {
    // The bounding box of the rectangle turned about its hot spot.
    const double a = angle * 3.14159265358979323846 / 180.0, ca = std::cos(a), sa = std::sin(a);
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (const double cx : {-hx, w - hx})
      for (const double cy : {-hy, h - hy}) {
        // The y axis points down, so positive angles turn anticlockwise on the screen: at 90
        // degrees a corner at (10, 0) from the hot spot moves to (0, -10).
        const double px = cx * ca + cy * sa, py = -cx * sa + cy * ca;
        minX = std::fmin(minX, px);
        maxX = std::fmax(maxX, px);
        minY = std::fmin(minY, py);
        maxY = std::fmax(maxY, py);
      }
    // Rounded outward, so that pixels covered in part stay inside the box.
    o.box = {static_cast<int32_t>(std::floor(x + minX)), static_cast<int32_t>(std::floor(y + minY)),
             static_cast<int32_t>(std::ceil(x + maxX)), static_cast<int32_t>(std::ceil(y + maxY))};
  }
  // Keeps the lowest foot rows: a box from 60 to 100 with a foot of 10 becomes 90 to 100. A box no
  // taller than the foot stays whole.
  if (foot > 0 && o.box.top + foot < o.box.bottom) o.box.top = o.box.bottom - foot;
  const int32_t layer = GetSpriteLayer(display, sprite);
  FrameData* frame = CurrentFrame();
  if (!frame || layer < 0 || layer >= frame->LayerCount) return false;
  return ScanLayer(layer, o.box, plane, [&](const Candidate& c) { return MaskTestHit(display, app, o, c); });
}

// Layer 0 means the first layer alone, a negative layer the first and then those above it, and a
// positive one an upper layer. The first layer is normally asked through the collision plane;
// upper layers are scanned when the frame has kFramePlaneCoordinates and searched as sprites
// otherwise.
bool TestBackgroundPoint(int32_t x, int32_t y, int32_t layer, int plane) {
  RunFrame* run = CurrentRunFrame();
  FrameData* frame = CurrentFrame();
  if (!run || !frame) return false;
  const bool s = WholePlayfield(frame);
  if (layer <= 0) {
    // The scan is used here because it tests each wrap copy of a backdrop.
    if (s && FirstLayerWraps(frame)) return TestScrolledLayersAt(x, y, 0, plane);
    if (TestCollisionPlanePoint(run->Display, x, y, plane)) return true;
    if (layer == 0 || frame->LayerCount <= 1) return false;
  } else if (frame->LayerCount <= 1) {
    return false;
  }
  if (s) return TestScrolledLayersAt(x, y, layer, plane);
  return FindSpriteAtPoint(run->Display, nullptr, -1, x, y, SearchFlags(plane)) != 0;
}

// Takes the same path as TestBackgroundPoint, with a rectangle in window coordinates in place of
// the point.
bool TestBackgroundRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t layer, int plane) {
  RunFrame* run = CurrentRunFrame();
  FrameData* frame = CurrentFrame();
  if (!run || !frame) return false;
  const bool s = WholePlayfield(frame);
  if (layer <= 0) {
    if (s && FirstLayerWraps(frame)) return TestScrolledLayersRect(x, y, width, height, 0, plane);
    if (TestCollisionPlaneRect(run->Display, x, y, width, height, plane)) return true;
    if (layer == 0 || frame->LayerCount <= 1) return false;
  } else if (frame->LayerCount <= 1) {
    return false;
  }
  if (s) return TestScrolledLayersRect(x, y, width, height, layer, plane);
  return FindSpriteInRect(run->Display, nullptr, -1, x, y, width, height, SearchFlags(plane)) != nullptr;
}

// The layer is not a parameter here: the sprite's own decides. Layer 0 goes to the collision
// plane, or to the scan when it wraps, and the layers above go to the scan or the sprite search.
bool TestBackgroundMask(SpriteRec* sprite, uint32_t image, int32_t x, int32_t y, float angle, float scaleX,
                        float scaleY, int32_t foot, int plane) {
  RunFrame* run = CurrentRunFrame();
  FrameData* frame = CurrentFrame();
  if (!run || !frame || !sprite) return false;
  const bool s = WholePlayfield(frame);
  const int32_t layer = GetSpriteLayer(run->Display, sprite);
  if (layer == 0) {
    if (s && FirstLayerWraps(frame)) return TestScrolledLayersMask(sprite, image, x, y, angle, scaleX, scaleY, foot, plane);
    return TestCollisionPlaneMask(run->Display, sprite, image, x, y, angle, scaleX, scaleY, foot, plane) != 0;
  }
  if (frame->LayerCount <= 1) return false;
  if (s) return TestScrolledLayersMask(sprite, image, x, y, angle, scaleX, scaleY, foot, plane);
  return FindCollidingSprite(run->Display, sprite, image, x, y, angle, scaleX, scaleY, foot, SearchFlags(plane)) !=
         nullptr;
}

}  // namespace velm
