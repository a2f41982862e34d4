// cSurfaceHandle: pictures to and from packed DIBs, BMP files, bitmap
// resources, and icons or cursors made from a surface.
#include <climits>
#include <cstring>

#include "palette/palettes.h"
#include "surface/memory_surfaces.h"
#include "surface/packed_dib.h"
#include "velm/dib.h"
#include "velm/memory.h"
#include "velm/palette.h"
#include "velm/stream.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace {

// Stronger than kLoadPaletteAsIs: with both set (1 | 4 = 5), LoadDIB never reaches the code that
// tests the other flag. The surface's palette stays and the pixels are remapped to it.
constexpr int kLoadKeepPalette = 1;
// The picture's own palette is set on the surface unchanged, so the pixel values need no
// remapping.
constexpr int kLoadPaletteAsIs = 4;
// SaveDIB stops after the header and its masks or colour table and writes nothing to the pixel
// memory.
constexpr int kSaveHeaderOnly = 1;
// Takes effect only for a 32-bit surface that has an alpha plane; otherwise SaveDIB ignores it.
constexpr int kSaveAlphaInPixels = 2;
constexpr int kFileHeaderBytes = 14;
// Entries of the 8-bit palette from which the colours of a 1- or 4-bit picture
// are placed; 0-9 stay the system colours.
constexpr int kFirstExpandedEntry = 10;

// A MemAlloc block freed when it goes out of scope.
struct Block {
  // Filled through &data by the allocation calls; a null pointer is skipped at the end. A copy of
  // a Block would free the same memory twice, so pass it by pointer.
  void* data = nullptr;
  ~Block() {
    if (data) MemFree(&data);
  }
  uint8_t* bytes() const { return static_cast<uint8_t*>(data); }
};

// Expands a 1- or 4-bit DIB into an 8-bit packed DIB in `out`: the colour
// table is `base` with the DIB's colours copied over entries 10 onward. A
// 4-bit value 0 stays index 0, the transparent index of 16-colour sprites and
// icons, and any other value n becomes 10 + n; a 1-bit value b becomes
// 10 + b. A value past a short colour table shows whatever `base` holds at
// its entry. Rows keep their order.
int ExpandToEightBits(const BITMAPINFOHEADER* header, const velm::DIBLayout& layout, const uint8_t* pixels,
                      const PALETTEENTRY* base, Block* out) {
  const int width = header->biWidth;
  const int rows = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  // DIB rows are padded to four bytes: a width of 5 gives (5 + 3) & ~3 = 8 bytes.
  const size_t targetRow = (static_cast<size_t>(width) + 3) & ~size_t{3};
  const size_t headerBytes = 40 + 4 * 256;
  // The target always has a full table of 256 four-byte entries after the 40-byte header, 1064
  // bytes before the pixels, however few colours the source has.
  if (!MemAlloc(headerBytes + targetRow * rows, &out->data) || !out->data) return 0;

  BITMAPINFOHEADER* target = reinterpret_cast<BITMAPINFOHEADER*>(out->bytes());
  // The copy carries over width, signed height and resolution. The fields below are then reset for
  // an uncompressed 8-bit picture; a zero biClrUsed stands for the full 256 entries.
  std::memcpy(target, header, 40);
  target->biSize = 40;
  target->biBitCount = 8;
  target->biCompression = BI_RGB;
  target->biSizeImage = 0;
  target->biClrUsed = 0;
  target->biClrImportant = 0;

  RGBQUAD* table = reinterpret_cast<RGBQUAD*>(out->bytes() + 40);
  velm::PaletteToRGBQuads(table, base, 256);
  const RGBQUAD* source = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(header) + layout.tableOffset);
  // Nothing here bounds the copy, so the layout's colour count must be 246 or less. A 16-colour
  // table fills entries 10 to 25.
  std::memcpy(table + kFirstExpandedEntry, source, 4 * static_cast<size_t>(layout.colourCount));

  uint8_t* targetPixels = out->bytes() + headerBytes;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* in = pixels + static_cast<size_t>(y) * layout.rowBytes;
    uint8_t* row = targetPixels + static_cast<size_t>(y) * targetRow;
    // Clears the padding bytes too, which the loop over the width never reaches.
    std::memset(row, 0, targetRow);
    for (int x = 0; x < width; ++x) {
      // The leftmost pixel sits in the highest bits. A 4-bit byte 0x3A yields 3 and then 10,
      // stored as 13 and 20; a 1-bit byte 0x80 yields 1 and then seven zeros, stored as 11 and
      // then seven 10s.
      const int value = layout.bitCount == 4 ? (in[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F
                                             : (in[x >> 3] >> (7 - (x & 7))) & 1;
      row[x] = static_cast<uint8_t>(layout.bitCount == 4 && value == 0 ? 0 : kFirstExpandedEntry + value);
    }
  }
  return 1;
}

