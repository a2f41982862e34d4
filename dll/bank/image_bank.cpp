// The image bank (bank 0): adding images from every stored source form,
// sharing identical ones, the derived masks, and the image queries.
//
// Source data comes from application files and plug-ins: every size that is
// read from it (packed lengths, unpacked sizes, run-compressed blocks) is
// checked against the image's width and height before anything is unpacked
// or read, in 64 bits; a damaged source is refused. AddImage is given no
// length with its data: the caller vouches for the bytes that
// ImageSourceBytes (velm/image_data.h) counts, whose sizes AddImage takes from
// the same DescribeImageSource.
#include <cmath>
#include <cstring>

#include "bank/bank_store.h"
#include "bank/image_cache.h"
#include "bank/image_surface.h"
#include "bank/pixel_runs.h"
#include "media/media_context.h"
#include "pixel/convert.h"
#include "pixel/runs.h"
#include "velm/compress.h"
#include "velm/dib.h"
#include "velm/mask.h"
#include "velm/media.h"
#include "velm/memory.h"
#include "velm/result_codes.h"
#include "velm/palette.h"
#include "velm/stream.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace velm {
namespace {

// The largest block the image bank allocates.
constexpr uint64_t kMaxImageBytes = 0x7FFFFFF0;
// Bytes of the header that the checksum covers (width to the reserved word).
constexpr size_t kChecksummedHeader = sizeof(ImageHeader) - sizeof(BankItem);

// A MemAlloc block freed when the holder goes.
struct WorkBlock {
  // Owned by this holder. AddImage passes a block from one holder to another by assigning this
  // pointer and clearing the other, so that one destructor frees it.
  uint8_t* data = nullptr;
  ~WorkBlock() { Free(); }
  // Gives up the old block first, so pointers into it are dead even when the call fails. The new
  // block is zero-filled; on failure `data` is null.
  bool Allocate(uint64_t size) {
    Free();
    // The limit is tested on the 64-bit size, before the cast to size_t could cut it on a 32-bit
    // build.
    if (size > kMaxImageBytes) return false;
    void* block = nullptr;
    if (!MemAllocZero(static_cast<size_t>(size), &block)) return false;
    data = static_cast<uint8_t*>(block);
    return true;
  }
  void Free() {
    if (data) MemFree(reinterpret_cast<void**>(&data));
    data = nullptr;
  }
};

// Size words in source data may lie at any address, so they are copied out rather than read
// through a cast pointer.
uint32_t Load32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The data starts after the header size recorded in the item. The pointer goes stale when the item
// is replaced or released, so callers fetch it again after such steps.
uint8_t* ImageData(ImageHeader* image) { return reinterpret_cast<uint8_t*>(image) + image->head.headerSize; }

// Sets the fields known when the item is made; the hot spot and action point follow at the end of
// AddImage. `reserved` is cleared because the checksum covers it.
void FillHeader(ImageHeader* image, int width, int height, int mode, uint32_t form, COLORREF transparent) {
  image->width = width;
  image->height = height;
  image->mode = mode;
  image->flags = form;
  image->transparentColor = transparent;
  image->reserved = 0;
}

// One running sum over the header fields from `width` on, then the data. The common head is left
// out, so a changed reference count does not alter the sum. Compute it after the last change to
// flags, points or pixels.
uint32_t ImageChecksum(ImageHeader* image) {
  const uint32_t sum = ComputeBankChecksum(&image->width, kChecksummedHeader);
  return ContinueBankChecksum(sum, ImageData(image), image->head.dataSize);
}

// The transparent colour as the context stores it.
COLORREF AdjustTransparent(MediaContext* context, int mode, COLORREF colour) {
  // Colour 0 is passed through in every mode; in a palette mode it is not replaced by its nearest
  // entry.
  if (colour == 0) return 0;
  // In a palette context the colour becomes the exact RGB of its nearest entry.
  if (mode == kModePalette && context->palette) {
    const int index = GetNearestPaletteIndexCached(context->palette, colour);
    const PALETTEENTRY& e = context->palette->entries[index & 0xFF];
    return RGB(e.peRed, e.peGreen, e.peBlue);
  }
  // Drops the bits the pixel format cannot hold: 0x123456 becomes 0x103050 here, and 0x103450 in
  // the 16-bit mode, which keeps six bits of green.
  if (mode == kModeRGB15) return colour & 0xF8F8F8;
  if (mode == kModeRGB16) return colour & 0xF8FCF8;
  return colour;
}

// Adds an image item of `dataSize` bytes with its header; 0 on failure. Its
// bytes are 0 unless the caller writes every one of them next (`written`): a
// large item of a size freed before is the old block again, its bytes those
// of the image before, and filling it costs a pass over the pixels.
uint32_t AddImageItem(MediaContext* context, uint64_t dataSize, int bankOptions, int width, int height, int mode,
                      uint32_t form, COLORREF transparent, bool written = false) {
  // Leaves room for the header under the block limit and makes the cast to 32 bits below lossless.
  if (dataSize > kMaxImageBytes - sizeof(ImageHeader)) return 0;
  const uint32_t handle = AddBankItem(context, BANK_IMAGES, sizeof(ImageHeader), static_cast<uint32_t>(dataSize),
                                      bankOptions | (written ? 0 : kBankZeroFill), nullptr);
  if (handle) FillHeader(FindImage(context, handle), width, height, mode, form, transparent);
  return handle;
}

// Drops everything kept under an image's handle in banks 2, 3 and 4.
void DropDerived(MediaContext* context, uint32_t handle) {
  // Derived items are stored under the image's own handle number. They have to go with the image,
  // or the next image given that handle would find them.
  if (BankItem* cached = GetBankItem(context, BANK_IMAGE_SURFACES, handle)) {
    ReleaseCachedSurface(cached);
    // Forcing the count to 1 makes the single release below free the item however many references
    // it had. The surface is released first, while the item that holds it still exists.
    cached->refCount = 1;
    ReleaseBankItem(context, BANK_IMAGE_SURFACES, handle);
  }
  ReleaseBankItem(context, BANK_IMAGE_MASKS, handle);
  ReleaseBankItem(context, BANK_PLATFORM_MASKS, handle);
}

// Replaces the plain image under `handle` by its LZ4-packed form; the plain
// image stays when anything fails.
void StoreLZ4(MediaContext* context, uint32_t handle) {
  ImageHeader* image = FindImage(context, handle);
  const uint32_t size = image->head.dataSize;
  COutputMemFile stream;
  if (stream.Create(512) != FILE_OK) return;
  // The stream is laid out as the finished item: the image header, a word with the unpacked size,
  // then the LZ4 data.
  if (stream.Write(image, sizeof(ImageHeader)) != FILE_OK || stream.Write(&size, 4) != FILE_OK ||
      CompressLZ4(&stream, ImageData(image), static_cast<int>(size), 1) != FILE_OK)
    return;
  const int total = stream.GetSize();
  if (total < static_cast<int>(sizeof(ImageHeader)) + 4) return;
  auto* packed = reinterpret_cast<ImageHeader*>(stream.GetBuffer());
  // SetBankItem keeps the handle and the reference count, so callers go on using the same handle.
  if (!SetBankItem(context, BANK_IMAGES, handle, sizeof(ImageHeader), total - sizeof(ImageHeader), 0,
                   &packed->head))
    return;
  // The old pointer refers to the replaced item, so the image is looked up again.
  image = FindImage(context, handle);
  image->flags |= kImageLZ4;
  // The stream's header was written with the plain image's size and flags, so both are set here.
  // The size counts the size word: a header followed by 304 bytes gives 304, of which 4 are that
  // word.
  image->head.dataSize = total - sizeof(ImageHeader);
}

// Replaces the plain image under `handle` by the run-compressed form of its
// pixels (same bank options). The new handle; the old one when the form is
// empty or its buffer cannot be had (the plain image stays); 0 when the new
// item cannot be had.
uint32_t StoreRuns(MediaContext* context, uint32_t handle, int bankOptions) {
  uint32_t header[3] = {};
  WorkBlock form;
  ImageHeader* image = FindImage(context, handle);
  // These values are copied out because the plain item is released before the new one is made.
  const int width = image->width, height = image->height, mode = image->mode;
  const COLORREF transparent = image->transparentColor;
  {
    // The surface lies over the item's own memory, so its scope ends before that item is released.
    cImageSurface plain;
    if (!plain.InitOverImage(context, image)) return handle;
    const uint32_t total = plain.GetRunCompressedSize(header);
    // `total` decides whether the run form is worth storing at all; 0 keeps the plain image under
    // its old handle.
    if (total == 0 || !form.Allocate(uint64_t{total} + 16)) return handle;
    std::memcpy(form.data, header, sizeof(header));
    if (!plain.BuildRunCompressed(form.data)) return handle;
  }
  // From here the plain image is gone, which is why a failure below returns 0 and not the old
  // handle. The pixels survive in `form`.
  ReleaseBankItem(context, BANK_IMAGES, handle);
  // header[0] is the size of the form, and the copy below fills all of it, so zero-filling is
  // skipped. The new handle may differ from the old one.
  const uint32_t runs =
      AddImageItem(context, header[0], bankOptions, width, height, mode, kImageRuns, transparent, true);
  if (!runs) return 0;
  std::memcpy(ImageData(FindImage(context, runs)), form.data, header[0]);
  return runs;
}

}  // namespace
}  // namespace velm

