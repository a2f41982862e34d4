#include "scene/images/runtime_images.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "data/files/embedded_files.h"
#include "data/reader/byte_source.h"
#include "data/reader/object_def_data.h"
#include "ground/records/app_state.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "scene/frames/frame_banks.h"
#include "scene/frames/object_defs.h"
#include "velm/bank.h"
#include "velm/display_window.h"
#include "velm/filter.h"
#include "velm/media.h"
#include "velm/sprite.h"
#include "velm/stream.h"
#include "velm/surface.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace velm {

namespace {

// The file cache: an image per file name (compared exactly), with what the
// image looked like when it was cached, so that a handle given to another
// image since is not taken for it.
struct CachedImage {
  uint32_t image;
  ImageInfo info;
};
// What an application keeps for its picture loads: the file cache, and two
// blocks kept from one load to the next, the memory surface the last picture
// was decoded into and the buffer of the last re-add's pixels. A fresh large
// block costs a page fault per page at its first touch; a load of a picture
// of the same size reuses them. Both go with the run-time images.
struct ImageLoads {
  std::map<std::wstring, CachedImage> cache;
  cSurfaceHandle* surface = nullptr;
  void* pixels = nullptr;
  size_t pixelCapacity = 0;
};
// The largest block kept between loads.
constexpr size_t kKeptBlockLimit = size_t{8} << 20;

ImageLoads* LoadsOf(PlayerApp* app, bool make) {
  if (!app) return nullptr;
  if (!app->ImageFileCache && make) app->ImageFileCache = new (std::nothrow) ImageLoads();
  return static_cast<ImageLoads*>(app->ImageFileCache);
}

// A buffer of at least `size` bytes for pixels, the kept one when it is
// large enough; its capacity goes into *capacity. Null when memory runs out.
void* TakePixelBuffer(ImageLoads* loads, size_t size, size_t* capacity) {
  if (loads && loads->pixels && loads->pixelCapacity >= size) {
    void* block = loads->pixels;
    *capacity = loads->pixelCapacity;
    loads->pixels = nullptr;
    loads->pixelCapacity = 0;
    return block;
  }
  void* block = nullptr;
  if (!TryMalloc(size, &block)) return nullptr;
  *capacity = size;
  return block;
}
// Keeps the buffer for the next load when it is not too large.
void GiveBackPixelBuffer(ImageLoads* loads, void* block, size_t capacity) {
  if (!loads || capacity > kKeptBlockLimit) {
    FreeBlock(block);
    return;
  }
  FreeBlock(loads->pixels);
  loads->pixels = block;
  loads->pixelCapacity = capacity;
}
// The kept decoding surface when it has this size and depth, taken out of
// the kept blocks; null otherwise.
cSurfaceHandle* TakeDecodingSurface(ImageLoads* loads, int width, int height, int depth) {
  cSurfaceHandle* surface = loads ? loads->surface : nullptr;
  if (!surface || surface->GetWidth() != width || surface->GetHeight() != height || surface->GetDepth() != depth)
    return nullptr;
  loads->surface = nullptr;
  return surface;
}
// Keeps a decoding surface for the next load: one without an alpha plane
// (nothing takes a plane away again) and not too large.
void GiveBackDecodingSurface(ImageLoads* loads, cSurfaceHandle* surface) {
  const size_t bytes = static_cast<size_t>(surface->GetWidth()) * surface->GetHeight() * 4;
  if (!loads || surface->HasAlpha() || bytes > kKeptBlockLimit) {
    DeleteSurfaceHandle(surface);
    return;
  }
  if (loads->surface) DeleteSurfaceHandle(loads->surface);
  loads->surface = surface;
}
void FreeKeptBlocks(ImageLoads* loads) {
  if (!loads) return;
  if (loads->surface) DeleteSurfaceHandle(loads->surface);
  loads->surface = nullptr;
  FreeBlock(loads->pixels);
  loads->pixels = nullptr;
  loads->pixelCapacity = 0;
}

// AddImage flags the player adds to images it loads from files.
constexpr uint32_t kAddFromFile = kAddAfterLast;
// Spare bytes after the pixels copied for a re-add.
constexpr size_t kReaddSlack = 1024;

MediaContext* ContextOf(const PlayerApp* app) { return app && app->Media ? app->Media : Host.Context; }

bool SameImage(const ImageInfo& a, const ImageInfo& b) {
  return a.checksum == b.checksum && a.width == b.width && a.height == b.height && a.dataSize == b.dataSize;
}

// The cached image of a name, still the one that was cached; 0 otherwise.
uint32_t CachedImageOf(PlayerApp* app, const wchar_t* name) {
  ImageLoads* loads = LoadsOf(app, false);
  if (!loads) return 0;
  auto& cache = loads->cache;
  const auto found = cache.find(name);
  if (found == cache.end()) return 0;
  ImageInfo now{};
  if (!GetImageInfo(ContextOf(app), found->second.image, &now) || !SameImage(now, found->second.info)) {
    // The image went (its reference with it): the entry is stale.
    cache.erase(found);
    return 0;
  }
  return found->second.image;
}

// Enters the image under the name with a reference of the cache's own.
void CacheImage(PlayerApp* app, const wchar_t* name, uint32_t image) {
  MediaContext* context = ContextOf(app);
  CachedImage entry{image, {}};
  if (!GetImageInfo(context, image, &entry.info)) return;
  ImageLoads* loads = LoadsOf(app, true);
  if (!loads) return;
  try {
    loads->cache[name] = entry;
  } catch (const std::bad_alloc&) {
    return;
  }
  AddImageRef(context, image);
}

// The record's fields that lie within its size; the others read 0.
struct LoadParams {
  int32_t fields[5] = {};  // hot x, hot y, action x, action y, transparent colour
  uint32_t size = 0;
};
constexpr uint32_t kParamsFieldOffset = 4;
LoadParams ReadParams(const ImageLoadParams* params) {
  LoadParams p;
  if (!params) return p;
  p.size = params->Size;
  const int32_t given[5] = {params->HotX, params->HotY, params->ActionX, params->ActionY,
                            static_cast<int32_t>(params->Transparent)};
  for (uint32_t i = 0; i < 5; ++i)
    if (p.size >= kParamsFieldOffset + 4 * (i + 1)) p.fields[i] = given[i];
  return p;
}
// Writes the resolved fields back, only those within the record's size.
void WriteBack(ImageLoadParams* params, const LoadParams& p) {
  if (!params) return;
  int32_t* out[5] = {&params->HotX, &params->HotY, &params->ActionX, &params->ActionY,
                     reinterpret_cast<int32_t*>(&params->Transparent)};
  for (uint32_t i = 0; i < 5; ++i)
    if (p.size >= kParamsFieldOffset + 4 * (i + 1)) *out[i] = p.fields[i];
}

// The depth of the pictures the frame shows: its window surface's, 24
// without one.
cSurfaceHandle* FrameWindowSurface() {
  RunFrame* run = CurrentRunFrame();
  return run && run->Display ? GetWindowSurface(run->Display, 0) : nullptr;
}

// Copies `source` into the pixels of a bank image; false when the image
// cannot be shown as a surface.
bool DrawIntoImage(MediaContext* context, uint32_t image, cSurfaceHandle* source) {
  cSurfaceHandle target;
  if (!CreateSurfaceFromImage(context, image, &target, 0)) return false;
  source->Blit(&target, 0, 0, 0, 0, 0, kBlitAlphaPlane);
  return true;
}

// Reads the picture of the stream into a memory surface of the frame's depth
// (the kept one when it fits, else a new one); null when it is not a picture
// of at least 1 x 1.
cSurfaceHandle* ReadPicture(CInputFile* stream, ImageLoads* loads) {
  auto* filters = static_cast<CImageFilterMgr*>(Host.ImageFilterManager);
  int width = 0, height = 0;
  {
    CImageFilterClient client(filters);
    if (client.OpenStream(stream) != 0) return nullptr;
    width = client.GetWidth();
    height = client.GetHeight();
  }
  if (width < 1 || height < 1) return nullptr;
  cSurfaceHandle* window = FrameWindowSurface();
  const int depth = window ? window->GetDepth() : 24;
  cSurfaceHandle* surface = TakeDecodingSurface(loads, width, height, depth);
  bool read = surface != nullptr;
  if (read) {
    // As a new surface: no transparent colour until the picture brings one.
    surface->SetTransparentColor(0);
  } else {
    cSurfaceHandle* prototype = nullptr;
    GetSurfacePrototype(&prototype, depth, SURF_TYPE_MEMORY, SURF_DRIVER_NONE);
    surface = NewSurfaceHandle();
    if (!surface) return nullptr;
    read = prototype && surface->Create(width, height, prototype);
  }
  if (read) {
    surface->Fill(0);
    if (depth == 8 && window) surface->SetPaletteFromSurface(window, 0);
    read = stream->Seek(0, FILE_BEGIN) >= 0 &&
           LoadPictureFromStream(filters, stream, surface, nullptr, kPictureKeepDepth | kPictureKeepPalette);
  }
  if (!read) {
    DeleteSurfaceHandle(surface);
    return nullptr;
  }
  return surface;
}

// The picture of a file (of the application's embedded files or on disk).
cSurfaceHandle* ReadPictureFile(const wchar_t* name, ImageLoads* loads) {
  DWORD size = 0;
  HANDLE file = OpenAppOrEmbeddedFile(name, &size);
  if (file == INVALID_HANDLE_VALUE || !file) return nullptr;
  cSurfaceHandle* surface = nullptr;
  if (CInputBufFile* stream = NewCInputBufFile()) {
    const DWORD position = SetFilePointer(file, 0, nullptr, FILE_CURRENT);
    if (position != INVALID_SET_FILE_POINTER && size <= 0x7FFFFFFF &&
        stream->AttachRange(file, static_cast<int>(position), static_cast<int>(size)) == 0)
      surface = ReadPicture(stream, loads);
    // The handle stays open for the file callbacks to close.
    stream->Detach();
    stream->Delete();
  }
  CloseAppOrEmbeddedFile(file);
  return surface;
}

// The bank's source mode of a decoded picture whose rows it can take as
// they are: 24- and 32-bit pictures without an alpha plane; 0 otherwise.
uint32_t RowsMode(cSurfaceHandle* surface) {
  if (surface->HasAlpha()) return 0;
  const int depth = surface->GetDepth();
  return depth == 24 ? kModeRGB24 : depth == 32 ? kModeRGB32 : 0;
}

// Bytes of a row of a 24- or 32-bit image as the bank keeps it: a 24-bit
// row padded to a whole number of pixel pairs.
size_t RowBytes(int width, uint32_t mode) {
  return static_cast<size_t>(ImageRowBytes(width, ModeDepth(static_cast<int>(mode))));
}
// The picture's pixels as the bank keeps an image's pixels of the mode: rows
// top-down, each padding byte 0. False when the surface shows no pixels.
bool CopyRows(cSurfaceHandle* surface, uint32_t mode, uint8_t* out) {
  const int width = surface->GetWidth(), height = surface->GetHeight();
  const size_t row = RowBytes(width, mode);
  const size_t used = static_cast<size_t>(width) * (mode == kModeRGB24 ? 3 : 4);
  const uint8_t* bits = surface->LockBuffer();
  const intptr_t pitch = surface->GetPitch();
  if (bits) {
    for (int y = 0; y < height; ++y) {
      uint8_t* to = out + static_cast<size_t>(y) * row;
      memcpy(to, bits + y * pitch, used);
      memset(to + used, 0, row - used);
    }
  }
  surface->UnlockBuffer();
  return bits != nullptr;
}

// The image of a picture loaded to be shared: added once from the decoded
// rows with the sharing flag, as the re-add of a first copy drawn into the
// bank would add it (same pixels, header and checksum; an identical image
// already in the bank is shared), without that first copy. 0 when the
// picture's rows cannot be taken as they are or the add failed.
uint32_t AddSharedFromRows(MediaContext* context, cSurfaceHandle* surface, ImageLoads* loads, const int32_t spots[4],
                           uint32_t transparent) {
  const uint32_t mode = RowsMode(surface);
  if (!mode) return 0;
  const size_t row = RowBytes(surface->GetWidth(), mode);
  const size_t size = row * static_cast<size_t>(surface->GetHeight());
  // Rows that already lie as the bank keeps them (top-down, without gaps or
  // padding) are added from the surface itself.
  if (surface->GetPitch() == static_cast<intptr_t>(row) &&
      row == static_cast<size_t>(surface->GetWidth()) * (mode == kModeRGB24 ? 3 : 4)) {
    const uint8_t* bits = surface->LockBuffer();
    const uint32_t image =
        bits ? AddImage(context, surface->GetWidth(), surface->GetHeight(), spots[0], spots[1], spots[2], spots[3],
                        transparent, mode | kAddShare, bits, nullptr)
             : 0;
    surface->UnlockBuffer();
    return image;
  }
  size_t capacity = 0;
  void* pixels = TakePixelBuffer(loads, size + kReaddSlack, &capacity);
  if (!pixels) return 0;
  uint32_t image = 0;
  if (CopyRows(surface, mode, static_cast<uint8_t*>(pixels)))
    image = AddImage(context, surface->GetWidth(), surface->GetHeight(), spots[0], spots[1], spots[2], spots[3],
                     transparent, mode | kAddShare, pixels, nullptr);
  GiveBackPixelBuffer(loads, pixels, capacity);
  return image;
}

// The image a load or a replacement took the place of loses the holder's
// reference; once it has gone, it is no run-time image, nor the image of an
// application item, any more.
void ReleaseReplacedImage(PlayerApp* app, uint32_t image) {
  if (!image) return;
  MediaContext* context = ContextOf(app);
  ReleaseImage(context, image);
  ImageInfo info{};
  if (GetImageInfo(context, image, &info)) return;
  UnmarkRuntimeImage(app, image);
  BankIndex& index = app->Banks[kBankImages];
  if (index.ReverseMap && image < index.ReverseMapSize && index.ReverseMap[image] != 0xFFFF)
    SetBankHandleMapping(app, kBankImages, index.ReverseMap[image], 0);
}

DisplayWindow* DisplayOf(const ObjectRecord* object) { return object->Frame ? object->Frame->Display : nullptr; }

// Every object of the definition in the run frame.
template <typename F>
void ForEachInstance(RunFrame* run, uint16_t def, F f) {
  for (uint32_t i = 0; run && run->ObjectTable && i < run->MaxObjects; ++i) {
    ObjectRecord* object = run->ObjectTable[i].object;
    if (object && object->DefHandle == def && object->Motion()) f(object);
  }
}
void ShowImageOf(ObjectRecord* object) {
  MotionArea* motion = object->Motion();
  RunFrame* run = object->Frame;
  if (motion->Sprite && run)
    ModifySprite(DisplayOf(object), motion->Sprite, object->X - run->ScrollX, object->Y - run->ScrollY, motion->Image);
}

}  // namespace

