// Preparing and restoring the document's device context, and the plain-text
// reader's entry with a device context.
#include "document/document_dc.h"

namespace velm {

COLORREF MatchColour(const RichDocument* doc, uint32_t colour) {
  COLORREF rgb = colour & 0x00FFFFFF;
  // A failed lookup gives CLR_INVALID, not 0, so the colour then stays as it was.
  if (doc->palette && doc->hasReplacement &&
      GetNearestPaletteIndex(static_cast<HPALETTE>(doc->palette), rgb) == 0)
    rgb = doc->replacementColour & 0x00FFFFFF;
  // The high byte 0x02 is the mark PALETTERGB sets: 0x00FF8000 becomes 0x02FF8000.
  return rgb | 0x02000000;
}

void PrepareDocumentDC(RichDocument* doc) {
  HDC dc = static_cast<HDC>(doc->dc);
  // A second call does nothing while values are saved; otherwise the prepared settings would
  // overwrite the caller's.
  if (!dc || doc->savedDC.saved) return;
  SavedDCState& saved = doc->savedDC;
  saved.align = SetTextAlign(dc, TA_BASELINE);
  saved.bkMode = SetBkMode(dc, TRANSPARENT);
  saved.textColour = SetTextColor(dc, MatchColour(doc, doc->textColour));
  saved.bkColour = SetBkColor(dc, MatchColour(doc, doc->background));
  saved.font = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  saved.rop2 = SetROP2(dc, R2_COPYPEN);
  saved.saved = true;
  // The system font has just replaced whatever was selected, so the remembered font no longer
  // holds.
  doc->selectedFont = nullptr;
}

void RestoreDocumentDC(RichDocument* doc) {
  HDC dc = static_cast<HDC>(doc->dc);
  if (!dc || !doc->savedDC.saved) return;
  SavedDCState& saved = doc->savedDC;
  SetTextAlign(dc, saved.align);
  SetBkMode(dc, saved.bkMode);
  SetTextColor(dc, saved.textColour);
  SetBkColor(dc, saved.bkColour);
  SelectObject(dc, static_cast<HGDIOBJ>(saved.font));
  SetROP2(dc, saved.rop2);
  // This also clears the saved flag, so the next PrepareDocumentDC saves afresh.
  saved = SavedDCState();
  doc->selectedFont = nullptr;
}

int ReadPlainText(RichDocument* doc, void* dc, const char* text, size_t length) {
  // Null text is accepted with length 0: the parser then reads nothing.
  if (!doc || (!text && length)) return 0;
  return ReadWithDC(doc, dc, [&] { return ParsePlainText(doc, text, length); });
}

}  // namespace velm
