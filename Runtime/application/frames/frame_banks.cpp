/*
 * Brings the media library's images, fonts and sounds in line with what a frame uses, and turns
 * bank handles into library handles. The BankTables arrays carry the data through the steps: they
 * start as use counts, ReconcileLoaded marks the items already loaded, and LoadNeeded overwrites
 * them with 16-bit library handles that RemapBankItem writes back into the records. The order is
 * therefore allocate, count, load, remap, free. Each bank's ForwardMap and ReverseMap remember
 * between loads which bank handle has which library handle.
 */
#include "application/frames/frame_banks.h"

#include "application/frames/app_file.h"
#include "application/reader/bank_items.h"
#include "application/records/player_memory.h"
#include "shell/startup/command_line.h"
#include "velm/bank.h"
#include "velm/sound.h"

namespace velm {

namespace {

BankTables* Tables(void* p) { return static_cast<BankTables*>(p); }

// The plain pixel data an image of this size and mode needs; 0 when the
// stored form is packed (the library checks those itself).
uint32_t PlainDataSize(const ImageItemHeader& h) {
  if (h.Flags & 0x4F) return 0;  // pixel runs, LZ4 or run-compressed forms
  const int size = GetImageDataSize(h.Width, h.Height, h.Mode | ((h.Flags & 0x10) ? 0x1000 : 0));
  return size > 0 ? static_cast<uint32_t>(size) : 0;
}

uint32_t LoadImageItem(PlayerApp* app, ByteSource& source) {
  const bool compressed = app->Header.flags1 & kFlags1BanksCompressed;
  ImageItem item;
  uint32_t handle = 0;
  if (ReadImageItem(source, compressed, &item) == 0 && item.Data) {
    const ImageItemHeader& h = item.Header;
    const uint32_t needed = item.SizedForm ? 0 : PlainDataSize(h);
    // Plain pixels shorter than the computed size are refused and leave handle 0. Sized and packed
    // forms have a need of 0 and pass here.
    if (item.DataSize >= needed) {
      // The stored flags move up one byte beside the mode, so 0x10 becomes 0x1000, the same bit
      // that PlainDataSize adds to the mode.
      uint32_t flags = h.Mode | static_cast<uint32_t>(h.Flags) << 8 | 0x10 | (NoImageFlag80 ? 0 : 0x80);
      const void* palette = app->Frame && app->Frame->Palette ? app->Frame->Palette : nullptr;
      handle = AddImage(app->Media, h.Width, h.Height, h.HotX, h.HotY, h.ActionX, h.ActionY, h.Transparent, flags,
                        item.Data, palette);
    }
  }
  FreeImageItem(&item);
  return handle & 0xFFFF;
}

}  // namespace

int AllocBankTables(PlayerApp* app, BankTables* tables) {
  for (int b = 0; b < kBankCount; ++b) {
    tables->Sizes[b] = app->Banks[b].ItemCount;
    // The extra entry keeps the request above zero for an empty bank, so a null result means that
    // memory ran out.
    tables->Counts[b] = AllocZeroArray<uint32_t>(tables->Sizes[b] + 1);
    if (!tables->Counts[b]) {
      // This frees the pointers of all banks, also those the loop has not reached, so the tables
      // must arrive with null pointers.
      FreeBankTables(tables);
      return kErrMemory;
    }
  }
  return 0;
}

void FreeBankTables(BankTables* tables) {
  for (int b = 0; b < kBankCount; ++b) FreeAndClear(tables->Counts[b]);
}

void CountBankItem(uint16_t* handle, int kind, void*, void* tables) {
  const uint16_t h = ReadU16(handle);
  BankTables* t = Tables(tables);
  const int bank = kind ? kBankFonts : kBankImages;
  if (h != 0xFFFF && h < t->Sizes[bank]) ++t->Counts[bank][h];
}

// For records that were remapped before and hold library handles: ReverseMap leads back to the
// bank handle, whose count is raised.
void CountLoadedBankItem(uint16_t* handle, int kind, void* app, void* tables) {
  const uint16_t library = ReadU16(handle);
  BankTables* t = Tables(tables);
  const int bank = kind ? kBankFonts : kBankImages;
  const BankIndex& index = static_cast<PlayerApp*>(app)->Banks[bank];
  if (!library || !index.ReverseMap || library >= index.ReverseMapSize) return;
  const uint16_t h = index.ReverseMap[library];
  if (h < t->Sizes[bank]) ++t->Counts[bank][h];
}

// Valid only after LoadNeeded, when the count array holds 16-bit library handles. The marker
// 0xFFFF becomes 0, and an item that could not be loaded also gives 0.
void RemapBankItem(uint16_t* handle, int kind, void*, void* tables) {
  const uint16_t h = ReadU16(handle);
  BankTables* t = Tables(tables);
  const int bank = kind ? kBankFonts : kBankImages;
  if (h == 0xFFFF)
    WriteU16(handle, 0);
  else if (h < t->Sizes[bank])
    WriteU16(handle, reinterpret_cast<const uint16_t*>(t->Counts[bank])[h]);
}

int GetBankItemRefCount(PlayerApp* app, int bank, uint32_t library) {
  if (bank == kBankImages) {
    ImageInfo info = {};
    return GetImageInfo(app->Media, library, &info) ? static_cast<int>(info.refCount) : 0;
  }
  if (bank == kBankFonts) {
    FontInfoW info = {};
    return GetFontInfoW(app->Media, library, &info, 0) ? static_cast<int>(info.refCount) : 0;
  }
  SoundInfo info = {};
  return GetSoundInfoW(app->Media, library, &info) ? static_cast<int>(info.refCount) : 0;
}

void AddBankItemRef(PlayerApp* app, int bank, uint32_t library) {
  if (bank == kBankImages)
    AddImageRef(app->Media, library);
  else if (bank == kBankFonts)
    AddFontRef(app->Media, library);
  else
    AddSoundRef(app->Media, library);
}

void ReleaseBankItemRef(PlayerApp* app, int bank, uint32_t library) {
  if (bank == kBankImages)
    ReleaseImage(app->Media, library);
  else if (bank == kBankFonts)
    ReleaseFont(app->Media, library);
  else
    DeleteSound(app->Media, library);
}

void SetBankHandleMapping(PlayerApp* app, int bank, uint32_t handle, uint32_t library) {
  BankIndex& index = app->Banks[bank];
  if (!index.ForwardMap || handle > index.ItemCount) return;
  if (library >= index.ReverseMapSize) {
    // Growth leaves room for later handles: library handle 300 makes 556 entries, the new ones set
    // to 0xFFFF for unmapped. The length must fit the 16-bit ReverseMapSize.
    const uint32_t size = library + 256;
    if (size > 0xFFFF) return;
    void* block = index.ReverseMap;
    if (!TryRealloc(size * sizeof(uint16_t), &block)) return;
    index.ReverseMap = static_cast<uint16_t*>(block);
    for (uint32_t i = index.ReverseMapSize; i < size; ++i) index.ReverseMap[i] = 0xFFFF;
    index.ReverseMapSize = static_cast<uint16_t>(size);
  }
  // A library handle released to nothing may come back for another item.
  const uint16_t old = index.ForwardMap[handle];
  // The old reverse entry is cleared only while it still names this item; another item may have
  // taken over the library handle since.
  if (old && old < index.ReverseMapSize && index.ReverseMap[old] == handle) index.ReverseMap[old] = 0xFFFF;
  index.ForwardMap[handle] = static_cast<uint16_t>(library);
  if (library) index.ReverseMap[library] = static_cast<uint16_t>(handle);
}

uint32_t LoadBankItem(PlayerApp* app, int bank, uint32_t handle) {
  BankIndex& index = app->Banks[bank];
  if (handle == 0xFFFF || handle >= index.ItemCount || index.File == NoFile() || !index.Offsets) return 0;
  // An item already loaded gains one reference, so in both cases the caller receives a handle with
  // one reference for itself.
  if (const uint16_t loaded = index.ForwardMap[handle]) {
    AddBankItemRef(app, bank, loaded);
    return loaded;
  }
  const uint32_t offset = index.Offsets[handle];
  // Offset 0 means that nothing is stored for the handle. Only images are read from the file here;
  // other banks give 0.
  if (!offset || bank != kBankImages) return 0;
  FileHandleSource source(static_cast<HANDLE>(index.File));
  if (source.Seek(offset)) return 0;
  const uint32_t library = LoadImageItem(app, source);
  if (library) SetBankHandleMapping(app, bank, handle, library);
  return library;
}

namespace {

// Step 2 of a bank load: items already loaded keep their handle, with their
// count brought to the need; those no longer needed are released.
void ReconcileLoaded(PlayerApp* app, BankTables* tables, bool release) {
  for (int b = 0; b < kBankCount; ++b) {
    BankIndex& index = app->Banks[b];
    if (!index.ForwardMap || !tables->Counts[b]) continue;
    // The counts are read as signed from here on: positive is the number of references wanted,
    // negative is a library handle already settled, such as -7 for handle 7.
    int32_t* need = reinterpret_cast<int32_t*>(tables->Counts[b]);
    for (uint32_t h = 0; h < index.ItemCount && h < tables->Sizes[b]; ++h) {
      const uint16_t library = index.ForwardMap[h];
      if (!library) continue;
      if (need[h] == 0) {
        if (!release) continue;
        // A sound still playing keeps its references and mapping, so a later load finds it again.
        if (b >= kBankSounds && IsSoundPlaying(app->Media, library)) continue;
        // Releases until the library reports no reference; the guard ends the loop should the
        // count never reach 0.
        for (int guard = 0; GetBankItemRefCount(app, b, library) && guard < 1000000; ++guard)
          ReleaseBankItemRef(app, b, library);
        SetBankHandleMapping(app, b, h, 0);
      } else if (need[h] > 0) {
        int count = GetBankItemRefCount(app, b, library);
        if (count == 0) {
          // The library no longer has the item. Its mapping goes and the need stays positive, so
          // LoadNeeded reads it again.
          SetBankHandleMapping(app, b, h, 0);
          continue;
        }
        // Only one of the two loops runs: a count of 1 with a need of 3 adds two references, a
        // count of 5 releases two.
        for (; count > need[h]; --count) ReleaseBankItemRef(app, b, library);
        for (; count < need[h]; ++count) AddBankItemRef(app, b, library);
        need[h] = -static_cast<int32_t>(library);
      }
    }
  }
}

// Step 3: new items are read and every entry becomes a u16 library handle.
void LoadNeeded(PlayerApp* app, BankTables* tables) {
  for (int b = 0; b < kBankCount; ++b) {
    if (!tables->Counts[b]) continue;
    const int32_t* need = reinterpret_cast<const int32_t*>(tables->Counts[b]);
    uint16_t* out = reinterpret_cast<uint16_t*>(tables->Counts[b]);
    // The 16-bit results overwrite the 32-bit needs in place, so the loop must go upwards and read
    // before it writes: entry 5 lands in bytes 10 and 11, part of need 2, which is already used.
    for (uint32_t h = 0; h < tables->Sizes[b]; ++h) {
      const int32_t n = need[h];
      uint32_t library = 0;
      if (n < 0) {
        library = static_cast<uint32_t>(-n);
      } else if (n > 0) {
        library = LoadBankItem(app, b, h);
        // LoadBankItem brought the first reference, so n - 1 are added.
        for (int32_t i = 1; library && i < n; ++i) AddBankItemRef(app, b, library);
      }
      out[h] = static_cast<uint16_t>(library);
    }
  }
}

}  // namespace

void ReleaseRuntimeImages(PlayerApp* app) {
  for (uint32_t pass = 0; pass < 2; ++pass) {
    // References to the application's own fields, so that freeing the table also clears its
    // pointer there. Handle 0 means no image, hence the start at 1.
    uint8_t*& flags = pass ? app->RuntimeImageFlags2 : app->RuntimeImageFlags;
    uint32_t& count = pass ? app->RuntimeImageCount2 : app->RuntimeImageCount;
    for (uint32_t h = 1; flags && h < count; ++h) {
      if (!flags[h]) continue;
      for (int guard = 0; GetBankItemRefCount(app, kBankImages, h) && guard < 1000000; ++guard)
        ReleaseImage(app->Media, h);
    }
    FreeAndClear(flags);
    count = 0;
  }
}

void LoadFrameBanks(PlayerApp* app, BankTables* tables) {
  LockBank(app->Media, -1);
  ReleaseRuntimeImages(app);
  PurgeBank(app->Media, 4);
  // Unneeded items go before new ones are read, while items that both frames use keep their handle
  // and need no second read.
  ReconcileLoaded(app, tables, true);
  LoadNeeded(app, tables);
  UnlockBank(app->Media, -1);
}

// Items with a count of 0 are kept here. Those with a count are brought to exactly that number, so
// the tables must also include the uses that already exist, or references still in use would be
// released.
void LoadBankItemsForObject(PlayerApp* app, BankTables* tables) {
  LockBank(app->Media, -1);
  ReconcileLoaded(app, tables, false);
  LoadNeeded(app, tables);
  UnlockBank(app->Media, -1);
}

void FreeAppBanks(PlayerApp* app) {
  if (app->Media) {
    PurgeBank(app->Media, 4);
    LockBank(app->Media, -1);
    for (int b = 0; b < kBankCount; ++b) {
      BankIndex& index = app->Banks[b];
      for (uint32_t h = 0; index.ForwardMap && h < index.ItemCount; ++h) {
        const uint16_t library = index.ForwardMap[h];
        if (!library) continue;
        for (int guard = 0; GetBankItemRefCount(app, b, library) && guard < 1000000; ++guard)
          ReleaseBankItemRef(app, b, library);
        index.ForwardMap[h] = 0;
      }
    }
    ReleaseRuntimeImages(app);
    UnlockBank(app->Media, -1);
  }
  // The maps are freed even without a media library. With ItemCount 0 and no file, a later
  // LoadBankItem returns 0 before it touches them.
  for (BankIndex& index : app->Banks) {
    FreeAndClear(index.Offsets);
    FreeAndClear(index.ReverseMap);
    FreeAndClear(index.ForwardMap);
    index.ItemCount = index.ReverseMapSize = 0;
    index.File = NoFile();
  }
}

}  // namespace velm