using namespace velm;

extern "C" uint32_t AddImage(MediaContext* context, int widthArg, int heightArg, int hotX, int hotY, int actionX,
                             int actionY, COLORREF transparent, uint32_t flags, const void* dataArg,
                             const void* palette) {
  // Sizes are taken modulo 65536, so a width of 0x10000 becomes 0 and is refused below.
  const int width = widthArg & 0xFFFF, height = heightArg & 0xFFFF;
  if (!context || width == 0 || height == 0) return 0;
  const auto* data = static_cast<const uint8_t*>(dataArg);
  const int contextMode = context->modeWord & kModeCodeMask;
  // The source's mode and sizes by the rule its callers check their data with.
  const ImageSource described = DescribeImageSource(width, height, flags, contextMode);
  int sourceMode = described.mode;
  const int contextDepth = ModeDepth(contextMode);
  if (contextDepth <= 0) return 0;
  // The colour is brought to the context's precision before it is stored, so it agrees with pixels
  // converted to that format.
  transparent = AdjustTransparent(context, contextMode, transparent);
  const int bankOptions = (flags & kAddAfterLast) ? kBankPutAfterLast : 0;

  const bool sixteenColours = sourceMode == kModeFourBit || sourceMode == kModeFourBitAlt;
  const bool sourceRuns = (flags & kAddSourceRuns) != 0;
  const bool sourceLZ4 = (flags & kAddSourceLZ4) != 0;
  // The flag bits are shifted down to the option number that UnpackPixelRuns takes; 0 means the
  // pixels are not packed this way.
  const int runOption = static_cast<int>((flags & kAddSourcePixelRuns) >> 8);
  // With either flag the LZ4 data unpacks to the pixel rows alone, with no alpha plane behind
  // them; the size checks below depend on this.
  const bool split = (flags & (kAddLZ4AlphaSwapped | kAddLZ4AlphaPacked)) != 0;
  // `imageSize` is for the context's format and `sourceSize` for the source's. They differ when
  // the depths differ, so offsets into the two buffers must not be mixed.
  const uint64_t imageSize = ComputeImageDataSize(width, height, contextDepth);
  const uint64_t alphaSize = described.alpha;
  uint64_t sourceSize = described.rows;
  if (sourceSize == 0) return 0;
  // Run compression gives way when LZ4 storage or an alpha plane is asked for, and does not apply
  // without data.
  const bool storeRuns = data && (flags & kAddStoreRuns) && !(flags & (kAddStoreLZ4 | kAddAlpha));

  uint32_t handle = 0;
  WorkBlock work;
  // Without data a zero-filled image is made, with room for an alpha plane when one is described.
  // AddImageFromDib starts from such an item and fills it.
  if (!data) {
    handle = AddImageItem(context, imageSize + alphaSize, bankOptions, width, height, contextMode,
                          alphaSize ? uint32_t{kImageAlpha} : 0u, transparent);
  } else {
    // Source forms that cannot go together are refused.
    if (sourceLZ4 && (runOption || sourceRuns || sixteenColours)) return 0;
    if (sourceRuns && sixteenColours) return 0;
    // A run-compressed source whose pixels are pixel-run packed carries no
    // alpha plane that could be found: the packed stream ends with the form.
    if (sourceRuns && runOption && alphaSize) return 0;
    if (split && sourceLZ4 && described.depth != 32) return 0;
    const uint8_t* source = data;
    uint64_t runsTotal = 0;  // size of a run-compressed source block
    // 1. Undo the pixel-run packing.
    if (runOption && !sourceRuns) {
      const uint64_t capacity = sourceSize + alphaSize;
      if (!work.Allocate(capacity + 32)) return 0;
      // The length of the packed data is unknown here, so the source limit is only nominal; the
      // output capacity is the bound that counts.
      if (UnpackPixelRuns(work.data, static_cast<size_t>(capacity), data, SIZE_MAX / 2, runOption) < 0) return 0;
      source = work.data;
    } else if (runOption) {
      // The run-compressed form with its pixel stream packed: the size word,
      // row table and counts come as they are, the pixels packed after them.
      const uint64_t total = Load32(data);
      // `lead` is everything before the pixel stream. With height 10, a word of 200 at offset 8
      // and a total of 1000, lead is 204 and the least allowed is 4 + 80 = 84; 204 bytes are
      // copied and up to 796 unpacked.
      const uint64_t lead = uint64_t{Load32(data + 8)} + 4;
      const uint64_t table = 4 + 8 * uint64_t(height);
      // Besides the block limit, this keeps `total - lead` below from wrapping around and makes
      // sure the row table lies within the copied part.
      if (total > kMaxImageBytes || lead < table || lead > total) return 0;
      if (!work.Allocate(total + 32)) return 0;
      std::memcpy(work.data, data, static_cast<size_t>(lead));
      if (UnpackPixelRuns(work.data + lead, static_cast<size_t>(total - lead), data + lead, SIZE_MAX / 2,
                          runOption) < 0)
        return 0;
      source = work.data;
    }
    // 2. Sixteen colours become 8-bit indexes.
    if (sixteenColours) {
      WorkBlock converted;
      const uint64_t size8 = ComputeImageDataSize(width, height, 8);
      if (!converted.Allocate(size8 + alphaSize + 16)) return 0;
      const int black = GetBlackPaletteIndex(context);
      if (sourceMode == kModeFourBit)
        ConvertPacked4To8(converted.data, source, width, height, (flags & kAddSourceMask) != 0, black);
      else
        ConvertPlanar4To8(converted.data, source, width, height, (flags & kAddSourceMask) != 0, black);
      // `source` may point into `work`, so the old block is freed only after the conversion. The
      // new block then changes holder, and clearing `converted.data` keeps its destructor from
      // freeing it.
      work.Free();
      work.data = converted.data;
      converted.data = nullptr;
      source = work.data;
      // From here the source counts as an ordinary 8-bit palette image, so the steps below need no
      // sixteen-colour case.
      sourceMode = kModePalette;
      sourceSize = size8;
    }
    const int sourceDepth = ModeDepth(sourceMode);
    if (sourceDepth <= 0) return 0;
    // 3. A run-compressed source is checked whole before anything reads it.
    if (sourceRuns) {
      // The form's first word is its own total size. The check runs after any unpacking, so it
      // sees the pixels that will be copied or drawn.
      runsTotal = Load32(source);
      const size_t total = static_cast<size_t>(runsTotal);
      if (velm::pixel::ValidateRunCompressed(source, total, width, height, sourceDepth) != FILE_OK) return 0;
    }
    // Offset of the alpha plane in the source: behind the run-compressed block, or behind the
    // plain rows.
    const uint64_t sourceRows = sourceRuns ? runsTotal : sourceSize;

    // Bytes can be taken unchanged only if mode and run form already match and neither a palette
    // nor LZ4, on either side, is involved.
    if (sourceMode == contextMode && sourceRuns == storeRuns && !palette && !sourceLZ4 &&
        !(flags & kAddStoreLZ4)) {
      // Plain copy.
      const uint64_t size = sourceRuns ? runsTotal + alphaSize : imageSize + alphaSize;
      handle = AddImageItem(context, size, bankOptions, width, height, contextMode,
                            (sourceRuns ? uint32_t{kImageRuns} : 0u) | (alphaSize ? uint32_t{kImageAlpha} : 0u),
                            transparent, true);
      if (!handle) return 0;
      // One copy takes the pixels and the alpha plane behind them, and fills the whole item, which
      // was allocated without zero-filling.
      std::memcpy(ImageData(FindImage(context, handle)), source, static_cast<size_t>(size));
    } else if (sourceMode == contextMode && sourceLZ4 && (flags & kAddStoreLZ4) && !palette && !sourceRuns) {
      // The packed data is kept as it is, once it is known to unpack to the
      // image's size.
      const uint64_t length = Load32(data);
      // `length` counts the unpacked-size word and the packed bytes. A length of 304 means 300
      // packed bytes from offset 8, and the 304 bytes from offset 4 are what the item stores, the
      // layout StoreLZ4 also produces.
      if (length < 4 || length > kMaxImageBytes) return 0;
      const uint64_t unpacked = Load32(data + 4);
      if (unpacked != imageSize + (split ? 0 : alphaSize)) return 0;
      if (!work.Allocate(unpacked + 1)) return 0;
      // A trial run: the output is thrown away, and only success matters, so that an item is not
      // stored which later fails to unpack.
      if (DecompressLZ4(work.data, data + 8, static_cast<int>(unpacked), static_cast<int>(length - 4)) != FILE_OK)
        return 0;
      // The trial buffer goes before the item is allocated, so both are not held at once.
      work.Free();
      // The alpha flags record how the packed pixels carry their alpha, since the data is stored
      // without being split.
      uint32_t form = kImageLZ4 | (alphaSize ? uint32_t{kImageAlpha} : 0u);
      if (flags & kAddLZ4AlphaSwapped) form |= kImageAlphaSwapped;
      if (flags & kAddLZ4AlphaPacked) form |= kImageAlphaPacked;
      handle = AddImageItem(context, length, bankOptions, width, height, contextMode, form, transparent, true);
      if (!handle) return 0;
      std::memcpy(ImageData(FindImage(context, handle)), data + 4, static_cast<size_t>(length));
    } else {
      // Conversion into the context's format. The drawing writes every byte
      // of the pixels (a run-compressed source's transparent runs too, in its
      // transparent colour) unless the rows have padding; the alpha plane is
      // copied whole.
      const uint64_t pixelBits = static_cast<uint64_t>(width) * (contextDepth == 15 ? 16 : contextDepth);
      const bool drawnWhole = contextDepth >= 8 && ImageRowBytes(width, contextDepth) * 8 == pixelBits;
      handle = AddImageItem(context, imageSize + alphaSize, bankOptions, width, height, contextMode,
                            alphaSize ? uint32_t{kImageAlpha} : 0u, transparent, drawnWhole);
      if (!handle) return 0;
      if (sourceLZ4) {
        const uint64_t length = Load32(data);
        const uint64_t unpacked = Load32(data + 4);
        const uint64_t expected = sourceSize + (split ? 0 : alphaSize);
        // The sizes are checked before the allocation. The buffer has room for the alpha plane
        // even when the data unpacks to rows alone, because the plane is read from behind the rows
        // further down.
        if (length < 4 || length > kMaxImageBytes || unpacked != expected || !work.Allocate(sourceSize + alphaSize) ||
            DecompressLZ4(work.data, data + 8, static_cast<int>(unpacked), static_cast<int>(length - 4)) != FILE_OK) {
          // The item is already in the bank at this point, so each failure from here on has to
          // release it.
          ReleaseBankItem(context, BANK_IMAGES, handle);
          return 0;
        }
        if (split)
          SplitImageAlpha(work.data, width, height, alphaSize != 0, (flags & kAddLZ4AlphaSwapped) != 0, transparent);
        source = work.data;
      }
      ImageHeader* image = FindImage(context, handle);
      // The plane moves from behind the source's rows to behind the target's, and the two offsets
      // differ with the depth. Blit is given the pixels alone.
      if (alphaSize) std::memcpy(ImageData(image) + imageSize, source + sourceRows, static_cast<size_t>(alphaSize));
      int drawn = 0;
      {
        cImageSurface target, from;
        SharedPalette* lent = nullptr;
        // `palette` has two meanings. For an 8-bit source in a deeper context it is a LOGPALETTE
        // that supplies the colours; for an 8-bit context it is a byte table for RemapIndexes
        // below. A LOGPALETTE without version 0x300 and 256 entries is passed over for the
        // context's palette.
        if (sourceDepth == 8 && contextDepth != 8 && palette &&
            static_cast<const LOGPALETTE*>(palette)->palVersion == 0x300 &&
            static_cast<const LOGPALETTE*>(palette)->palNumEntries == 256)
          lent = AcquireSharedPalette(static_cast<const LOGPALETTE*>(palette));
        if (target.InitOverImage(context, image) && from.InitForOwner(context) &&
            from.SetFormatAndPalette(sourceDepth, lent ? lent : context->palette)) {
          // The surface reads straight from `source`, so `work` has to stay alive until the
          // drawing is done.
          from.AttachBuffer(width, height, transparent, const_cast<uint8_t*>(source), nullptr, sourceRuns);
          drawn = from.Blit(&target, 0, 0, 0, 0, width, height, 0, 0, 0, kBlitAlphaPlane);
          // Premultiplying needs the finished pixels and the alpha plane, both in place by now.
          if (drawn && (flags & kAddPremultiply)) target.PremultiplyAlpha();
          if (drawn && contextDepth == 8 && sourceDepth == 8 && palette)
            target.RemapIndexes(static_cast<const uint8_t*>(palette));
        }
        ReleasePalette(lent);
      }
      // Unpacked source data is no longer needed; freeing it here makes room for the buffers of
      // the recompression below.
      work.Free();
      if (!drawn) {
        ReleaseBankItem(context, BANK_IMAGES, handle);
        return 0;
      }
      if (storeRuns) {
        // StoreRuns may return a different handle, and on 0 the plain item is already gone, so
        // nothing is left to release.
        handle = StoreRuns(context, handle, bankOptions);
        if (!handle) return 0;
      } else if (flags & kAddStoreLZ4) {
        // A failure here is not an error: the plain image stays under the same handle.
        StoreLZ4(context, handle);
      }
    }
  }
  if (!handle) return 0;
  // Looked up again because recompression may have replaced the item.
  ImageHeader* image = FindImage(context, handle);
  // The points are cut to signed 16 bits: 70000 is stored as 4464.
  image->hotX = static_cast<int16_t>(hotX);
  image->hotY = static_cast<int16_t>(hotY);
  image->actionX = static_cast<int16_t>(actionX);
  image->actionY = static_cast<int16_t>(actionY);
  // Taken once the points and the stored form are final, since it covers both. A blank image gets
  // 0 until its creator fills it and computes the sum.
  image->head.checksum = data ? ImageChecksum(image) : 0;
  // Must be the last step: it may release the new item and return an older handle, after which
  // `image` is dead.
  if (flags & kAddShare) handle = ShareIdenticalBankItem(context, BANK_IMAGES, handle);
  return handle;
}