int32_t ResolveHotSpot(int32_t value, int32_t size) {
  if (value == kHotSpotCentre) return size / 2;
  if (value == kHotSpotEnd) return size - 1;
  return value;
}

bool MarkRuntimeImage(PlayerApp* app, uint32_t image, bool fromSurface) {
  if (!app || !image || image > 0xFFFF) return false;
  uint8_t*& flags = fromSurface ? app->RuntimeImageFlags2 : app->RuntimeImageFlags;
  uint32_t& count = fromSurface ? app->RuntimeImageCount2 : app->RuntimeImageCount;
  if (image >= count) {
    void* block = flags;
    if (!TryRealloc(image + 1, &block)) return false;
    flags = static_cast<uint8_t*>(block);
    std::memset(flags + count, 0, image + 1 - count);
    count = image + 1;
  }
  flags[image] = 1;
  return true;
}

void UnmarkRuntimeImage(PlayerApp* app, uint32_t image) {
  if (app && app->RuntimeImageFlags && image < app->RuntimeImageCount) app->RuntimeImageFlags[image] = 0;
}

uint32_t ShareIdenticalImage(PlayerApp* app, uint32_t first, uint32_t extraFlags) {
  MediaContext* context = ContextOf(app);
  ImageInfo info{};
  if (!GetImageInfo(context, first, &info)) return first;
  const int size = GetImagePixels(context, first, 0, nullptr);
  if (size <= 0) return first;
  ImageLoads* loads = LoadsOf(app, true);
  size_t capacity = 0;
  void* pixels = TakePixelBuffer(loads, static_cast<size_t>(size) + kReaddSlack, &capacity);
  if (!pixels) return first;
  uint32_t result = 0;
  if (GetImagePixels(context, first, 0, pixels) > 0) {
    const uint32_t flags = info.mode | ((info.flags & kImageAlpha) ? uint32_t{kAddAlpha} : 0u) | extraFlags;
    auto add = [&](uint32_t more) {
      return AddImage(context, info.width, info.height, info.hotX, info.hotY, info.actionX, info.actionY,
                      info.transparentColor, flags | more, pixels, nullptr);
    };
    result = add(kAddShare);
    if (result == first) {
      // Nothing else is identical: the first copy found itself. The image
      // takes a handle of its own among the bank's first free ones.
      ReleaseImage(context, first);
      result = add(0);
    }
  }
  GiveBackPixelBuffer(loads, pixels, capacity);
  // Kept until now, the first copy is the image when nothing could be added.
  if (!result) return first;
  ReleaseImage(context, first);
  return result;
}

