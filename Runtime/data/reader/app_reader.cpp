/*
 * Reads a stored application into a StoredApp: first its data header, then a run of chunks, each a
 * header with id and size followed by a body. ReadAppDataHeader has to come first, because
 * WideData and the build number decide how texts and bank offsets are decoded. ReadAppChunks looks
 * ahead for the code page, then AppReader::Run passes each chunk to its handler. Chunk order
 * matters: the editor path chunk builds the key from texts read before it. Extensions, embedded
 * files and ANSI conversion go through ReaderHost; FreeStoredApp releases the blocks gathered.
 */
#include "data/reader/app_reader.h"

#include <cstring>

#include "data/reader/chunk_reader.h"
#include "data/reader/effect_bank.h"
#include "data/reader/key_material.h"
#include "data/reader/object_def_data.h"
#include "ground/records/app_format.h"
#include "ground/records/player_memory.h"

namespace velm {

// Default conversion: each byte becomes the unit of the same value, terminator included. The cast
// through uint8_t stops sign extension, so byte 0xE9 gives 0x00E9 and not 0xFFE9. The caller owns
// the block; null means no memory.
WideChar* ReaderHost::AnsiToWide(const char* text) {
  const size_t n = std::strlen(text);
  WideChar* wide = static_cast<WideChar*>(AllocBlock((n + 1) * sizeof(WideChar)));
  if (!wide) return nullptr;
  for (size_t i = 0; i <= n; ++i) wide[i] = static_cast<WideChar>(static_cast<uint8_t>(text[i]));
  return wide;
}

// The host owns the path it is given, so the default, which has no use for it, frees it.
void ReaderHost::SetExtractionFolder(WideChar* path) { FreeBlock(path); }

// The file belongs to the host whatever is returned. The default drops it and reports success so
// that reading goes on.
int ReaderHost::AddEmbeddedFile(EmbeddedFile* file) {
  FreeBlock(file);
  return 0;
}

namespace {

constexpr uint32_t kCheckBlock = 32 * 1024;

// The frames' passwords with their texts (a header read again replaces them).
void FreeFramePasswords(StoredApp* a) {
  // The loop runs over FrameCount, so this must be called while that is still the count the array
  // was allocated for; HeaderChunk calls it before storing a new count.
  if (a->FramePasswords)
    for (uint32_t i = 0; i < a->FrameCount; ++i) FreeBlock(a->FramePasswords[i]);
  FreeAndClear(a->FramePasswords);
  a->PasswordCount = 0;
}

// Reads a text chunk: its block as UTF-16 (wide data) or as ANSI bytes, kept
// as read (`convert` false) or converted now.
int ReadText(ByteSource& source, const ChunkHeader& h, StoredApp* app, ReaderHost& host, const uint8_t* key,
             bool convert, WideChar** out) {
  uint8_t* block = nullptr;
  const int rc = ReadChunkData(source, h, &block, key);
  if (rc) return rc;
  if (!app->WideData && convert) {
    WideChar* wide = host.AnsiToWide(reinterpret_cast<const char*>(block));
    FreeBlock(block);
    if (!wide) return kErrMemory;
    // The old text is freed once its replacement exists, so a failed read or conversion leaves
    // *out as it was.
    FreeAndClear(*out);
    *out = wide;
    return 0;
  }
  // With ANSI data and `convert` false, the pointer type is not the truth: *out holds bytes until
  // ConvertKeptText replaces them.
  FreeAndClear(*out);
  *out = reinterpret_cast<WideChar*>(block);
  return 0;
}

// Replaces an ANSI text kept as read by its UTF-16 form.
int ConvertKeptText(WideChar** text, ReaderHost& host) {
  if (!*text) return 0;
  // May run just once on a text, since a second pass would take UTF-16 units for ANSI bytes. On
  // failure the text stays in its ANSI form.
  WideChar* wide = host.AnsiToWide(reinterpret_cast<const char*>(*text));
  if (!wide) return kErrMemory;
  FreeBlock(*text);
  *text = wide;
  return 0;
}

// The header of a sub-chunk, which must lie inside its frame chunk.
int ReadSubChunkHeader(ByteSource& source, uint32_t end, ChunkHeader* sub) {
  // The position is compared with `end` before the subtraction, which would wrap to a huge room if
  // the source stood past the end.
  if (source.Position() > end || end - source.Position() < kChunkHeaderSize) return kErrFile;
  const int rc = ReadChunkHeader(source, sub);
  if (rc) return rc;
  return sub->End() <= end ? 0 : kErrFile;
}

// A NUL-ended text at `text` that must end within `room` bytes, as a new
// UTF-16 block (wide data copied unit by unit, ANSI converted by the host);
// *used (optional) receives the bytes it took with its terminator. 0, 9 (no
// terminator inside) or 8.
int EntryText(const uint8_t* text, uint32_t room, bool wide, ReaderHost& host, WideChar** out, uint32_t* used) {
  *out = nullptr;
  uint32_t n = 0;
  if (wide) {
    while (2 * n + 1 < room && ReadU16(text + 2 * n)) ++n;
    // The loop tests the second byte of each unit against `room`, so half a unit is never read.
    // With 5 bytes and no terminator, n stops at 2, 2 * 2 + 1 reaches 5, and the text is refused;
    // "A" with its terminator in 6 bytes stops at n = 1 and takes 4.
    if (2 * n + 1 >= room) return kErrFile;
    *out = static_cast<WideChar*>(AllocBlock((n + 1) * sizeof(WideChar)));
    if (*out)
      for (uint32_t k = 0; k <= n; ++k) (*out)[k] = static_cast<WideChar>(ReadU16(text + 2 * k));
    n = 2 * (n + 1);
  } else {
    const void* end = std::memchr(text, 0, room);
    if (!end) return kErrFile;
    *out = host.AnsiToWide(reinterpret_cast<const char*>(text));
    n = static_cast<uint32_t>(static_cast<const uint8_t*>(end) - text) + 1;
  }
  // One test serves both branches, as either allocation may have failed; *used is written on
  // success only.
  if (!*out) return kErrMemory;
  if (used) *used = n;
  return 0;
}

// The code page the chunk table names (its last chunk 0x2246; 0 when it has
// none), found before the texts are read: the chunk may follow chunks with
// texts. Only chunk headers are walked, up to the end chunk; damage stops the
// walk, the reading proper reports it. The source is left where it was.
uint32_t NamedCodePage(ByteSource& source) {
  const uint32_t start = source.Position();
  uint32_t named = 0;
  for (;;) {
    ChunkHeader h;
    if (ReadChunkHeader(source, &h) || h.id == kChunkEnd) break;
    if (h.id == kChunkCodePage && h.size) {
      // The word starts at zero, so bytes that are not filled count as 0.
      uint8_t word[4] = {};
      if (ReadChunkToBuffer(source, h, word, 4, nullptr, nullptr) == 0) named = ReadU32(word);
    }
    if (source.Seek(h.End())) break;
  }
  source.Seek(start);
  return named;
}

// Borrows the source, the application and the host, which must outlive it. Handlers may leave the
// source anywhere in the body or not read it at all, because Run seeks to the chunk's end after
// each one.
class AppReader {
 public:
  AppReader(ByteSource& source, StoredApp* app, ReaderHost& host) : source_(source), app_(app), host_(host) {}
  int Run();

