// Template rewriting: dialogs, menus and string tables are read with bounds
// checks and written again with their texts translated. Dialog items stay
// aligned to 4 bytes in the copy whatever the length of the new texts.
#include "shell/resources/resource_templates.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

namespace velm {

namespace {

constexpr uint16_t kDialogSetFont = 0x40;  // DS_SETFONT
constexpr uint16_t kMenuPopup = 0x10;      // MF_POPUP
constexpr uint16_t kMenuEnd = 0x80;        // MF_END
// Nesting of popup menus deeper than this is taken as damage.
constexpr int kMaxMenuDepth = 32;

// Bounds-checked reader over a resource.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  bool ok = true;

  bool Has(size_t n) const { return ok && pos <= size && size - pos >= n; }
  uint16_t Word() {
    if (!Has(2)) {
      ok = false;
      return 0;
    }
    uint16_t v;
    std::memcpy(&v, data + pos, 2);
    pos += 2;
    return v;
  }
  // Raw bytes [pos, pos + n).
  const uint8_t* Take(size_t n) {
    if (!Has(n)) {
      ok = false;
      return nullptr;
    }
    const uint8_t* p = data + pos;
    pos += n;
    return p;
  }
  // A zero-terminated UTF-16 string (without its terminator).
  std::wstring String() {
    std::wstring text;
    for (;;) {
      const uint16_t unit = Word();
      if (!ok || unit == 0) break;
      text.push_back(static_cast<wchar_t>(unit));
    }
    return text;
  }
  // A name or ordinal field (0xFFFF + ordinal, or a string), as its raw bytes.
  void NameOrOrdinal(size_t* start, size_t* length) {
    *start = pos;
    if (Has(2) && data[pos] == 0xFF && data[pos + 1] == 0xFF) {
      Take(4);
    } else {
      String();
    }
    *length = pos - *start;
  }
  void AlignTo4() {
    const size_t aligned = (pos + 3) & ~static_cast<size_t>(3);
    // Padding at the very end of the data is not needed to read anything.
    pos = aligned <= size ? aligned : size;
  }
};

void PutBytes(std::vector<uint8_t>& out, const uint8_t* bytes, size_t n) { out.insert(out.end(), bytes, bytes + n); }
void PutWord(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void PutString(std::vector<uint8_t>& out, const wchar_t* text) {
  for (; *text; ++text) PutWord(out, static_cast<uint16_t>(*text));
  PutWord(out, 0);
}
void AlignOut(std::vector<uint8_t>& out) {
  while (out.size() & 3) out.push_back(0);
}

// The translation of a non-empty text, or the empty string.
std::wstring Translated(CModuleResources& module, const std::wstring& text, int context, uint32_t id) {
  if (text.empty()) return text;
  wchar_t* translated = module.TranslateText(text.c_str(), context, id);
  if (!translated) return text;
  std::wstring result(translated);
  std::free(translated);
  return result;
}

bool WalkMenuItems(CModuleResources& module, uint32_t id, Reader& in, std::vector<uint8_t>& out, int depth) {
  if (depth > kMaxMenuDepth) return false;
  for (;;) {
    const uint16_t flags = in.Word();
    PutWord(out, flags);
    if (!(flags & kMenuPopup)) PutWord(out, in.Word());
    const std::wstring text = in.String();
    if (!in.ok) return false;
    PutString(out, Translated(module, text, kTranslateMenu, id).c_str());
    if ((flags & kMenuPopup) && !WalkMenuItems(module, id, in, out, depth + 1)) return false;
    if (flags & kMenuEnd) return true;
  }
}

// Items of an extended menu: type, state and id (4 bytes each), a flags word
// (0x01 popup, 0x80 last), the text, alignment to 4 bytes, and for a popup its
// help id and its own items.
bool WalkExtendedMenuItems(CModuleResources& module, uint32_t id, Reader& in, std::vector<uint8_t>& out,
                           int depth) {
  if (depth > kMaxMenuDepth) return false;
  for (;;) {
    const uint8_t* fixed = in.Take(12);
    const uint16_t flags = in.Word();
    const std::wstring text = in.String();
    if (!in.ok) return false;
    PutBytes(out, fixed, 12);
    PutWord(out, flags);
    PutString(out, Translated(module, text, kTranslateMenu, id).c_str());
    in.AlignTo4();
    AlignOut(out);
    if (flags & 0x01) {
      const uint8_t* helpId = in.Take(4);
      if (!helpId) return false;
      PutBytes(out, helpId, 4);
      if (!WalkExtendedMenuItems(module, id, in, out, depth + 1)) return false;
    }
    if (flags & kMenuEnd) return true;
  }
}

}  // namespace

bool RewriteDialogTemplate(CModuleResources& module, uint32_t id, const uint8_t* data, size_t size,
                           std::vector<uint8_t>& out) {
  Reader in{data, size};
  out.clear();
  if (size < 4) return false;
  uint16_t second;
  std::memcpy(&second, data + 2, 2);
  const bool extended = second == 0xFFFF;
  const size_t styleAt = extended ? 12 : 0;
  const size_t countAt = extended ? 16 : 8;
  const size_t headerSize = extended ? 26 : 18;
  const size_t itemHeaderSize = extended ? 24 : 18;
  if (size < headerSize) return false;
  uint32_t style;
  std::memcpy(&style, data + styleAt, 4);
  uint16_t itemCount;
  std::memcpy(&itemCount, data + countAt, 2);

  // Fixed header, menu and class as they are; the title translated.
  PutBytes(out, in.Take(headerSize), headerSize);
  for (int field = 0; field < 2; ++field) {
    size_t start, length;
    in.NameOrOrdinal(&start, &length);
    if (!in.ok) return false;
    PutBytes(out, data + start, length);
  }
  const std::wstring title = in.String();
  if (!in.ok) return false;
  PutString(out, Translated(module, title, kTranslateDialog, id).c_str());

  if (style & kDialogSetFont) {
    const uint16_t pointSize = in.Word();
    PutWord(out, module.fontSize ? static_cast<uint16_t>(module.fontSize) : pointSize);
    if (extended) {
      // Weight, italic and character set stay as they were.
      const uint8_t* rest = in.Take(4);
      if (!rest) return false;
      PutBytes(out, rest, 4);
    }
    const std::wstring face = in.String();
    if (!in.ok) return false;
    const bool replaced = module.fontFace && module.fontFace[0];
    PutString(out, replaced ? module.fontFace : face.c_str());
  }

  for (unsigned item = 0; item < itemCount; ++item) {
    in.AlignTo4();
    // Fewer items than the header counts: the copy would send the dialog
    // manager past its end.
    if (in.pos >= size) return false;
    AlignOut(out);
    const uint8_t* header = in.Take(itemHeaderSize);
    if (!header) return false;
    PutBytes(out, header, itemHeaderSize);
    size_t start, length;
    in.NameOrOrdinal(&start, &length);  // class
    if (!in.ok) return false;
    PutBytes(out, data + start, length);
    if (in.Has(2) && data[in.pos] == 0xFF && data[in.pos + 1] == 0xFF) {
      const uint8_t* ordinal = in.Take(4);
      if (!ordinal) return false;
      PutBytes(out, ordinal, 4);
    } else {
      const std::wstring text = in.String();
      if (!in.ok) return false;
      PutString(out, Translated(module, text, kTranslateDialog, id).c_str());
    }
    const uint16_t extra = in.Word();
    const uint8_t* extraData = in.Take(extra);
    if (!in.ok) return false;
    PutWord(out, extra);
    PutBytes(out, extraData, extra);
  }
  return true;
}

bool RewriteMenuTemplate(CModuleResources& module, uint32_t id, const uint8_t* data, size_t size,
                         std::vector<uint8_t>& out) {
  Reader in{data, size};
  out.clear();
  const uint16_t version = in.Word();
  const uint16_t offset = in.Word();
  if (!in.ok) return false;
  if (version > 1) return false;
  // The header's remaining bytes (the extended form's help id) as they are.
  const uint8_t* skipped = in.Take(offset);
  if (!skipped) return false;
  PutBytes(out, data, 4 + static_cast<size_t>(offset));
  const bool walked = version == 0 ? WalkMenuItems(module, id, in, out, 0)
                                   : WalkExtendedMenuItems(module, id, in, out, 0);
  if (!walked) return false;
  // Whatever follows the last item stays as it was.
  PutBytes(out, data + in.pos, size - in.pos);
  return true;
}

bool RewriteStringTable(CModuleResources& module, uint32_t blockId, const uint8_t* data, size_t size,
                        std::vector<uint8_t>& out) {
  Reader in{data, size};
  out.clear();
  const uint32_t firstId = (blockId - 1) * 16;
  for (uint32_t i = 0; in.Has(2); ++i) {
    const uint16_t length = in.Word();
    const uint8_t* units = in.Take(static_cast<size_t>(length) * 2);
    if (!units) return false;
    std::wstring text(length, L'\0');
    if (length) std::memcpy(&text[0], units, static_cast<size_t>(length) * 2);
    std::wstring translated = Translated(module, text, static_cast<int>(firstId + i), 0);
    if (translated.size() > 0xFFFF) translated.resize(0xFFFF);
    PutWord(out, static_cast<uint16_t>(translated.size()));
    for (wchar_t unit : translated) PutWord(out, static_cast<uint16_t>(unit));
  }
  return true;
}

void TranslateResource(CResourceData& record, CModuleResources& module, const void* data, uint32_t size) {
  if (!CurrentTranslatorImpl() || record.copy || !data || size == 0) return;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  try {
    std::vector<uint8_t> out;
    bool built = true;
    switch (record.type) {
      case kResourceDialog:
        built = RewriteDialogTemplate(module, record.id, bytes, size, out);
        break;
      case kResourceMenu:
        built = RewriteMenuTemplate(module, record.id, bytes, size, out);
        break;
      case kResourceStringTable:
        built = RewriteStringTable(module, record.id, bytes, size, out);
        break;
      default:
        out.assign(bytes, bytes + size);
        break;
    }
    if (!built || out.empty()) return;
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(out.size()));
    if (!copy) return;
    std::memcpy(copy, out.data(), out.size());
    record.copy = copy;
    record.copySize = static_cast<uint32_t>(out.size());
  } catch (const std::bad_alloc&) {
    // Without memory for the copy the resource stays untranslated.
  }
}

}  // namespace velm
