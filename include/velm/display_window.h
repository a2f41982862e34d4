// Display windows: the library's record of a window in which a media context
// shows pictures, the description from which one is made, the records that
// callers read through the exports (update list, layer parameters) and the
// window exports themselves: creation, destruction, the window procedure, the
// message-filter hook, the small window operations, drawing into the window's
// surface and presenting it.
//
// A display window belongs to the thread that created its context: records
// are found through the calling thread's contexts.
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/platform.h"

struct MediaContext;
struct DisplayWindow;
struct SpritePool;
class cSurfaceHandle;
class cSurfaceImplementation;

// Window flags (the low byte comes from the description).
enum : unsigned {
  kWindowSizing = 0x0001,         // WM_SIZE processing in progress
  kWindowStretch = 0x0002,        // surface scaled to the client area; no size clamping
  kWindowDefaultPaint = 0x0008,   // WM_PAINT and WM_ERASEBKGND left to the default procedure
  kWindowContainment = 0x0010,    // update list in containment mode
  kWindowWide = 0x0080,           // created through the wide functions
  kWindowAttached = 0x0100,       // attached to an existing window
  kWindowMdiFrame = 0x0200,       // MDI frame with an MDI client
  kWindowMdiChild = 0x0800,       // MDI child
  kWindowOwnDC = 0x1000,          // the record holds the window DC
  kWindowSurfaceAttached = 0x2000,
  kWindowAdopted = 0x8000,        // an existing window adopted through the description
};

// Option word bits.
enum : unsigned {
  kWindowPresentSuspended = 0x1,
  kWindowPaletteInFullScreen = 0x2,
  kWindowWaitVerticalBlank = 0x8,
};

// Window kinds of a description.
enum : int { kWindowKindDrawing = 1, kWindowKindAttach = 3 };

// The description of a window to create, attach or adopt. `size` is 76, or 80
// and more when `adopt` is present.
struct WindowDesc {
  int32_t size;
  int32_t reserved;
  HINSTANCE instance;
  HMENU menu;             // menu or child id
  HWND parent;            // for kind 3 the window to attach to
  int32_t height;
  int32_t width;          // negative (not CW_USEDEFAULT): (-width, -height) is the client size
  int32_t y;
  int32_t x;
  uint32_t style;
  const void* title;      // ANSI or wide
  const void* className;  // ANSI or wide
  uint32_t exStyle;
  int32_t playfieldWidth;   // negative: its negation; positive: a window width
  int32_t playfieldHeight;
  HCURSOR cursor;           // 1 = the standard arrow
  uintptr_t background;     // brush (1 = white stock brush), or a colour for kind 1
  int32_t kind;
  uint32_t flags;           // low 16 bits become the window flags
  HWND adopt;               // read only when size >= 80
};
VELM_LAYOUT_OFFSET(WindowDesc, instance, 8);
VELM_LAYOUT_OFFSET(WindowDesc, height, 20);
VELM_LAYOUT_OFFSET(WindowDesc, style, 36);
VELM_LAYOUT_OFFSET(WindowDesc, playfieldWidth, 52);
VELM_LAYOUT_OFFSET(WindowDesc, kind, 68);
VELM_LAYOUT_OFFSET(WindowDesc, adopt, 76);
VELM_LAYOUT_SIZE(WindowDesc, 80);

// Size values of a description with and without the window to adopt.
enum : int { kWindowDescSize = 76, kWindowDescSizeAdopt = 80 };

// Rectangles that changed since the last presentation (playfield
// coordinates, right and bottom exclusive).
enum : int { kUpdateRects = 513 };
struct UpdateList {
  int32_t count;
  RECT rects[kUpdateRects];
};
VELM_LAYOUT_SIZE(UpdateList, 4 + 16 * kUpdateRects);

// A layer's parameter record: word 0 unused, the three values set by
// SetLayerParams (the ink effect, its parameter, which is the shader-effect
// instance for effect 13 and so widens with pointers, and the flag word),
// three floats (1.0 when made), five words for the drawing code.
struct LayerParams {
  int32_t zero;
  int32_t effect;
  uintptr_t parameter;
  int32_t flags;
  float scales[3];
  int32_t more[5];
};
VELM_LAYOUT_OFFSET(LayerParams, parameter, 8);
VELM_LAYOUT_OFFSET(LayerParams, flags, 12);
VELM_LAYOUT_SIZE(LayerParams, 48);

// The collision planes of a playfield: both 1-bit planes in one block.
struct CollisionPlanes {
  uint8_t* block;          // null when there are no planes
  int32_t obstacleOffset;  // -1 = absent
  int32_t platformOffset;  // -1 = absent
  int32_t planeSize;       // bytes per row x rows
  uint16_t bytesPerRow;
  int32_t allocatedLeft, allocatedRight, allocatedTop, allocatedBottom;
  int32_t activeLeft, activeTop, activeRight, activeBottom;
  int32_t originX, originY;
  uint16_t fineCollision;
};

