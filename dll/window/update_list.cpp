// The window's update-rectangle list: merge and containment modes, and the
// runs of marks of the sprite cycle.
#include "window/update_list.h"

#include <immintrin.h>

#include "core/processor_features.h"
#include "media/media_context.h"
#include "window/display_window.h"
#include "window/rects.h"

namespace velm {

int UpdateListCount(UpdateList* list) {
  if (list->count < 0) list->count = 0;
  if (list->count > kUpdateRects) list->count = kUpdateRects;
  return list->count;
}

}  // namespace velm

namespace {

bool Contains(const RECT& outer, const RECT& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}

RECT Normalized(const RECT& r) {
  return RECT{r.left < r.right ? r.left : r.right, r.top < r.bottom ? r.top : r.bottom,
              r.left < r.right ? r.right : r.left, r.top < r.bottom ? r.bottom : r.top};
}

// The first of rects[0, count) that meets r (RectsMeet), or count: four
// rectangles at a time, each one's four edges in one compare, as a list of
// hundreds of rectangles is searched for every rectangle a sprite cycle marks.
int FindMeeting128(const RECT* rects, int count, const RECT& r) {
  // b meets r when b.left < r.right, b.top < r.bottom, r.left < b.right and
  // r.top < b.bottom. The last two are compared with the bits of both sides
  // flipped (~x < ~y exactly when y < x), so that one signed compare tests all
  // four edges.
  const __m128i flip = _mm_setr_epi32(0, 0, -1, -1);
  const __m128i bounds = _mm_xor_si128(_mm_setr_epi32(r.right, r.bottom, r.left, r.top), flip);
  auto edges = [&](int i) {
    return _mm_cmplt_epi32(_mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&rects[i])), flip), bounds);
  };
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    // Four bits per rectangle, the first rectangle lowest.
    const int bits = _mm_movemask_epi8(
        _mm_packs_epi16(_mm_packs_epi32(edges(i), edges(i + 1)), _mm_packs_epi32(edges(i + 2), edges(i + 3))));
    const int meeting = bits & (bits >> 1) & (bits >> 2) & (bits >> 3) & 0x1111;
    if (meeting) return i + (__builtin_ctz(static_cast<unsigned>(meeting)) >> 2);
  }
  for (; i < count; ++i)
    if (_mm_movemask_ps(_mm_castsi128_ps(edges(i))) == 0xF) return i;
  return count;
}

// The same search on 256-bit vectors, eight rectangles a step (two to a
// register). The packs work within each 128-bit half, so that the four bits
// of step rectangle 2k stand at bit 4k of the low half of the mask and those
// of rectangle 2k + 1 at bit 4k of the high half.
__attribute__((target("avx2"))) int FindMeeting256(const RECT* rects, int count, const RECT& r) {
  const __m256i flip = _mm256_setr_epi32(0, 0, -1, -1, 0, 0, -1, -1);
  const __m256i bounds =
      _mm256_xor_si256(_mm256_setr_epi32(r.right, r.bottom, r.left, r.top, r.right, r.bottom, r.left, r.top), flip);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    // Each 32-bit lane all ones where its edge holds (no local vector array:
    // this target does not align the stack for 256-bit spills).
    const __m256i* at = reinterpret_cast<const __m256i*>(&rects[i]);
    const __m256i e0 = _mm256_cmpgt_epi32(bounds, _mm256_xor_si256(_mm256_loadu_si256(at), flip));
    const __m256i e1 = _mm256_cmpgt_epi32(bounds, _mm256_xor_si256(_mm256_loadu_si256(at + 1), flip));
    const __m256i e2 = _mm256_cmpgt_epi32(bounds, _mm256_xor_si256(_mm256_loadu_si256(at + 2), flip));
    const __m256i e3 = _mm256_cmpgt_epi32(bounds, _mm256_xor_si256(_mm256_loadu_si256(at + 3), flip));
    const __m256i packed = _mm256_packs_epi16(_mm256_packs_epi32(e0, e1), _mm256_packs_epi32(e2, e3));
    const unsigned bits = static_cast<unsigned>(_mm256_movemask_epi8(packed));
    const unsigned meeting = bits & (bits >> 1) & (bits >> 2) & (bits >> 3) & 0x11111111u;
    if (!meeting) continue;
    const unsigned even = meeting & 0xFFFFu, odd = meeting >> 16;
    const int firstEven = even ? static_cast<int>(__builtin_ctz(even) >> 2) * 2 : 8;
    const int firstOdd = odd ? static_cast<int>(__builtin_ctz(odd) >> 2) * 2 + 1 : 8;
    return i + (firstEven < firstOdd ? firstEven : firstOdd);
  }
  return i + FindMeeting128(rects + i, count - i, r);
}