extern "C" uint32_t AddImageFromDib(MediaContext* context, const ImageInfo* info, const void* packedDIB,
                                    COLORREF transparent, uint32_t flags) {
  if (!context || !info || !packedDIB) return 0;
  const auto* header = static_cast<const BITMAPINFOHEADER*>(packedDIB);
  const int width = header->biWidth;
  // A negative height marks a DIB stored top row first; the image takes the absolute value.
  const int height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  // AddImage keeps the low 16 bits of each size, so larger pictures are refused here rather than
  // stored with a wrong size.
  if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return 0;
  const int depth = ModeDepth(context->modeWord & kModeCodeMask);
  cSurfaceHandle* prototype = nullptr;
  GetSurfacePrototype(&prototype, depth, SURF_TYPE_MEMORY, SURF_DRIVER_NONE);
  if (!prototype) return 0;
  cSurfaceHandle picture;
  if (!picture.Create(width, height, prototype)) return 0;
  if (depth <= 8) picture.Impl()->SetPalette(context->palette, 0);
  if (!picture.LoadDIB(packedDIB, nullptr, depth <= 8 ? 1 : 0)) return 0;
  const bool alpha = (flags & kAddAlpha) != 0;
  // Makes a blank image to draw into. Sharing is held back until the pixels are in, and the flags
  // for stored forms are not passed on, so the image stays plain.
  uint32_t handle = AddImage(context, width, height, info->hotX, info->hotY, info->actionX, info->actionY,
                             transparent, (alpha ? uint32_t{kAddAlpha} : 0u) | (flags & kAddAfterLast), nullptr,
                             nullptr);
  if (!handle) return 0;
  cSurfaceHandle shown;
  if (!CreateSurfaceFromImage(context, handle, &shown, 0)) {
    // ReleaseImage rather than ReleaseBankItem, so that anything kept under the handle in the
    // derived banks goes too.
    ReleaseImage(context, handle);
    return 0;
  }
  // `shown` was made from the bank image, so this copy is what puts the picture into the item.
  picture.CopyTo(&shown);
  ImageHeader* image = FindImage(context, handle);
  if (alpha) {
    // A 16-bit DIB without BI_BITFIELDS has five bits per colour, which GetDIBSize is told as
    // depth 15.
    const int bitCount = header->biBitCount == 16 && header->biCompression != BI_BITFIELDS ? 15 : header->biBitCount;
    const int dibSize = GetDIBSize(width, height, bitCount, nullptr);
    if (dibSize > 0) {
      const uint64_t plane = ImageAlphaBytes(width, height);
      const uint64_t rows = ComputeImageDataSize(width, height, depth);
      // The alpha plane is expected directly after the DIB, at offset `dibSize`, and goes behind
      // the image's pixel rows.
      std::memcpy(ImageData(image) + rows, static_cast<const uint8_t*>(packedDIB) + dibSize,
                  static_cast<size_t>(plane));
    }
  }
  // Replaces the 0 left by AddImage now that pixels and alpha are in, and before sharing compares
  // it.
  image->head.checksum = ImageChecksum(image);
  if (flags & kAddShare) handle = ShareIdenticalBankItem(context, BANK_IMAGES, handle);
  return handle;
}

