// Surfaces showing images: a surface handle over an image, and the per-image
// cache of drawing surfaces in bank 4 with the display modules' atlases and
// the purges that keep the cache small.
#include "bank/image_cache.h"

#include <new>

#include "bank/bank_store.h"
#include "bank/image_surface.h"
#include "drivers/surface_library_internal.h"
#include "media/media_context.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace velm {
namespace {

// Bits of CachedSurfaceEntry::flags. GetCachedImageSurface masks its caller's flags with
// kEntryKeep, so bit 0 has to mean the same in both places.
enum : uint32_t {
  kEntryKeep = 1,        // never stamped, never purged
  kEntryStandalone = 2,  // made outside an atlas
};
enum : int {
  kAtlasClassCode = 26,  // a module surface living in an atlas
  kAtlasSize = 2048,
  kAtlasLimit = 1536,
  kPurgeStep = 101,
  kPurgeAgeMs = 10000,
  kPurgeAgeFrames = 4,
};

// The module type of image surfaces and of atlases.
constexpr int kImageSurfaceType = SURF_TYPE_MODULE6;
constexpr int kAtlasType = SURF_TYPE_MODULE8;

// FindEntry casts a bank item to this type, so the bank's header has to stay the first member.
struct CacheItem {
  BankItem head;
  CachedSurfaceEntry entry;
};

// Direct3D 11 wins if both mode bits are set, and Direct3D 9 is the answer when neither is.
int ModuleDriver(const MediaContext* context) {
  if (context->modeWord & kModeDirect3D11) return SURF_DRIVER_D3D11;
  if (context->modeWord & kModeDirect3D8) return SURF_DRIVER_D3D8;
  return SURF_DRIVER_D3D9;
}

bool ModuleMode(const MediaContext* context) {
  return (context->modeWord & (kModeDisplayModule | kModeDirect3D11 | kModeDirect3D8)) != 0;
}

// Makes a surface by asking the prototype of the module type for one of the given size. A missing
// prototype or one of depth 0 gives null. The caller holds the result until it is recorded or
// released.
cSurfaceImplementation* NewModuleSurface(MediaContext* context, int type, int width, int height) {
  cSurfaceHandle* prototype = ModulePrototypeHandle(ModuleDriver(context), type);
  cSurfaceImplementation* implementation = prototype ? prototype->Impl() : nullptr;
  if (!implementation || implementation->GetDepth() == 0) return nullptr;
  return implementation->CreateCompatible(width, height);
}

// Marks an entry as just used for both purges. A keep entry retains the stamps Record gave it.
void Stamp(MediaContext* context, CachedSurfaceEntry* entry) {
  if (entry->flags & kEntryKeep) return;
  entry->lastUseTime = CacheClock();
  entry->lastUseFrame = context->drawnFrames;
}

// The size test refuses an item too short to hold an entry, so callers may read every field of a
// non-null result.
CacheItem* FindEntry(MediaContext* context, uint32_t handle) {
  auto* item = reinterpret_cast<CacheItem*>(GetBankItem(context, BANK_IMAGE_SURFACES, handle));
  return item && item->head.headerSize >= sizeof(CacheItem) ? item : nullptr;
}

// Drops an entry: its surface is released and its item freed.
void DropEntry(MediaContext* context, uint32_t handle) {
  CacheItem* item = FindEntry(context, handle);
  if (!item) return;
  if (item->entry.surface) item->entry.surface->Release();
  // Cleared before the item goes, because the bank's release callback, ReleaseCachedSurface, would
  // otherwise release the same surface a second time.
  item->entry.surface = nullptr;
  // One reference is left so that the single release below is the last one.
  item->head.refCount = 1;
  ReleaseBankItem(context, BANK_IMAGE_SURFACES, handle);
}

// Records a surface under the image's handle.
bool Record(MediaContext* context, uint32_t handle, cSurfaceImplementation* surface, uint32_t flags) {
  // On failure the surface still belongs to the caller, which has to release it; on success the
  // entry holds that reference.
  if (!SetBankItem(context, BANK_IMAGE_SURFACES, handle, sizeof(CacheItem), 0, kBankZeroFill, nullptr)) return false;
  SetBankItemRelease(BANK_IMAGE_SURFACES,
                     [](MediaContext*, uint32_t, BankItem* cached) { ReleaseCachedSurface(cached); });
  CacheItem* item = FindEntry(context, handle);
  item->head.refCount = 1;
  item->entry.surface = surface;
  item->entry.flags = flags;
  // Written directly because Stamp skips keep entries, which would otherwise have no time or frame
  // at all.
  item->entry.lastUseTime = CacheClock();
  item->entry.lastUseFrame = context->drawnFrames;
  Stamp(context, &item->entry);
  return true;
}

// Surfaces in an atlas are left out of the purges by age; FreeImageAtlases drops them together. A
// null item is accepted, so a FindEntry result can be passed straight in.
bool Trimmable(const CacheItem* item) {
  return item && item->entry.surface && !(item->entry.flags & kEntryKeep) &&
         item->entry.surface->GetClassCode() != kAtlasClassCode;
}

uint32_t (*g_clock)() = nullptr;

}  // namespace

