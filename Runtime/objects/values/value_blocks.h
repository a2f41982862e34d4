// A definition's alterable values and strings blocks as object creation reads
// them: the values block, a u16 count n then n i32 initial values, then (with
// option bit 0x80 of the definition data) the u32 flags word; the strings
// block, a u16 count m then m UTF-16 strings, each ended by a zero, one after
// the other. Byte-level and free of the system, so that the native fuzz
// targets run the same decoding; counts that run past the data are cut.
#pragma once

#include <cstdint>

namespace velm {

struct DefValueBlocks {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  uint32_t valueCount = 0;    // initial values inside the data
  uint32_t flags = 0;         // the flags word, 0 when the data has none
  uint32_t stringCount = 0;   // strings the block counts, at most one per two bytes left
  uint32_t valuesAt = 0;      // the first initial value (0: no values block)
  uint32_t stringsAt = 0;     // the first string (0: no strings block)

  // The blocks of a definition's data (`size` bytes from its start).
  DefValueBlocks(const uint8_t* defData, uint32_t defSize);
  // Initial value i (below valueCount).
  int32_t Value(uint32_t i) const;
  // Walks the strings from *at (stringsAt at first): where the next string
  // starts and its length in UTF-16 units; *at moves past its terminator.
  // False when no string starts inside the data. A string that runs to the
  // end of the data ends there.
  bool NextString(uint32_t* at, uint32_t* start, uint32_t* length) const;
};

}  // namespace velm
