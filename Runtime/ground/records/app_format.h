// The stored form of an application: the 16-byte data header, the chunk
// envelope, the chunk and sub-chunk ids, the application header's fields and
// flags, and the player's error codes that the readers return.
#pragma once

#include <cstdint>

namespace velm {

// Player error codes: the identifiers of the player's message strings.
enum : int {
  kErrWindow = 2,
  kErrAppInit = 3,
  kErrOpenFile = 4,
  kErrMemory = 8,
  kErrFile = 9,
  kErrCannotFind = 13,
  kErrTempDriveFull = 14,
  kErrVersion = 19,
  kErrNotAppFile = 20,
  kErrCannotLoad = 21,
  kErrCannotInitApp = 23,
  // Silent failure: an enciphered body without (valid) key material, and
  // failures whose message was shown where they arose.
  kErrSilent = -1,
};

// AppDataHeader.
constexpr uint32_t kDataHeaderSize = 16;
constexpr uint16_t kFormatVersion = 0x0302;
struct AppDataHeader {
  uint8_t magic[4];       // "PAMU" (UTF-16 texts) or "PAME" (ANSI texts)
  uint16_t version;       // kFormatVersion
  uint16_t unused;
  uint32_t productCode;
  uint32_t build;         // build number of the authoring tool
};
static_assert(sizeof(AppDataHeader) == 16, "AppDataHeader: 16 bytes");

// Chunk envelope: u16 id, u16 flags, u32 body size, then the body.
constexpr uint32_t kChunkHeaderSize = 8;
enum : uint16_t {
  kChunkCompressed = 0x1,
  kChunkEnciphered = 0x2,
};

// Chunk ids of the application data.
enum : uint16_t {
  kChunkHeader = 0x2223,
  kChunkName = 0x2224,
  kChunkMenu = 0x2226,
  kChunkExtractionFolder = 0x2227,
  kChunkExtensionsOld = 0x2228,
  kChunkVersion1A = 0x2229,
  kChunkFrameHandles = 0x222B,
  kChunk222C = 0x222C,
  kChunkEditorPath = 0x222E,
  kChunkBuildPath = 0x222F,
  kChunk2230 = 0x2230,
  kChunkGlobalValues = 0x2232,
  kChunkGlobalStrings = 0x2233,
  kChunkExtensions = 0x2234,
  kChunkIcon = 0x2235,
  kChunkVersion1B = 0x2236,
  kChunkEmbeddedFiles = 0x2238,
  kChunk2239 = 0x2239,
  kChunk223A = 0x223A,
  kChunkKeyText = 0x223B,
  kChunkMovementPlugins = 0x223E,
  kChunkVersion1C = 0x223F,
  kChunkDataCheck = 0x2242,
  kChunkEffectBank = 0x2243,
  kChunkExtendedOptions = 0x2245,
  kChunkCodePage = 0x2246,
  kChunkTextEncodings = 0x224D,
  kChunkLocale = 0x2251,
  kChunkDefHeaders = 0x2253,
  kChunkDefNames = 0x2254,
  kChunkDefEffects = 0x2255,
  kChunkDefDataBase = 0x2256,
  kChunkDefOffsets = 0x2257,
  kChunkShaderBlocks = 0x2258,
  kChunkShaderSizes = 0x2259,
  kChunkAltEffectBank = 0x225A,
  kChunkFrame = 0x3333,
  kChunkBankOffsets = 0x5555,  // + bank (0 images, 1 fonts, 2 sounds, 3 musics)
  kChunkBankData = 0x6666,     // + bank
  kChunkEnd = 0x7F7F,
};

// Sub-chunk ids of a frame chunk.
enum : uint16_t {
  kFrameHeader = 0x3334,
  kFrameName = 0x3335,
  kFramePassword = 0x3336,
  kFramePalette = 0x3337,
  kFramePlacements = 0x3338,
  kFrameFadeIn = 0x333B,
  kFrameFadeOut = 0x333C,
  kFrameEvents = 0x333D,
  kFrameLayers = 0x3341,
  kFrameVirtualRect = 0x3342,
  kFrame3343 = 0x3343,
  kFrameRandomSeed = 0x3344,
  kFrameLayerEffects = 0x3345,
  kFrameTimerFactor = 0x3347,
  kFrameEffect = 0x3349,
  kFrame334C = 0x334C,
};

// The application header (chunk 0x2223), 112 bytes.
constexpr uint32_t kAppHeaderSize = 112;
struct AppHeader {
  uint32_t size;
  uint16_t flags1;
  uint16_t flags2;
  uint16_t modeWord;       // display mode (3 = 256 colours)
  uint16_t flags3;
  int16_t windowWidth;
  int16_t windowHeight;
  int32_t initialScore;    // complemented
  int32_t initialLives;    // complemented
  uint16_t controlTypes[4];
  uint16_t controlKeys[4][8];
  uint32_t borderColour;
  uint32_t frameCount;
  uint32_t frameRate;
  uint8_t options[4];
};
static_assert(sizeof(AppHeader) == kAppHeaderSize, "AppHeader: 112 bytes");

// Flags of the application header.
enum : uint16_t {
  // First flag word.
  kFlags1MachineIndependent = 0x0008,
  kFlags1FrameSurface = 0x0010,
  kFlags1StretchedDisplay = 0x0010,
  kFlags1MenuShown = 0x0100,
  kFlags1MaximisedWindow = 0x0200,
  kFlags1SampleChannels48 = 0x0400,
  kFlags1FullScreen = 0x0800,
  kFlags1KeepMenuItem401 = 0x1000,
  kFlags1TimerMovements = 0x8000,
  kFlags1BanksCompressed = 0x8000,
  // Second flag word.
  kFlags2KeepSounds = 0x0001,
  kFlags2NoPasswords = 0x0004,
  kFlags2WindowOption4 = 0x0008,
  kFlags2NoCloseCommand = 0x0200,
  kFlags2HiddenMainWindow = 0x0400,
  kFlags2KeepVisualStyles = 0x0800,
  kFlags2MultipleDocument = 0x4000,
  kFlags2RunWhilePaused = 0x8000,
  // Third flag word.
  kFlags3NoSharing = 0x0008,
  kFlags3Direct3D = 0xC000,
};

// Flags of a frame's header.
enum : uint32_t {
  kFrameTitleShowsName = 0x0001,
  kFrameScreenBackground = 0x0002,
  kFrameNoBackgroundFill = 0x0004,
  kFramePlaneCoordinates = 0x0020,
  kFrameHasPassword = 0x0040,
  kFrameFitted = 0x0100,
  kFrameBanksOnCreate = 0x0400,
  kFrameNoEffectSurface = 0x0800,
  kFrameUnsharedGlobals = 0x1000,
  kFrameRecordInput = 0x4000,
  kFrameBackdropBanks = 0x10000,
  kFrameNotLoadable = 0x40000,
  kFrameNoWindowClear = 0x80000,
  kFrameAllBanks = 0x100000,
};

// The largest width or height of a frame that the frame header or a position
// file may give; a larger (or negative) one is damaged data.
constexpr int32_t kMaxFrameSide = 0x1000000;
inline bool FrameSizeValid(int32_t width, int32_t height) {
  return width >= 0 && width <= kMaxFrameSide && height >= 0 && height <= kMaxFrameSide;
}

// The options word of a sub-application's record (the nested application
// keeps a copy as SubAppOptions).
enum : uint32_t {
  kSubShareGlobals = 0x1,      // global values and strings are the parent's
  kSubShareLives = 0x2,
  kSubShareScores = 0x4,
  kSubStretch = 0x0010,        // the nested frame is stretched to the object (sets kSubKeepSize)
  kSubPopup = 0x0020,          // a pop-up window: its position is in screen coordinates
  kSubTitleBar = 0x0040,
  kSubToolWindow = 0x0080,     // with a title bar: a tool window
  kSubBorder = 0x0100,
  kSubResizable = 0x0200,
  kSubSystemMenu = 0x0400,
  kSubIgnoreClose = 0x0800,    // the window's close command is ignored
  kSubModal = 0x1000,          // runs with its parent paused, pacing its own frames
  kSubDialogFrame = 0x2000,
  kSubOwnData = 0x4000,        // runs a frame of the running application's own data
  kSubHideOnClose = 0x8000,    // the window's close command hides it
  kSubKeepSize = 0x10000,      // the nested window takes the object's size
  kSubClipSiblings = 0x40000,
  kSubShareControls = 0x80000,  // players' controls and names are the parent's
  kSubMdiChild = 0x100000,     // an MDI child: not moved with its object
  kSubDocked = 0x200000,       // docked to the side kSubDockSide gives
  kSubDockSide = 0xC00000,     // 0 left, 0x400000 top, 0x800000 right, 0xC00000 bottom
  kSubDockTop = 0x400000,
  kSubDockRight = 0x800000,
  kSubSizeGiven = 0x1000000,   // set only while action 85 makes a pop-up again: its old window size is kept
  kSubActiveWhenInactive = 0x2000000,  // an inactive MDI child still gets the menu commands
  kSubDrawnIntoParent = 0x4000000,     // drawn into the parent frame's image (Direct3D only)
};

}  // namespace velm
