// The rich-text reader's entry with a device context.
#include "document/document_dc.h"
#include "reader/rtf_reader.h"

namespace velm {

int ReadRichText(RichDocument* doc, void* dc, const char* data, size_t length) {
  if (!doc || (!data && length)) return 0;
  return ReadWithDC(doc, dc, [&] { return ParseRichText(doc, data, length); });
}

}  // namespace velm
