// The font bank (bank 5), the per-context face-name substitution map, the
// font creation calls and the conversions between LOGFONTW, LOGFONTA and the
// 16-bit LOGFONT of old application data.
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "bank/bank_store.h"
#include "core/logfont.h"
#include "media/media_context.h"
#include "velm/unicode.h"

namespace velm {
namespace {

// The same count sizes the wide and the ANSI face arrays: LF_FACESIZE is 32, so a face name has
// room for 31 characters and a terminator.
enum : int { kFaceUnits = LF_FACESIZE };

// The header size test rejects a bank item too short to hold a FontItem, so callers may read
// `font` from a non-null result without a further check.
FontItem* FindFont(MediaContext* context, uint32_t handle) {
  auto* item = reinterpret_cast<FontItem*>(GetBankItem(context, BANK_FONTS, handle));
  return item && item->head.headerSize >= sizeof(FontItem) ? item : nullptr;
}

// The substitute of a face name, or null.
const std::wstring* Lookup(MediaContext* context, const wchar_t* face) {
  // A missing context or map simply means no substitute, which lets the font creation calls work
  // without a context.
  if (!context || !context->faceNames || !face) return nullptr;
  try {
    // The result points into the map itself, so it must be used before that entry is changed or
    // erased by a SetFaceNameSubstitute call.
    auto found = context->faceNames->find(std::wstring(face, wcsnlen(face, 0x10000)));
    return found == context->faceNames->end() ? nullptr : &found->second;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Converts in two passes through the system's ANSI code page: the first call asks for the length,
// the second fills the string. `length` excludes the terminator, and an empty result stands for
// empty input as well as a failed conversion.
std::wstring AnsiToWide(const char* text, size_t length) {
  std::wstring wide;
  // The Windows call treats a length of 0 as an error, so empty text is answered before it.
  if (!length) return wide;
  const int units = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
  if (units <= 0) return wide;
  wide.resize(static_cast<size_t>(units));
  MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), &wide[0], units);
  return wide;
}

// Counterpart of AnsiToWide with the same two passes; the byte count can exceed the character
// count in a multi-byte code page, so it has to be asked for.
std::string WideToAnsi(const std::wstring& text) {
  std::string ansi;
  if (text.empty()) return ansi;
  const int bytes =
      WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return ansi;
  ansi.resize(static_cast<size_t>(bytes));
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &ansi[0], bytes, nullptr, nullptr);
  return ansi;
}

// Rewrites a LOGFONT face name with its substitute. The substitute is cut at
// 31 units so that the face name always ends with a terminator.
void SubstituteFace(MediaContext* context, wchar_t (&face)[kFaceUnits]) {
  // The extra zero unit terminates the name for Lookup even when the LOGFONT array is filled to
  // its last unit.
  wchar_t name[kFaceUnits + 1] = {};
  std::memcpy(name, face, sizeof(face));
  const std::wstring* substitute = Lookup(context, name);
  if (!substitute) return;
  // A substitute of 40 units is cut to 31; the memset below leaves unit 31 as the terminator.
  const size_t units = substitute->size() < kFaceUnits - 1 ? substitute->size() : kFaceUnits - 1;
  std::memset(face, 0, sizeof(face));
  std::memcpy(face, substitute->data(), units * sizeof(wchar_t));
}

// The map is keyed by wide text, so the ANSI name is widened for the lookup and the substitute
// narrowed again. The limit of 31 is applied to the converted bytes, not to the wide units.
void SubstituteFaceAnsi(MediaContext* context, char (&face)[kFaceUnits]) {
  const std::wstring name = AnsiToWide(face, strnlen(face, kFaceUnits));
  const std::wstring* substitute = Lookup(context, name.c_str());
  if (!substitute) return;
  const std::string ansi = WideToAnsi(*substitute);
  const size_t bytes = ansi.size() < kFaceUnits - 1 ? ansi.size() : kFaceUnits - 1;
  std::memset(face, 0, sizeof(face));
  std::memcpy(face, ansi.data(), bytes);
}

// The record head of GetFontInfoW / GetFontInfoA: zeroed, then the item's
// checksum, count and size; the item, or null for no font.
template <typename Info>
FontItem* FillFontInfo(MediaContext* context, uint32_t handle, Info* info) {
  // Clearing comes before the lookup, so a caller with an unknown handle gets a zeroed record
  // along with its failure result.
  std::memset(info, 0, sizeof(*info));
  FontItem* item = FindFont(context, handle);
  if (!item) return nullptr;
  info->checksum = item->head.checksum & 0xFFFF;
  info->refCount = item->head.refCount;
  info->dataSize = item->head.dataSize;
  return item;
}

}  // namespace
}  // namespace velm

using namespace velm;

