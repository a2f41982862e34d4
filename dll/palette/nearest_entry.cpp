// Palette mapping: the nearest-entry search that every colour-to-index
// conversion of the library ends in.
//
// Black is kept at index 0 in 256-entry palettes: black itself answers 0 at once
// and every other colour is searched among entries 1-255, so index 0 (the usual
// transparent value of 8-bit images) is never the answer for another colour.
#include <windows.h>

#include <climits>

#include "core/processor_features.h"
#include "palette/palettes.h"
#include "velm/palette.h"

namespace velm {
namespace {

struct Rgb {
  int red, green, blue;
};

inline Rgb ColourChannels(COLORREF colour) {
  return {static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
          static_cast<int>((colour >> 16) & 0xFF)};
}

inline unsigned Distance(const PALETTEENTRY& entry, const Rgb& c) {
  const int dr = entry.peRed - c.red;
  const int dg = entry.peGreen - c.green;
  const int db = entry.peBlue - c.blue;
  return static_cast<unsigned>(dr * dr + dg * dg + db * db);
}

// Entries in index order. A candidate is dropped as soon as its partial sum
// (red, then red and green) exceeds the best so far; an equal distance replaces
// the best, so the highest of equally near entries wins.
int SearchOneByOne(const PALETTEENTRY* entries, int first, int end, const Rgb& c) {
  int best = first;
  unsigned bestDistance = UINT_MAX;
  for (int i = first; i < end; ++i) {
    const PALETTEENTRY& e = entries[i];
    const int dr = e.peRed - c.red;
    unsigned d = static_cast<unsigned>(dr * dr);
    if (d > bestDistance) continue;
    const int dg = e.peGreen - c.green;
    d += static_cast<unsigned>(dg * dg);
    if (d > bestDistance) continue;
    const int db = e.peBlue - c.blue;
    d += static_cast<unsigned>(db * db);
    if (d == 0) return i;
    if (d <= bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

// Two entries per step: the nearer of the pair (the first on a tie) is compared
// with the best so far and replaces it on an equal distance; an odd last entry
// is compared alone. The distance is the exact one of the plain search, so the
// two searches differ only in which of equally near entries they return.
int SearchByPairs(const PALETTEENTRY* entries, int first, int end, const Rgb& c) {
  int best = first;
  unsigned bestDistance = UINT_MAX;
  int i = first;
  for (; i + 1 < end; i += 2) {
    const unsigned d0 = Distance(entries[i], c);
    const unsigned d1 = Distance(entries[i + 1], c);
    const int nearer = d1 < d0 ? i + 1 : i;
    const unsigned d = d1 < d0 ? d1 : d0;
    if (d == 0) return nearer;
    if (d <= bestDistance) {
      bestDistance = d;
      best = nearer;
    }
  }
  if (i < end) {
    const unsigned d = Distance(entries[i], c);
    if (d == 0) return i;
    if (d <= bestDistance) best = i;
  }
  return best;
}

}  // namespace

int FindNearestPaletteEntry(const PALETTEENTRY* entries, int count, COLORREF colour) {
  if (!entries || count < 1) return 0;
  int first = 0;
  if (count == kPaletteEntries) {
    if ((colour & 0xFFFFFF) == 0) return 0;
    first = 1;
  }
  const Rgb c = ColourChannels(colour);
  if (CpuFeatureWord() & kCpuMmx) return SearchByPairs(entries, first, count, c);
  return SearchOneByOne(entries, first, count, c);
}

}  // namespace velm
