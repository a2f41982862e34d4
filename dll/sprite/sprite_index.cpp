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

class SpriteIndex;
bool gSpritesHeld = false;

namespace {

bool gUseIndex = true;

// The index that holds new sprites, if any.
SpriteIndex* gHolding = nullptr;
// Counts the moments at which a sprite may have turned clean; an index that
// found none in its window at the present count need not search again.
uint32_t gCleanCount = 1;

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

// The sprites of a bucket in four lists by where their range starts: bit 0
// of the list's number is set when it starts in a column left of the
// bucket's, bit 1 when it starts in a row above it. A search over several
// buckets meets a sprite in each bucket of the rectangle where its range and
// the searched range cross, and takes it only in that rectangle's first
// (top left) bucket: there it stands in list 0, in list 1 only in the
// searched range's first column, in list 2 only in its first row, in list 3
// only in its first bucket. So each sprite is found once, without a mark on
// it, and no entry is looked at in vain.
struct Bucket {
  std::vector<int32_t> lists[4];
};

// The list of a bucket that holds a sprite whose range starts at column0,
// row0.
inline int ListOf(int column, int row, int column0, int row0) {
  return (column > column0 ? 1 : 0) | (row > row0 ? 2 : 0);
}

struct Slot {
  Range range;
  // Grows along the drawing list: a sprite linked between two others takes a
  // value between theirs, and when there is none left the whole list is
  // numbered again with room between neighbours.
  uint32_t rank = 0;
  // Copies of the sprite's drawn and new rectangles as last tracked: the
  // searches test these, which lie close together, instead of reaching into
  // every sprite record.
  RECT drawn{}, fresh{};
  // Released while many objects went: still in its buckets until
  // DropReleased.
  bool released = false;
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
    spriteLinked = [](SpritePoolCompanion* self, SpriteRec* sprite) { static_cast<SpriteIndex*>(self)->Rank(sprite); };
    spriteReleased = [](SpritePoolCompanion* self, SpriteRec* sprite) {
      static_cast<SpriteIndex*>(self)->Forget(sprite);
    };
    destroy = [](SpritePoolCompanion* self) {
      if (gHolding == self) {
        gHolding = nullptr;
        gSpritesHeld = false;
      }
      delete static_cast<SpriteIndex*>(self);
    };
    manyObjects = [](SpritePoolCompanion* self, bool set) {
      auto* index = static_cast<SpriteIndex*>(self);
      index->sweeping_ = set;
      if (set) return;
      index->DropReleased();
      if (gHolding == index) SettleHeldSprites();
    };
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
    held.reserve(static_cast<size_t>(capacity));
    released_.reserve(static_cast<size_t>(capacity));
    RankAll();
  }

  bool failed() const { return failed_; }

  // Takes the sprites released while many objects went out of the buckets:
  // each on its own when they are few, else by filling the buckets again with
  // the sprites that stay.
  void DropReleased() {
    if (released_.empty()) return;
    if (released_.size() * 4 < tracked_) {
      for (int32_t slot : released_) {
        Slot& entry = slots_[static_cast<size_t>(slot)];
        if (!entry.released) continue;
        Remove(slot, entry.range);
        entry.range = Range{};
        entry.released = false;
        --tracked_;
      }
    } else {
      for (Bucket& bucket : buckets_)
        for (std::vector<int32_t>& list : bucket.lists) list.clear();
      for (size_t slot = 0; slot < slots_.size(); ++slot) {
        Slot& entry = slots_[slot];
        if (entry.released) {
          entry.range = Range{};
          entry.released = false;
          --tracked_;
        }
        // The lists keep their room: filling them again allocates nothing.
        const Range& r = entry.range;
        for (int row = r.row0; row <= r.row1 && r.column0 >= 0; ++row)
          for (int column = r.column0; column <= r.column1; ++column)
            BucketAt(column, row).lists[ListOf(column, row, r.column0, r.row0)].push_back(static_cast<int32_t>(slot));
      }
    }
    released_.clear();
  }

  void Track(SpriteRec* sprite) {
    if (failed_) return;
    const int slot = PoolSlotOf(pool_, sprite);
    Slot& entry = slots_[static_cast<size_t>(slot)];
    if (entry.released) DropReleased();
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
    if (entry.range.column0 >= 0) --tracked_;
    Remove(slot, entry.range);
    entry.range = Range{};
    try {
      for (int row = wanted.row0; row <= wanted.row1; ++row)
        for (int column = wanted.column0; column <= wanted.column1; ++column)
          BucketAt(column, row).lists[ListOf(column, row, wanted.column0, wanted.row0)].push_back(slot);
    } catch (const std::bad_alloc&) {
      failed_ = true;
      return;
    }
    entry.range = wanted;
    ++tracked_;
  }