extern "C" uint32_t AddImageFromDibDefault(MediaContext* context, const ImageInfo* info, const void* packedDIB) {
  return AddImageFromDib(context, info, packedDIB, 0, kAddShare);
}

extern "C" int ReleaseImage(MediaContext* context, uint32_t handle) {
  const int left = ReleaseBankItem(context, BANK_IMAGES, handle);
  // Derived items go when the image is freed, not while references remain. An empty slot also
  // reports 0, and dropping is harmless there; -1 leaves everything alone.
  if (left == 0) DropDerived(context, handle);
  return left;
}

extern "C" int AddImageRef(MediaContext* context, uint32_t handle) {
  return FindImage(context, handle) ? AddBankItemRef(context, BANK_IMAGES, handle) : 0;
}

extern "C" int GetImageInfo(MediaContext* context, uint32_t handle, ImageInfo* info) {
  ImageHeader* image = FindImage(context, handle);
  // Nothing is written to `info` on failure.
  if (!image || !info) return 0;
  info->checksum = image->head.checksum;
  info->refCount = image->head.refCount;
  info->dataSize = image->head.dataSize;
  info->width = static_cast<uint16_t>(image->width);
  info->height = static_cast<uint16_t>(image->height);
  info->mode = static_cast<uint8_t>(image->mode);
  // The record holds one byte, so only the low eight flag bits are reported.
  info->flags = static_cast<uint8_t>(image->flags);
  info->hotX = static_cast<int16_t>(image->hotX);
  info->hotY = static_cast<int16_t>(image->hotY);
  info->actionX = static_cast<int16_t>(image->actionX);
  info->actionY = static_cast<int16_t>(image->actionY);
  info->transparentColor = image->transparentColor;
  return 1;
}