// Sets the fourth byte of every pixel of a 32-bit surface to 0.
void ClearFourthBytes(cSurfaceImplementation* surface) {
  // The depth is tested before Lock, so an early return leaves no lock to undo.
  if (surface->GetDepth() != 32 || !surface->Lock()) return;
  const int width = surface->GetWidth();
  for (int y = 0; y < surface->GetHeight(); ++y) {
    // The signed cast lets rowStep be negative, for surfaces whose top row lies last in memory.
    uint8_t* row = surface->bits + static_cast<intptr_t>(y) * surface->rowStep;
    for (int x = 0; x < width; ++x) row[4 * x + 3] = 0;
  }
  surface->Unlock();
}

// Compares red, green and blue only; peFlags may differ. Two null palettes count as the same, but
// null against a palette does not.
bool SamePaletteColours(const SharedPalette* a, const SharedPalette* b) {
  if (a == b) return true;
  if (!a || !b || a->entryCount != b->entryCount) return false;
  for (int i = 0; i < a->entryCount; ++i) {
    const PALETTEENTRY& p = a->entries[i];
    const PALETTEENTRY& q = b->entries[i];
    if (p.peRed != q.peRed || p.peGreen != q.peGreen || p.peBlue != q.peBlue) return false;
  }
  return true;
}

// Written byte by byte, so the target needs no alignment and the value may have higher bits set,
// which are dropped. PutLE32 relies on that when it passes its whole value for the low half.
void PutLE16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
void PutLE32(uint8_t* at, uint32_t value) {
  PutLE16(at, value);
  PutLE16(at + 2, value >> 16);
}
uint32_t GetLE32(const uint8_t* at) {
  // The top byte is widened to unsigned before the shift, so a value of 0x80 or more does not run
  // into the sign bit of an int.
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

// Header of a bitmap file as read: the 40 bytes of the info header in file
// order, converted field by field.
BITMAPINFOHEADER ReadInfoHeader(const uint8_t* bytes) {
  const velm::DIBHeaderFields fields = velm::ReadDIBHeaderFields(bytes);
  BITMAPINFOHEADER header;
  header.biSize = fields.size;
  header.biWidth = fields.width;
  header.biHeight = fields.height;
  header.biPlanes = fields.planes;
  header.biBitCount = fields.bitCount;
  header.biCompression = fields.compression;
  header.biSizeImage = fields.sizeImage;
  header.biXPelsPerMeter = fields.xPelsPerMeter;
  header.biYPelsPerMeter = fields.yPelsPerMeter;
  header.biClrUsed = fields.clrUsed;
  header.biClrImportant = fields.clrImportant;
  return header;
}

}  // namespace

// ---- Packed DIBs ----

int cSurfaceHandle::GetSurfaceDIBSize() {
  // The size covers header, colour table and pixels together, which is the room SaveDIB needs when
  // it is given no separate pixel pointer.
  return GetDIBSize(implementation->GetWidth(), implementation->GetHeight(), implementation->GetDepth(), nullptr);
}

int cSurfaceHandle::LoadDIB(const BITMAPINFOHEADER* header, const void* bits, int flags) {
  return LoadDIB(reinterpret_cast<const BITMAPINFO*>(header), bits, flags);
}

int cSurfaceHandle::LoadDIB(const void* packedDIB, const void* bits, int flags) {
  return LoadDIB(static_cast<const BITMAPINFO*>(packedDIB), bits, flags);
}