uint32_t CacheClock() { return g_clock ? g_clock() : GetTickCount(); }
void SetCacheClockForTest(uint32_t (*clock)()) { g_clock = clock; }

void ReleaseCachedSurface(BankItem* item) {
  if (!item || item->headerSize < sizeof(CacheItem)) return;
  auto* cache = reinterpret_cast<CacheItem*>(item);
  if (cache->entry.surface) cache->entry.surface->Release();
  cache->entry.surface = nullptr;
}

// Spreads the work over several calls. With 250 entries, successive calls look at indexes 0 to
// 100, 101 to 201 and 202 to 249, and then the position returns to 0.
void PurgeSurfaceCacheByTime(MediaContext* context) {
  if (!context) return;
  const uint32_t count = GetBankCount(context, BANK_IMAGE_SURFACES);
  uint32_t index = context->purgePosition > 0 ? static_cast<uint32_t>(context->purgePosition) : 0;
  // The bank may have shrunk since the last call, so a position past its end starts over.
  if (index >= count) index = 0;
  const uint32_t now = CacheClock();
  int looked = 0;
  for (; index < count && looked < kPurgeStep; ++index, ++looked) {
    // The index counts from 0, handles from 1.
    CacheItem* item = FindEntry(context, index + 1);
    // The unsigned difference stays right when the millisecond clock wraps: a stamp 1000 ms before
    // the wrap, read 5000 ms after it, gives 6000. An age of exactly 10000 is kept.
    if (Trimmable(item) && now - item->entry.lastUseTime > static_cast<uint32_t>(kPurgeAgeMs))
      DropEntry(context, index + 1);
  }
  context->purgePosition = index >= count ? 0 : static_cast<int32_t>(index);
}

void PurgeSurfaceCacheByFrame(int flag, intptr_t user) {
  auto* context = reinterpret_cast<MediaContext*>(user);
  if (!context || flag != 0) return;
  const uint32_t count = GetBankCount(context, BANK_IMAGE_SURFACES);
  for (uint32_t handle = 1; handle <= count; ++handle) {
    CacheItem* item = FindEntry(context, handle);
    // At drawn frame 10, an entry last used in frame 6 is 4 frames old and stays; one from frame 5
    // is dropped.
    if (Trimmable(item) && context->drawnFrames - item->entry.lastUseFrame > static_cast<uint32_t>(kPurgeAgeFrames))
      DropEntry(context, handle);
  }
}

