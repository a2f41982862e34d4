// The rich-text targets' stand-in for the system's fonts and text services:
// made-up metrics, so the runs need no Windows.
#include "document/rich_platform.h"

namespace velm {
namespace {

// A made-up font: a block of its own (so a leaked or twice-deleted font shows)
// whose widths grow with the character and the height.
struct NativeFont {
  int32_t height;
};

void FakeMetrics(int32_t height, FontMetrics* metrics) {
  metrics->height = height;
  metrics->ascent = height * 3 / 4;
  for (int b = 0; b < 256; ++b) metrics->widths[b] = b < 32 ? 0 : height / 2 + b % 5;
}

void* CreateFontNative(const FontRequest& request, void*, FontMetrics* metrics) {
  // No font for a face starting with '!' (as when the system refuses one).
  if (request.face[0] == '!') return nullptr;
  int64_t height = request.height < 0 ? -static_cast<int64_t>(request.height) : request.height;
  if (height == 0) height = 16;
  if (height > 0x7FFF) height = 0x7FFF;
  NativeFont* font = new NativeFont{static_cast<int32_t>(height)};
  FakeMetrics(font->height, metrics);
  return font;
}

void DeleteFontNative(void* font) { delete static_cast<NativeFont*>(font); }

void SelectedMetricsNative(void*, uint32_t, FontMetrics* metrics) { FakeMetrics(13, metrics); }

uint32_t WindowColourNative() { return 0x00FFFFFF; }

void UpperCaseNative(char* text, size_t length, uint32_t) {
  for (size_t i = 0; i < length; ++i)
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 32);
}

// An OEM mapping that moves the upper half, so converted text differs.
uint8_t OemToAnsiNative(uint8_t c) { return c < 0x80 ? c : static_cast<uint8_t>(c ^ 0x40); }

bool IsLetterOrDigitNative(uint8_t c, uint32_t) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

const RichPlatform kNativePlatform = {CreateFontNative,   DeleteFontNative, SelectedMetricsNative, WindowColourNative,
                                      UpperCaseNative,    OemToAnsiNative,  IsLetterOrDigitNative};

}  // namespace

const RichPlatform& RichTextPlatform() { return kNativePlatform; }

}  // namespace velm