// The other overloads and the BMP file and resource loaders all end here. It returns 1 on success,
// or 0 with the reason in lastError. Null `bits` means the pixels follow the header and colour
// table in the same block.
int cSurfaceHandle::LoadDIB(const BITMAPINFO* info, const void* bits, int flags) {
  cSurfaceImplementation* surface = implementation;
  if (surface->IsDCOnly()) {
    lastError = ERR_SURFACE_REFUSED;
    return 0;
  }
  if (!info) {
    lastError = ERR_SURFACE_NO_DC;
    return 0;
  }
  const BITMAPINFOHEADER* header = &info->bmiHeader;
  velm::DIBLayout layout;
  const int check = velm::CheckDIBHeader(header, true, &layout);
  if (check != velm::kDIBReadable) {
    lastError = check == velm::kDIBUnsupported ? ERR_SURFACE_REFUSED : ERR_SURFACE_NO_DC;
    return 0;
  }

  // Pictures of fewer than 8 bits go through an 8-bit copy.
  Block expanded;
  const BITMAPINFOHEADER* dibHeader = header;
  const void* dibBits = bits;
  if (layout.bitCount < 8) {
    PALETTEENTRY base[256];
    // The base supplies the entries the picture does not fill. Starting from an 8-bit surface's
    // own palette keeps its other colours; without one the default palette is used.
    if (surface->GetDepth() == 8 && surface->GetPalette()) {
      CopyPaletteEntries(surface->GetPalette(), base, 0, 256);
    } else {
      std::memcpy(base, velm::DefaultPalette()->palPalEntry, sizeof(base));
    }
    const uint8_t* pixels =
        bits ? static_cast<const uint8_t*>(bits) : reinterpret_cast<const uint8_t*>(header) + layout.pixelOffset;
    if (!ExpandToEightBits(header, layout, pixels, base, &expanded)) {
      lastError = ERR_NO_MEMORY;
      return 0;
    }
    dibHeader = reinterpret_cast<const BITMAPINFOHEADER*>(expanded.data);
    // The expanded copy is one packed block, so the caller's pixel pointer no longer applies; null
    // makes the pixels be found behind the new header.
    dibBits = nullptr;
  }

  cDIBSurface dib;
  const int shown = dib.InitFromBitmapInfo(dibHeader, const_cast<void*>(dibBits), 1);
  if (shown != cDIBSurface::kDIBShown || dib.GetDepth() == 0) {
    lastError = shown == cDIBSurface::kDIBNoMemory ? ERR_NO_MEMORY : ERR_SURFACE_NO_DC;
    return 0;
  }

  // Palettes matter only when both sides use one. Otherwise the flags change nothing and the blit
  // alone has to convert the colours.
  const bool bothPaletted = surface->GetDepth() <= 8 && dib.GetDepth() <= 8;
  bool remap = bothPaletted && (flags & kLoadKeepPalette);
  if (bothPaletted && !(flags & kLoadKeepPalette)) {
    SharedPalette* dibPalette = dib.GetPalette();
    if (flags & kLoadPaletteAsIs) {
      surface->SetPalette(dibPalette, 0);
    } else {
      // The default path puts the picture's colours into a palette arranged around the system
      // colours. Pixels need remapping only if that changed an entry. If no palette can be had,
      // the surface keeps its own and no remap follows.
      SharedPalette* arranged = AcquireSystemColorPalette(dibPalette, nullptr);
      if (arranged) {
        surface->SetPalette(arranged, 0);
        remap = !SamePaletteColours(arranged, dibPalette);
        // Gives back the reference taken here, and only after the comparison above has read the
        // palette.
        ReleasePalette(arranged);
      }
    }
  }

  cSurfaceImplementation* target = surface;
  cSurfaceImplementation* made = nullptr;
  // A picture of another size needs a new surface. It stays local in `made` until the blit has
  // succeeded, so a failure before that leaves the handle with its old implementation.
  if (dib.GetWidth() != surface->GetWidth() || dib.GetHeight() != surface->GetHeight()) {
    made = surface->CreateCompatible(dib.GetWidth(), dib.GetHeight());
    if (!made) {
      lastError = ERR_NO_MEMORY;
      return 0;
    }
    target = made;
  }
  // Without a plane to receive it, the picture's alpha would have nowhere to go. Targets of 8 bits
  // or less do not get one.
  if (dib.HasAlphaPlane() && !target->HasAlphaPlane() && target->GetDepth() > 8) target->CreateAlphaPlane();

  if (!dib.Blit(target, 0, 0, 0, 0, dib.GetWidth(), dib.GetHeight(), 0, 0, 0, kBlitAlphaPlane)) {
    // Nothing short of memory (an alpha plane, a palette cache) makes this
    // blit fail; a new surface with unset pixels is never stored.
    if (made) made->Release();
    lastError = ERR_NO_MEMORY;
    return 0;
  }
  // Done on the target after the blit, not on `dib`, because `dib` may lie over the caller's
  // pixels, which were passed as const.
  if (bothPaletted && remap) target->RemapToPalette(dib.GetPalette());
  // A 32-bit picture without an alpha plane has no transparency of its own
  // (its fourth bytes were all 255 or all 0): its pixels keep 0 there, as
  // every 32-bit pixel of the library does, so that they compare equal to the
  // transparent colour.
  if (dib.GetDepth() == 32 && !dib.HasAlphaPlane()) ClearFourthBytes(target);

  // Read `implementation` again from here on: once Store has taken the new surface, the `surface`
  // pointer from the start must not be used.
  if (made) Store(made);
  // A plane left from the previous picture would otherwise be applied to one that has no alpha.
  if (!dib.HasAlphaPlane()) implementation->FreeAlphaPlane();
  return 1;
}