  std::vector<SpriteRec*> scratch;
  // New sprites whose overlap lists wait, in the order they came.
  std::vector<SpriteRec*> held;
  DisplayWindow* heldWindow = nullptr;
  // gCleanCount when the window was last found without a clean sprite, and
  // when last found with one.
  uint32_t noneClean = 0, someClean = 0;
  // While the window's flag 0x0008 is set, a released sprite's entries stay
  // in the buckets, to be taken out all at once at the next use of the index
  // or when the flag is cleared (DropReleased).
  bool sweeping_ = false;

  const std::vector<SpriteRec*>* CollectMeeting(const RECT& area) {
    if (failed_) return nullptr;
    std::vector<SpriteRec*>* out = &found_;
    int64_t x0, x1, y0, y1;
    Span(area.left, area.right, &x0, &x1);
    Span(area.top, area.bottom, &y0, &y1);
    const int firstColumn = Column(x0), lastColumn = Column(x1), firstRow = Row(y0), lastRow = Row(y1);
    out->clear();
    auto take = [&](const std::vector<int32_t>& list) {
      for (int32_t slot : list) {
        const Slot& entry = slots_[static_cast<size_t>(slot)];
        if (RectsMeet(area, entry.drawn) || RectsMeet(area, entry.fresh)) out->push_back(SpriteAt(slot));
      }
    };
    // The buckets, then the lists they hold, are asked for all at once, so
    // that their cache misses overlap instead of following each other.
    for (int row = firstRow; row <= lastRow; ++row)
      for (int column = firstColumn; column <= lastColumn; ++column) __builtin_prefetch(&BucketAt(column, row));
    for (int row = firstRow; row <= lastRow; ++row)
      for (int column = firstColumn; column <= lastColumn; ++column)
        for (const std::vector<int32_t>& list : BucketAt(column, row).lists) __builtin_prefetch(list.data());
    // `found_` holds room for every sprite of the pool and each is taken
    // once: the pushes never allocate.
    for (int row = firstRow; row <= lastRow; ++row)
      for (int column = firstColumn; column <= lastColumn; ++column) {
        const Bucket& bucket = BucketAt(column, row);
        take(bucket.lists[0]);
        if (column == firstColumn) take(bucket.lists[1]);
        if (row == firstRow) take(bucket.lists[2]);
        if (column == firstColumn && row == firstRow) take(bucket.lists[3]);
      }
    return out;
  }

  void SortByList(std::vector<SpriteRec*>* sprites) {
    if (sprites->size() < 2) return;
    auto rankOf = [this](const SpriteRec* s) { return slots_[static_cast<size_t>(PoolSlotOf(pool_, s))].rank; };
    // The few sprites a move brings into a list are sorted in place, each
    // rank read once.
    constexpr size_t kFew = 16;
    if (sprites->size() <= kFew) {
      uint32_t ranks[kFew];
      SpriteRec** items = sprites->data();
      const size_t n = sprites->size();
      for (size_t i = 0; i < n; ++i) {
        SpriteRec* item = items[i];
        const uint32_t rank = rankOf(item);
        size_t j = i;
        for (; j > 0 && ranks[j - 1] > rank; --j) {
          ranks[j] = ranks[j - 1];
          items[j] = items[j - 1];
        }
        ranks[j] = rank;
        items[j] = item;
      }
      return;
    }
    std::sort(sprites->begin(), sprites->end(),
              [&rankOf](const SpriteRec* a, const SpriteRec* b) { return rankOf(a) < rankOf(b); });
  }

  // A rank for a sprite just linked into the drawing list, between those of
  // its neighbours; a sprite appended leaves room for many more after it.
  void Rank(SpriteRec* sprite) {
    const PoolTag* before = sprite->tag.prev;
    const PoolTag* after = sprite->tag.next;
    const int64_t low = before ? RankOf(before) : -1;
    const int64_t high = after ? RankOf(after) : int64_t{1} << 32;
    if (high - low < 2) {
      RankAll();
      return;
    }
    const int64_t step = after ? (high - low) / 2 : std::min<int64_t>(kRankGap, (high - low) / 2);
    slots_[static_cast<size_t>(PoolSlotOf(pool_, sprite))].rank = static_cast<uint32_t>(low + step);
  }

 private:
  // Room left between the ranks of neighbours when the list is numbered.
  static constexpr int64_t kRankGap = 1 << 16;

  uint32_t RankOf(const PoolTag* tag) const {
    return slots_[static_cast<size_t>(PoolSlotOf(pool_, reinterpret_cast<const SpriteRec*>(tag)))].rank;
  }