// The record of a display window. The player reads and writes some of its
// fields itself (full screen keeps the main window's playfield size);
// everything else goes through the exports.
struct DisplayWindow {
  MediaContext* context;
  HWND window;
  HWND parent;
  HWND mdiClient;
  HDC windowDC;             // kept for a window the library created
  HPALETTE selectedPalette; // context palette selected into the window DC
  HPALETTE previousPalette; // what the first selection replaced
  uint16_t flags;
  uint16_t options;
  uint16_t modeWord;        // copy of the context's mode word
  HDC paletteDC;
  int32_t surfaceAttached;  // -1 while a main surface is attached
  HPALETTE paletteDCPrevious;
  cSurfaceHandle* mainSurface;
  cSurfaceImplementation* mainImpl;
  cSurfaceHandle* secondarySurface;
  cSurfaceImplementation* secondaryImpl;
  CollisionPlanes planes;
  UpdateList* updates;      // kind-1 windows only
  int32_t playfieldWidth, playfieldHeight;
  int32_t frameWidth, frameHeight;  // window size minus client size
  uintptr_t background;     // brush, or a palette index / colour for kind 1
  COLORREF backColour;
  COLORREF penColour;
  int16_t backIndex;
  int16_t penIndex;
  int32_t penWidth;         // pen width - 1
  int32_t bkMode;
  int32_t rop2;
  HPEN pen;
  HCURSOR cursor;
  HCURSOR savedCursor;
  int32_t waitCount;
  HMENU menu;
  int32_t menuValue;
  SpritePool* sprites;
  uint16_t spriteOptions;   // the sprite engine's option word
  uint32_t lastPresentTime;
  int32_t layerCount;
  LayerParams* layers;
  cSurfaceHandle* extraSurface;
};

// One entry of the display mode table.
struct DisplayModeEntry {
  int32_t bitsPerPixel;
  int32_t depth;
  int32_t mode;
  int32_t zero[5];
};
VELM_LAYOUT_SIZE(DisplayModeEntry, 32);