// ---- BMP files ----

int cSurfaceHandle::LoadBMPFromFile(HANDLE file, unsigned long fileSize, int flags) {
  return LoadBMPFromFile(file, static_cast<int>(fileSize), flags);
}

// The size argument is ignored; the end comes from the handle itself. The caller keeps ownership
// of the handle, and its position is moved by the reads.
int cSurfaceHandle::LoadBMPFromFile(HANDLE file, int, int flags) {
  // Everything the file says is checked against the bytes it holds before
  // a block is allocated for it.
  const int start = GetFileHandlePosition(file);
  // The start position must be taken before the first read moves it. Start and end both go into
  // the pixel-offset check, so the picture need not begin at position 0 of the file.
  const int end = GetFileHandleSize(file);
  uint8_t first[kFileHeaderBytes];
  int code = ReadFileHandleExact(file, first, kFileHeaderBytes);
  if (code != FILE_OK) {
    lastError = code;
    return 0;
  }
  uint8_t headerBytes[40];
  bool fileHeader = false;
  uint32_t pixelsAt = 0;
  // The first 14 bytes are either a whole file header, with the pixel offset at byte 10, or, when
  // they begin with the value 40, the start of an info header with no file header before it.
  // Anything else is refused.
  if (first[0] == 'B' && first[1] == 'M') {
    fileHeader = true;
    pixelsAt = GetLE32(first + 10);
    code = ReadFileHandleExact(file, headerBytes, 40);
  } else if (GetLE32(first) == 40) {
    // The 14 bytes already read belong to the info header, so only the other 26 are fetched.
    std::memcpy(headerBytes, first, kFileHeaderBytes);
    code = ReadFileHandleExact(file, headerBytes + kFileHeaderBytes, 40 - kFileHeaderBytes);
  } else {
    lastError = ERR_SURFACE_NO_DC;
    return 0;
  }
  if (code != FILE_OK) {
    lastError = code;
    return 0;
  }

  const BITMAPINFOHEADER header = ReadInfoHeader(headerBytes);
  velm::DIBLayout layout;
  // Only the 40 header bytes are in memory at this point; the colour table is still in the file.
  if (start < 0 || end < 0 || velm::CheckDIBHeader(&header, false, &layout) != velm::kDIBReadable) {
    lastError = ERR_SURFACE_NO_DC;
    return 0;
  }
  // What lies between header and pixels in the packed layout. With 256 colours the pixel offset is
  // 1064 and 1024 bytes remain for the table.
  const int64_t tableBytes = static_cast<int64_t>(layout.pixelOffset) - 40;
  int64_t pixelStart = 0;
  if (!velm::BMPPixelStart(fileHeader, pixelsAt, start, end, layout, &pixelStart)) {
    lastError = ERR_SURFACE_NO_DC;
    return 0;
  }

  Block block;
  // One block holds header, table and pixels back to back, the packed form LoadDIB expects when it
  // gets null `bits`.
  if (!MemAlloc(static_cast<size_t>(layout.pixelOffset) + layout.pixelBytes, &block.data) || !block.data) {
    lastError = ERR_NO_MEMORY;
    return 0;
  }
  // The block holds no colour-table hint above 8 bits (the file's is
  // skipped by the seek), so its header must not announce one.
  BITMAPINFOHEADER blockHeader = header;
  if (layout.bitCount > 8) blockHeader.biClrUsed = 0;
  std::memcpy(block.data, &blockHeader, 40);
  code = ReadFileHandleExact(file, block.bytes() + 40, static_cast<int>(tableBytes));
  // The table was read straight after the header; the pixels may lie further on. Seeking drops
  // such a gap, so the block stays tightly packed whatever the file's layout.
  if (code == FILE_OK && SeekFileHandle(file, static_cast<int>(pixelStart)) != pixelStart) code = ERR_READ;
  if (code == FILE_OK) code = ReadFileHandleExact(file, block.bytes() + layout.pixelOffset, static_cast<int>(layout.pixelBytes));
  if (code != FILE_OK) {
    lastError = code;
    return 0;
  }
  // The block is freed when this function returns, after LoadDIB has drawn from it.
  return LoadDIB(block.data, nullptr, flags);
}

