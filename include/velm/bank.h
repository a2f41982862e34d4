// The banks of a media context: numbered tables of reference-counted items
// holding the application's images, sounds and fonts and what the library
// derives from images (collision masks, cached drawing surfaces).
//
// Items are named by 1-based handles per bank (0 = none). Masks and cached
// surfaces of an image live under the image's own handle in banks 2, 3 and 4.
// The player and plug-ins read items directly through GetBankItem; every item
// starts with the common BankItem head, then its kind's header, then its data.
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/image_data.h"
#include "velm/platform.h"

struct MediaContext;
class cSurfaceHandle;

enum : int {
  BANK_IMAGES = 0,
  BANK_SOUNDS = 1,
  BANK_IMAGE_MASKS = 2,
  BANK_PLATFORM_MASKS = 3,
  BANK_IMAGE_SURFACES = 4,
  BANK_FONTS = 5,
  kBankNumbers = 6,
};

// The common head of every bank item.
struct BankItem {
  uint32_t headerSize;  // bytes of this head plus the kind's header
  uint32_t dataSize;    // bytes of data after the header
  uint32_t refCount;    // 1 when made; the item is freed when released at 1 or 0
  uint32_t checksum;    // 16-bit checksum (0 when the kind sets none)
};
VELM_LAYOUT_SIZE(BankItem, 16);

// An image of bank 0: the header, then `dataSize` bytes in the stored form.
struct ImageHeader {
  BankItem head;              // headerSize 56
  int32_t width;              // 1..65535
  int32_t height;             // 1..65535
  int32_t mode;               // the context's mode code
  uint32_t flags;             // stored form: kImage* below
  int32_t hotX, hotY;         // hot spot
  int32_t actionX, actionY;   // action point
  uint32_t transparentColor;  // COLORREF
  uint32_t reserved;          // 0
};
VELM_LAYOUT_OFFSET(ImageHeader, width, 16);
VELM_LAYOUT_OFFSET(ImageHeader, flags, 28);
VELM_LAYOUT_OFFSET(ImageHeader, transparentColor, 48);
VELM_LAYOUT_SIZE(ImageHeader, 56);
static_assert(sizeof(ImageHeader) == 56, "the image header is a stored layout");

// What GetImageInfo and GetTransformedImageInfo fill (a 32-byte buffer).
struct ImageInfo {
  uint32_t checksum;
  uint32_t refCount;
  uint32_t dataSize;
  uint16_t width;
  uint16_t height;
  uint8_t mode;
  uint8_t flags;        // low byte of the image flags
  uint8_t spare[2];     // left as the caller had them
  int16_t hotX, hotY;
  int16_t actionX, actionY;
  uint32_t transparentColor;
};
static_assert(sizeof(ImageInfo) == 32, "ImageInfo: 32 bytes");

// A 16-bit logical font of old application data (50 bytes, no padding).
#pragma pack(push, 1)
struct LOGFONT16 {
  int16_t lfHeight, lfWidth, lfEscapement, lfOrientation, lfWeight;
  uint8_t lfItalic, lfUnderline, lfStrikeOut, lfCharSet, lfOutPrecision, lfClipPrecision, lfQuality,
      lfPitchAndFamily;
  char lfFaceName[32];
};
#pragma pack(pop)
static_assert(sizeof(LOGFONT16) == 50, "LOGFONT16: 50 bytes");

// The font record exchanged with callers, wide and ANSI.
struct FontInfoW {
  uint32_t checksum;
  uint32_t refCount;
  uint32_t dataSize;
  LOGFONTW font;
};
static_assert(sizeof(FontInfoW) == 104, "FontInfoW: 104 bytes");
struct FontInfoA {
  uint32_t checksum;
  uint32_t refCount;
  uint32_t dataSize;
  LOGFONTA font;
};
static_assert(sizeof(FontInfoA) == 72, "FontInfoA: 72 bytes");

// A font of bank 5: header size 112, no data.
struct FontItem {
  BankItem head;
  uint32_t zero;  // always 0; part of the checksum and of the identity test
  LOGFONTW font;
};
static_assert(sizeof(FontItem) == 112, "FontItem: 112 bytes");

// Flag of AddFontW / AddFontA: share an identical font.
enum : int { kFontShare = 0x100 };