// The order matters: surfaces placed in an atlas are released while the atlas objects still exist,
// and the atlases themselves go last.
void FreeImageAtlases(MediaContext* context) {
  if (!context) return;
  for (cSurfaceImplementation* atlas : context->atlas)
    if (atlas) atlas->DisplayOp106(0);
  const uint32_t count = GetBankCount(context, BANK_IMAGE_SURFACES);
  for (uint32_t handle = 1; handle <= count; ++handle) {
    CacheItem* item = FindEntry(context, handle);
    if (item && item->entry.surface && item->entry.surface->GetClassCode() == kAtlasClassCode)
      DropEntry(context, handle);
  }
  // Taken by reference so that the slot itself becomes null; GetCachedImageSurface makes a new
  // atlas in an empty slot when it next needs one.
  for (cSurfaceImplementation*& atlas : context->atlas) {
    if (atlas) atlas->Release();
    atlas = nullptr;
  }
}

}  // namespace velm

using namespace velm;

// Acts only on the image surface bank, and there drops just the entries living in atlases;
// standalone entries stay. The result is 0 in every case.
extern "C" int PurgeBank(MediaContext* context, int bank) {
  if (bank == BANK_IMAGE_SURFACES) FreeImageAtlases(context);
  return 0;
}

// Type 2 with a display module goes through the cache. Other calls show the image through a
// cImageSurface, which type 1 replaces by a plain copy when the image is run-compressed. Type 2
// without a display module takes this second route too.
extern "C" int CreateSurfaceFromImage(MediaContext* context, uint32_t handle, cSurfaceHandle* surface, int type) {
  ImageHeader* image = context ? FindImage(context, handle) : nullptr;
  if (!image || !surface) return 0;
  if (type == 2 && (context->modeWord & kModeDisplayModule)) {
    CacheItem* item = FindEntry(context, handle);
    if (!item || !item->entry.surface) {
      cImageSurface temporary;
      if (!temporary.InitOverImage(context, image)) return 0;
      cSurfaceImplementation* made = NewModuleSurface(context, kImageSurfaceType, image->width, image->height);
      if (!made) return 0;
      // Record runs only after a successful load, and neither failure takes over the reference, so
      // one release serves both.
      if (!made->LoadFromSurface(&temporary) || !Record(context, handle, made, 0)) {
        made->Release();
        return 0;
      }
      // Looked up again because Record has just set the bank item; the earlier pointer may be
      // null.
      item = FindEntry(context, handle);
    } else {
      Stamp(context, &item->entry);
    }
    cSurfaceImplementation* cached = item->entry.surface;
    cSurfaceImplementation* copy = cached->CreateCompatible(cached->GetWidth(), cached->GetHeight());
    if (!copy) return 0;
    ReplaceSurfaceImplementation(surface, copy);
    return 1;
  }
  // From here on a failure leaves the handle emptied, whereas the failures of the type 2 branch
  // return before touching it.
  EmptySurface(surface);
  cImageSurface* shown = new (std::nothrow) cImageSurface();
  if (!shown) return 0;
  if (!shown->InitOverImage(context, image)) {
    shown->Release();
    return 0;
  }
  cSurfaceImplementation* result = shown;
  if (type == 1 && shown->IsCompressed()) {
    // Writable pixels for the caller: a plain copy of the run-compressed image.
    cSurfaceImplementation* copy = shown->CreateCompatible(shown->width, shown->height);
    const bool copied =
        copy && shown->Blit(copy, 0, 0, 0, 0, shown->width, shown->height, 0, 0, 0, kBlitAlphaPlane);
    // The source is finished with either way: the copy takes its place or the call fails.
    shown->Release();
    if (!copied) {
      if (copy) copy->Release();
      return 0;
    }
    result = copy;
  }
  ReplaceSurfaceImplementation(surface, result);
  return 1;
}