int cSurfaceHandle::LoadBMPFileA(const char* name, int flags) {
  // A null name is reported as a failed open and never reaches the file functions.
  HANDLE file = name ? OpenFileHandle(name, 0) : INVALID_HANDLE_VALUE;
  if (file == INVALID_HANDLE_VALUE) {
    lastError = ERR_OPEN;
    return 0;
  }
  const int done = LoadBMPFromFile(file, GetFileHandleSize(file), flags);
  // Closed whether or not the load worked; the result and lastError were set before.
  CloseFileHandle(file);
  return done;
}

int cSurfaceHandle::LoadBMPFileW(const wchar_t* name, int flags) {
  HANDLE file = name ? OpenFileHandleW(name, 0) : INVALID_HANDLE_VALUE;
  if (file == INVALID_HANDLE_VALUE) {
    lastError = ERR_OPEN;
    return 0;
  }
  const int done = LoadBMPFromFile(file, GetFileHandleSize(file), flags);
  CloseFileHandle(file);
  return done;
}

int cSurfaceHandle::LoadBMPResource(HMODULE module, int id, int flags) {
  // Only the low 16 bits of the number are used, the range of an integer resource name.
  return LoadBMPResource(module, static_cast<uint16_t>(id), flags);
}

int cSurfaceHandle::LoadBMPResource(HMODULE module, uint16_t id, int flags) {
  // A bitmap resource has no BMP file header; its data begins directly with the info header.
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), reinterpret_cast<LPCWSTR>(RT_BITMAP));
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) {
    lastError = ERR_SURFACE_NO_DC;
    return 0;
  }
  // The resource must hold everything its header describes.
  const DWORD size = SizeofResource(module, found);
  velm::DIBLayout layout;
  const BITMAPINFOHEADER* header = static_cast<const BITMAPINFOHEADER*>(data);
  int done = 0;
  // The size is tested first because the check below already reads the 40 header bytes.
  if (size < 40) {
    lastError = ERR_SURFACE_NO_DC;
  } else {
    const int check = velm::CheckDIBHeader(header, true, &layout);
    // Only a readable header is measured against the resource size. An unreadable one goes on to
    // LoadDIB, which repeats the check, refuses it and picks the matching error code.
    if (check == velm::kDIBReadable && !velm::DIBFits(layout, size)) {
      lastError = ERR_SURFACE_NO_DC;
    } else {
      done = LoadDIB(header, nullptr, flags);
    }
  }
  FreeResource(loaded);
  return done;
}

// ---- Saving ----

