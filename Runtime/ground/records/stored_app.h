// What the application data gives an application object: the headers, texts,
// frame and bank indexes, global blocks, object definitions and the other
// blocks of the chunk table. The player's application object (PlayerApp)
// begins with this record; the readers fill it without any Windows call.
#pragma once

#include <cstdint>

#include "ground/records/app_format.h"
#include "ground/records/wide_text.h"

namespace velm {

// A velmkit file handle as the stored records keep it (a Windows HANDLE);
// kNoFile is "none".
using FileHandle = void*;
inline FileHandle NoFile() { return reinterpret_cast<FileHandle>(static_cast<intptr_t>(-1)); }

// The player's banks.
enum : int { kBankImages = 0, kBankFonts = 1, kBankSounds = 2, kBankMusics = 3, kBankCount = 4 };

// The index of one bank of the application data and its handle maps.
struct BankIndex {
  FileHandle File;          // the file holding the bank's data, NoFile() when absent
  uint32_t DataPosition;    // position of the bank data chunk's body
  uint16_t ItemCount;       // application handles 0 .. count - 1
  uint32_t* Offsets;        // absolute file position per item, 0 = no item
  uint16_t* ForwardMap;     // count + 1 entries: library handle per application handle (0 none)
  uint16_t ReverseMapSize;  // entries of ReverseMap (initially 256)
  uint16_t* ReverseMap;     // application handle per library handle (0xFFFF none)
};

// A file carried in the application data (chunk 0x2238): read in place from
// the application file or extracted to a temporary copy on demand.
constexpr uint32_t kEmbeddedNameUnits = 260;
struct EmbeddedFile {
  WideChar Name[kEmbeddedNameUnits];  // as stored (NUL-ended), then mapped to where the application runs
  WideChar* TempPath;                 // the extracted copy (a player block), null while not extracted
  uint32_t Size;                      // of the file's data
  uint32_t Offset;                    // file position of the data in the application file
  uint32_t UseCount;                  // outstanding real-path requests
};

// ObjectDef.state bits.
enum : uint32_t {
  kDefLoaded = 0x01,
  kDefBankItemsLoaded = 0x02,
  kDefLoadPending = 0x04,
  kDefReleasePending = 0x08,
  kDefUsedInFrame = 0x10,
  kDefReloadWhenPlaced = 0x20,
  kDefBanksAtFrameStart = 0x40,
};
// ObjectDef.options bits.
enum : uint16_t {
  kDefOptionBanksOnCreate = 0x0001,
  kDefOptionNotAtFrameStart = 0x0040,
};

// ObjectType codes.
enum : int {
  kTypeShapeBackdrop = 0,
  kTypeImageBackdrop = 1,
  kTypeAnimated = 2,
  kTypeText = 3,
  kTypeQuestion = 4,
  kTypeScore = 5,
  kTypeLives = 6,
  kTypeCounter = 7,
  kTypeRichText = 8,
  kTypeSubApplication = 9,
  kTypeFirstExtension = 32,
};

// An object definition of the application.
struct ObjectDef {
  uint16_t Handle;          // what placements, events and creations name
  uint16_t Type;            // ObjectType
  uint16_t Options;
  uint16_t Reserved2;       // cleared at every frame load that loads the definition
  uint32_t InkEffect;       // low 16 bits: the ink-effect code (13 shader effect)
  uint32_t InkEffectParam;
  const WideChar* Name;     // into the names block ("" when the block has no more names)
  uint8_t* Data;            // the loaded definition data, null while not loaded
  uint32_t DataSize;        // its size (the stored unpacked size)
  uint32_t DataPosition;    // absolute position of the stored data
  uint32_t State;
  uint16_t PlacementCount;  // placements in the frame being loaded
  uint8_t* EffectParams;    // the shader-effect parameter record inside the effects block, or null
  uint32_t EffectParamsSize;
  void* EffectObject;       // an effect object owned by the definition
};

// The record every application object starts with.
struct StoredApp {
  AppDataHeader DataHeader;
  AppHeader Header;
  uint8_t WideData;             // 1 "PAMU", 0 "PAME"
  uint32_t HeaderChecksum;      // of the header chunk as read
  uint32_t DataOffset;          // file position of the data header
  FileHandle File;              // the open application file (NoFile() none)

