/*
 * Turns UTF-16 text into stored bytes one code unit at a time, so a surrogate pair becomes two '?'
 * in ANSI form.
 */
#include "text.h"

namespace velm::appwriter {

Bytes EncodeTextBare(std::u16string_view text, TextForm form) {
  ByteWriter out;
  for (char16_t c : text) {
    if (form == TextForm::Wide)
      out.U16(c);
    else
      out.U8(c <= 0xFF ? c : u'?');
  }
  return out.Take();
}

Bytes EncodeText(std::u16string_view text, TextForm form) {
  Bytes bytes = EncodeTextBare(text, form);
  // The added bytes are zero; empty text yields just the terminator.
  bytes.resize(bytes.size() + (form == TextForm::Wide ? 2 : 1), 0);
  return bytes;
}

}  // namespace velm::appwriter