int cSurfaceHandle::SaveDIB(BITMAPINFO* info, void* bits, int flags) {
  cSurfaceImplementation* surface = implementation;
  if (surface->IsDCOnly()) {
    lastError = ERR_SURFACE_REFUSED;
    return 0;
  }
  if (!info) {
    lastError = ERR_SURFACE_NO_DC;
    return 0;
  }
  const int depth = surface->GetDepth();
  const int width = surface->GetWidth();
  const int height = surface->GetHeight();
  const int rowBytes = GetDIBPitch(width, depth);
  if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) {
    lastError = ERR_SURFACE_REFUSED;
    return 0;
  }
  BITMAPINFOHEADER* header = &info->bmiHeader;
  std::memset(header, 0, 40);
  header->biSize = 40;
  header->biWidth = width;
  header->biHeight = height;
  header->biPlanes = 1;
  // Depth 15 is stored as 16 bits with BI_RGB, which means 5-5-5. Real 16-bit pixels are 5-6-5 and
  // need BI_BITFIELDS with the three masks written below.
  header->biBitCount = static_cast<WORD>(depth == 15 ? 16 : depth);
  header->biCompression = depth == 16 ? BI_BITFIELDS : BI_RGB;
  header->biSizeImage = static_cast<DWORD>(rowBytes) * static_cast<DWORD>(height);
  uint8_t* after = reinterpret_cast<uint8_t*>(info) + 40;
  if (depth == 16) {
    PutLE32(after, 0xF800);
    PutLE32(after + 4, 0x07E0);
    PutLE32(after + 8, 0x001F);
  } else if (depth <= 8) {
    // Zeroed first, so entries the palette does not supply come out black and not as stray stack
    // bytes.
    PALETTEENTRY entries[256] = {};
    CopyPaletteEntries(surface->GetPalette(), entries, 0, 1 << depth);
    velm::PaletteToRGBQuads(reinterpret_cast<RGBQUAD*>(after), entries, 1 << depth);
  }
  if (flags & kSaveHeaderOnly) return 1;

  // The pixel address is worked out from the header, so the fields above must be filled in before
  // this call.
  uint8_t* pixels = bits ? static_cast<uint8_t*>(bits) : GetDIBBitsPointer(header);
  // The rows are cleared first so that bytes the blit leaves alone (padding,
  // the fourth byte of 32-bit pixels) are never left over from before.
  std::memset(pixels, 0, header->biSizeImage);
  cDIBSurface dib;
  const int shown = dib.InitFromBitmapInfo(header, pixels, 1);
  if (shown != cDIBSurface::kDIBShown) {
    lastError = shown == cDIBSurface::kDIBNoMemory ? ERR_NO_MEMORY : ERR_SURFACE_NO_DC;
    return 0;
  }
  // Drawing onto a surface laid over the output memory leaves the pixel format and the bottom-up
  // row order to the blit.
  surface->Blit(&dib, 0, 0, 0, 0, width, height, 0, 0, 0, 0);
  // The blit is asked for no alpha, so the plane is copied into the fourth bytes afterwards, where
  // it cannot be overwritten.
  if ((flags & kSaveAlphaInPixels) && depth == 32 && surface->HasAlphaPlane()) {
    const uint8_t* alpha = surface->GetAlphaBits();
    const int alphaStep = surface->alphaRowStep;
    for (int y = 0; y < height; ++y) {
      // Rows are stored bottom-up.
      uint8_t* row = pixels + static_cast<size_t>(height - 1 - y) * rowBytes;
      const uint8_t* alphaRow = alpha + static_cast<intptr_t>(y) * alphaStep;
      for (int x = 0; x < width; ++x) row[4 * x + 3] = alphaRow[x];
    }
    // Ends the access begun by GetAlphaBits; `alpha` must not be used after it.
    surface->UnlockAlpha();
  }
  return 1;
}

// Writes the packed DIB alone, without the 14-byte file header. The block is zeroed and written at
// full size, so with kSaveHeaderOnly the pixel bytes go out as zeros.
int cSurfaceHandle::SaveDIBToFile(HANDLE file, int flags) {
  const int size = GetSurfaceDIBSize();
  Block block;
  if (size <= 0 || !MemAllocZero(size, &block.data) || !block.data) {
    lastError = ERR_NO_MEMORY;
    return 0;
  }
  if (!SaveDIB(static_cast<BITMAPINFO*>(block.data), nullptr, flags)) return 0;
  lastError = WriteFileHandle(file, block.data, size);
  // lastError takes the write's result even on success, so it ends as FILE_OK.
  return lastError == FILE_OK;
}

