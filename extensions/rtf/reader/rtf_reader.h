// Reading rich-text data into a document.
#pragma once

#include <cstddef>

#include "document/rich_document.h"

namespace velm {

// What a document shows when nothing readable was given: Arial, 10 points, one
// empty paragraph.
extern const char kDefaultRichText[];

// Reads rich-text data with the document's device context as it stands.
// Returns 1 when the data began with an opening brace and \rtf (whatever came
// after; an allocation failure keeps what was read), 0 otherwise. The document
// is laid out completely when the result is 1.
int ParseRichText(RichDocument* doc, const char* data, size_t length);

// The same with `dc` for measuring; the device context's text alignment,
// background mode and colours, raster operation and font are put back.
int ReadRichText(RichDocument* doc, void* dc, const char* data, size_t length);

}  // namespace velm