extern "C" {
// ---- Bank store ----
// Frees every item and the table (bank 0 first frees banks 2, 3 and 4), then
// compacts the heap; returns 0. A null context still compacts.
VELMKIT_API int FreeBank(MediaContext* context, int bank);
// Hold off / allow heap compaction while banks are rebuilt; bank -1 or an
// absent bank only counts the lock. Return 0.
VELMKIT_API int LockBank(MediaContext* context, int bank);
VELMKIT_API int UnlockBank(MediaContext* context, int bank);
// Bank 4: frees the display-module atlases and the cached surfaces in them.
VELMKIT_API int PurgeBank(MediaContext* context, int bank);
// The item under a handle, or null.
VELMKIT_API BankItem* GetBankItem(MediaContext* context, int bank, uint32_t handle);
// The highest handle ever given out in the bank; 0 for an absent bank.
VELMKIT_API uint32_t GetBankCount(MediaContext* context, int bank);
// A value that changes whenever an item of the bank is added, replaced or
// freed (never taking a value it or another context's bank had before); 0 for
// a bank never changed, a null context or a bank out of range. Equal stamps
// mean that every handle still names the item it named.
VELMKIT_API uint64_t GetBankStamp(MediaContext* context, int bank);

// ---- Image bank ----
VELMKIT_API uint32_t AddImage(MediaContext* context, int width, int height, int hotX, int hotY, int actionX,
                              int actionY, COLORREF transparent, uint32_t flags, const void* data,
                              const void* palette);
VELMKIT_API uint32_t AddImageFromDib(MediaContext* context, const ImageInfo* info, const void* packedDIB,
                                     COLORREF transparent, uint32_t flags);
VELMKIT_API uint32_t AddImageFromDibDefault(MediaContext* context, const ImageInfo* info, const void* packedDIB);
// Remaining references (-1 for a bad bank or handle); at 0 the cached surface
// and both masks go too.
VELMKIT_API int ReleaseImage(MediaContext* context, uint32_t handle);
VELMKIT_API int AddImageRef(MediaContext* context, uint32_t handle);
VELMKIT_API int GetImageInfo(MediaContext* context, uint32_t handle, ImageInfo* info);
VELMKIT_API int GetTransformedImageInfo(MediaContext* context, uint32_t handle, float angle, float scaleX,
                                        float scaleY, ImageInfo* info);
// Bytes written, or needed with a null buffer; 0 on failure.
VELMKIT_API int GetImagePixels(MediaContext* context, uint32_t handle, int options, void* buffer);
VELMKIT_API int GetImageDataSize(int width, int height, int modeFlags);
// The mask header (CollisionMask) of the collision mask (bit 0 clear) or the
// platform mask (bit 0 set), built anew / built on first use; null on failure.
VELMKIT_API void* BuildImageMask(MediaContext* context, uint32_t handle, int options);
VELMKIT_API void* GetImageMask(MediaContext* context, uint32_t handle, int options);
VELMKIT_API int FreeImageMasks(MediaContext* context, uint32_t handle);
VELMKIT_API int FreeImageSurface(MediaContext* context, uint32_t handle);

// ---- Image surfaces ----
// Puts into the handle a surface showing the image; 1, or 0 when the image is
// missing or no surface can be made.
VELMKIT_API int CreateSurfaceFromImage(MediaContext* context, uint32_t handle, cSurfaceHandle* surface, int type);
class cSurfaceImplementation;
// The image's cached drawing surface, made on first use; null when none can
// be made. Flags: kCacheKeep, never stamped or purged; kCacheOutsideAtlas, a
// surface of the image's own (an atlas entry is replaced by one).
enum { kCacheKeep = 1, kCacheOutsideAtlas = 2 };
VELMKIT_API cSurfaceImplementation* GetCachedImageSurface(MediaContext* context, uint32_t handle, int flags);

// ---- Font bank ----
VELMKIT_API uint32_t AddFontW(MediaContext* context, int flags, const FontInfoW* info, int unused1, int unused2);
VELMKIT_API uint32_t AddFontA(MediaContext* context, int flags, const FontInfoA* info, int unused1, int unused2);
VELMKIT_API int ReleaseFont(MediaContext* context, uint32_t handle);
VELMKIT_API int AddFontRef(MediaContext* context, uint32_t handle);
VELMKIT_API int GetFontInfoW(MediaContext* context, uint32_t handle, FontInfoW* info, int unused);
VELMKIT_API int GetFontInfoA(MediaContext* context, uint32_t handle, FontInfoA* info, int unused);
VELMKIT_API HFONT CreateBankFont(MediaContext* context, uint32_t handle);
VELMKIT_API HFONT CreateSubstitutedFontW(MediaContext* context, const LOGFONTW* font);
VELMKIT_API HFONT CreateSubstitutedFontA(MediaContext* context, const LOGFONTA* font);
VELMKIT_API HFONT CreateFontFromInfoA(const LOGFONT16* font);
VELMKIT_API void SetFaceNameSubstituteW(MediaContext* context, const wchar_t* face, const wchar_t* substitute);
VELMKIT_API void SetFaceNameSubstituteA(MediaContext* context, const char* face, const char* substitute);
VELMKIT_API int FindFaceNameSubstituteW(MediaContext* context, const wchar_t* face, wchar_t* out, int outSize);
VELMKIT_API int FindFaceNameSubstituteA(MediaContext* context, const char* face, char* out, int outSize);
VELMKIT_API void ConvertLogFont16ToA(LOGFONTA* out, const LOGFONT16* in);
VELMKIT_API void ConvertLogFontATo16(LOGFONT16* out, const LOGFONTA* in);
VELMKIT_API void ConvertLogFont16ToW(LOGFONTW* out, const LOGFONT16* in);
VELMKIT_API void ConvertLogFontWTo16(LOGFONT16* out, const LOGFONTW* in);
}