int cSurfaceHandle::SaveBMPToHandle(HANDLE file, int flags) {
  int headerSize = 0;
  const int size =
      GetDIBSize(implementation->GetWidth(), implementation->GetHeight(), implementation->GetDepth(), &headerSize);
  Block block;
  // The upper bound keeps the size plus the 14 header bytes within an int.
  if (size <= 0 || size > INT_MAX - kFileHeaderBytes || !MemAllocZero(size, &block.data) || !block.data) {
    lastError = ERR_NO_MEMORY;
    return 0;
  }
  // The picture is built in memory before the first write, so a refused surface puts no bytes into
  // the file.
  if (!SaveDIB(static_cast<BITMAPINFO*>(block.data), nullptr, flags)) return 0;
  uint8_t fileHeader[kFileHeaderBytes];
  fileHeader[0] = 'B';
  fileHeader[1] = 'M';
  PutLE32(fileHeader + 2, static_cast<uint32_t>(size) + kFileHeaderBytes);
  PutLE32(fileHeader + 6, 0);
  // The offset to the pixels counts from the start of the file header. If header and colour table
  // take 1064 bytes, it is 1078.
  PutLE32(fileHeader + 10, static_cast<uint32_t>(headerSize) + kFileHeaderBytes);
  lastError = WriteFileHandle(file, fileHeader, kFileHeaderBytes);
  if (lastError != FILE_OK) return 0;
  lastError = WriteFileHandle(file, block.data, size);
  return lastError == FILE_OK;
}

int cSurfaceHandle::SaveBMPFileA(const char* name, int flags) {
  HANDLE file = name ? CreateFileHandle(name) : INVALID_HANDLE_VALUE;
  if (file == INVALID_HANDLE_VALUE) {
    lastError = ERR_CREATE;
    return 0;
  }
  const int done = SaveBMPToHandle(file, flags);
  CloseFileHandle(file);
  return done;
}

int cSurfaceHandle::SaveBMPFileW(const wchar_t* name, int flags) {
  HANDLE file = name ? CreateFileHandleW(name) : INVALID_HANDLE_VALUE;
  if (file == INVALID_HANDLE_VALUE) {
    lastError = ERR_CREATE;
    return 0;
  }
  const int done = SaveBMPToHandle(file, flags);
  CloseFileHandle(file);
  return done;
}

// ---- Icons and cursors ----