int LoadImageFile(uint16_t* handle, const wchar_t* name, ImageLoadParams* params, bool keepAsLoaded) {
  PlayerApp* app = CurrentApp();
  if (!app || !handle || !name || !name[0]) return 0;
  MediaContext* context = ContextOf(app);
  if (const uint32_t cached = CachedImageOf(app, name)) {
    AddImageRef(context, cached);
    *handle = static_cast<uint16_t>(cached);
    return 1;
  }
  ImageLoads* loads = LoadsOf(app, true);
  cSurfaceHandle* surface = ReadPictureFile(name, loads);
  if (!surface) return 0;
  LoadParams p = ReadParams(params);
  const int width = surface->GetWidth(), height = surface->GetHeight();
  uint32_t transparent = surface->GetTransparentColor();
  if (transparent == 0) {
    transparent = static_cast<uint32_t>(p.fields[4]);
    if (transparent == 0xFFFFFFFF) {
      transparent = 0;
      surface->GetPixel(0, 0, &transparent);
      p.fields[4] = static_cast<int32_t>(transparent);
    }
    surface->SetTransparentColor(transparent);
  }
  p.fields[0] = ResolveHotSpot(p.fields[0], width);
  p.fields[1] = ResolveHotSpot(p.fields[1], height);
  p.fields[2] = ResolveHotSpot(p.fields[2], width);
  p.fields[3] = ResolveHotSpot(p.fields[3], height);
  WriteBack(params, p);
  const bool cached = keepAsLoaded || app->ImageFilesDontChange;
  // A picture to be shared goes into the bank once, straight from its rows,
  // when they can be taken as they are; otherwise (and when that add fails)
  // through a first copy that is then added again.
  uint32_t result = cached ? 0 : AddSharedFromRows(context, surface, loads, p.fields, transparent);
  uint32_t image = result;
  if (!result) {
    const uint32_t flags =
        (Host.DisplayFlags & 0xF) | (surface->HasAlpha() ? uint32_t{kAddAlpha} : 0u) | kAddFromFile;
    image = AddImage(context, width, height, p.fields[0], p.fields[1], p.fields[2], p.fields[3], transparent, flags,
                     nullptr, nullptr);
    if (image && !DrawIntoImage(context, image, surface)) {
      ReleaseImage(context, image);
      image = 0;
    }
  }
  GiveBackDecodingSurface(loads, surface);
  if (!image) return 0;
  if (cached) {
    CacheImage(app, name, image);
    *handle = static_cast<uint16_t>(image);
    return 1;
  }
  if (!result) result = ShareIdenticalImage(app, image, 0);
  if (result == *handle) {
    ReleaseImage(context, result);
    return 0;
  }
  MarkRuntimeImage(app, result, false);
  ReleaseReplacedImage(app, *handle);
  *handle = static_cast<uint16_t>(result);
  return 1;
}