int FindMeeting(const RECT* rects, int count, const RECT& r) {
  return velm::WideVectors() ? FindMeeting256(rects, count, r) : FindMeeting128(rects, count, r);
}

// The merge rule: the new rectangle swallows every listed rectangle it meets,
// so that no pixel is listed twice. The list is searched from its start again
// after each merge; the merged rectangle leaves its place to the last one,
// and the new one is appended (a full list widens its first rectangle
// instead). `index` finds the first meeting rectangle and hears of every
// entry that leaves or takes a place. The count is already inside the list.
template <typename Index>
void MergeArea(UpdateList* list, int count, RECT r, Index& index) {
  RECT* rects = list->rects;
  for (int i = index.Find(rects, count, r); i < count; i = index.Find(rects, count, r)) {
    r = velm::UniteRects(r, rects[i]);
    --count;
    index.Remove(i, rects[i]);
    if (i != count) {
      index.Remove(count, rects[count]);
      rects[i] = rects[count];
      index.Add(i, rects[i]);
    }
    list->count = count;
  }
  if (count < kUpdateRects) {
    rects[count] = r;
    index.Add(count, r);
    list->count = count + 1;
  } else {
    index.Remove(0, rects[0]);
    rects[0] = velm::UniteRects(rects[0], r);
    index.Add(0, rects[0]);
  }
}

// A search of the whole list.
struct WholeList {
  int Find(const RECT* rects, int count, const RECT& r) const { return FindMeeting(rects, count, r); }
  void Remove(int, const RECT&) const {}
  void Add(int, const RECT&) const {}
};

}  // namespace

namespace velm {

namespace {

// The list's edges in four arrays, for a run's merges: one compare of each
// array tests 4, 8 or 16 rectangles at once, and a merge moves entries in
// all four as it moves them in the list.
struct ListEdges {
  int32_t left[kUpdateRects], top[kUpdateRects], right[kUpdateRects], bottom[kUpdateRects];

  void Take(const RECT* rects, int count) {
    for (int i = 0; i < count; ++i) Add(i, rects[i]);
  }
  void Add(int i, const RECT& r) {
    left[i] = r.left;
    top[i] = r.top;
    right[i] = r.right;
    bottom[i] = r.bottom;
  }
  void Remove(int, const RECT&) const {}
  // The first i below count where left < r.right, top < r.bottom,
  // r.left < right and r.top < bottom (RectsMeet), or count.
  int Find(const RECT*, int count, const RECT& r) const {
    const int level = VectorLevel();
    return level >= kVectors512 ? Find512(count, r) : level >= kVectors256 ? Find256(count, r) : Find128(count, r);
  }

