// The rich-text object's block of its definition data, read without system
// calls (the object's creation and the native fuzz target share it): the
// options, the background colour, the size and the stored text, which is
// bounded by the data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velm {

struct RichTextDefinition {
  bool present;         // the block's fixed fields lie whole in the data
  uint32_t options;     // 0 without the block
  uint32_t background;  // white without the block
  int16_t width, height;
  const char* text;     // inside the data ("" without the block)
  size_t length;        // the stored length, cut at the data's end
};

// The block of a definition's data (`size` bytes, its kind-data offset at
// byte 12).
RichTextDefinition ReadRichTextDefinition(const uint8_t* data, uint32_t size);

}  // namespace velm
