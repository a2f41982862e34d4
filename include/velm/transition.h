// CTransition: the transition object that the transitions library velmwipe
// hands to its callers (the player's frame and object fades, the authoring
// tool's setup pages), and the library's exported functions.
//
// The object is a table of 17 operations followed by one member, the owned
// implementation. Every operation is stdcall with the object as its first
// argument (on i686 `this` travels on the stack, as a COM method's does), and
// callers reach them by slot: never reorder, insert or remove one. Slot 0 is
// Delete and slot 16 Destroy(flags): the class has no C++ virtual destructor,
// which would take two slots with this compiler.
//
// An object whose implementation is null answers every operation with a fixed
// default (see the comments); none fails outright.
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/platform.h"

class cSurfaceHandle;
class CTransitionImpl;

// Flags of Step and StepEx.
enum : int {
  kTransitionIn = 0x1,           // source 2 comes in (a frame or an object appears)
  kTransitionOut = 0x2,          // source 1 goes out
  kTransitionTransparent = 0x4,  // the drawn image has a transparent colour
  kTransitionBackground = 0x8,   // object fades: the marked side is the window's background
};

// Mode bits of GetMode. Every transition sets kTransitionModeBase.
enum : uint32_t {
  kTransitionModeBase = 0x3,
  kTransitionModeBackground = 0x4,  // the caller captures the background under an object first
  kTransitionModeClear = 0x8,       // the caller's rendering pass on the work surface clears it
};

// Query codes; Query(kTransitionQueryHardware, nonzero) asks whether StepEx
// can draw straight onto a hardware-accelerated destination.
enum : int { kTransitionQueryHardware = 1 };

// The version GetVersion reports: 2 and above offer StepEx.
enum : int { kTransitionVersion = 2 };

class CTransition {
 public:
  // Destroys the object and its implementation (Destroy with 1); nothing for
  // a null object.
  /*  0 */ virtual void VELM_STDCALL Delete();
  /*  1 */ virtual int VELM_STDCALL GetVersion();
  // The transition's name into a UTF-16 buffer of `size` characters; its
  // length [0].
  /*  2 */ virtual int VELM_STDCALL GetName(wchar_t* buffer, int size);
  // The four-character id [0].
  /*  3 */ virtual uint32_t VELM_STDCALL GetID();
  /*  4 */ virtual uint32_t VELM_STDCALL GetMode();
  // Writes the parameter block when `buffer` is not null; its size in bytes [0].
  /*  5 */ virtual int VELM_STDCALL GetParams(void* buffer);
  // A modeless setup dialog in `parent`, or 0 [0].
  /*  6 */ virtual HWND VELM_STDCALL CreateSetupDialog(HWND parent, intptr_t unused);
  // Closes the setup dialog, first taking its values when `take` is nonzero;
  // 1 [1].
  /*  7 */ virtual int VELM_STDCALL CloseSetupDialog(int take);
  // Starts the clock for `duration` milliseconds (0 runs 1 ms); 1 [0].
  /*  8 */ virtual int VELM_STDCALL Start(uint32_t duration);
  // Draws the picture of the current time into `destination`. `changed`, when
  // not null, receives a list of the changed rectangles ended by an all-zero
  // one, or null when the whole destination may have changed. 1 when drawn [0].
  /*  9 */ virtual int VELM_STDCALL Step(cSurfaceHandle* destination, cSurfaceHandle* source1,
                                         cSurfaceHandle* source2, int flags, RECT** changed);
  /* 10 */ virtual void VELM_STDCALL End();
  // Nonzero once the duration has passed [1].
  /* 11 */ virtual int VELM_STDCALL IsCompleted();
  // Milliseconds from the start to the last step [0].
  /* 12 */ virtual uint32_t VELM_STDCALL GetElapsed();
  /* 13 */ virtual void VELM_STDCALL SetElapsed(uint32_t milliseconds);
  /* 14 */ virtual int VELM_STDCALL Query(int code, int value);
  // Draws at (x, y) of `destination` combined with the caller's blit mode and
  // ink effect (object fades on hardware surfaces). `unused` is never read or
  // written. 1 when drawn [0].
  /* 15 */ virtual int VELM_STDCALL StepEx(cSurfaceHandle* destination, int x, int y, cSurfaceHandle* source1,
                                           cSurfaceHandle* source2, int flags, void* unused, int blitMode,
                                           int inkEffect, uintptr_t inkParameter, int blitFlags);
  // Destroys the implementation, then frees this object when bit 0 of
  // `flags` is set.
  /* 16 */ virtual void VELM_STDCALL Destroy(int flags);

  CTransitionImpl* implementation;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
VELM_LAYOUT_OFFSET(CTransition, implementation, 4);
VELM_LAYOUT_SIZE(CTransition, 8);
#pragma GCC diagnostic pop

// The library's exports, by name (undecorated on both targets).
extern "C" {
// A new transition of id `id`, its parameters read from `block` when that is
// not null; null for a nonzero `reserved`, an unknown id or no memory.
CTransition* VELM_STDCALL CreateTransition(int reserved, uint32_t id, const void* block, uint32_t size);
uint32_t VELM_STDCALL GetModuleID();    // "STDT"
int VELM_STDCALL GetModuleName(wchar_t* buffer, int size);
uint32_t VELM_STDCALL GetModuleType();  // "VLWP"
int VELM_STDCALL GetTransCount();
// Per transition index 0 .. GetTransCount() - 1; 0 for any other index.
uint32_t VELM_STDCALL GetTransID(int index);
uint32_t VELM_STDCALL GetTransMode(int index);
int VELM_STDCALL GetTransName(int index, wchar_t* buffer, int size);
int VELM_STDCALL IsUnicode();
}

// The entry point a caller binds with GetProcAddress(module, "CreateTransition").
typedef CTransition*(VELM_STDCALL* CreateTransitionProc)(int reserved, uint32_t id, const void* block, uint32_t size);

// A four-character code as a 32-bit value whose bytes read as the text in memory.
constexpr uint32_t TransitionCode(const char (&text)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}