void LoadAnimationFrameImage(ObjectRecord* object, const wchar_t* name, int32_t a, int32_t d, int32_t f,
                             int32_t hotX, int32_t hotY, int32_t actionX, int32_t actionY, uint32_t colour) {
  if (!object || !name || !name[0] || d < 0 || d >= 32 || f < 0 || a < 0) return;
  RunFrame* run = object->Frame;
  PlayerApp* app = run ? run->App : nullptr;
  ObjectDef* def = app ? FindObjectDef(app, object->DefHandle) : nullptr;
  if (!def) return;
  if (run->RunFrameFlags & kRunFrameLoadBanksOnCreate) LoadObjectDefBankItemsOnCreate(def);
  uint32_t frames = 0;
  uint16_t* slots = DefAnimationFrames(def, static_cast<uint32_t>(a), static_cast<uint32_t>(d), &frames);
  if (!slots || static_cast<uint32_t>(f) >= frames) return;
  uint16_t* slot = slots + f;
  const uint16_t old = ReadU16(slot);
  uint16_t image = old;
  ImageLoadParams params{sizeof(ImageLoadParams), hotX, hotY, actionX, actionY, colour};
  if (LoadImageFile(&image, name, &params, false) != 1) return;
  WriteU16(slot, image);
  ForEachInstance(run, def->Handle, [&](ObjectRecord* o) {
    MotionArea* motion = o->Motion();
    if (motion->Image != old && motion->PreviousImage != old) return;
    if (motion->Image == old) motion->Image = image;
    if (motion->PreviousImage == old) motion->PreviousImage = image;
    ShowImageOf(o);
  });
  def->State |= kDefReloadWhenPlaced;
}