extern "C" int GetTransformedImageInfo(MediaContext* context, uint32_t handle, float angle, float scaleX,
                                       float scaleY, ImageInfo* info) {
  ImageHeader* image = FindImage(context, handle);
  if (!image || !info) return 0;
  // No stored pixels correspond to the transformed size, so the checksum and the data size are
  // reported as 0.
  info->checksum = 0;
  info->refCount = image->head.refCount;
  info->dataSize = 0;
  info->mode = static_cast<uint8_t>(image->mode);
  info->flags = static_cast<uint8_t>(image->flags);
  info->transparentColor = image->transparentColor;
  int width = image->width, height = image->height;
  POINT hot = {image->hotX, image->hotY}, action = {image->actionX, image->actionY};
  // Scaling comes before rotation, and a factor of exactly 1 is skipped. Results are cut towards
  // zero: a width of 101 at 0.5 gives 50, a hot spot of -3 gives -1.
  if (scaleX != 1.0f) {
    hot.x = static_cast<int>(hot.x * scaleX);
    action.x = static_cast<int>(action.x * scaleX);
    width = static_cast<int>(width * scaleX);
  }
  if (scaleY != 1.0f) {
    hot.y = static_cast<int>(hot.y * scaleY);
    action.y = static_cast<int>(action.y * scaleY);
    height = static_cast<int>(height * scaleY);
  }
  if (angle != 0.0f) {
    RECT bounds = {0, 0, width, height};
    // Passes the scaled points by address along with the bounds, so the values stored below are
    // those left after this call. The new size is read from right and bottom.
    GetRotatedBounds(&bounds, &hot, &action, angle);
    width = bounds.right;
    height = bounds.bottom;
  }
  info->width = static_cast<uint16_t>(width);
  info->height = static_cast<uint16_t>(height);
  info->hotX = static_cast<int16_t>(hot.x);
  info->hotY = static_cast<int16_t>(hot.y);
  info->actionX = static_cast<int16_t>(action.x);
  info->actionY = static_cast<int16_t>(action.y);
  return 1;
}

