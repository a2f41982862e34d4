// Drawing a document into a device context.
#pragma once

#include <windows.h>

#include "document/rich_document.h"
#include "drawing/geometry.h"

namespace velm {

// Render flags.
enum : uint32_t {
  kRenderParagraphs = 0x2,
  kRenderClip = 0x4,       // clip to the view rectangle
  kRenderFillView = 0x8,   // fill the view with the background colour first
  kRenderSelection = 0x80, // fill around paragraphs even when transparent; invert the selection
};

// Draws the current section's paragraphs that the view shows, with the
// focus rectangle; `unused` is not read.
void RenderDocument(RichDocument* doc, HDC dc, uint32_t unused, uint32_t flags);

// The text output the drawing goes through (ExtTextOutW); tests count or
// watch the drawings through it. Returns the previous one; null restores
// ExtTextOutW.
using RichTextOutFn = BOOL(WINAPI*)(HDC, int, int, UINT, const RECT*, LPCWSTR, UINT, const INT*);
RichTextOutFn SetRichTextOutForTest(RichTextOutFn fn);
// The widest outline drawn as the text repeated at every offset (wider ones
// are drawn through a mask); the tests compare both ways. Returns the
// previous width.
int SetRichTextRepeatedOutlineForTest(int width);

}  // namespace velm