namespace {

// The table of a colour replacement: per image handle, 0 unused, kMarked
// used, else the new image.
constexpr uint32_t kMarked = 0x10000;
struct Replacement {
  PlayerApp* app;
  uint32_t* table;
  uint32_t size;
};

void LargestImage(uint16_t* handle, int kind, void* largest, void*) {
  if (kind == 0) {
    uint32_t* l = static_cast<uint32_t*>(largest);
    const uint16_t h = ReadU16(handle);
    if (h > *l) *l = h;
  }
}
void MarkImage(uint16_t* handle, int kind, void* r, void*) {
  Replacement* rep = static_cast<Replacement*>(r);
  const uint16_t h = ReadU16(handle);
  if (kind == 0 && h && h < rep->size) rep->table[h] = kMarked;
}
// Each use of a replaced image in the data gives back its reference to the
// old image and holds one of the new (the new image came with one).
void RewriteImage(uint16_t* handle, int kind, void* r, void* uses) {
  Replacement* rep = static_cast<Replacement*>(r);
  const uint16_t h = ReadU16(handle);
  if (kind != 0 || !h || h >= rep->size || rep->table[h] == 0 || rep->table[h] == kMarked) return;
  const uint32_t replacement = rep->table[h];
  MediaContext* context = ContextOf(rep->app);
  uint8_t* used = static_cast<uint8_t*>(uses);
  if (used[h]) AddImageRef(context, replacement);
  used[h] = 1;
  ReleaseReplacedImage(rep->app, h);
  WriteU16(handle, static_cast<uint16_t>(replacement));
}

// A copy of image h with one colour replaced: the new image, or 0.
uint32_t RecolouredImage(MediaContext* context, uint32_t h, uint32_t oldColour, uint32_t newColour) {
  cSurfaceHandle shown, copy;
  ImageInfo info{};
  if (!GetImageInfo(context, h, &info) || !CreateSurfaceFromImage(context, h, &shown, 0)) return 0;
  if (!copy.CreateCopy(&shown, -1, -1)) return 0;
  copy.ReplaceColor(newColour, oldColour);
  const uint32_t flags = info.mode | ((info.flags & kImageAlpha) ? uint32_t{kAddAlpha} : 0u);
  const uint32_t image = AddImage(context, info.width, info.height, info.hotX, info.hotY, info.actionX, info.actionY,
                                  info.transparentColor, flags, nullptr, nullptr);
  if (image && !DrawIntoImage(context, image, &copy)) {
    ReleaseImage(context, image);
    return 0;
  }
  return image;
}

}  // namespace