extern "C" uint32_t AddFontW(MediaContext* context, int flags, const FontInfoW* info, int, int) {
  if (!context || !info) return 0;
  // The item has no data part: the whole font lives in the header, so the data size is 0.
  uint32_t handle = AddBankItem(context, BANK_FONTS, sizeof(FontItem), 0, kBankZeroFill, nullptr);
  if (!handle) return 0;
  FontItem* item = FindFont(context, handle);
  // FindFont cannot fail here, because the item was just added with a header of sizeof(FontItem).
  item->font = info->font;
  // The checksum covers the zero word and the font in its ANSI form.
  struct {
    uint32_t zero;
    LOGFONTA font;
  } ansi = {};
  // LOGFONTA takes 60 bytes and the zero word 4, so there is no padding whose undefined bytes
  // could enter the checksum.
  static_assert(sizeof(ansi) == 64, "checksummed font: 64 bytes");
  ConvertLogFontWToA(&item->font, &ansi.font);
  // Two fonts whose names differ only in characters the ANSI code page lacks can get the same
  // checksum. The identical-item test also compares the stored wide bytes, so they are still told
  // apart.
  item->head.checksum = ComputeBankChecksum(&ansi, sizeof(ansi));
  // Sharing looks for an equal checksum and may release the new item, so it has to follow the
  // checksum, and `item` must not be used after it.
  if (flags & kFontShare) handle = ShareIdenticalBankItem(context, BANK_FONTS, handle);
  return handle & 0xFFFF;
}

extern "C" uint32_t AddFontA(MediaContext* context, int flags, const FontInfoA* info, int unused1, int unused2) {
  if (!context || !info) return 0;
  // Only the font is carried over; the other fields stay zero, and AddFontW does not read them.
  FontInfoW wide = {};
  ConvertLogFontAToW(&info->font, &wide.font);
  return AddFontW(context, flags, &wide, unused1, unused2);
}

extern "C" int ReleaseFont(MediaContext* context, uint32_t handle) {
  return ReleaseBankItem(context, BANK_FONTS, handle);
}

extern "C" int AddFontRef(MediaContext* context, uint32_t handle) {
  return AddBankItemRef(context, BANK_FONTS, handle);
}

extern "C" int GetFontInfoW(MediaContext* context, uint32_t handle, FontInfoW* info, int) {
  FontItem* item = info ? FillFontInfo(context, handle, info) : nullptr;
  if (!item) return 0;
  // The font is returned as it was added; face-name substitution is applied when a font is
  // created, not here.
  info->font = item->font;
  return 1;
}

extern "C" int GetFontInfoA(MediaContext* context, uint32_t handle, FontInfoA* info, int) {
  FontItem* item = info ? FillFontInfo(context, handle, info) : nullptr;
  if (!item) return 0;
  // The bank keeps the wide form, so the ANSI record is converted anew on every call.
  ConvertLogFontWToA(&item->font, &info->font);
  return 1;
}

extern "C" HFONT CreateBankFont(MediaContext* context, uint32_t handle) {
  FontItem* item = handle ? FindFont(context, handle) : nullptr;
  if (!item) return nullptr;
  // Substitution works on a copy. The bank item keeps its original face name, so a later change to
  // the map takes effect the next time a font is created from the handle.
  LOGFONTW font = item->font;
  SubstituteFace(context, font.lfFaceName);
  return CreateFontIndirectUni(&font);
}

extern "C" HFONT CreateSubstitutedFontW(MediaContext* context, const LOGFONTW* source) {
  if (!source) return nullptr;
  LOGFONTW font = *source;
  // With a null context the lookup finds nothing and the font is created under the caller's own
  // face name.
  SubstituteFace(context, font.lfFaceName);
  return CreateFontIndirectUni(&font);
}

extern "C" HFONT CreateSubstitutedFontA(MediaContext* context, const LOGFONTA* source) {
  if (!source) return nullptr;
  LOGFONTA font = *source;
  SubstituteFaceAnsi(context, font.lfFaceName);
  return CreateFontIndirectA(&font);
}

// There is no context parameter, so face-name substitutes do not apply to fonts created here.
extern "C" HFONT CreateFontFromInfoA(const LOGFONT16* source) {
  if (!source) return nullptr;
  LOGFONTW font;
  ConvertLogFont16ToW(&font, source);
  return CreateFontIndirectUni(&font);
}

// Sets, replaces or removes one substitute: a null or empty `substitute` removes the entry for
// `face`. Running out of memory is swallowed, and the caller gets no sign of it.
extern "C" void SetFaceNameSubstituteW(MediaContext* context, const wchar_t* face, const wchar_t* substitute) {
  if (!context || !face) return;
  try {
    const std::wstring key(face);
    const bool remove = !substitute || !*substitute;
    if (!context->faceNames) {
      // Removing from a map that does not exist is already done, so no map is allocated for it.
      if (remove) return;
      context->faceNames = new FaceNameMap();
    }
    FaceNameMap& map = *context->faceNames;
    if (remove)
      map.erase(key);
    else
      map[key] = substitute;
    // The context keeps the entry count beside the map, so it is refreshed after an insertion and
    // after a removal alike.
    context->faceNameCount = static_cast<int32_t>(map.size());
  } catch (const std::bad_alloc&) {
  }
}