 private:
  int Handle(const ChunkHeader& h);
  int HeaderChunk(const ChunkHeader& h);
  int EditorPathChunk(const ChunkHeader& h);
  int GlobalStringsChunk(const ChunkHeader& h);
  int ExtensionListChunk(const ChunkHeader& h, bool newForm);
  int MovementPluginsChunk(const ChunkHeader& h);
  int EmbeddedFilesChunk(const ChunkHeader& h);
  int ReadEmbeddedFile(const ChunkHeader& h, EmbeddedFile* file);
  int DataCheckChunk(const ChunkHeader& h);
  int EffectBankChunk(const ChunkHeader& h);
  int BankOffsetsChunk(const ChunkHeader& h, int bank);
  int FrameChunk(const ChunkHeader& h);
  int DefinitionChunk(const ChunkHeader& h);
  const uint8_t* Key() const { return app_->KeyState; }

  ByteSource& source_;
  StoredApp* app_;
  ReaderHost& host_;
};

int AppReader::Run() {
  for (;;) {
    ChunkHeader h;
    int rc = ReadChunkHeader(source_, &h);
    if (rc) return rc;
    if (h.id == kChunkEnd) break;
    // The source already stands at the end of an empty chunk. Handlers can therefore rely on a
    // body of at least one byte.
    if (h.size == 0) continue;
    rc = Handle(h);
    if (rc) return rc;
    rc = source_.Seek(h.End());
    if (rc) return rc;
  }
  // A check range that the build path chunk opened and no data check chunk closed counts as
  // failed.
  if (app_->DataCheckPending) app_->DataCheckFailed = 1;
  // No frame had a password: the array holds nothing but nulls and is dropped.
  if (app_->FramePasswords && !app_->PasswordCount) FreeAndClear(app_->FramePasswords);
  // Tested here because the two shader chunks may come in either order, and the records can be
  // checked only against the size of the other block.
  if (app_->DisplayShaderBlocks[0] && app_->DisplayShaderBlocks[1] &&
      !ShaderBlocksValid(app_->DisplayShaderBlocks[0], app_->DisplayShaderSizes[0], app_->DisplayShaderSizes[1]))
    return kErrFile;
  return 0;
}

int AppReader::Handle(const ChunkHeader& h) {
  StoredApp* a = app_;
  switch (h.id) {
    case kChunkHeader:
      return HeaderChunk(h);
    case kChunkName:
      // Kept as stored, because EditorPathChunk feeds these very bytes to the key before
      // converting them. Converting ANSI text here would change the key. The same holds for the
      // key text.
      return ReadText(source_, h, a, host_, nullptr, false, &a->Name);
    case kChunkMenu:
      return a->IsSubApp ? 0 : ReplaceWithChunkData(source_, h, nullptr, &a->MenuData, &a->MenuDataSize);
    case kChunkExtractionFolder: {
      // A folder that the host already has wins, and the chunk is skipped unread.
      if (host_.HasExtractionFolder()) return 0;
      WideChar* path = nullptr;
      const int rc = ReadText(source_, h, a, host_, nullptr, true, &path);
      if (!rc) host_.SetExtractionFolder(path);
      return rc;
    }
    case kChunkExtensionsOld:
    case kChunkExtensions:
      return ExtensionListChunk(h, h.id == kChunkExtensions);
    case kChunkVersion1A:
    // The mere presence of one of these chunks makes the application unreadable for this player,
    // whatever its body holds.
    case kChunkVersion1B:
    case kChunkVersion1C:
      return kErrVersion;
    case kChunkFrameHandles: {
      uint32_t size = 0;
      uint8_t* block = nullptr;
      // Read into a local block first, so the old handles survive a failed read. Handles are 2
      // bytes each and an odd last byte is not counted: 7 bytes give 3.
      const int rc = ReplaceWithChunkData(source_, h, Key(), &block, &size);
      if (rc) return rc;
      FreeBlock(a->FrameHandles);
      a->FrameHandles = reinterpret_cast<uint16_t*>(block);
      a->FrameHandleCount = size / 2;
      return 0;
    }
    case kChunk222C:
      // Only the place and size are noted; the body is not read.
      a->Chunk222CPosition = h.bodyPosition;
      a->Chunk222CSize = h.size;
      return 0;
    case kChunkEditorPath:
      return EditorPathChunk(h);
    case kChunkBuildPath: {
      const int rc = ReadText(source_, h, a, host_, nullptr, true, &a->BuildPath);
      if (rc) return rc;
      // The checked range opens at a build path chunk read before the editor path, and a second
      // such chunk does not move an open range. It starts at the chunk's own 8-byte header: a body
      // at 508 gives 500.
      if (!a->EditorPathRead && !a->DataCheckPending) {
        a->DataCheckStart = h.bodyPosition - kChunkHeaderSize;
        a->DataCheckPending = 1;
      }
      return 0;
    }
    case kChunk2230:
      return ReadText(source_, h, a, host_, Key(), true, &a->Text2230);
    case kChunkGlobalValues: {
      const int rc = ReplaceWithChunkData(source_, h, Key(), &a->GlobalValuesData, &a->GlobalValuesSize);
      if (rc) return rc;
      // The block already belongs to the application at this point, so a refused one is left for
      // FreeStoredApp to release.
      return GlobalValuesBlockValid(a->GlobalValuesData, a->GlobalValuesSize) ? 0 : kErrFile;
    }
    case kChunkGlobalStrings:
      return GlobalStringsChunk(h);
    case kChunkIcon: {
      // Only a sub-application in a pop-up window shows its own icon.
      if (!a->IsSubApp || !(a->FrameWindowStyle & 0x80000000u)) return 0;
      const int rc = ReplaceWithChunkData(source_, h, nullptr, &a->IconBitmap, &a->IconBitmapSize);
      if (!rc) host_.IconRead();
      return rc;
    }
    case kChunkEmbeddedFiles:
      return EmbeddedFilesChunk(h);
    case kChunk2239:
      return ReplaceWithChunkData(source_, h, nullptr, &a->Block2239, &a->Block2239Size);
    case kChunk223A:
      return ReadText(source_, h, a, host_, Key(), true, &a->Text223A);
    case kChunkKeyText:
      return ReadText(source_, h, a, host_, nullptr, false, &a->KeyText);
    case kChunkMovementPlugins:
      return MovementPluginsChunk(h);
    case kChunkDataCheck:
      return DataCheckChunk(h);
    case kChunkEffectBank:
      return EffectBankChunk(h);
    case kChunkExtendedOptions:
      return ReplaceWithChunkData(source_, h, nullptr, &a->ExtendedOptions, &a->ExtendedOptionsSize);
    case kChunkCodePage: {
      uint8_t word[4] = {};
      const int rc = ReadChunkToBuffer(source_, h, word, 4, nullptr, nullptr);
      if (!rc) a->CodePageWord = ReadU32(word);
      return rc;
    }
    case kChunkTextEncodings: {
      // Both words are read straight from the source, so the body must hold all 8 bytes; anything
      // after them is skipped.
      if (h.size < 8) return kErrFile;
      uint8_t words[8];
      const int rc = source_.Read(words, 8);
      if (rc) return rc;
      a->LoadTextEncoding = ReadU32(words);
      a->SaveTextEncoding = ReadU32(words + 4);
      return 0;
    }
    case kChunkLocale: {
      uint8_t word[4] = {};
      const int rc = ReadChunkToBuffer(source_, h, word, 4, nullptr, nullptr);
      if (rc) return rc;
      a->LocaleId = ReadU32(word);
      host_.LocaleRead(a->LocaleId);
      return 0;
    }
    case kChunkDefHeaders:
    case kChunkDefNames:
    case kChunkDefEffects:
    case kChunkDefDataBase:
    case kChunkDefOffsets:
      return DefinitionChunk(h);
    case kChunkShaderBlocks:
    case kChunkShaderSizes: {
      if (a->IsSubApp && !(a->SubAppOptions & kSubOwnData)) return 0;
      // Slot 0 takes the records and slot 1 the block whose size bounds their offsets; Run checks
      // the pair.
      const int which = h.id == kChunkShaderBlocks ? 0 : 1;
      uint8_t* block = nullptr;
      uint32_t size = 0;
      const int rc = ReadRawChunk(source_, h, &block, &size);
      if (rc) return rc;
      FreeBlock(a->DisplayShaderBlocks[which]);
      a->DisplayShaderBlocks[which] = block;
      a->DisplayShaderSizes[which] = size;
      return 0;
    }
    case kChunkAltEffectBank:
      return ReplaceWithChunkData(source_, h, Key(), &a->AltEffectBank, &a->AltEffectBankSize);
    case kChunkFrame:
      return FrameChunk(h);
    default:
      break;
  }
  if (h.id >= kChunkBankOffsets && h.id < kChunkBankOffsets + kBankCount)
    return BankOffsetsChunk(h, h.id - kChunkBankOffsets);
  // Bank chunks use two runs of consecutive ids, one for offsets and one for data; the distance
  // from the run's first id is the bank's index.
  if (h.id >= kChunkBankData && h.id < kChunkBankData + kBankCount) {
    BankIndex& bank = a->Banks[h.id - kChunkBankData];
    bank.File = a->File;
    // BankOffsetsChunk adds this position to the stored offsets, so a bank's data chunk has to
    // come before its offsets chunk.
    bank.DataPosition = h.bodyPosition;
    return 0;
  }
  // An unknown id is no error: Run seeks past the body and goes on.
  return 0;  // not used by the player
}

int AppReader::HeaderChunk(const ChunkHeader& h) {
  StoredApp* a = app_;
  // Zeroed, so that fields which are not filled from the chunk read as 0.
  uint8_t header[kAppHeaderSize] = {};
  uint32_t checksum = 0;
  const int rc = ReadChunkToBuffer(source_, h, header, kAppHeaderSize, &checksum, nullptr);
  if (rc) return rc;
  std::memcpy(&a->Header, header, kAppHeaderSize);
  a->HeaderChecksum = checksum;
  // Each frame chunk takes at least its 8-byte header: a larger count cannot
  // be right.
  const uint32_t frames = a->Header.frameCount;
  // This also bounds the allocations below: a source of 80,000 bytes can hold at most 10,000 frame
  // chunks.
  if (frames > source_.Size() / kChunkHeaderSize) return kErrFile;
  FreeAndClear(a->FrameOffsets);
  FreeAndClear(a->FrameEnds);
  // Has to precede the new FrameCount, by which the old password array would be walked wrongly.
  FreeFramePasswords(a);
  a->FrameCount = frames;
  a->FramesSeen = 0;
  // The extra entry means that even an application without frames asks for a block of nonzero
  // size.
  a->FrameOffsets = AllocZeroArray<uint32_t>(frames + 1);
  a->FrameEnds = AllocZeroArray<uint32_t>(frames + 1);
  if (!a->FrameOffsets || !a->FrameEnds) return kErrMemory;
  // With the flag set the array stays null, which tells FrameChunk not to collect passwords.
  if (!(a->Header.flags2 & kFlags2NoPasswords)) {
    a->FramePasswords = AllocZeroArray<WideChar*>(frames + 1);
    if (!a->FramePasswords) return kErrMemory;
  }
  // A header read again keeps the existing key block. EditorPathChunk builds the key only if the
  // block exists, so the header chunk must come before the editor path.
  if (!a->KeyState) {
    a->KeyState = static_cast<uint8_t*>(AllocZeroBlock(kKeyMaterialSize));
    if (!a->KeyState) return kErrMemory;
  }
  host_.HeaderRead();
  if (a->Header.flags1 & kFlags1FrameSurface) a->NeedsFrameSurface = 1;
  return 0;
}

int AppReader::EditorPathChunk(const ChunkHeader& h) {
  StoredApp* a = app_;
  int rc = ReadText(source_, h, a, host_, nullptr, false, &a->EditorPath);
  if (rc) return rc;
  a->EditorPathRead = 1;
  // The key is made of name, key text and editor path in this order, so the chunks of the first
  // two must have been read by now.
  if (a->KeyState) {
    KeyTextBuilder key;
    if (a->WideData) {
      key.AddWide(a->Name);
      key.AddWide(a->KeyText);
      key.AddWide(a->EditorPath);
    } else {
      key.AddAnsi(reinterpret_cast<const char*>(a->Name));
      key.AddAnsi(reinterpret_cast<const char*>(a->KeyText));
      key.AddAnsi(reinterpret_cast<const char*>(a->EditorPath));
    }
    key.Build(a->KeyState);
    a->KeyBuilt = 1;
  }
  // Conversion waits until the key is built from the ANSI bytes. It stops at the first failure,
  // leaving the remaining texts unconverted.
  if (!a->WideData) {
    rc = ConvertKeptText(&a->Name, host_);
    if (!rc) rc = ConvertKeptText(&a->KeyText, host_);
    if (!rc) rc = ConvertKeptText(&a->EditorPath, host_);
  }
  return rc;
}

int AppReader::GlobalStringsChunk(const ChunkHeader& h) {
  StoredApp* a = app_;
  uint8_t* block = nullptr;
  uint32_t size = 0;
  int rc = ReadChunkData(source_, h, &block, Key(), &size);
  if (rc) return rc;
  if (!a->WideData) {
    // {u32 count, count NUL-ended ANSI strings} rebuilt with UTF-16 strings.
    if (size < 4) {
      FreeBlock(block);
      return kErrFile;
    }
    const uint32_t count = ReadU32(block);
    // Each string takes at least its terminator, one byte, so a count above the block's size
    // cannot be right. The test also limits the pointer array allocated next.
    if (count > size) {
      FreeBlock(block);
      return kErrFile;
    }
    WideChar** wide = AllocZeroArray<WideChar*>(count + 1);
    // Bytes of the rebuilt block: 4 for the count, then two per unit with terminators. The strings
    // "AB" and "" take 4 + 3 + 1 = 8 bytes as ANSI and 4 + 6 + 2 = 12 as UTF-16.
    size_t total = 4;
    uint32_t at = 4;
    rc = wide ? 0 : kErrMemory;
    for (uint32_t i = 0; !rc && i < count; ++i) {
      // A string whose terminator is not found inside the block, or that would start at its end,
      // makes the whole chunk invalid.
      const void* end = at < size ? std::memchr(block + at, 0, size - at) : nullptr;
      if (!end) {
        rc = kErrFile;
        break;
      }
      wide[i] = host_.AnsiToWide(reinterpret_cast<const char*>(block + at));
      if (!wide[i]) rc = kErrMemory;
      else total += (WideLength(wide[i]) + 1) * sizeof(WideChar);
      at = static_cast<uint32_t>(static_cast<const uint8_t*>(end) - block) + 1;
    }
    uint8_t* rebuilt = rc ? nullptr : static_cast<uint8_t*>(AllocZeroBlock(total + 2));
    if (!rc && !rebuilt) rc = kErrMemory;
    if (!rc) {
      WriteU32(rebuilt, count);
      size_t out = 4;
      for (uint32_t i = 0; i < count; ++i) {
        // Lengths are taken from the converted text, since the host's conversion need not give one
        // unit per byte.
        const size_t bytes = (WideLength(wide[i]) + 1) * sizeof(WideChar);
        std::memcpy(rebuilt + out, wide[i], bytes);
        out += bytes;
      }
    }
    // Reached on success and failure alike. The array was zeroed, so entries that were never
    // converted are null.
    for (uint32_t i = 0; wide && i < count; ++i) FreeBlock(wide[i]);
    FreeBlock(wide);
    FreeBlock(block);
    if (rc) return rc;
    block = rebuilt;
    size = static_cast<uint32_t>(total);
  }
  // Applies to both forms: wide data as read and the block rebuilt from ANSI. The application's
  // old block is replaced only after this test.
  if (!GlobalStringsBlockValid(block, size)) {
    FreeBlock(block);
    return kErrFile;
  }
  FreeBlock(a->GlobalStringsData);
  a->GlobalStringsData = block;
  a->GlobalStringsSize = size;
  return 0;
}

// Chunks 0x2228 (old entry form) and 0x2234 (new): u16 entry count, u16
// plug-in count, then the entries, each {i16 size, u16 slot, u32, in the new
// form 8 more bytes, the name, the subtitle}; the next entry starts |size|
// bytes further, and one of size 0 or below is not loaded. Every entry lies
// inside the block, and its two texts end inside it.
int AppReader::ExtensionListChunk(const ChunkHeader& h, bool newForm) {
  uint8_t* block = nullptr;
  uint32_t size = 0;
  int rc = ReadChunkData(source_, h, &block, nullptr, &size);
  if (rc) return rc;
  // The fixed part is 2 + 2 + 4 = 8 bytes in the old form and 16 with the 8 further bytes of the
  // new one.
  const uint32_t nameAt = newForm ? 16 : 8;
  const uint32_t entries = size >= 4 ? ReadU16(block) : 0;
  // The host hears the plug-in count, the second word, before any entry is loaded. A block under 4
  // bytes has neither count and fails.
  rc = size >= 4 ? host_.PrepareExtensions(ReadU16(block + 2)) : kErrFile;
  uint32_t at = 4;
  for (uint32_t i = 0; !rc && i < entries; ++i) {
    if (!Inside(at, 2, size)) {
      rc = kErrFile;
      break;
    }
    const int16_t stored = static_cast<int16_t>(ReadU16(block + at));
    // Widened before the sign is changed, because -32768 has no positive counterpart in 16 bits;
    // it gives a length of 32768.
    const uint32_t length = stored < 0 ? static_cast<uint32_t>(-static_cast<int32_t>(stored)) : static_cast<uint32_t>(stored);
    if (!Inside(at, length, size)) {
      rc = kErrFile;
      break;
    }
    if (stored > 0) {
      // At least one byte must be left for the name, which also keeps the subtraction below from
      // wrapping.
      if (length <= nameAt) {
        rc = kErrFile;
        break;
      }
      WideChar *name = nullptr, *subtitle = nullptr;
      uint32_t used = 0;
      rc = EntryText(block + at + nameAt, length - nameAt, app_->WideData != 0, host_, &name, &used);
      // A name that fills its entry leaves no subtitle.
      if (!rc && nameAt + used < length)
        rc = EntryText(block + at + nameAt + used, length - nameAt - used, app_->WideData != 0, host_, &subtitle,
                       nullptr);
      if (!rc) rc = host_.LoadExtension(ReadU16(block + at + 2), name, subtitle);
      // The host only borrows the two texts for the call; they are freed here whether it succeeded
      // or not. The subtitle is null when the entry has none.
      FreeBlock(name);
      FreeBlock(subtitle);
    }
    // An entry of size 0 does not advance, so the following rounds read the same place again; the
    // entry count still ends the loop.
    at += length;
  }
  // The list is loaded as a whole or not at all: an error in a late entry also unloads the
  // extensions loaded before it.
  if (rc) host_.UnloadExtensions();
  FreeBlock(block);
  return rc;
}

int AppReader::MovementPluginsChunk(const ChunkHeader& h) {
  StoredApp* a = app_;
  uint8_t* block = nullptr;
  uint32_t size = 0;
  int rc = ReadChunkData(source_, h, &block, nullptr, &size);
  if (rc) return rc;
  const uint32_t count = size >= 2 ? ReadU16(block) : 0;
  if (size < 2) rc = kErrFile;
  if (!rc) rc = host_.PrepareMovementPlugins(count);
  // Stored once the host has accepted the count. It stays the stored count even if an entry of
  // size 0 ends the list early.
  if (!rc) a->MovementPluginCount = count;
  uint32_t at = 2;
  for (uint32_t i = 0; !rc && i < count; ++i) {
    if (!Inside(at, 4, size)) {
      rc = kErrFile;
      break;
    }
    const uint32_t entry = ReadU16(block + at), name = ReadU16(block + at + 2);
    if (entry == 0) break;  // this entry and those after it are not used
    // `name` is an offset from the start of the entry: with an entry of 20 bytes and a name at 4,
    // the text must end within 16 bytes.
    if (!Inside(at, entry, size) || name >= entry) {
      rc = kErrFile;
      break;
    }
    // The name must end inside its entry.
    WideChar* converted = nullptr;
    rc = EntryText(block + at + name, entry - name, a->WideData != 0, host_, &converted, nullptr);
    if (rc) break;
    const WideChar* wideName = converted;
    rc = host_.LoadMovementPlugin(i, wideName);
    FreeBlock(converted);
    if (rc) host_.UnloadMovementPlugins();
    at += entry;
  }
  FreeBlock(block);
  return rc;
}

// Chunk 0x2238, read directly (never compressed or enciphered): u32 count,
// then per file u16 name length n, the name (n UTF-16 units, or n ANSI
// bytes), u32 size and the data. Every entry lies inside the chunk's body.
int AppReader::EmbeddedFilesChunk(const ChunkHeader& h) {
  if (h.size < 4) return kErrFile;
  uint8_t word[4];
  int rc = source_.Read(word, 4);
  if (rc) return rc;
  const uint32_t count = ReadU32(word);
  for (uint32_t i = 0; i < count; ++i) {
    // Zeroed, so the name ends after the units copied into it, and the record starts without a
    // temporary copy or uses.
    EmbeddedFile* file = static_cast<EmbeddedFile*>(AllocZeroBlock(sizeof(EmbeddedFile)));
    if (!file) return kErrMemory;
    rc = ReadEmbeddedFile(h, file);
    if (rc) {
      FreeBlock(file);
      // A name that does not fit the name field (-1): no file of the player
      // can have it, so the entry is left out.
      if (rc == kErrSilent) continue;
      return rc;
    }
    // From here on the record is the host's, also when an error comes back, so it must not be
    // freed again.
    rc = host_.AddEmbeddedFile(file);
    if (rc) return rc;
  }
  return 0;
}

// One entry: 0, -1 for a name too long to keep (its bytes skipped), or a code.
int AppReader::ReadEmbeddedFile(const ChunkHeader& h, EmbeddedFile* file) {
  const uint32_t end = h.End();
  // Bytes left in the chunk's body; 0 instead of a wrapped difference if the source has passed the
  // end.
  auto left = [&] { return source_.Position() <= end ? end - source_.Position() : 0; };
  uint8_t word[4];
  if (left() < 2) return kErrFile;
  int rc = source_.Read(word, 2);
  if (rc) return rc;
  const uint32_t units = ReadU16(word);
  const uint32_t bytes = app_->WideData ? 2 * units : units;
  // The name and the 4-byte size after it must both fit. A name has at most 65535 units, or 131070
  // bytes, so the sum cannot overflow.
  if (left() < bytes + 4) return kErrFile;
  // Strictly below, which leaves one unit of the field for the terminator.
  const bool fits = units < kEmbeddedNameUnits;
  if (fits && units) {
    // One zero byte at least follows an ANSI name, as `fits` keeps it shorter than the buffer;
    // AnsiToWide needs that terminator.
    uint8_t name[2 * kEmbeddedNameUnits] = {};
    rc = source_.Read(name, bytes);
    if (rc) return rc;
    if (app_->WideData) {
      for (uint32_t k = 0; k < units; ++k) file->Name[k] = static_cast<WideChar>(ReadU16(name + 2 * k));
    } else {
      WideChar* wide = host_.AnsiToWide(reinterpret_cast<const char*>(name));
      if (!wide) return kErrMemory;
      // The converted length may differ from the byte count, so it is limited again to what the
      // field holds with its terminator.
      const size_t n = WideLengthWithin(wide, kEmbeddedNameUnits - 1);
      for (size_t k = 0; k < n; ++k) file->Name[k] = wide[k];
      FreeBlock(wide);
    }
  } else if (!fits) {
    rc = source_.Seek(source_.Position() + bytes);
    if (rc) return rc;
  }
  rc = source_.Read(word, 4);
  if (rc) return rc;
  file->Size = ReadU32(word);
  // An absolute position in the source. The data itself is not loaded; OpenAppOrEmbeddedFile and
  // the extraction seek to this offset in the application file later.
  file->Offset = source_.Position();
  if (file->Size > left()) return kErrFile;
  // Done for names that are too long as well, so that the source stands at the next entry when the
  // caller goes on.
  rc = source_.Seek(file->Offset + file->Size);
  if (rc) return rc;
  return fits ? 0 : kErrSilent;
}

int AppReader::DataCheckChunk(const ChunkHeader& h) {
  StoredApp* a = app_;
  uint8_t stored[4] = {};
  int rc = ReadChunkToBuffer(source_, h, stored, 4, nullptr, Key());
  if (rc) return rc;
  // With no range open there is nothing to compare, and the stored value is ignored.
  if (!a->DataCheckPending) return 0;
  a->DataCheckPending = 0;
  // The first stored byte carries an extra XOR, undone here before the comparison.
  stored[0] ^= kDataCheckByte;
  uint32_t value = 0;
  // Covers the bytes from the header of the build path chunk up to this chunk's header, which is
  // not included.
  rc = DataCheckValue(source_, a->DataCheckStart, h.bodyPosition - kChunkHeaderSize, &value);
  if (rc) return rc;
  // A mismatch is recorded and reading continues; error codes are kept for data that cannot be
  // read.
  if (value != ReadU32(stored)) a->DataCheckFailed = 1;
  return 0;
}

int AppReader::EffectBankChunk(const ChunkHeader& h) {
  StoredApp* a = app_;
  const int rc = ReplaceWithChunkData(source_, h, nullptr, &a->EffectBank, &a->EffectBankSize);
  if (rc) return rc;
  // A bad entry gives no flags.
  const uint32_t count = EffectCount(a->EffectBank, a->EffectBankSize);
  // Gathers the needs of all effects into two marks. They are set here and never cleared, so a
  // mark set by the header chunk stays.
  for (uint32_t e = 0; e < count; ++e) {
    const uint32_t flags = EffectFlags(a->EffectBank, a->EffectBankSize, e);
    if (flags & kEffectShortValueMask) a->NeedsFrameSurface = 1;
    if (flags & kEffectUsesFlag) a->EffectsUseFlag = 1;
  }
  return 0;
}

int AppReader::BankOffsetsChunk(const ChunkHeader& h, int b) {
  StoredApp* a = app_;
  BankIndex& bank = a->Banks[b];
  uint8_t* block = nullptr;
  uint32_t size = 0;
  const int rc = ReadChunkData(source_, h, &block, nullptr, &size);
  if (rc) return rc;
  const uint32_t count = size / 4;
  // ItemCount has 16 bits and would lose the upper part of a larger count.
  if (count > 0xFFFF) {
    FreeBlock(block);
    return kErrFile;
  }
  FreeAndClear(bank.Offsets);
  FreeAndClear(bank.ForwardMap);
  FreeAndClear(bank.ReverseMap);
  // The block just read becomes the offset array itself and is rewritten in place, so it must not
  // be freed here.
  bank.Offsets = reinterpret_cast<uint32_t*>(block);
  bank.ItemCount = static_cast<uint16_t>(count);
  const bool lowered = a->DataHeader.build > 283 && (a->Header.flags1 & kFlags1BanksCompressed);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t offset = ReadU32(block + 4 * i);
    // A stored 0 marks an entry without data and stays 0. Others become positions in the file: in
    // a lowered bank whose data starts at 5000, a stored 1256 gives 1256 - 256 + 5000 = 6000.
    if (!offset) continue;
    if (lowered) offset -= 256;
    WriteU32(block + 4 * i, offset + bank.DataPosition);
  }
  bank.ReverseMap = AllocZeroArray<uint16_t>(256);
  bank.ForwardMap = AllocZeroArray<uint16_t>(count + 1);
  if (!bank.ReverseMap || !bank.ForwardMap) return kErrMemory;
  // Sets each entry to 0xFFFF, a value no index below ItemCount can have, since ItemCount is at
  // most 65535.
  std::memset(bank.ReverseMap, 0xFF, 256 * sizeof(uint16_t));
  bank.ReverseMapSize = 256;
  return 0;
}

int AppReader::FrameChunk(const ChunkHeader& h) {
  StoredApp* a = app_;
  // A frame beyond the header's count has no entry to take.
  if (!a->FrameOffsets || a->FramesSeen >= a->FrameCount) return kErrFile;
  const uint32_t index = a->FramesSeen;
  // Frames are numbered in the order of their chunks; the body's start and end are kept so that
  // the frame can be read later.
  a->FrameOffsets[index] = h.bodyPosition;
  a->FrameEnds[index] = h.End();
  // The sub-chunks are walked only while passwords are collected or no palette has been found;
  // otherwise the frame's place is enough.
  if (a->FramePasswords || !a->FirstPalette) {
    bool seen = false;
    for (;;) {
      ChunkHeader sub;
      int rc = ReadSubChunkHeader(source_, h.End(), &sub);
      if (rc) return rc;
      if (sub.id == kChunkEnd) break;
      if (sub.size) {
        if (sub.id == kFrameHeader) {
          uint8_t header[16] = {};
          rc = ReadChunkToBuffer(source_, sub, header, 16, nullptr, Key());
          if (rc) return rc;
          // A clear flag settles that this frame has no password, so there is no need to look for
          // one. `seen` means that the question is answered, not that a password was found.
          if (!(ReadU32(header + 12) & kFrameHasPassword)) seen = true;
        } else if (sub.id == kFramePassword) {
          seen = true;
          if (a->FramePasswords) {
            rc = ReadText(source_, sub, a, host_, Key(), true, &a->FramePasswords[index]);
            if (rc) return rc;
            ++a->PasswordCount;
          }
        } else if (sub.id == kFramePalette && !a->FirstPalette) {
          uint8_t* palette = nullptr;
          uint32_t size = 0;
          rc = ReadChunkData(source_, sub, &palette, Key(), &size);
          if (rc) return rc;
          // A palette that is too short is dropped without an error, and FirstPalette stays null
          // so that a later one can take its place.
          if (size >= kPaletteBlockSize) {
            a->FirstPalette = palette;
            a->FirstPaletteSize = size;
            // Adjusted in place; the entries begin after the block's first 4 bytes.
            PreparePalette(palette + 4, palette + 4, host_);
          } else {
            FreeBlock(palette);
          }
        }
        rc = source_.Seek(sub.End());
        if (rc) return rc;
      }
      // Both questions are answered, so the remaining sub-chunks are left unread; Run seeks to the
      // end of the frame chunk.
      if (seen && a->FirstPalette) break;
    }
  }
  ++a->FramesSeen;
  return 0;
}

int AppReader::DefinitionChunk(const ChunkHeader& h) {
  StoredApp* a = app_;
  if (h.id == kChunkDefDataBase) {
    a->DefDataBase = h.bodyPosition;
    return 0;
  }
  if (h.id == kChunkDefHeaders && (a->Header.flags3 & kFlags3NoSharing) && !(a->SubAppOptions & kSubOwnData))
    a->ShareLives = a->ShareScores = a->ShareValues = a->ShareStrings = 0;
  uint8_t* block = nullptr;
  uint32_t size = 0;
  int rc = ReadRawChunk(source_, h, &block, &size);
  if (rc) {
    // A failure after the headers discards the definitions, so no set with only part of its data
    // remains.
    if (h.id != kChunkDefHeaders) FreeObjectDefs(a);
    return rc;
  }
  switch (h.id) {
    case kChunkDefHeaders:
      // The headers are unpacked into records of their own, so this block is freed. The name,
      // effect and offset blocks are handed over to the definitions instead.
      rc = LoadObjectDefHeaders(a, block, size);
      FreeBlock(block);
      return rc;
    case kChunkDefNames:
      // Without a headers chunk before it there is nothing to attach to, and the block is freed
      // below.
      if (!a->Defs) break;
      AttachObjectDefNames(a, block, size);
      return 0;
    case kChunkDefEffects:
      if (!a->Defs) break;
      rc = AttachObjectDefEffects(a, block, size);
      if (rc) FreeObjectDefs(a);
      return rc;
    case kChunkDefOffsets:
      if (!a->Defs) break;
      AttachObjectDefOffsets(a, block, size);
      return 0;
  }
  FreeBlock(block);
  return 0;
}

}  // namespace