// Returns the image's drawing surface, making it on first use. The reference stays with the cache
// entry, so the pointer is good only until that entry is dropped.
extern "C" cSurfaceImplementation* GetCachedImageSurface(MediaContext* context, uint32_t handle, int flags) {
  if (!context) return nullptr;
  if (CacheItem* item = FindEntry(context, handle)) {
    cSurfaceImplementation* cached = item->entry.surface;
    // A surface in an atlas does not serve a caller that asked for one outside; its entry is
    // dropped and a standalone surface is made below.
    if (!((flags & kCacheOutsideAtlas) && cached && cached->GetClassCode() == kAtlasClassCode)) {
      Stamp(context, &item->entry);
      return cached;
    }
    DropEntry(context, handle);
  }
  ImageHeader* image = FindImage(context, handle);
  if (!image) return nullptr;
  const int width = image->width, height = image->height;
  const uint32_t entryFlags = static_cast<uint32_t>(flags) & kEntryKeep;
  const bool split = (image->flags & (kImageAlphaSwapped | kImageAlphaPacked)) != 0;
  // With these limits an atlas takes widths from 3 to 1533 and heights from 3 to 1535. Larger or
  // smaller images get a surface of their own.
  if ((context->modeWord & kModeDirect3D11) && !(flags & kCacheOutsideAtlas) && width > 2 && height > 2 &&
      width + 2 < kAtlasLimit && height < kAtlasLimit) {
    cImageSurface temporary;
    // Split images are handed to the atlas as stored data, so only the other forms need a readable
    // surface first.
    const bool shown = split || temporary.InitOverImage(context, image);
    for (cSurfaceImplementation*& atlas : context->atlas) {
      if (!shown) break;
      if (!atlas) atlas = NewModuleSurface(context, kAtlasType, kAtlasSize, kAtlasSize);
      if (!atlas) break;
      cSurfaceImplementation* placed = nullptr;
      const int added = split ? atlas->AddImageToAtlas(reinterpret_cast<uint8_t*>(image) + image->head.headerSize,
                                                       static_cast<int>(image->head.dataSize), width, height, 0,
                                                       &placed)
                              : atlas->AddSurfaceToAtlas(&temporary, &placed);
      // An atlas that cannot place the image passes it on to the next slot. If none can, the code
      // goes on to a standalone surface.
      if (!added || !placed) continue;
      if (!Record(context, handle, placed, entryFlags)) {
        placed->Release();
        return nullptr;
      }
      return placed;
    }
  }
  if (!ModuleMode(context)) return nullptr;
  cSurfaceImplementation* made = NewModuleSurface(context, kImageSurfaceType, width, height);
  if (!made) return nullptr;
  // The callback turns this integer back into a context pointer, so the context must outlive the
  // callback's use.
  made->SetRestoreCallback(PurgeSurfaceCacheByFrame, nullptr, reinterpret_cast<intptr_t>(context));
  int loaded;
  // Only Direct3D 11 takes the split data as stored. In other modes InitOverImage unpacks it and
  // separates the alpha before the load.
  if (split && (context->modeWord & kModeDirect3D11)) {
    loaded = made->DisplayOp94(reinterpret_cast<uint8_t*>(image) + image->head.headerSize,
                               static_cast<int>(image->head.dataSize));
  } else {
    cImageSurface temporary;
    loaded = temporary.InitOverImage(context, image) && made->LoadFromSurface(&temporary);
  }
  if (!loaded || !Record(context, handle, made, entryFlags | kEntryStandalone)) {
    made->Release();
    return nullptr;
  }
  return made;
}

// Releases the surface and clears the pointer first, so the bank's callback finds nothing more to
// release. Unlike DropEntry, it leaves the item's reference count to the bank and returns the
// bank's result.
extern "C" int FreeImageSurface(MediaContext* context, uint32_t handle) {
  CacheItem* item = FindEntry(context, handle);
  if (!item) return 0;
  if (item->entry.surface) item->entry.surface->Release();
  item->entry.surface = nullptr;
  return ReleaseBankItem(context, BANK_IMAGE_SURFACES, handle);
}