  bool Meets(int i, const RECT& r) const {
    return left[i] < r.right && top[i] < r.bottom && r.left < right[i] && r.top < bottom[i];
  }
  // The entries from `from` on one by one.
  int FindFrom(int from, int count, const RECT& r) const {
    for (int i = from; i < count; ++i)
      if (Meets(i, r)) return i;
    return count;
  }
  int Find128(int count, const RECT& r) const {
    const __m128i rRight = _mm_set1_epi32(r.right), rBottom = _mm_set1_epi32(r.bottom);
    const __m128i rLeft = _mm_set1_epi32(r.left), rTop = _mm_set1_epi32(r.top);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
      const __m128i meet = _mm_and_si128(
          _mm_and_si128(_mm_cmplt_epi32(Load128(left, i), rRight), _mm_cmplt_epi32(Load128(top, i), rBottom)),
          _mm_and_si128(_mm_cmpgt_epi32(Load128(right, i), rLeft), _mm_cmpgt_epi32(Load128(bottom, i), rTop)));
      const unsigned bits = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(meet)));
      if (bits) return i + __builtin_ctz(bits);
    }
    return FindFrom(i, count, r);
  }
  __attribute__((target("avx2"))) int Find256(int count, const RECT& r) const {
    const __m256i rRight = _mm256_set1_epi32(r.right), rBottom = _mm256_set1_epi32(r.bottom);
    const __m256i rLeft = _mm256_set1_epi32(r.left), rTop = _mm256_set1_epi32(r.top);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
      const __m256i meet = _mm256_and_si256(
          _mm256_and_si256(_mm256_cmpgt_epi32(rRight, Load256(left, i)), _mm256_cmpgt_epi32(rBottom, Load256(top, i))),
          _mm256_and_si256(_mm256_cmpgt_epi32(Load256(right, i), rLeft), _mm256_cmpgt_epi32(Load256(bottom, i), rTop)));
      const unsigned bits = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(meet)));
      if (bits) return i + __builtin_ctz(bits);
    }
    return FindFrom(i, count, r);
  }
  // The last step reads only the entries that are left.
  VELM_TARGET_512 int Find512(int count, const RECT& r) const {
    const __m512i rRight = _mm512_set1_epi32(r.right), rBottom = _mm512_set1_epi32(r.bottom);
    const __m512i rLeft = _mm512_set1_epi32(r.left), rTop = _mm512_set1_epi32(r.top);
    for (int i = 0; i < count; i += 16) {
      const __mmask16 held = count - i >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << (count - i)) - 1);
      __mmask16 meet = _mm512_mask_cmplt_epi32_mask(held, _mm512_maskz_loadu_epi32(held, left + i), rRight);
      meet = _mm512_mask_cmplt_epi32_mask(meet, _mm512_maskz_loadu_epi32(held, top + i), rBottom);
      meet = _mm512_mask_cmpgt_epi32_mask(meet, _mm512_maskz_loadu_epi32(held, right + i), rLeft);
      meet = _mm512_mask_cmpgt_epi32_mask(meet, _mm512_maskz_loadu_epi32(held, bottom + i), rTop);
      if (meet) return i + __builtin_ctz(static_cast<unsigned>(meet));
    }
    return count;
  }

  static __m128i Load128(const int32_t* a, int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)); }
  __attribute__((target("avx2"))) static __m256i Load256(const int32_t* a, int i) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
  }
};

}  // namespace

void UpdateRun::Mark(const RECT& area) {
  if (pending_ == kPending) Flush();
  areas_[pending_++] = area;
}

void UpdateRun::Flush() {
  const int pending = pending_;
  pending_ = 0;
  DisplayWindow* window = window_;
  if (pending < 2 || !window || !window->updates || (window->flags & kWindowContainment) ||
      (window->context && (window->context->modeWord & kModeDisplayModule))) {
    for (int i = 0; i < pending; ++i) UpdateWindowArea(window, &areas_[i]);
    return;
  }
  UpdateList* list = window->updates;
  ListEdges edges;
  edges.Take(list->rects, UpdateListCount(list));
  for (int i = 0; i < pending; ++i) MergeArea(list, list->count, Normalized(areas_[i]), edges);
}

}  // namespace velm

// ---- Update list ----

extern "C" void UpdateWindowArea(DisplayWindow* window, const RECT* rect) {
  if (!window || !window->updates || (window->context && (window->context->modeWord & kModeDisplayModule))) return;
  UpdateList* list = window->updates;
  if (!rect) {
    list->count = 1;
    list->rects[0] = RECT{0, 0, window->playfieldWidth, window->playfieldHeight};
    return;
  }
  const RECT r = Normalized(*rect);
  const int count = velm::UpdateListCount(list);
  if (!(window->flags & kWindowContainment)) {
    WholeList whole;
    MergeArea(list, count, r, whole);
    return;
  }
  for (int i = 0; i < count; ++i) {
    if (Contains(list->rects[i], r)) return;
    if (Contains(r, list->rects[i])) {
      list->rects[i] = r;
      return;
    }
  }
  if (count < kUpdateRects) list->rects[list->count++] = r;
  else list->rects[0] = velm::UniteRects(list->rects[0], r);
}

extern "C" void UpdateWindowRect(DisplayWindow* window, int left, int top, int right, int bottom) {
  const RECT r{left, top, right, bottom};
  UpdateWindowArea(window, &r);
}

extern "C" void ClearUpdateRects(DisplayWindow* window) {
  if (window && window->updates) window->updates->count = 0;
}

extern "C" UpdateList* GetUpdateList(DisplayWindow* window) { return window ? window->updates : nullptr; }
