// The stored description of a frame's or an object's fade.
#pragma once

#include <optional>
#include <string>

#include "bytes.h"
#include "text.h"

namespace velm::appwriter {

// {u32 size, u32 transition id, u32 duration ms, u32 flags (0x1 colour given,
// 0x2 wide module name), u32 colour, u32 module name offset, u32 parameter
// block offset, u32 parameter block size}, then the module name and the block.
struct TransitionRecord {
  uint32_t transition = 0;  // four-character code, FourCC("FADE")
  uint32_t durationMs = 1000;
  uint32_t flags = 0;
  uint32_t colour = 0;
  std::u16string module;  // library file name, e.g. u"velmwipe"
  Bytes params;

  std::optional<uint32_t> nameOffsetField, paramsOffsetField, paramsSizeField;

  // Module names are written in the data's text form. The player itself marks
  // the frame fades of wide data as wide; `flags` is written as it stands.
  Bytes Encode(TextForm form) const;
};

}  // namespace velm::appwriter
