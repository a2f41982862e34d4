/*
 * Turns counts of the items a frame uses into loaded media and library handles. A caller allocates
 * BankTables, counts references into it with the count callbacks, has LoadFrameBanks or
 * LoadBankItemsForObject satisfy the counts, then runs RemapBankItem over the same records and
 * frees the tables. The order matters because the load step rewrites the tables in place: u32
 * counts go in and u16 library handles come out. The ForwardMap and ReverseMap of each BankIndex
 * carry the loaded state from one frame to the next, and SetBankHandleMapping keeps the two in
 * step.
 */
#include "scene/frames/frame_banks.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/files/file_source.h"
#include "data/files/temp_files.h"
#include "data/reader/bank_items.h"
#include "ground/process/media_seams.h"
#include "ground/records/player_memory.h"
#include "ground/records/runtime_hooks.h"
#include "scene/frames/app_file.h"
#include "scene/frames/font_caches.h"
#include "shell/sound/sound_glue.h"
#include "shell/startup/command_line.h"
#include "velm/bank.h"
#include "velm/filter.h"
#include "velm/sound.h"
#include "velm/sound_filter.h"
#include "velm/stream.h"

namespace velm {

// LoadMusicItem takes the value and then increments it, so the first file is Mid0.mid. The number
// is used up even when the file cannot be created, so the next music tries another name.
uint32_t MusicFileCounter = 0;

namespace {

// The enumerators pass their two context arguments through as void pointers, so the callbacks
// recover the tables here.
BankTables* Tables(void* p) { return static_cast<BankTables*>(p); }

// The bank a callback's kind names: images, fonts, sounds or musics (the
// definitions give 0 or 1, the event program 2 or 3).
int BankOfKind(int kind) { return kind >= 0 && kind < kBankCount ? kind : kBankFonts; }

// Display flags: a display module draws (Direct3D), Direct3D 11.
constexpr uint16_t kDisplayFlagDirect3D = 0x10, kDisplayFlagDirect3D11 = 0x40;
// The extended options' first word: images with premultiplied alpha.
constexpr uint32_t kOptionPremultipliedAlphaImages = 0x40000000;

// Returns 0 when the item cannot be read, has no data or fails the size check. The item is freed
// on each of these paths as well as after a successful add.
uint32_t LoadImageItem(PlayerApp* app, ByteSource& source) {
  const bool compressed = app->Header.flags1 & kFlags1BanksCompressed;
  ImageItem item;
  uint32_t handle = 0;
  if (ReadImageItem(source, compressed, &item) == 0 && item.Data) {
    const ImageItemHeader& h = item.Header;
    // The library reads what the header's size, mode (0: the display's) and
    // forms need of the data (an empty size read as 8 x 8 too): the item must
    // hold it.
    if (ImageItemDataHeld(item, Host.DisplayModeCode)) {
      // Bits taken from the item's own header are the base; the tests below add storage bits that
      // depend on the display and on the application's options.
      uint32_t flags = ImageItemAddFlags(h) | (NoImageFlag80 ? 0u : uint32_t{kAddStoreRuns});
      // On Direct3D, newer data may ask for images kept packed; Direct3D 11
      // with premultiplied alpha wants the pixels premultiplied.
      if ((Host.DisplayFlags & kDisplayFlagDirect3D) && app->DataHeader.build >= 291 &&
          (ExtendedOption(app, 2) & 0x200))
        flags |= kAddStoreLZ4;
      // Items in the sized form are left out: their pixels go to the library without the
      // premultiply request.
      if (!item.SizedForm && (Host.DisplayFlags & kDisplayFlagDirect3D11) &&
          (ExtendedOption(app, 0) & kOptionPremultipliedAlphaImages))
        flags |= kAddPremultiply;
      // LoadFrameChunks makes the new frame app->Frame before the banks are loaded, so images get
      // the palette of the frame being entered, not of the one being left. Null when that frame
      // has no palette.
      const void* palette = app->Frame && app->Frame->Palette ? app->Frame->Palette : nullptr;
      handle = AddImage(app->Media, h.Width, h.Height, h.HotX, h.HotY, h.ActionX, h.ActionY, h.Transparent, flags,
                        item.Data, palette);
    }
  }
  FreeImageItem(&item);
  // The bank maps and the frame's records store handles as 16-bit words, so the loaders cut the
  // library's answer to that width.
  return handle & 0xFFFF;
}

uint32_t LoadFontItem(PlayerApp* app, ByteSource& source) {
  // The buffer has the size of the wide record and serves both forms; WideData decides below which
  // structure its bytes are copied into.
  uint8_t record[kFontRecordSizeW];
  if (ReadFontItem(source, app->Header.flags1 & kFlags1BanksCompressed, app->WideData, record)) return 0;
  uint32_t handle;
  if (app->WideData) {
    FontInfoW info;
    std::memcpy(&info, record, sizeof info);
    // The stored face name may fill the whole array, so its last character is forced to zero
    // before the library reads it as a string.
    info.font.lfFaceName[LF_FACESIZE - 1] = 0;
    handle = AddFontW(app->Media, 0, &info, 0, 0);
  } else {
    // The face name is a text of the application: its code page widens it.
    FontInfoA ansi;
    std::memcpy(&ansi, record, sizeof ansi);
    // The three leading fields are carried over as they stand and the wide LOGFONT starts zeroed;
    // WidenLogFont fills it on the next line.
    FontInfoW info{ansi.checksum, ansi.refCount, ansi.dataSize, {}};
    WidenLogFont(app, ansi.font, &info.font);
    handle = AddFontW(app->Media, 0, &info, 0, 0);
  }
  return handle & 0xFFFF;
}

// The item's name as a zero-ended wide text (ANSI names widened).
std::wstring ItemName(PlayerApp* app, const SoundItemData& item) {
  // NameBytes is a byte count, so the wide form halves it. The name is cut at its first zero;
  // without a zero, find gives npos and substr keeps the whole text.
  if (app->WideData) {
    std::wstring name(reinterpret_cast<const wchar_t*>(item.Name), item.NameBytes / 2);
    return name.substr(0, name.find(L'\0'));
  }
  std::string ansi(reinterpret_cast<const char*>(item.Name), item.NameBytes);
  ansi = ansi.substr(0, ansi.find('\0'));
  // The converted text is a block this function has to free. A failed conversion gives an empty
  // name, not an error.
  PlayerReaderHost host(app);
  WideChar* wide = host.AnsiToWide(ansi.c_str());
  std::wstring name = wide ? reinterpret_cast<const wchar_t*>(wide) : L"";
  FreeBlock(wide);
  return name;
}

}  // namespace

// Opens the data as a memory file, lets the filter manager find a decoder, and decodes into a new
// block behind a 44-byte WAVE header. The caller owns the returned block and frees it with
// FreeBlock. *waveSize is written on success only, so callers must test the pointer first.
uint8_t* ConvertShortOgg(const uint8_t* data, uint32_t size, uint32_t* waveSize) {
  CSoundFilterMgr* filters = static_cast<CSoundFilterMgr*>(Host.SoundFilterManager);
  // The size test stands before memcmp, which reads four bytes of the data.
  if (!filters || size < 5 || size > 199999 || std::memcmp(data, "OggS", 4) != 0) return nullptr;
  CSoundManager* output = GetSoundOutput();
  if (!output || !output->api) return nullptr;
  CInputMemFile* file = NewCInputMemFile();
  if (!file) return nullptr;
  // Open answers nonzero on failure, in which case no filter is asked for. A failed open and a
  // format without a decoder therefore share the cleanup below.
  CSoundFilter* filter = file->Open(data, static_cast<int>(size)) ? nullptr : filters->OpenSound(file);
  if (!filter) {
    file->Delete();
    return nullptr;
  }
  uint8_t* wave = nullptr;
  const int decoded = filter->GetSize();
  WAVEFORMATEX format = {};
  // The limit is measured in the format the sound output would use for this source, not in the
  // source format itself.
  output->api->GetOutputFormat(filter->GetSourceFormat(), &format);
  // For 16-bit stereo at 44,100 Hz a second is 2 * 2 * 44100 = 176,400 bytes; 80 percent of it is
  // 141,120, and six times that gives a limit of 846,720 bytes. The 64-bit type keeps the products
  // from overflowing.
  const int64_t second = static_cast<int64_t>(format.wBitsPerSample / 8) * format.nChannels * format.nSamplesPerSec;
  const int64_t limit = 6 * (second * 80 / 100);
  if (decoded > 0 && decoded <= limit) {
    // The 60 extra bytes hold the 44-byte header and leave 16 zero bytes after the samples.
    wave = static_cast<uint8_t*>(AllocZeroBlock(static_cast<size_t>(decoded) + 60));
    if (wave) {
      std::memcpy(wave, "RIFF", 4);
      // A RIFF size leaves out the first eight bytes of the file. With 1,000 decoded bytes the
      // block's WAVE image is 1,044 bytes long and this field holds 1,036.
      WriteU32(wave + 4, static_cast<uint32_t>(decoded) + 36);
      std::memcpy(wave + 8, "WAVEfmt ", 8);
      WriteU32(wave + 16, 16);
      // The 16 bytes match the chunk length written just before: they are the WAVEFORMATEX fields
      // up to wBitsPerSample, without cbSize.
      std::memcpy(wave + 20, filter->GetSourceFormat(), 16);
      std::memcpy(wave + 36, "data", 4);
      WriteU32(wave + 40, static_cast<uint32_t>(decoded));
      int count = 0;
      // The filter is rewound before decoding. A failure drops the block and clears the pointer,
      // so the caller gets null and keeps the Ogg data, just as for a sound that is too long.
      if (filter->Seek(0) != 0 || filter->Read(wave + 44, decoded, &count) != 0) FreeAndClear(wave);
    }
  }
  // The filter reads from the memory file, so it goes first.
  filter->Delete();
  file->Delete();
  if (wave) *waveSize = static_cast<uint32_t>(decoded) + 44;
  return wave;
}

namespace {

// Takes one of two routes: a sound flagged as staying in the file is added as a small record
// saying where its data lies, any other as a block of sample data. Returns 0 on failure.
uint32_t LoadSoundItem(PlayerApp* app, ByteSource& source) {
  SoundItemData item;
  uint32_t handle = 0;
  if (ReadSoundItem(source, app->WideData, &item) == 0) {
    const SoundItemHeader& h = item.Header;
    if (h.Flags & (kSoundInFile | kSoundInFileByPath)) {
      // The sound stays in the file; the library reads it when it plays.
      union {
        PackedSoundRecord packed;
        ExternalSoundRecord external;
      } record = {};
      // These fields are filled for both record forms. The by-path form then writes its own fields
      // through the other view of the same storage.
      record.packed.file = static_cast<HANDLE>(app->File);
      record.packed.offset = static_cast<int32_t>(item.DataPosition);
      record.packed.storedSize = static_cast<int32_t>(h.DataSize);
      record.packed.nameLength = static_cast<int32_t>(h.NameLength);
      uint32_t size = sizeof record.packed;
      if (h.Flags & kSoundInFileByPath) {
        record.external.unused = (h.Flags & kSoundDeflated) ? 1 : 0;
        // With a known file name the record carries the name and an invalid handle. Without one,
        // what was written through the packed view stays.
        if (app->FileName && app->FileName[0]) {
          record.external.file = INVALID_HANDLE_VALUE;
          record.external.fileName = app->FileName;
        }
        size = sizeof record.external;
      } else {
        record.packed.compressed = (h.Flags & kSoundDeflated) ? 1 : 0;
      }
      // The deflate bit is taken out of the flags because the record itself already carries it, in
      // external.unused or packed.compressed.
      handle = AddSoundW(app->Media, (h.Flags & ~kSoundDeflated) | 0x20000, L"", &record, static_cast<int>(size));
    } else {
      uint32_t waveSize = 0;
      uint8_t* wave = ConvertShortOgg(item.Data, item.DataSize, &waveSize);
      // The converted WAVE image replaces the stored data when there is one; pointer and size are
      // chosen by the same test so that they stay a pair.
      const void* data = wave ? wave : item.Data;
      const int size = static_cast<int>(wave ? waveSize : item.DataSize);
      // An ANSI name is a text of the application, widened with its code
      // page: the program finds the sample by its own constant.
      const std::wstring name = ItemName(app, item);
      handle = AddSoundW(app->Media, 0x20001, name.c_str(), data, size);
      // Freed after the add has returned, since data may point into this block.
      FreeBlock(wave);
    }
  }
  FreeSoundItem(&item);
  return handle & 0xFFFF;
}

// The name of a music's file, numbered by MusicFileCounter.
constexpr wchar_t kMusicFileName[] = L"Mid%u.mid";

// Writes the MIDI data into a new "Mid<n>.mid" of the application's
// temporary folder and adds the music with the file's path as its data. The
// folder is made where the sequencer can open the files.
uint32_t LoadMusicItem(PlayerApp* app, ByteSource& source) {
  // The folder is made on the application's first music and reused afterwards. The longest
  // possible name, Mid4294967295.mid, has 17 characters, so the 32-character buffers are large
  // enough for any counter value.
  if (!app->TempFolder) {
    app->TempFolder = AllocZeroArray<wchar_t>(MAX_PATH);
    if (!app->TempFolder) return 0;
    wchar_t longest[32];
    std::swprintf(longest, 32, kMusicFileName, UINT32_MAX);
    if (CreateSequencerTempFolder(longest, app->TempFolder)) {
      // A folder that could not be made leaves TempFolder null, so the next music tries again
      // instead of writing to an empty path.
      FreeAndClear(app->TempFolder);
      return 0;
    }
  }
  SoundItemData item;
  if (ReadMusicItem(source, app->Header.flags1 & kFlags1BanksCompressed, app->WideData, &item)) {
    FreeSoundItem(&item);
    return 0;
  }
  std::wstring folder = app->TempFolder;
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  wchar_t file[32];
  std::swprintf(file, 32, kMusicFileName, MusicFileCounter++);
  const std::wstring path = folder + file;
  uint32_t handle = 0;
  // The length must leave room for the terminator within MAX_PATH. ReleaseBankItemRef later reads
  // the same path back into a fixed buffer to delete the file.
  HANDLE out = path.size() < MAX_PATH ? CreateFileHandleW(path.c_str()) : INVALID_HANDLE_VALUE;
  if (out != INVALID_HANDLE_VALUE) {
    bool written = true;
    DWORD done = 0;
    // Without item.Data the bytes are still in the source and are copied from its current
    // position, so nothing may move the source between ReadMusicItem and this loop. Pieces are
    // 32,768 bytes: 70,000 bytes go as 32,768, 32,768 and 4,464.
    if (item.Data) {
      written = WriteFile(out, item.Data, item.DataSize, &done, nullptr) && done == item.DataSize;
    } else {
      std::vector<uint8_t> piece(0x8000);
      for (uint32_t left = item.DataSize; written && left;) {
        const uint32_t n = left < piece.size() ? left : static_cast<uint32_t>(piece.size());
        written = source.Read(piece.data(), n) == 0 && WriteFile(out, piece.data(), n, &done, nullptr) && done == n;
        left -= n;
      }
    }
    // The file is closed before the library gets its path, and before a failed file is deleted.
    CloseHandle(out);
    if (written) {
      const std::wstring name = ItemName(app, item);
      // The data size is in bytes and includes the terminator: a path of 20 characters is passed
      // as 42 bytes.
      handle = AddSoundW(app->Media, 2, name.c_str(), path.c_str(), static_cast<int>((path.size() + 1) * 2));
    }
    // Covers a failed write and a failed add. Once the add succeeds the file belongs to the music
    // item, and ReleaseBankItemRef deletes it with the last reference.
    if (!handle) DeleteFileW(path.c_str());
  }
  FreeSoundItem(&item);
  return handle & 0xFFFF;
}

}  // namespace

// The tables must be zeroed before the call: when one allocation fails, FreeBankTables walks every
// bank, including those not yet reached.
int AllocBankTables(PlayerApp* app, BankTables* tables) {
  for (int b = 0; b < kBankCount; ++b) {
    tables->Sizes[b] = app->Banks[b].ItemCount;
    // The extra entry means that a bank without items still asks for a block, so a null pointer
    // can be read as a failed allocation.
    tables->Counts[b] = AllocZeroArray<uint32_t>(tables->Sizes[b] + 1);
    if (!tables->Counts[b]) {
      FreeBankTables(tables);
      return kErrMemory;
    }
  }
  return 0;
}

void FreeBankTables(BankTables* tables) {
  for (int b = 0; b < kBankCount; ++b) FreeAndClear(tables->Counts[b]);
}

// Reads the word as an application handle. Handle 0 is a valid item here; 0xFFFF stands for none,
// and handles past the table are ignored.
void CountBankItem(uint16_t* handle, int kind, void*, void* tables) {
  const uint16_t h = ReadU16(handle);
  BankTables* t = Tables(tables);
  const int bank = BankOfKind(kind);
  if (h != 0xFFFF && h < t->Sizes[bank]) ++t->Counts[bank][h];
}

// For records that RemapBankItem has already rewritten. Their words are library handles, so the
// count has to go through ReverseMap: with ReverseMap[7] == 3, a record holding 7 raises entry 3.
void CountLoadedBankItem(uint16_t* handle, int kind, void* app, void* tables) {
  const uint16_t library = ReadU16(handle);
  BankTables* t = Tables(tables);
  const int bank = BankOfKind(kind);
  const BankIndex& index = static_cast<PlayerApp*>(app)->Banks[bank];
  if (!library || !index.ReverseMap || library >= index.ReverseMapSize) return;
  const uint16_t h = index.ReverseMap[library];
  if (h < t->Sizes[bank]) ++t->Counts[bank][h];
}

// Valid only after LoadNeeded has turned the tables into u16 handles. It must meet each record
// once, because a second pass would look a library handle up as an application handle. The empty
// mark changes from 0xFFFF to 0, an item that failed to load also becomes 0, and a handle past the
// table is left as it is.
void RemapBankItem(uint16_t* handle, int kind, void*, void* tables) {
  const uint16_t h = ReadU16(handle);
  BankTables* t = Tables(tables);
  const int bank = BankOfKind(kind);
  if (h == 0xFFFF)
    WriteU16(handle, 0);
  else if (h < t->Sizes[bank])
    WriteU16(handle, reinterpret_cast<const uint16_t*>(t->Counts[bank])[h]);
}

// Answers 0 for a handle the library does not know, which is what ends the release loops in this
// file. Sounds and musics share the last branch because the library keeps both as sounds.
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

// Drops one reference. For a music it first checks whether this is the last one, because the path
// of its file can be read from the library only while the item still exists.
void ReleaseBankItemRef(PlayerApp* app, int bank, uint32_t library) {
  if (bank == kBankImages) {
    ReleaseImage(app->Media, library);
  } else if (bank == kBankFonts) {
    ReleaseFont(app->Media, library);
  } else {
    // A music's last reference takes its temporary file with it.
    wchar_t path[MAX_PATH + 1] = {};
    const bool last = bank == kBankMusics && GetBankItemRefCount(app, bank, library) == 1;
    if (last) {
      const int size = GetSoundData(app->Media, library, nullptr);
      // The buffer has 261 characters and at most 260 are accepted, so the zeroed last one keeps
      // the path terminated. If the path does not fit it stays empty and no file is deleted.
      if (size > 0 && static_cast<size_t>(size) <= sizeof path - sizeof(wchar_t)) GetSoundData(app->Media, library, path);
    }
    // The item goes before its file, so the library has let go of the music when the file is
    // deleted.
    DeleteSound(app->Media, library);
    if (last && path[0]) DeleteFileW(path);
  }
}

// Records a pair in both directions; library 0 removes the mapping of the application handle.
void SetBankHandleMapping(PlayerApp* app, int bank, uint32_t handle, uint32_t library) {
  BankIndex& index = app->Banks[bank];
  if (!index.ForwardMap || handle > index.ItemCount) return;
  // The reverse map grows in steps beyond the handle: library 300 on an empty map gives 556
  // entries. ReverseMapSize is 16 bits wide, hence the cap. When growing fails, neither map is
  // changed.
  if (library >= index.ReverseMapSize) {
    const uint32_t size = library + 256;
    if (size > 0xFFFF) return;
    void* block = index.ReverseMap;
    if (!TryRealloc(size * sizeof(uint16_t), &block)) return;
    index.ReverseMap = static_cast<uint16_t*>(block);
    // New entries start as 0xFFFF because 0 is a valid application handle.
    for (uint32_t i = index.ReverseMapSize; i < size; ++i) index.ReverseMap[i] = 0xFFFF;
    index.ReverseMapSize = static_cast<uint16_t>(size);
  }
  // A library handle released to nothing may come back for another item.
  const uint16_t old = index.ForwardMap[handle];
  // Suppose item 3 had library handle 7 and 7 now belongs to item 9. ReverseMap[7] is then 9, and
  // clearing item 3 must leave that entry alone.
  if (old && old < index.ReverseMapSize && index.ReverseMap[old] == handle) index.ReverseMap[old] = 0xFFFF;
  index.ForwardMap[handle] = static_cast<uint16_t>(library);
  if (library) index.ReverseMap[library] = static_cast<uint16_t>(handle);
}

uint32_t LoadBankItem(PlayerApp* app, int bank, uint32_t handle) {
  BankIndex& index = app->Banks[bank];
  if (handle == 0xFFFF || handle >= index.ItemCount || index.File == NoFile() || !index.Offsets) return 0;
  // A loaded item is not read again; it gains one reference, so both paths give the caller exactly
  // one.
  if (const uint16_t loaded = index.ForwardMap[handle]) {
    AddBankItemRef(app, bank, loaded);
    return loaded;
  }
  // Offset 0 marks an application handle without a stored item.
  const uint32_t offset = index.Offsets[handle];
  if (!offset) return 0;
  FileHandleSource source(static_cast<HANDLE>(index.File));
  if (source.Seek(offset)) return 0;
  uint32_t library = 0;
  switch (bank) {
    case kBankImages: library = LoadImageItem(app, source); break;
    case kBankFonts: library = LoadFontItem(app, source); break;
    case kBankSounds: library = LoadSoundItem(app, source); break;
    default: library = LoadMusicItem(app, source); break;
  }
  // A failed load is not recorded, so a later call for the same handle tries to read it again.
  if (library) SetBankHandleMapping(app, bank, handle, library);
  return library;
}

namespace {

// Step 2 of a bank load: items already loaded keep their handle, with their
// count brought to the need; those no longer needed are released.
void ReconcileLoaded(PlayerApp* app, BankTables* tables, bool release) {
  // Banks without a forward map have nothing loaded and are left to LoadNeeded.
  for (int b = 0; b < kBankCount; ++b) {
    BankIndex& index = app->Banks[b];
    if (!index.ForwardMap || !tables->Counts[b]) continue;
    // From here on the entry's sign carries its state: 0 is not needed, a positive value is the
    // number of references still to provide, a negative value is the library handle of an item
    // already settled.
    int32_t* need = reinterpret_cast<int32_t*>(tables->Counts[b]);
    for (uint32_t h = 0; h < index.ItemCount && h < tables->Sizes[b]; ++h) {
      const uint16_t library = index.ForwardMap[h];
      if (!library) continue;
      if (need[h] == 0) {
        if (!release) continue;
        // A sound still playing outlives the frame that used it. Its mapping stays too, so a later
        // bank load can release it or take it up again.
        if (b >= kBankSounds && IsSoundPlaying(app->Media, library)) continue;
        // One release may not be enough, so references are dropped until the library reports none.
        // The guard bounds the loop should the count never fall.
        for (int guard = 0; GetBankItemRefCount(app, b, library) && guard < 1000000; ++guard)
          ReleaseBankItemRef(app, b, library);
        SetBankHandleMapping(app, b, h, 0);
      } else if (need[h] > 0) {
        int count = GetBankItemRefCount(app, b, library);
        // The library no longer has the item although the map says so. The mapping is cleared and
        // the need stays positive, which makes LoadNeeded read it anew.
        if (count == 0) {
          SetBankHandleMapping(app, b, h, 0);
          continue;
        }
        // With 5 references and a need of 2, three are released; with 1 and a need of 4, three are
        // added. The need is positive, so the item cannot vanish here.
        for (; count > need[h]; --count) ReleaseBankItemRef(app, b, library);
        for (; count < need[h]; ++count) AddBankItemRef(app, b, library);
        // Library handle 7 is stored as -7, which LoadNeeded turns back into 7 without loading.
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
    // Input and output share one block. Writing entry h touches bytes 2h and 2h + 1, which lie in
    // entries already read, so the loop must run upwards: entry 3 writes bytes 6 and 7, inside the
    // old entry 1.
    uint16_t* out = reinterpret_cast<uint16_t*>(tables->Counts[b]);
    for (uint32_t h = 0; h < tables->Sizes[b]; ++h) {
      const int32_t n = need[h];
      uint32_t library = 0;
      if (n < 0) {
        library = static_cast<uint32_t>(-n);
      } else if (n > 0) {
        library = LoadBankItem(app, b, h);
        // LoadBankItem already brought the first reference, so a need of 3 adds two more. After a
        // failed load nothing is added and 0 is stored.
        for (int32_t i = 1; library && i < n; ++i) AddBankItemRef(app, b, library);
      }
      out[h] = static_cast<uint16_t>(library);
    }
  }
}

}  // namespace

// Handles the two run-time image lists in turn, working through references so that the
// application's own pointers and counts are cleared. A second call then finds nothing to do.
void ReleaseRuntimeImages(PlayerApp* app) {
  for (uint32_t pass = 0; pass < 2; ++pass) {
    uint8_t*& flags = pass ? app->RuntimeImageFlags2 : app->RuntimeImageFlags;
    uint32_t& count = pass ? app->RuntimeImageCount2 : app->RuntimeImageCount;
    // The flags are indexed by library handle, and 0 is no handle, so the scan starts at 1.
    for (uint32_t h = 1; flags && h < count; ++h) {
      if (!flags[h]) continue;
      for (int guard = 0; GetBankItemRefCount(app, kBankImages, h) && guard < 1000000; ++guard)
        ReleaseImage(app->Media, h);
    }
    FreeAndClear(flags);
    count = 0;
    // The file cache goes with them: an entry kept past its image would take
    // the next image given that handle for its own.
    if (pass == 0 && Hooks.ReleaseImageFileCache) Hooks.ReleaseImageFileCache(app);
  }
}

void LoadFrameBanks(PlayerApp* app, BankTables* tables) {
  // Fonts released below may come back under the same handles.
  FreeFontCaches();
  LockBank(app->Media, -1);
  ReleaseRuntimeImages(app);
  PurgeBank(app->Media, 4);
  // Must come before LoadNeeded: it marks the items that need no reading and releases unused ones
  // before new ones take up memory and handles.
  ReconcileLoaded(app, tables, true);
  LoadNeeded(app, tables);
  UnlockBank(app->Media, -1);
}

// Leaves the font caches and the run-time images alone, since the frame in play goes on using
// them.
void LoadBankItemsForObject(PlayerApp* app, BankTables* tables) {
  LockBank(app->Media, -1);
  // With false, loaded items whose count is zero stay as they are; an item with a count is still
  // set to exactly that number.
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
        // Playing sounds are not spared here, unlike in ReconcileLoaded, because the whole
        // application is going.
        for (int guard = 0; GetBankItemRefCount(app, b, library) && guard < 1000000; ++guard)
          ReleaseBankItemRef(app, b, library);
        // Written directly instead of through SetBankHandleMapping, as the reverse map is freed
        // just below.
        index.ForwardMap[h] = 0;
      }
    }
    ReleaseRuntimeImages(app);
    UnlockBank(app->Media, -1);
  }
  // Runs even when there is no media library. With ItemCount 0 and no file, a later LoadBankItem
  // returns 0 before it touches the freed maps.
  for (BankIndex& index : app->Banks) {
    FreeAndClear(index.Offsets);
    FreeAndClear(index.ReverseMap);
    FreeAndClear(index.ForwardMap);
    index.ItemCount = index.ReverseMapSize = 0;
    index.File = NoFile();
  }
}

}  // namespace velm