int ReadAppDataHeader(ByteSource& source, StoredApp* app, bool checkProduct, uint32_t productCode) {
  uint8_t bytes[kDataHeaderSize];
  const int rc = source.Read(bytes, sizeof bytes);
  if (rc) return rc;
  std::memcpy(app->DataHeader.magic, bytes, 4);
  app->DataHeader.version = ReadU16(bytes + 4);
  app->DataHeader.unused = ReadU16(bytes + 6);
  app->DataHeader.productCode = ReadU32(bytes + 8);
  app->DataHeader.build = ReadU32(bytes + 12);
  // Tested before the version, so that a foreign file is reported as not being an application and
  // not as one of another version. The fields above are filled in even when the header is refused.
  if (std::memcmp(bytes, "PAME", 4) == 0)
    app->WideData = 0;
  else if (std::memcmp(bytes, "PAMU", 4) == 0)
    app->WideData = 1;
  else
    return kErrNotAppFile;
  if (app->DataHeader.version != kFormatVersion) return kErrVersion;
  // The product code matters only to callers that ask for the check; the format version is tested
  // for all.
  if (checkProduct && app->DataHeader.productCode != productCode) return kErrVersion;
  return 0;
}

int ReadAppChunks(ByteSource& source, StoredApp* app, ReaderHost& host) {
  // The host must know the code page before Run converts the first ANSI text; it receives 0 when
  // none is named.
  host.CodePageNamed(NamedCodePage(source));
  AppReader reader(source, app, host);
  return reader.Run();
}