extern "C" void SetFaceNameSubstituteA(MediaContext* context, const char* face, const char* substitute) {
  if (!context || !face) return;
  try {
    const std::wstring wideFace = AnsiToWide(face, std::strlen(face));
    // A null substitute becomes an empty string, which the wide call takes as a removal.
    const std::wstring wideSubstitute = substitute ? AnsiToWide(substitute, std::strlen(substitute)) : L"";
    SetFaceNameSubstituteW(context, wideFace.c_str(), wideSubstitute.c_str());
  } catch (const std::bad_alloc&) {
  }
}

// Returns 1 when a substitute exists, whether or not anything is written. Without one, `out`
// receives the original name, unless `out` is `face` itself and already holds it.
extern "C" int FindFaceNameSubstituteW(MediaContext* context, const wchar_t* face, wchar_t* out, int outSize) {
  if (!face) return 0;
  const std::wstring* substitute = Lookup(context, face);
  if (out && outSize > 0 && (substitute || out != face)) {
    // Copied like wcsncpy: zero-padded, no terminator when the text fills
    // the output.
    const wchar_t* text = substitute ? substitute->c_str() : face;
    const size_t length = wcslen(text);
    // `outSize` counts wide units, not bytes: with 4, "Arial" gives "Aria" without a terminator;
    // with 8 it gives the name and three zero units.
    const size_t units = length < static_cast<size_t>(outSize) ? length : static_cast<size_t>(outSize);
    // `out` may overlap `face`, which is the source when there is no substitute, so memcpy would
    // not do.
    std::memmove(out, text, units * sizeof(wchar_t));
    for (size_t i = units; i < static_cast<size_t>(outSize); ++i) out[i] = 0;
  }
  return substitute ? 1 : 0;
}

extern "C" int FindFaceNameSubstituteA(MediaContext* context, const char* face, char* out, int outSize) {
  if (!face) return 0;
  try {
    const std::wstring name = AnsiToWide(face, std::strlen(face));
    const std::wstring* substitute = Lookup(context, name.c_str());
    if (out && outSize > 0 && (substitute || out != face)) {
      // The text is converted into its own string before `out` is touched, so `out` may be the
      // same buffer as `face`. Here `outSize` counts bytes.
      const std::string text = WideToAnsi(substitute ? *substitute : name);
      const size_t bytes = text.size() < static_cast<size_t>(outSize) ? text.size() : static_cast<size_t>(outSize);
      std::memmove(out, text.data(), bytes);
      std::memset(out + bytes, 0, static_cast<size_t>(outSize) - bytes);
    }
    return substitute ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

extern "C" void ConvertLogFont16ToA(LOGFONTA* out, const LOGFONT16* in) {
  // Mind the argument order: these conversions take the output first, CopyFontMetrics takes the
  // input first.
  CopyFontMetrics(in, out);
  // Both structures hold the name as 32 ANSI bytes, so it is copied whole, including whatever
  // follows the terminator.
  std::memcpy(out->lfFaceName, in->lfFaceName, LF_FACESIZE);
}

extern "C" void ConvertLogFontATo16(LOGFONT16* out, const LOGFONTA* in) {
  CopyFontMetrics(in, out);
  std::memcpy(out->lfFaceName, in->lfFaceName, LF_FACESIZE);
}

extern "C" void ConvertLogFont16ToW(LOGFONTW* out, const LOGFONT16* in) {
  CopyFontMetrics(in, out);
  // With an explicit length the conversion writes no terminator; the zeroed array supplies it for
  // shorter names.
  std::memset(out->lfFaceName, 0, sizeof(out->lfFaceName));
  const int length = static_cast<int>(strnlen(in->lfFaceName, LF_FACESIZE));
  if (length) MultiByteToWideChar(CP_ACP, 0, in->lfFaceName, length, out->lfFaceName, LF_FACESIZE);
}

extern "C" void ConvertLogFontWTo16(LOGFONT16* out, const LOGFONTW* in) {
  CopyFontMetrics(in, out);
  std::memset(out->lfFaceName, 0, sizeof(out->lfFaceName));
  const int length = static_cast<int>(wcsnlen(in->lfFaceName, LF_FACESIZE));
  // An empty name is left as zeros, since the conversion call rejects a length of 0.
  if (length)
    WideCharToMultiByte(CP_ACP, 0, in->lfFaceName, length, out->lfFaceName, LF_FACESIZE, nullptr, nullptr);
}