HICON cSurfaceHandle::CreateIcon(int width, int height, uint32_t transparentColour, const POINT* hotSpot) {
  // Zero selects the system's icon size for that side alone; a negative size is refused.
  if (width == 0) width = GetSystemMetrics(SM_CXICON);
  if (height == 0) height = GetSystemMetrics(SM_CYICON);
  if (width <= 0 || height <= 0) return nullptr;

  cSurfaceHandle* prototype = nullptr;
  // The picture is always drawn in 24 bits, so the pixel test below can work on plain blue, green,
  // red triples whatever the surface's own depth.
  GetSurfacePrototype(&prototype, 24, SURF_TYPE_MEMORY, SURF_DRIVER_NONE);
  cSurfaceHandle picture;
  if (!prototype || !picture.Create(width, height, prototype)) return nullptr;
  // Everything the drawing leaves uncovered keeps this colour and so ends up transparent.
  picture.Fill(transparentColour);

  cSurfaceImplementation* source = implementation;
  const int sourceWidth = source->GetWidth();
  const int sourceHeight = source->GetHeight();
  // Only pictures too large for the icon are scaled; smaller ones are centred at their own size
  // and never enlarged.
  if (sourceWidth > width || sourceHeight > height) {
    // Scaled down keeping the proportions: the side that bounds takes the
    // icon's size.
    int drawnWidth = width;
    int drawnHeight = height;
    // Compares proportions by cross-multiplying in 64 bits, which avoids rounding and overflow. A
    // 64x32 source in a 32x32 icon gives 2048 >= 1024, so the width bounds: the drawn height is 32
    // * 32 / 64 = 16, placed 8 rows down.
    if (static_cast<int64_t>(sourceWidth) * height >= static_cast<int64_t>(sourceHeight) * width) {
      drawnHeight = static_cast<int>(static_cast<int64_t>(sourceHeight) * width / sourceWidth);
      // A very flat picture would round to nothing: 1000x10 in a 32x32 icon gives 320 / 1000 = 0,
      // raised to one row.
      if (drawnHeight < 1) drawnHeight = 1;
    } else {
      drawnWidth = static_cast<int>(static_cast<int64_t>(sourceWidth) * height / sourceHeight);
      if (drawnWidth < 1) drawnWidth = 1;
    }
    source->Stretch(picture.Impl(), (width - drawnWidth) / 2, (height - drawnHeight) / 2, drawnWidth, drawnHeight, 0,
                    0, sourceWidth, sourceHeight, 0, 0, 0, kStretchResample | kStretchResampleKeyed);
  } else {
    source->Blit(picture.Impl(), (width - sourceWidth) / 2, (height - sourceHeight) / 2, 0, 0, sourceWidth,
                 sourceHeight, 0, 0, 0, 0);
  }

  const int dibSize = picture.GetSurfaceDIBSize();
  // CreateBitmap takes rows padded to 16 bits, not 32 as in a DIB: a width of 16 needs 2 bytes, 17
  // needs 4.
  const int maskRow = ((width + 15) >> 4) * 2;
  Block dib;
  Block mask;
  if (dibSize <= 0 || !MemAllocZero(dibSize, &dib.data) || !dib.data ||
      !MemAllocZero(static_cast<size_t>(maskRow) * height, &mask.data) || !mask.data)
    return nullptr;
  BITMAPINFO* info = static_cast<BITMAPINFO*>(dib.data);
  if (!picture.SaveDIB(info, nullptr, 0)) return nullptr;

  // The mask runs from the top picture row down; the DIB's rows bottom-up.
  uint8_t* pixels = GetDIBBitsPointer(&info->bmiHeader);
  const int rowBytes = GetDIBPitch(width, 24);
  const uint8_t red = GetRValue(transparentColour);
  const uint8_t green = GetGValue(transparentColour);
  const uint8_t blue = GetBValue(transparentColour);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = pixels + static_cast<size_t>(height - 1 - y) * rowBytes;
    uint8_t* maskBytes = mask.bytes() + static_cast<size_t>(y) * maskRow;
    for (int x = 0; x < width; ++x) {
      uint8_t* pixel = row + 3 * x;
      // DIB pixels are stored blue first. The match is exact, so a picture pixel that happens to
      // have the transparent colour is masked out like the background.
      if (pixel[0] == blue && pixel[1] == green && pixel[2] == red) {
        // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. The mask began
        // zeroed, so unmarked pixels stay opaque.
        maskBytes[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        // A set mask bit keeps the screen and the colour is then XORed onto it, so the colour must
        // be black or the background would show inverted.
        pixel[0] = pixel[1] = pixel[2] = 0;
      }
    }
  }

  HBITMAP maskBitmap = CreateBitmap(width, height, 1, 1, mask.data);
  HDC screen = ::GetDC(nullptr);
  // The screen DC gives the colour bitmap the display's format. The DC is needed only for this
  // call and is released at once.
  HBITMAP colourBitmap =
      screen ? CreateDIBitmap(screen, &info->bmiHeader, CBM_INIT, pixels, info, DIB_RGB_COLORS) : nullptr;
  if (screen) ::ReleaseDC(nullptr, screen);
  HICON icon = nullptr;
  if (maskBitmap && colourBitmap) {
    ICONINFO iconInfo;
    iconInfo.fIcon = hotSpot ? FALSE : TRUE;
    iconInfo.xHotspot = hotSpot ? static_cast<DWORD>(hotSpot->x) : 0;
    iconInfo.yHotspot = hotSpot ? static_cast<DWORD>(hotSpot->y) : 0;
    iconInfo.hbmMask = maskBitmap;
    iconInfo.hbmColor = colourBitmap;
    icon = CreateIconIndirect(&iconInfo);
  }
  // CreateIconIndirect copies both bitmaps, so they are deleted here whether or not the icon was
  // made.
  if (maskBitmap) DeleteObject(maskBitmap);
  if (colourBitmap) DeleteObject(colourBitmap);
  return icon;
}
