// The Windows types that the player's headers name, for the native fuzz
// targets that build its event engine and object code (fuzz_string_expressions,
// fuzz_object_pass): handles as pointers to types of their own, the records
// with their Windows layout (LONG and WCHAR as 32 and 16 bits: these targets
// are built with -fshort-wchar), and the few Windows calls the object code
// makes, which native_velmkit.cpp stands in for. A unit that calls anything
// else does not compile here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>  // as the system's windows.h brings string.h

static_assert(sizeof(wchar_t) == 2, "the player's texts are UTF-16: build with -fshort-wchar");

#define WINAPI
#define CALLBACK
#define APIENTRY
#define MAX_PATH 260
#define TRUE 1
#define FALSE 0
#define CP_ACP 0

typedef int BOOL;
typedef unsigned char BYTE;
typedef int16_t SHORT;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef uintptr_t UINT_PTR;
typedef uint32_t COLORREF;
typedef uint32_t MMRESULT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef void* HANDLE;
typedef wchar_t WCHAR;
typedef char CHAR;

#define VELM_NATIVE_HANDLE(name) \
  struct name##__;               \
  typedef struct name##__* name;
VELM_NATIVE_HANDLE(HWND)
VELM_NATIVE_HANDLE(HINSTANCE)
VELM_NATIVE_HANDLE(HDC)
VELM_NATIVE_HANDLE(HFONT)
VELM_NATIVE_HANDLE(HPALETTE)
VELM_NATIVE_HANDLE(HICON)
VELM_NATIVE_HANDLE(HMENU)
VELM_NATIVE_HANDLE(HRGN)
VELM_NATIVE_HANDLE(HPEN)
VELM_NATIVE_HANDLE(HBRUSH)
VELM_NATIVE_HANDLE(HHOOK)
VELM_NATIVE_HANDLE(HBITMAP)
#undef VELM_NATIVE_HANDLE
typedef HINSTANCE HMODULE;
typedef HICON HCURSOR;
typedef HANDLE HGLOBAL;

struct RECT {
  LONG left, top, right, bottom;
};
struct POINT {
  LONG x, y;
};
struct SIZE {
  LONG cx, cy;
};
struct FILETIME {
  DWORD dwLowDateTime, dwHighDateTime;
};
struct PALETTEENTRY {
  BYTE peRed, peGreen, peBlue, peFlags;
};
struct LOGPALETTE {
  WORD palVersion, palNumEntries;
  PALETTEENTRY palPalEntry[1];
};
struct LOGFONTW {
  LONG lfHeight, lfWidth, lfEscapement, lfOrientation, lfWeight;
  BYTE lfItalic, lfUnderline, lfStrikeOut, lfCharSet, lfOutPrecision, lfClipPrecision, lfQuality, lfPitchAndFamily;
  WCHAR lfFaceName[32];
};
struct LOGFONTA {
  LONG lfHeight, lfWidth, lfEscapement, lfOrientation, lfWeight;
  BYTE lfItalic, lfUnderline, lfStrikeOut, lfCharSet, lfOutPrecision, lfClipPrecision, lfQuality, lfPitchAndFamily;
  CHAR lfFaceName[32];
};
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth, biHeight;
  WORD biPlanes, biBitCount;
  DWORD biCompression, biSizeImage;
  LONG biXPelsPerMeter, biYPelsPerMeter;
  DWORD biClrUsed, biClrImportant;
};
struct RGBQUAD {
  BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};
struct WINDOWPLACEMENT {
  UINT length, flags, showCmd;
  POINT ptMinPosition, ptMaxPosition;
  RECT rcNormalPosition;
};
struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime, ftLastAccessTime, ftLastWriteTime;
  DWORD nFileSizeHigh, nFileSizeLow, dwReserved0, dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};
struct JOYINFOEX {
  DWORD dwSize, dwFlags, dwXpos, dwYpos, dwZpos, dwRpos, dwUpos, dwVpos, dwButtons, dwButtonNumber, dwPOV,
      dwReserved1, dwReserved2;
};
struct JOYCAPSW {
  WORD wMid, wPid;
  WCHAR szPname[32];
};

// The calls of the object code's path names (ANSI names widened and
// compared without regard to case).
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int bytes, wchar_t* out, int units);
int lstrcmpiW(const wchar_t* a, const wchar_t* b);
