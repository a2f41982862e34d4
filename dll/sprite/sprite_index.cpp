// The grid of buckets that the overlap-list updates search instead of the
// whole drawing list. It lives beside the window's sprite pool (the pool's
// companion), so that the pool can tell it of released sprites and free it
// with itself.
#include "sprite/sprite_index.h"

#include <algorithm>
#include <new>

#include "sprite/sprite_engine.h"
#include "velm/surface_handle.h"

namespace velm {

namespace {

bool gUseIndex = true;

// Buckets are squares of 2^shift pixels; a window larger than this many
// buckets gets larger ones.
constexpr int kFirstShift = 5;
constexpr int kMostBuckets = 4096;

// Inclusive bucket range of a sprite; column0 < 0 when it is in no bucket.
struct Range {
  int32_t column0 = -1, row0 = 0, column1 = -1, row1 = 0;
  bool operator==(const Range& o) const {
    return column0 == o.column0 && row0 == o.row0 && column1 == o.column1 && row1 == o.row1;
  }
};

struct Slot {
  Range range;
  uint32_t stamp = 0;  // the last search that met this sprite
  uint32_t rank = 0;   // place in the drawing list when the ranks are current
  // Copies of the sprite's drawn and new rectangles as last tracked: the
  // searches test these, which lie close together, instead of reaching into
  // every sprite record.
  RECT drawn{}, fresh{};
};

// The pixel columns (or rows) at which a rectangle can meet another: the
// strict test a.left < b.right && b.left < a.right holds only when the spans
// [min(left, right - 1), max(left, right - 1)] of both share a value, also
// for empty and inverted rectangles.
inline void Span(int32_t low, int32_t high, int64_t* from, int64_t* to) {
  const int64_t last = static_cast<int64_t>(high) - 1;
  *from = low < last ? low : last;
  *to = low < last ? last : low;
}

}  // namespace

// The pool sees only the companion part: the two routines it calls.
class SpriteIndex : public SpritePoolCompanion {
 public:
  SpriteIndex(SpritePool* pool, int capacity, int width, int height) : pool_(pool), slots_(capacity) {
    spriteReleased = [](SpritePoolCompanion* self, SpriteRec* sprite) {
      static_cast<SpriteIndex*>(self)->Forget(sprite);
    };
    destroy = [](SpritePoolCompanion* self) { delete static_cast<SpriteIndex*>(self); };
    shift_ = kFirstShift;
    for (;;) {
      columns_ = width > 0 ? ((width - 1) >> shift_) + 1 : 1;
      rows_ = height > 0 ? ((height - 1) >> shift_) + 1 : 1;
      if (static_cast<int64_t>(columns_) * rows_ <= kMostBuckets) break;
      ++shift_;
    }
    buckets_.resize(static_cast<size_t>(columns_) * rows_);
    // Room for every sprite of the pool: gathering sprites allocates nothing.
    scratch.reserve(static_cast<size_t>(capacity));
    found_.reserve(static_cast<size_t>(capacity));
  }

  bool failed() const { return failed_; }

  void Track(SpriteRec* sprite) {
    if (failed_) return;
    const int slot = PoolSlotOf(pool_, sprite);
    Slot& entry = slots_[static_cast<size_t>(slot)];
    int64_t x0, x1, y0, y1, a, b;
    Span(sprite->drawn.left, sprite->drawn.right, &x0, &x1);
    Span(sprite->fresh.left, sprite->fresh.right, &a, &b);
    x0 = std::min(x0, a), x1 = std::max(x1, b);
    Span(sprite->drawn.top, sprite->drawn.bottom, &y0, &y1);
    Span(sprite->fresh.top, sprite->fresh.bottom, &a, &b);
    y0 = std::min(y0, a), y1 = std::max(y1, b);
    entry.drawn = DrawnRect(sprite);
    entry.fresh = NewRect(sprite);
    const Range wanted{Column(x0), Row(y0), Column(x1), Row(y1)};
    if (entry.range == wanted) return;
    Remove(slot, entry.range);
    entry.range = Range{};
    try {
      for (int row = wanted.row0; row <= wanted.row1; ++row)
        for (int column = wanted.column0; column <= wanted.column1; ++column)
          Bucket(column, row).push_back(slot);
    } catch (const std::bad_alloc&) {
      failed_ = true;
      return;
    }
    entry.range = wanted;
  }

  std::vector<SpriteRec*> scratch;