void PreparePalette(uint8_t* dest, const uint8_t* src, ReaderHost& host) {
  // Source and destination may be the same block, as in FrameChunk, or overlap.
  if (dest != src) std::memmove(dest, src, 256 * 4);
  uint8_t mode[256 * 4];
  if (host.ModePalette(mode)) {
    // The first and last ten entries come from the display mode's palette when the host has one;
    // the 236 between them stay the application's.
    std::memcpy(dest, mode, 10 * 4);
    std::memcpy(dest + 246 * 4, mode + 246 * 4, 10 * 4);
  }
  for (int i = 0; i < 256; ++i) {
    uint8_t* entry = dest + 4 * i;
    const bool system = i < 10 || i >= 246;
    entry[3] = system ? 0 : 4;
    // Pure black is left to the system entries: a black entry from 10 to 245 gets 8 in its first
    // component.
    if (!system && entry[0] == 0 && entry[1] == 0 && entry[2] == 0) entry[0] = 8;
  }
}

bool GlobalValuesBlockValid(const uint8_t* block, uint32_t size) {
  if (size < 2) return false;
  // The 2-byte count is followed by 5 bytes per value: 3 values need 17 bytes. Extra bytes at the
  // end are accepted.
  return 2 + 5ull * ReadU16(block) <= size;
}