// With a null `buffer` this returns the bytes needed, so a caller asks first and then calls again
// with the same options. 0 means failure or a size above 0x7FFFFFFF.
extern "C" int GetImagePixels(MediaContext* context, uint32_t handle, int options, void* buffer) {
  ImageHeader* image = FindImage(context, handle);
  if (!image) return 0;
  cImageSurface shown;
  if (!shown.InitOverImage(context, image)) return 0;
  cSurfaceImplementation* plain = &shown;
  cSurfaceImplementation* expanded = nullptr;
  if (shown.IsCompressed()) {
    // Compressed pixels cannot be copied out row by row, so they are first drawn into a temporary
    // surface, which is released on each path out.
    expanded = shown.CreateCompatible(shown.width, shown.height);
    if (!expanded || !shown.Blit(expanded, 0, 0, 0, 0, shown.width, shown.height, 0, 0, 0, kBlitAlphaPlane)) {
      if (expanded) expanded->Release();
      return 0;
    }
    plain = expanded;
  }
  const int option = options & 7;
  uint64_t result;
  auto* out = static_cast<uint8_t*>(buffer);
  // An image with an alpha plane is delivered unpacked whatever option was asked for. The size
  // query takes the same branch, so both calls agree.
  if (option == 0 || (image->flags & kImageAlpha))
    result = out ? CopyPixelData(plain, out) : GetPixelDataSize(plain);
  else
    result = out ? PackPixelData(plain, out, option) : GetPackedPixelDataSize(plain, option);
  if (expanded) expanded->Release();
  return result > 0x7FFFFFFF ? 0 : static_cast<int>(result);
}

