// What the document engine asks of the system, in one table: fonts and their
// metrics, the system window colour, upper case, letters and digits and the
// OEM-to-ANSI mapping of 8-bit text. The program's table (rich_platform_gdi.cpp) calls GDI and
// USER; a build without Windows (the reader's fuzzing harness) links a table of
// its own, so the model, layout and reader code never call the system.
#pragma once

#include <cstddef>
#include <cstdint>

#include "document/rich_document.h"

namespace velm {

struct RichPlatform {
  // Creates the font and reads its metrics through `dc` (any device context
  // when null); null when the font cannot be made.
  void* (*createFont)(const FontRequest& request, void* dc, FontMetrics* metrics);
  void (*deleteFont)(void* font);
  // Metrics of the font selected in `dc` (for runs whose font cannot be made).
  void (*selectedMetrics)(void* dc, uint32_t codePage, FontMetrics* metrics);
  // The system's window colour, 0x00BBGGRR.
  uint32_t (*windowColour)();
  // Upper case of 8-bit text in a code page, in place.
  void (*upperCase)(char* text, size_t length, uint32_t codePage);
  // The OEM-to-ANSI conversion of one character.
  uint8_t (*oemToAnsi)(uint8_t c);
  // Whether a byte of 8-bit text in a code page is a letter or a digit.
  bool (*isLetterOrDigit)(uint8_t c, uint32_t codePage);
};

// The table in use.
const RichPlatform& RichTextPlatform();

}  // namespace velm
