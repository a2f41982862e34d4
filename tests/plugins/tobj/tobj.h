// The test object plug-in "tobj.vlx": the entry points the runtime calls on
// object plug-ins (the broadcasts and a window procedure included), each
// logging its call, with answers a test sets through TobjConfigure. Its edit
// data holds two image handles and a font handle it reports through EnumElts
// and a path it maps through UpdateFileNames. Its action 80 logs the two
// values it is called with; its action 81 raises its condition 80 (which
// holds) for its object at once, from a frame of the size its first value
// gives, and redraws the main window afterwards when its second value is
// nonzero; its action 82 logs the bytes (or units) of the text its first
// value points to. Its expression 80 gives its configured text as a string. It keeps
// a font for its objects, which it reports and takes through
// GetRunObjectFont and SetRunObjectFont (logging the face name it is given).
// Its display routine may ask for a redisplay. Its window procedure may end
// the frame on a menu command of its own, writing an end request into the
// run frame as plug-ins compiled for this runtime do, or raise its condition
// 80 on a message of the frame window. Its objects may each have a control
// window of their own, which raises condition 80 on a message posted to it,
// from its window procedure or from a timer procedure.
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/platform.h"

#pragma pack(push, 1)
struct TobjEdit {
  uint32_t Size;       // of the edit data
  uint32_t Word4;
  uint32_t Version;    // the plug-in version that wrote it
  uint16_t Images[2];  // image handles reported by EnumElts (0xFFFF: none)
  uint16_t Font;       // a font handle reported by EnumElts (0xFFFF: none)
  union {
    wchar_t PathW[260];  // mapped by UpdateFileNames (a plug-in taking wide strings)
    char PathA[260];     // or, for one taking ANSI strings
  };
};
#pragma pack(pop)

// What the plug-in answers.
struct TobjConfig {
  int WideStrings = 1;         // GetInfos(8)
  int16_t EditVersion = 1;     // the edit-data version in the information block
  uint32_t Identifier = 0x4A424F54;  // "TOBJ"
  // UpdateEditStructure: 0 gives no block; else a block of this size holding
  // the old edit data (cut or padded with bytes 0xE0, 0xE1, ...) with its
  // size and version words set.
  uint32_t UpdatedSize = 0;
  // GetRunObjectDataSize (its low 16 bits count); 0 answers the least record.
  uint32_t RecordSize = 0;
  uint32_t CreateResult = 0;   // CreateRunObject's answer
  uint32_t HandleResult = 0;   // HandleRunObject's answer
  uintptr_t Surface = 0;       // GetRunObjectSurface's answer
  uintptr_t Mask = 0;          // GetRunObjectCollisionMask's answer
  int InitializeResult = 0;    // Initialize's answer (nonzero refuses)
  int InfoResult = 1;          // GetRunObjectInfos's answer
  uint32_t Options = 0;        // the information block's options (0x80: WindowProc joins the frame)
  uint8_t Priority = 0;        // and the window procedure's priority
  // Given to each object CreateRunObject makes, with its rectangle at its
  // position (the frame unscrolled).
  int32_t Width = 0, Height = 0;
  // Nonzero: DisplayRunObject asks for another redisplay, writing the
  // request word of its object's motion area (when it has one).
  int RedisplayFromDisplay = 0;
  // Expression 80's string: these bytes, up to the first zero, as they are
  // (a plug-in taking ANSI strings) or one wide character each.
  char Text[32] = {};
  // The face name of the font the plug-in starts with, as Text.
  char Face[32] = {'A', 'r', 'i', 'a', 'l'};
  // Nonzero: a WM_COMMAND of this identifier that reaches the window
  // procedure writes EndRequest into the run frame's 16-bit end request at
  // byte EndRequestOffset (the runtime's own headers give the place), and
  // the command is handled.
  uint16_t EndCommand = 0;
  int16_t EndRequest = 0;
  uint32_t EndRequestOffset = 0;
  // Nonzero: this message of the frame window, reaching the window
  // procedure, raises condition 80 for the object made last (and is left to
  // the others).
  uint32_t RaiseOnMessage = 0;
  // Nonzero: each object CreateRunObject makes gets a control window of its
  // own (class kTobjControlClass), a child of the frame window of the
  // application then current, destroyed with the object. kTobjRaiseNow posted
  // to it raises condition 80 for its object from its window procedure;
  // kTobjRaiseFromTimer raises it from a timer procedure a moment later.
  int ControlWindow = 0;
};

constexpr wchar_t kTobjControlClass[] = L"TobjControl";
constexpr UINT kTobjRaiseNow = WM_APP + 1, kTobjRaiseFromTimer = WM_APP + 2;

extern "C" {
// Sets the answers and empties the log.
typedef void(VELM_STDCALL* TobjConfigureFn)(const TobjConfig* config);
// Copies the log ("Name detail\n" per call) into `out`; its full length.
typedef int(VELM_STDCALL* TobjLogFn)(char* out, int size);
}
