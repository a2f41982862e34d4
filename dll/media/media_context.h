// The media context record and the library-wide media state: the screen's
// mode code, the library module, the per-thread context lists and the hooks
// through which the areas built on the context (windows, banks, sounds) take
// part in its mode changes and its destruction.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

#include "velm/containers.h"
#include "velm/media.h"
#include "velm/platform.h"

class cSurfaceImplementation;
struct SharedPalette;
struct BankTable;
struct IDirectDraw7;

// One sample channel of a context.
struct SoundChannel {
  uint32_t soundHandle;  // bank handle, 0 = none
  void* name;            // owned copy of the name played, or null
  uint32_t flags;        // low 16 bits the play flags; bit 16 locked
  void* sound;           // the CSound playing on it (owned), or null
  int32_t volume;        // 0..100
  int32_t pan;           // -100..100
  int32_t frequency;     // Hz, 0 = the sound's own rate
};

// The music slot of a context.
struct MusicChannel {
  int32_t deviceId;  // MCI device, -1 = no music open
  uint32_t musicHandle;
  uint32_t playFlags;
  HWND notifyWindow;
  int32_t loopsLeft;
  int32_t paused;
  int32_t savedPosition;
  void* name;  // owned copy when played by name
};

enum : int { kSoundChannels = 48, kAtlasObjects = 8, kBankCount = 6 };

// Font face substitutions of a context.
using FaceNameMap = std::map<std::wstring, std::wstring>;

struct MediaContext {
  HINSTANCE instance;       // the caller's module instance
  uint16_t modeWord;        // mode code and display-module flags
  uint16_t stateWord;       // bit 0 while being destroyed
  int32_t blackIndex;       // context palette entry nearest to black
  SharedPalette* palette;   // the context palette (one reference)
  BankTable* banks[kBankCount];
  int32_t reserved[2];
  cSurfaceImplementation* backBuffer;  // a buffer surface at the mode's depth
  int32_t mainVolume;       // 0..100
  int32_t mainPan;          // -100..100
  int32_t channelCount;     // 1..48
  SoundChannel channels[kSoundChannels];
  MusicChannel music;
  IndexList windows;        // the context's display windows
  IDirectDraw7* directDraw; // made on demand for vertical-blank timing
  uint32_t drawnFrames;     // sprite drawing passes of the context's windows
  uint32_t lastDrawTime;    // milliseconds: creation or the last drawing pass
  cSurfaceImplementation* atlas[kAtlasObjects];
  int32_t purgePosition;    // bank-4 index where the next purge resumes
  FaceNameMap* faceNames;
  int32_t faceNameCount;
  HPALETTE lentPalette;     // the caller's HPALETTE lent to the context palette
  IndexList* ownerList;     // the context list of the thread that created it
  // Per bank, a value changed whenever an item is added, replaced or freed
  // (GetBankStamp); 0 until the first change.
  uint64_t bankStamps[kBankCount];
};

namespace velm {

// The mode code of a depth (0..8 -> 3, 9..15 -> 6, 16 -> 7, 17..24 -> 4,
// above -> 8); the depth of a mode code is ModeDepth (velm/image_data.h).
int DepthMode(int depth);

// The screen's mode code, found on first need from the screen DC (8 without
// one).
int ScreenModeCode();

// The library module and its file name, recorded when the library is loaded
// (null / empty when the code is linked into a program).
HMODULE LibraryModule();
const wchar_t* LibraryFileName();

// The calling thread's context list, or null.
IndexList* GetThreadContextList();

// Hooks of the areas built on the context. Each area sets its own the first
// time it attaches something to a context, so a context never holds anything
// whose area has not set its hook.
struct ContextHooks {
  void (*destroyWindows)(MediaContext* context);  // destroys every window
  void (*modeChanged)(MediaContext* context);     // windows take the mode word
  void (*stopSounds)(MediaContext* context);      // stops the music and samples
  void (*freeBanks)(MediaContext* context);       // frees banks 0 (2, 3, 4), 5, 1
};
ContextHooks& MediaContextHooks();

// Sets the context palette from a shared palette (one more reference) or the
// HPALETTE's colours (0: the default palette) and puts it on the back buffer.
// The HPALETTE becomes the shared palette's GDI palette while the context
// uses it; it stays the caller's.
void SetContextPaletteInternal(MediaContext* context, HPALETTE palette, SharedPalette* shared);
// Takes the caller's HPALETTE back from the context palette, so that freeing
// the shared palette never deletes it.
void ReturnLentPalette(MediaContext* context);

// The palette of a mode word: the 2- or 16-colour palette, the context palette
// (or the default palette without a context) for mode 3, null otherwise.
const LOGPALETTE* ModePalette(int mode, const MediaContext* context);
// The mode palette's entries as RGBQUADs into `out` when given; the entry
// count.
int GetModePaletteRGBQuads(RGBQUAD* out, int mode, MediaContext* context);

// Makes the context's DirectDraw object when it has none; true when it has
// one afterwards.
bool EnsureDirectDraw(MediaContext* context);

// What the library does when it is loaded and unloaded and when threads start
// and end (reasons as DllMain's). Returns 1.
int LibraryAttach(HMODULE module, DWORD reason);

}  // namespace velm
