// The Windows types that the player's records name (app_state.h and the
// headers of include/velm/ it includes), for the native fuzz targets that
// build the event engine: types only, no routine. The event engine's units
// they build make no Windows call; a unit that makes one does not compile
// here. With -fshort-wchar, wchar_t is 16 bits as on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(sizeof(wchar_t) == 2, "the event engine's texts are UTF-16: build with -fshort-wchar");

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uint32_t COLORREF;

typedef void* HANDLE;
typedef HANDLE HGLOBAL;
typedef struct HWND__* HWND;
typedef struct HMENU__* HMENU;
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct HPALETTE__* HPALETTE;
typedef struct HICON__* HICON;
typedef HICON HCURSOR;

typedef struct tagPOINT {
  LONG x, y;
} POINT;
typedef struct tagRECT {
  LONG left, top, right, bottom;
} RECT;
typedef struct tagWINDOWPLACEMENT {
  UINT length, flags, showCmd;
  POINT ptMinPosition, ptMaxPosition;
  RECT rcNormalPosition;
} WINDOWPLACEMENT;
