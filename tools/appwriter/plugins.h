// The application's lists of plug-ins: object-extension plug-ins (chunks
// 0x2228 and 0x2234) and movement plug-ins (chunk 0x223E). Names are written
// in the data's text form.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "text.h"

namespace velm::appwriter {

// An entry: i16 entry size (the next entry starts |size| bytes further; 0 or
// below is not loaded), u16 slot, u32 (not read), in the new form 8 more bytes
// (not read), then the plug-in's name and its subtitle, each NUL-ended.
struct ExtensionEntry {
  uint16_t slot = 0;
  std::u16string name;  // the file name; ".vlx" is the player's
  std::u16string subtitle;
  uint32_t word4 = 0;
  std::array<uint8_t, 8> newFormBytes{};
  bool skipped = false;  // stored as minus its size, which the player passes over
  std::optional<int16_t> sizeField;
};

// The list: u16 entry count, u16 plug-in count, the entries. Object type 32 +
// slot is the plug-in's object type.
struct ExtensionList {
  bool oldForm = false;  // chunk 0x2228 and entries without the 8 bytes; else 0x2234
  std::vector<ExtensionEntry> entries;
  std::optional<uint16_t> pluginCount;  // default: the highest slot + 1
  std::optional<uint16_t> entryCountField;

  uint16_t ChunkId() const;
  Bytes Encode(TextForm form) const;
};

// A movement plug-in: {u16 entry size, u16 offset of the name inside the
// entry}, `extra` bytes (not read), the name NUL-ended. The name is the file
// name without ".mvx".
struct MovementPluginEntry {
  std::u16string name;
  Bytes extra;
  std::optional<uint16_t> sizeField;  // 0 ends the useful list
  std::optional<uint16_t> nameOffsetField;
};

// Chunk 0x223E: u16 count, then the entries from byte 2.
struct MovementPluginList {
  std::vector<MovementPluginEntry> entries;
  std::optional<uint16_t> countField;

  Bytes Encode(TextForm form) const;
};

}  // namespace velm::appwriter