  WideChar* Name;               // chunk 0x2224
  WideChar* EditorPath;         // 0x222E
  WideChar* KeyText;            // 0x223B
  WideChar* Text223A;
  WideChar* BuildPath;          // 0x222F
  WideChar* Text2230;
  uint8_t* KeyState;            // kKeyMaterialSize bytes once the header chunk is read

  uint8_t* MenuData;            // 0x2226
  uint32_t MenuDataSize;
  uint8_t* Block2239;
  uint32_t Block2239Size;
  uint8_t* IconBitmap;          // 0x2235
  uint32_t IconBitmapSize;
  uint32_t Chunk222CPosition;   // body position and size of chunk 0x222C (kept for the shell)
  uint32_t Chunk222CSize;

  // Frames.
  uint32_t FrameCount;          // entries of FrameOffsets (the header's frame count)
  uint32_t FramesSeen;          // frame chunks read; the frame count afterwards
  uint32_t FrameHandleCount;
  uint16_t* FrameHandles;       // 0x222B: frame index per frame handle
  uint32_t* FrameOffsets;       // body position of each frame chunk (0: never seen)
  uint32_t* FrameEnds;          // end of each frame chunk's body
  WideChar** FramePasswords;    // one per frame, null when no frame has one
  uint32_t PasswordCount;
  uint8_t* FirstPalette;        // the first frame palette met, prepared
  uint32_t FirstPaletteSize;

  // The data check value.
  uint32_t DataCheckStart;      // header position of chunk 0x222F
  uint8_t DataCheckPending;
  uint8_t DataCheckFailed;
  uint8_t KeyBuilt;
  uint8_t EditorPathRead;       // chunk 0x222E was read: no build path opens the check

  // Run-time globals as stored.
  uint8_t* GlobalValuesData;    // 0x2232
  uint32_t GlobalValuesSize;
  uint8_t* GlobalStringsData;   // 0x2233: u32 count, count NUL-ended UTF-16 strings
  uint32_t GlobalStringsSize;

  // Effects and options.
  uint8_t* EffectBank;          // 0x2243 (or 0x225A)
  uint32_t EffectBankSize;
  uint8_t* AltEffectBank;       // 0x225A until it replaces EffectBank or is freed
  uint32_t AltEffectBankSize;
  uint8_t NeedsFrameSurface;
  uint8_t EffectsUseFlag;
  uint8_t* ExtendedOptions;     // 0x2245
  uint32_t ExtendedOptionsSize;
  uint32_t CodePageWord;        // 0x2246
  uint32_t LoadTextEncoding;    // 0x224D (initially 0 and 3)
  uint32_t SaveTextEncoding;
  uint32_t LocaleId;            // 0x2251
  uint32_t DisplayShaderSizes[2];
  uint8_t* DisplayShaderBlocks[2];  // 0x2258, 0x2259

  // Movement plug-ins (chunk 0x223E).
  uint32_t MovementPluginCount;
  void* MovementPlugins;

  // Banks.
  BankIndex Banks[kBankCount];

  // Object definitions.
  uint32_t DefCount;
  ObjectDef* Defs;              // in the order of the headers chunk
  ObjectDef** DefTable;         // pointers in array order
  uint32_t DefHandleMapSize;    // highest handle + 1
  uint16_t* DefHandleMap;       // index per handle, 0xFFFF none
  int32_t UsedDefCursor;
  int32_t UnusedDefCursor;
  WideChar* DefNames;           // the names block
  uint32_t DefNamesSize;
  uint8_t* DefEffects;          // the effect parameters block
  uint32_t DefEffectsSize;
  uint8_t* DefOffsets;          // the offsets block
  uint32_t DefDataBase;         // body position of chunk 0x2256
  uint8_t DefHeadersRead;

  // Context of the reading: a sub-application's options and sharing.
  uint8_t IsSubApp;
  uint32_t SubAppOptions;
  uint32_t FrameWindowStyle;
  uint32_t ShareControls, ShareLives, ShareScores, ShareValues, ShareStrings;
};

// Frees every block the reader filled in (texts, tables, blocks, banks'
// tables, definitions' data and blocks) and clears the fields; the owner of
// plug-in and Windows resources frees those first.
void FreeStoredApp(StoredApp* app);

}  // namespace velm