void ReplaceObjectColor(ObjectRecord* object, uint32_t oldColour, uint32_t newColour) {
  RunFrame* run = object ? object->Frame : nullptr;
  PlayerApp* app = run ? run->App : nullptr;
  ObjectDef* def = app ? FindObjectDef(app, object->DefHandle) : nullptr;
  if (!def || !(def->State & kDefBankItemsLoaded)) return;
  MediaContext* context = ContextOf(app);
  uint32_t largest = 0;
  EnumObjectDefBankItems(def, LargestImage, &largest, nullptr);
  ForEachInstance(run, def->Handle, [&](ObjectRecord* o) {
    largest = std::max({largest, o->Motion()->Image & 0xFFFF, o->Motion()->PreviousImage & 0xFFFF});
  });
  Replacement rep{app, AllocZeroArray<uint32_t>(largest + 1), largest + 1};
  uint8_t* uses = AllocZeroArray<uint8_t>(largest + 1);
  if (!rep.table || !uses) {
    FreeBlock(rep.table);
    FreeBlock(uses);
    return;
  }
  EnumObjectDefBankItems(def, MarkImage, &rep, nullptr);
  ForEachInstance(run, def->Handle, [&](ObjectRecord* o) {
    for (uint32_t h : {o->Motion()->Image & 0xFFFF, o->Motion()->PreviousImage & 0xFFFF})
      if (h) rep.table[h] = kMarked;
  });
  for (uint32_t h = 1; h < rep.size; ++h) {
    if (rep.table[h] != kMarked) continue;
    rep.table[h] = RecolouredImage(context, h, oldColour, newColour);
  }
  ForEachInstance(run, def->Handle, [&](ObjectRecord* o) {
    MotionArea* motion = o->Motion();
    if (motion->Image < rep.size && rep.table[motion->Image]) motion->Image = rep.table[motion->Image];
    if (motion->PreviousImage < rep.size && rep.table[motion->PreviousImage])
      motion->PreviousImage = rep.table[motion->PreviousImage];
    ShowImageOf(o);
  });
  EnumObjectDefBankItems(def, RewriteImage, &rep, uses);
  for (uint32_t h = 1; h < rep.size; ++h)
    if (rep.table[h]) MarkRuntimeImage(app, rep.table[h], false);
  FreeBlock(rep.table);
  FreeBlock(uses);
  def->State |= kDefReloadWhenPlaced;
}

namespace {

// Each cached image that is still the one cached loses the cache's
// reference, or with `all` every reference; the cache is left empty and the
// blocks kept between loads are freed.
void ReleaseCachedImages(PlayerApp* app, bool all) {
  ImageLoads* loads = LoadsOf(app, false);
  if (!loads) return;
  FreeKeptBlocks(loads);
  MediaContext* context = ContextOf(app);
  for (const auto& entry : loads->cache) {
    ImageInfo now{};
    if (!GetImageInfo(context, entry.second.image, &now) || !SameImage(now, entry.second.info)) continue;
    ReleaseImage(context, entry.second.image);
    for (int guard = 0; all && GetImageInfo(context, entry.second.image, &now) && guard < 1000000; ++guard)
      ReleaseImage(context, entry.second.image);
  }
  loads->cache.clear();
}

}  // namespace

void ReleaseImageFileCache(PlayerApp* app) { ReleaseCachedImages(app, true); }

void FreeImageFileCache(PlayerApp* app) {
  ReleaseCachedImages(app, false);
  if (!app) return;
  delete static_cast<ImageLoads*>(app->ImageFileCache);
  app->ImageFileCache = nullptr;
}

}  // namespace velm