extern "C" int GetImageDataSize(int width, int height, int modeFlags) {
  const int depth = ModeDepth(modeFlags & kModeCodeMask);
  // `modeFlags` carries the mode code and the kAddAlpha flag together, as in AddImage, and the
  // sizes are cut to 16 bits in the same way.
  const uint64_t size = ComputeImageDataSize(width & 0xFFFF, height & 0xFFFF, depth) +
                        ((modeFlags & kAddAlpha) ? ImageAlphaBytes(width & 0xFFFF, height & 0xFFFF) : 0);
  return size > 0x7FFFFFFF ? 0 : static_cast<int>(size);
}

extern "C" void* BuildImageMask(MediaContext* context, uint32_t handle, int options) {
  ImageHeader* image = FindImage(context, handle);
  if (!image) return nullptr;
  // Bit 0 of `options` chooses the bank, so an image can hold one mask of each kind under its
  // handle.
  const int bank = (options & 1) ? BANK_PLATFORM_MASKS : BANK_IMAGE_MASKS;
  const uint64_t rows = static_cast<uint64_t>(CollisionMaskRowBytes(image->width)) * image->height;
  // Rounds the mask data up to a multiple of 8: 20 bytes become 24.
  const uint64_t dataSize = (rows + 7) & ~uint64_t{7};
  constexpr uint32_t kMaskItemHeader = sizeof(BankItem) + kCollisionMaskHeaderSize;
  // Replaces a mask already stored under this handle, so pointers returned earlier for it become
  // invalid.
  if (!SetBankItem(context, bank, handle, kMaskItemHeader, static_cast<uint32_t>(dataSize), kBankZeroFill, nullptr))
    return nullptr;
  BankItem* item = GetBankItem(context, bank, handle);
  // A new item in an empty slot starts with a count of 0, and a replaced one passes on its own.
  // Setting 1 lets a single release free the mask.
  item->refCount = 1;
  auto* mask = reinterpret_cast<CollisionMask*>(item + 1);
  int built = 0;
  {
    cImageSurface shown;
    image = FindImage(context, handle);
    if (shown.InitOverImage(context, image)) built = shown.BuildCollisionMask(mask, options);
  }
  if (!built) {
    // A failed build must not stay in the bank, because GetImageMask would hand it out as
    // finished.
    ReleaseBankItem(context, bank, handle);
    return nullptr;
  }
  // The image's hot spot travels with the mask; a negative coordinate keeps its bit pattern in the
  // unsigned word.
  mask->reserved[0] = static_cast<uint32_t>(image->hotX);
  mask->reserved[1] = static_cast<uint32_t>(image->hotY);
  // The mask stays the bank's property: callers do not free it, and it lasts until it is rebuilt,
  // FreeImageMasks is called or the image is freed.
  return mask;
}

extern "C" void* GetImageMask(MediaContext* context, uint32_t handle, int options) {
  const int bank = (options & 1) ? BANK_PLATFORM_MASKS : BANK_IMAGE_MASKS;
  // A stored mask is returned as it is, so options other than bit 0 matter only when the mask is
  // first built. `item + 1` is the same address BuildImageMask returns.
  if (BankItem* item = GetBankItem(context, bank, handle)) return item + 1;
  return BuildImageMask(context, handle, options);
}

extern "C" int FreeImageMasks(MediaContext* context, uint32_t handle) {
  ReleaseBankItem(context, BANK_PLATFORM_MASKS, handle);
  // Both kinds of mask are released, but the result reports only the one in BANK_IMAGE_MASKS.
  return ReleaseBankItem(context, BANK_IMAGE_MASKS, handle);
}