  const std::vector<SpriteRec*>* CollectMeeting(const RECT& area) {
    if (failed_) return nullptr;
    std::vector<SpriteRec*>* out = &found_;
    int64_t x0, x1, y0, y1;
    Span(area.left, area.right, &x0, &x1);
    Span(area.top, area.bottom, &y0, &y1);
    const uint32_t stamp = ++stamp_;
    out->clear();
    try {
      for (int row = Row(y0), lastRow = Row(y1); row <= lastRow; ++row)
        for (int column = Column(x0), lastColumn = Column(x1); column <= lastColumn; ++column)
          for (int32_t slot : Bucket(column, row)) {
            Slot& entry = slots_[static_cast<size_t>(slot)];
            if (entry.stamp == stamp) continue;
            entry.stamp = stamp;
            if (RectsMeet(area, entry.drawn) || RectsMeet(area, entry.fresh)) out->push_back(SpriteAt(slot));
          }
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    return out;
  }

  void SortByList(std::vector<SpriteRec*>* sprites) {
    if (sprites->size() < 2) return;
    const uint32_t version = PoolExtra(pool_)->listVersion;
    if (!ranksCurrent_ || rankVersion_ != version) {
      uint32_t rank = 0;
      for (PoolTag* t = pool_->drawHead; t; t = t->next)
        slots_[static_cast<size_t>(PoolSlotOf(pool_, reinterpret_cast<SpriteRec*>(t)))].rank = rank++;
      rankVersion_ = version;
      ranksCurrent_ = true;
    }
    std::sort(sprites->begin(), sprites->end(), [this](const SpriteRec* a, const SpriteRec* b) {
      return slots_[static_cast<size_t>(PoolSlotOf(pool_, a))].rank <
             slots_[static_cast<size_t>(PoolSlotOf(pool_, b))].rank;
    });
  }

 private:
  int Column(int64_t x) const { return Clamp(x >> shift_, columns_); }
  int Row(int64_t y) const { return Clamp(y >> shift_, rows_); }
  static int Clamp(int64_t cell, int count) {
    return cell < 0 ? 0 : cell >= count ? count - 1 : static_cast<int>(cell);
  }
  std::vector<int32_t>& Bucket(int column, int row) {
    return buckets_[static_cast<size_t>(row) * static_cast<size_t>(columns_) + static_cast<size_t>(column)];
  }
  SpriteRec* SpriteAt(int slot) const {
    return reinterpret_cast<SpriteRec*>(reinterpret_cast<uint8_t*>(pool_ + 1) +
                                        static_cast<size_t>(slot) * sizeof(SpriteRec));
  }

  void Remove(int slot, const Range& range) {
    for (int row = range.row0; row <= range.row1 && range.column0 >= 0; ++row)
      for (int column = range.column0; column <= range.column1; ++column) {
        std::vector<int32_t>& bucket = Bucket(column, row);
        auto found = std::find(bucket.begin(), bucket.end(), slot);
        if (found == bucket.end()) continue;
        *found = bucket.back();
        bucket.pop_back();
      }
  }

  void Forget(SpriteRec* sprite) {
    const int slot = PoolSlotOf(pool_, sprite);
    Slot& entry = slots_[static_cast<size_t>(slot)];
    Remove(slot, entry.range);
    entry.range = Range{};
  }

  SpritePool* pool_;
  std::vector<Slot> slots_;
  std::vector<SpriteRec*> found_;
  std::vector<std::vector<int32_t>> buckets_;
  int shift_ = kFirstShift, columns_ = 1, rows_ = 1;
  uint32_t stamp_ = 0;
  uint32_t rankVersion_ = 0;
  bool ranksCurrent_ = false;
  bool failed_ = false;
};

SpriteIndex* WindowSpriteIndex(DisplayWindow* window) {
  if (!window || !window->sprites) return nullptr;
  SpritePoolExtra* extra = PoolExtra(window->sprites);
  if (extra->companion) {
    auto* index = static_cast<SpriteIndex*>(extra->companion);
    return index->failed() ? nullptr : index;
  }
  if (!gUseIndex) return nullptr;
  int width = window->playfieldWidth, height = window->playfieldHeight;
  if ((width <= 0 || height <= 0) && window->mainSurface) {
    width = window->mainSurface->GetWidth();
    height = window->mainSurface->GetHeight();
  }
  SpriteIndex* index = nullptr;
  try {
    index = new SpriteIndex(window->sprites, extra->capacity, width, height);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  extra->companion = index;
  for (SpriteRec* s = FirstSprite(window); s; s = NextSprite(s)) index->Track(s);
  return index->failed() ? nullptr : index;
}

void TrackSprite(SpriteIndex* index, SpriteRec* sprite) {
  if (index) index->Track(sprite);
}

const std::vector<SpriteRec*>* CollectSpritesMeeting(SpriteIndex* index, const RECT& area) {
  return index ? index->CollectMeeting(area) : nullptr;
}

std::vector<SpriteRec*>* IndexScratch(SpriteIndex* index) { return &index->scratch; }

void SortByListOrder(SpriteIndex* index, std::vector<SpriteRec*>* sprites) { index->SortByList(sprites); }

bool UseSpriteIndex(bool use) {
  const bool previous = gUseIndex;
  gUseIndex = use;
  return previous;
}

}  // namespace velm