bool ShaderBlocksValid(const uint8_t* records, uint32_t recordsSize, uint32_t dataSize) {
  // `at` never exceeds recordsSize, so the difference cannot wrap. A remainder shorter than one
  // record is not looked at.
  for (uint32_t at = 0; recordsSize - at >= kShaderRecordSize; at += kShaderRecordSize)
    if (ReadU32(records + at + kShaderRecordDataOffset) > dataSize) return false;
  return true;
}

bool GlobalStringsBlockValid(const uint8_t* block, uint32_t size) {
  if (size < 4) return false;
  const uint32_t count = ReadU32(block);
  uint64_t at = 4;
  // Only whole units count, so an odd last byte cannot serve as half a terminator.
  const uint32_t units = size / 2;
  for (uint32_t i = 0; i < count; ++i) {
    // Each string takes at least its terminator.
    if (at + 2 > size) return false;
    const uint64_t unit = at / 2;
    uint64_t n = 0;
    while (unit + n < units && ReadU16(block + 2 * (unit + n))) ++n;
    if (unit + n >= units) return false;
    // Moves past the text and its terminator. In a 12-byte block with "AB" and "", `at` goes from
    // 4 to 10 and then to 12, which is just accepted.
    at += 2 * (n + 1);
  }
  return true;
}