extern "C" {
// ---- Windows ----
// The record of a new (or attached, or adopted) window; null on failure, with
// the reason in GetLastError: ERROR_INVALID_PARAMETER without a context or
// description, ERROR_NOT_ENOUGH_MEMORY, or the window creation's own error.
VELMKIT_API DisplayWindow* CreateDisplayWindowA(MediaContext* context, const WindowDesc* desc);
VELMKIT_API DisplayWindow* CreateDisplayWindowW(MediaContext* context, const WindowDesc* desc);
VELMKIT_API DisplayWindow* AttachDisplayWindow(MediaContext* context, HWND window);
VELMKIT_API DisplayWindow* AttachDisplayWindowW(MediaContext* context, HWND window);
VELMKIT_API void DestroyDisplayWindow(DisplayWindow* window);
VELMKIT_API DisplayWindow* FindDisplayWindow(HWND window);
VELMKIT_API int GetWindowFlags(DisplayWindow* window);
VELMKIT_API void SetWindowFlags(DisplayWindow* window, int flags);
VELMKIT_API HWND GetWindowHandle(DisplayWindow* window);
VELMKIT_API HWND GetMdiClientWindow(DisplayWindow* window);
VELMKIT_API HWND GetDisplayWindowMdiClient(DisplayWindow* window);
VELMKIT_API void SetWindowPosition(DisplayWindow* window, int x, int y);
VELMKIT_API void SetWindowSize(DisplayWindow* window, int width, int height);
VELMKIT_API HMENU SetWindowMenu(DisplayWindow* window, HMENU menu, int value);
VELMKIT_API HCURSOR SetWindowCursor(DisplayWindow* window, HCURSOR cursor);
VELMKIT_API void BeginWaitCursor(DisplayWindow* window);
VELMKIT_API void EndWaitCursor(DisplayWindow* window);
VELMKIT_API HDC GetDisplayWindowDC(DisplayWindow* window);
VELMKIT_API void ReleaseDisplayWindowDC(DisplayWindow* window, HDC dc);
VELMKIT_API intptr_t ControlDisplayWindow(DisplayWindow* window, int code, intptr_t value);
VELMKIT_API int AttachWindowSurface(DisplayWindow* window, cSurfaceHandle* surface);
VELMKIT_API void DetachWindowSurface(DisplayWindow* window);
VELMKIT_API cSurfaceHandle* GetWindowSurface(DisplayWindow* window, int which);
VELMKIT_API void CallWindowSurfaceOp75(DisplayWindow* window);
VELMKIT_API void CallWindowSurfaceOp81(DisplayWindow* window);
VELMKIT_API void SetWindowBackColor(DisplayWindow* window, COLORREF colour);
VELMKIT_API void SetWindowPen(DisplayWindow* window, COLORREF colour, int style, int width);
VELMKIT_API void SetWindowBkMode(DisplayWindow* window, int mode);
VELMKIT_API RECT* GetPlayfieldRect(DisplayWindow* window, RECT* out);
VELMKIT_API int FreeAllWindowSprites(DisplayWindow* window);
VELMKIT_API void SetLayerParamCount(DisplayWindow* window, int count);
VELMKIT_API LayerParams* GetLayerParams(DisplayWindow* window, int index);
VELMKIT_API void SetLayerParams(DisplayWindow* window, int index, int effect, uintptr_t parameter, int flags);
VELMKIT_API int SetWindowFullScreen(DisplayWindow* window, int width, int height, int bitsPerPixel);
VELMKIT_API int RestoreWindowFullScreen();
VELMKIT_API int GetDisplayModeTable(DisplayModeEntry* out, int maximum);
VELMKIT_API LRESULT CALLBACK DisplayWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
VELMKIT_API LRESULT CALLBACK DisplayWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
VELMKIT_API LRESULT CALLBACK MessageFilterProc(int code, WPARAM wParam, LPARAM lParam);
VELMKIT_API HHOOK InstallMessageFilterHook(intptr_t ignored);
VELMKIT_API int RemoveMessageFilterHook(intptr_t ignored);
VELMKIT_API void GetVirtualScreenRect(RECT* out);

// ---- Drawing and presentation ----
VELMKIT_API void PresentWindow(DisplayWindow* window);
VELMKIT_API void UpdateWindowArea(DisplayWindow* window, const RECT* rect);
VELMKIT_API void UpdateWindowRect(DisplayWindow* window, int left, int top, int right, int bottom);
VELMKIT_API void ClearUpdateRects(DisplayWindow* window);
VELMKIT_API UpdateList* GetUpdateList(DisplayWindow* window);
VELMKIT_API int EnableWindowPresent(DisplayWindow* window, int enable);
VELMKIT_API void SetWindowClipRect(DisplayWindow* window, int left, int top, int right, int bottom);
VELMKIT_API void FillWindowRect(DisplayWindow* window, int left, int top, int right, int bottom, COLORREF colour);
VELMKIT_API void FillWindowRectBrush(DisplayWindow* window, int left, int top, int right, int bottom, HBRUSH brush);
VELMKIT_API int DrawWindowRect(DisplayWindow* window, const RECT* rect);
VELMKIT_API int DrawWindowRect16(DisplayWindow* window, const int16_t* corners);
VELMKIT_API void DrawWindowPolyline(DisplayWindow* window, const POINT* points, int segments);
VELMKIT_API int DrawWindowTextA(DisplayWindow* window, HFONT font, RECT* rect, const char* text, COLORREF colour,
                                unsigned format);
VELMKIT_API int DrawWindowText(DisplayWindow* window, HFONT font, RECT* rect, const wchar_t* text, COLORREF colour,
                               unsigned format);
VELMKIT_API int CopyWindowSurfaceBlock(DisplayWindow* window, int sourceX, int sourceY, int destinationX,
                                       int destinationY, int width, int height);
VELMKIT_API HDC GetWindowSurfaceDC(DisplayWindow* window);
VELMKIT_API void ReleaseWindowSurfaceDC(DisplayWindow* window, HDC dc);
VELMKIT_API int CopyScreenToWindowSurface(DisplayWindow* window);
VELMKIT_API int BuildModeDIBHeader(MediaContext* context, int mode, int width, int height, BITMAPINFOHEADER* out);
VELMKIT_API void FillDIB(BITMAPINFOHEADER* dib, COLORREF colour);
VELMKIT_API void ConvertDIBToContextPalette(BITMAPINFOHEADER* dib, MediaContext* context, const uint8_t* table);
// A picture of bank 0 as a packed DIB in a mode (0: 8 bits for a palette
// picture, 24 bits for a true-colour one; 15-, 16- and 32-bit modes are
// written at 24 bits): the DIB's size without `out`, else the blit's result;
// 0 on failure.
VELMKIT_API int CopyImageToDIB(MediaContext* context, uint32_t picture, int mode, BITMAPINFOHEADER* out);
// Nonzero when every pixel of the picture is transparent.
VELMKIT_API int IsImageTransparent(MediaContext* context, uint32_t picture);
// The picture stretched into the caller's buffer of width x height pixels in
// the image layout of the context's mode (15 bits in the 16-bit mode); 0 when
// the picture does not exist.
VELMKIT_API int StretchImageToBuffer(MediaContext* context, uint32_t picture, int width, int height, void* buffer);
}