  // Numbers the whole drawing list, spreading the ranks over the 32-bit range
  // (at most kRankGap apart), with room before the first one too.
  void RankAll() {
    int64_t count = 0;
    for (const PoolTag* t = pool_->drawHead; t; t = t->next) ++count;
    const int64_t gap = std::min<int64_t>(kRankGap, (int64_t{1} << 32) / (count + 2));
    int64_t rank = gap;
    for (const PoolTag* t = pool_->drawHead; t; t = t->next, rank += gap)
      slots_[static_cast<size_t>(PoolSlotOf(pool_, reinterpret_cast<const SpriteRec*>(t)))].rank =
          static_cast<uint32_t>(rank);
  }

  int Column(int64_t x) const { return Clamp(x >> shift_, columns_); }
  int Row(int64_t y) const { return Clamp(y >> shift_, rows_); }
  static int Clamp(int64_t cell, int count) {
    return cell < 0 ? 0 : cell >= count ? count - 1 : static_cast<int>(cell);
  }
  Bucket& BucketAt(int column, int row) {
    return buckets_[static_cast<size_t>(row) * static_cast<size_t>(columns_) + static_cast<size_t>(column)];
  }
  SpriteRec* SpriteAt(int slot) const {
    return reinterpret_cast<SpriteRec*>(reinterpret_cast<uint8_t*>(pool_ + 1) +
                                        static_cast<size_t>(slot) * sizeof(SpriteRec));
  }

  void Remove(int slot, const Range& range) {
    for (int row = range.row0; row <= range.row1 && range.column0 >= 0; ++row)
      for (int column = range.column0; column <= range.column1; ++column) {
        std::vector<int32_t>& bucket = BucketAt(column, row).lists[ListOf(column, row, range.column0, range.row0)];
        auto found = std::find(bucket.begin(), bucket.end(), slot);
        if (found == bucket.end()) continue;
        *found = bucket.back();
        bucket.pop_back();
      }
  }

  void Forget(SpriteRec* sprite) {
    // A held sprite goes before its lists were made (mostly the last one
    // made: the search starts there).
    for (size_t i = gHolding == this ? held.size() : 0; i-- > 0;)
      if (held[i] == sprite) {
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    const int slot = PoolSlotOf(pool_, sprite);
    Slot& entry = slots_[static_cast<size_t>(slot)];
    if (sweeping_ && !failed_ && entry.range.column0 >= 0) {
      if (!entry.released) released_.push_back(slot);
      entry.released = true;
      return;
    }
    if (entry.range.column0 >= 0) --tracked_;
    Remove(slot, entry.range);
    entry.range = Range{};
  }

  SpritePool* pool_;
  std::vector<Slot> slots_;
  std::vector<SpriteRec*> found_;
  std::vector<Bucket> buckets_;
  int shift_ = kFirstShift, columns_ = 1, rows_ = 1;
  bool failed_ = false;
  // Slots released while sweeping, and the number of slots in the buckets.
  std::vector<int32_t> released_;
  size_t tracked_ = 0;
};

SpriteIndex* WindowSpriteIndex(DisplayWindow* window) {
  if (!window || !window->sprites) return nullptr;
  SpritePoolExtra* extra = PoolExtra(window->sprites);
  if (extra->companion) {
    auto* index = static_cast<SpriteIndex*>(extra->companion);
    index->DropReleased();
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

void NoteSpritesMayBeClean() {
  if (++gCleanCount == 0) gCleanCount = 1;
}

bool HoldNewSprite(DisplayWindow* window, SpriteRec* sprite) {
  SpriteIndex* index = WindowSpriteIndex(window);
  if (!index || (gHolding && gHolding != index) || index->held.size() >= index->held.capacity()) return false;
  if (index->someClean == gCleanCount) return false;
  if (index->noneClean != gCleanCount) {
    for (SpriteRec* s = FirstSprite(window); s; s = NextSprite(s))
      if (IsCleanSprite(s->flags)) {
        index->someClean = gCleanCount;
        return false;
      }
    index->noneClean = gCleanCount;
  }
  if (!gHolding) {
    index->held.clear();
    index->heldWindow = window;
    gHolding = index;
    gSpritesHeld = true;
  }
  index->held.push_back(sprite);
  return true;
}

std::vector<SpriteRec*>* TakeHeldSprites(DisplayWindow** window) {
  SpriteIndex* index = gHolding;
  gHolding = nullptr;
  gSpritesHeld = false;
  if (!index) return nullptr;
  *window = index->heldWindow;
  return &index->held;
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