int DataCheckValue(ByteSource& source, uint32_t start, uint32_t end, uint32_t* value) {
  *value = 0;
  if (end < start) return kErrFile;
  // The caller is in the middle of the chunk table; the position is put back once the range has
  // been read without error.
  const uint32_t back = source.Position();
  int rc = source.Seek(start);
  if (rc) return rc;
  uint8_t* block = static_cast<uint8_t*>(AllocBlock(kCheckBlock));
  if (!block) return kErrMemory;
  ChecksumStream sum;
  // `end` is exclusive and an empty range reads nothing. Blocks of 32 KB keep the memory needed
  // independent of the length of the range.
  for (uint32_t left = end - start; left && !rc;) {
    const uint32_t n = left < kCheckBlock ? left : kCheckBlock;
    rc = source.Read(block, n);
    if (!rc) sum.Add(block, n);
    left -= n;
  }
  FreeBlock(block);
  if (!rc) rc = source.Seek(back);
  *value = sum.Value();
  return rc;
}

void FreeStoredApp(StoredApp* a) {
  FreeAndClear(a->Name);
  FreeAndClear(a->EditorPath);
  FreeAndClear(a->KeyText);
  FreeAndClear(a->Text223A);
  FreeAndClear(a->BuildPath);
  FreeAndClear(a->Text2230);
  // The key is wiped before its block goes back to the allocator, so that it does not linger in
  // freed memory.
  if (a->KeyState) std::memset(a->KeyState, 0, kKeyMaterialSize);
  FreeAndClear(a->KeyState);
  FreeAndClear(a->MenuData);
  FreeAndClear(a->Block2239);
  FreeAndClear(a->IconBitmap);
  FreeAndClear(a->FrameHandles);
  a->FrameHandleCount = 0;
  FreeAndClear(a->FrameOffsets);
  FreeAndClear(a->FrameEnds);
  // Still needs FrameCount to reach each password, so the count must not be cleared before this
  // call.
  FreeFramePasswords(a);
  FreeAndClear(a->FirstPalette);
  FreeAndClear(a->GlobalValuesData);
  FreeAndClear(a->GlobalStringsData);
  FreeAndClear(a->EffectBank);
  FreeAndClear(a->AltEffectBank);
  FreeAndClear(a->ExtendedOptions);
  FreeAndClear(a->DisplayShaderBlocks[0]);
  FreeAndClear(a->DisplayShaderBlocks[1]);
  for (BankIndex& bank : a->Banks) {
    FreeAndClear(bank.Offsets);
    FreeAndClear(bank.ForwardMap);
    FreeAndClear(bank.ReverseMap);
    // Cleared together with the arrays, so that no count claims entries that are gone.
    bank.ItemCount = 0;
    bank.ReverseMapSize = 0;
  }
  FreeObjectDefs(a);
}

}  // namespace velm
