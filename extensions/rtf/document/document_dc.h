// The device context a document measures and draws with.
#pragma once

#include <windows.h>

#include "document/rich_document.h"

namespace velm {

// Baseline text alignment, transparent background, the default text and
// background colours, the stock system font and copy-pen drawing on the
// document's device context, keeping the old values for RestoreDocumentDC.
void PrepareDocumentDC(RichDocument* doc);
void RestoreDocumentDC(RichDocument* doc);

// A colour as the document draws it: with a palette and a replacement colour,
// a colour whose nearest palette entry is entry 0 becomes the replacement;
// every colour is palette-relative.
COLORREF MatchColour(const RichDocument* doc, uint32_t colour);

// Runs a reader with `dc` as the document's prepared device context and puts
// the device context back afterwards.
template <typename Read>
int ReadWithDC(RichDocument* doc, void* dc, Read read) {
  doc->dc = dc;
  PrepareDocumentDC(doc);
  const int result = read();
  RestoreDocumentDC(doc);
  return result;
}

}  // namespace velm
