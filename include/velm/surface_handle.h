// cSurfaceHandle: the surface object that the player, the transitions library
// and plug-ins draw through. A small value object that owns one surface
// implementation and adds a drawing origin and a last-error code to it; almost
// every method forwards to one virtual operation of the implementation after
// moving the caller's coordinates by the origin (each handle's own origin for
// its own coordinates when two handles take part).
//
// A handle is never without an implementation: the one shared cErrorSurface, a
// null object whose operations fail or do nothing, stands for an empty handle
// and is never released.
//
// The layout (implementation pointer, origin x, origin y, last error) is shared
// with callers that embed handles in their records.
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/platform.h"
#include "velm/result_codes.h"
#include "velm/surface.h"

class CFillData;
struct FloodFillRequest;
struct RotatedCopyRequest;
struct RotatedCopyAngleRequest;

// Surface type codes (SURF_TYPE) and driver codes (SURF_DRIVER).
enum : int {
  SURF_TYPE_MEMORY = 0,
  SURF_TYPE_DIBSECTION = 1,
  SURF_TYPE_DIBDC = 2,
  SURF_TYPE_DIBSECTION_ALT = 3,
  SURF_TYPE_MODULE4 = 4,
  SURF_TYPE_MODULE5 = 5,
  SURF_TYPE_MODULE6 = 6,
  SURF_TYPE_MODULE7 = 7,
  SURF_TYPE_MODULE8 = 8,
};
enum : int {
  SURF_DRIVER_NONE = 0,
  SURF_DRIVER_D3D9 = 5,
  SURF_DRIVER_D3D8 = 6,
  SURF_DRIVER_D3D11 = 7,
};

class cSurfaceHandle {
 public:
  // ---- Lifetime and identity ----
  cSurfaceHandle();
  // An empty handle that then copies the other's pixels (CreateCopy with the
  // other's size); the origin is not copied.
  cSurfaceHandle(const cSurfaceHandle& other);
  // Copies the other's pixels into a new implementation of this handle
  // (CreateCopy with the other's size; self-assignment keeps the pixels);
  // the origin is kept. Each handle owns its own implementation, so no
  // implementation is ever released twice.
  cSurfaceHandle& operator=(const cSurfaceHandle& other);
  // Removes a restore callback registered for this handle, then releases the
  // implementation.
  ~cSurfaceHandle();

  // Deletes another heap handle (like DeleteSurfaceHandle) unless it is this
  // one or null.
  void DeleteOther(cSurfaceHandle* other);
  // Releases the implementation (no callback removal); the handle is empty.
  // Returns the release result, 0 when it was empty.
  int DetachImplementation();
  // DetachImplementation and a cleared last error; returns 0.
  int Reset();
  static cSurfaceImplementation* GetImplementation(const cSurfaceHandle* handle);
  int IsValid();

  // ---- Creation ----
  // A new implementation from the prototype's CreateCompatible; the new
  // implementation pointer, or 0 (last error 0x40000000, handle empty).
  cSurfaceImplementation* Create(int width, int height, const cSurfaceHandle* prototype);
  // A copy of the source: width or height -1 copies at the source's size,
  // anything else stretches onto a surface of the given size. The source may
  // be this handle. Nonzero on success.
  int CreateCopy(const cSurfaceHandle* source, int width, int height);
  int CreateOnDC(HDC dc);
  int CreateOnWindowDC(HWND window, int wholeWindow);
  uint8_t* CreateAlpha();
  cSurfaceHandle* NewAlphaView();
  cSurfaceHandle* GetRenderTargetHandle();

  // ---- Format, origin and direct access ----
  int GetWidth();
  int GetHeight();
  int GetDepth();
  int GetPitch();
  int GetAlphaPitch();
  uint8_t* GetAlphaBuffer();
  int HasAlpha();
  int IsPaletted();
  int GetFormat(int* width, int* height, int* depth);
  int GetLastError();
  int GetType();
  int GetDriver();
  int GetDeviceInfo(void* record);
  void GetOrigin(int* x, int* y);
  void GetOrigin(POINT* point);
  void SetOrigin(int x, int y);
  void SetOrigin(POINT point);
  int OffsetOrigin(int dx, int dy);
  int OffsetOrigin(POINT delta);
  uint8_t* LockBuffer();
  void UnlockBuffer();
  HDC GetDC();
  void ReleaseDC(HDC dc);

  // ---- Clipping ----
  void SetClipRect(int x, int y, int width, int height);
  void ResetClipRect();
  void GetClipRect(int* x, int* y, int* width, int* height);
  // Saves the DC's clip region (0 when it has none) and narrows the DC's
  // clipping to the surface clip rectangle moved by the origin.
  HRGN SelectClipToDC(HDC dc);
  // Selects the saved region back (0 = no clipping) and deletes it.
  void RestoreDCClip(HDC dc, HRGN saved);

  // ---- Pixels ----
  int GetPixel(int x, int y, uint32_t* colour);
  int GetPixelRaw(int x, int y, uint32_t* value);
  int GetPixelRGB(int x, int y, uint8_t* red, uint8_t* green, uint8_t* blue);
  int GetPixelIndexFast(int x, int y);
  uint32_t GetPixelFast(int x, int y);
  int SetPixel(int x, int y, uint32_t colour);
  int SetPixelRaw(int x, int y, uint32_t value);
  int SetPixelRGB(int x, int y, int red, int green, int blue);
  void SetPixelIndexFast(int x, int y, int index);
  void SetPixelFast(int x, int y, uint32_t colour);

  // ---- Fills ----
  int Fill(uint32_t colour);
  int FillRaw(uint32_t value);
  int FillRGB(int red, int green, int blue);
  int FillRect(int x, int y, int width, int height, uint32_t colour);
  int FillRectRaw(int x, int y, int width, int height, uint32_t value);
  int FillRectRGB(int x, int y, int width, int height, int red, int green, int blue);
  int FillGradient(int x, int y, int width, int height, const void* colours, int flags);
  int FillGradientEx(int x, int y, int width, int height, const void* colours, int flags, int mode,
                     uintptr_t parameter);
  int FillRectTinted(int x, int y, int width, int height, uint32_t colour, intptr_t value, uint32_t coefficients);
  // The fill object's FillRect over (x, y, x + width, y + height) of this
  // handle, avoid-black flag 0; a null fill draws nothing (returns 0).
  int FillRectWith(int x, int y, int width, int height, CFillData* fill);
  // The fill object's FillSurface over the whole surface, avoid-black flag 0.
  int FillWith(CFillData* fill);

  // ---- Blits and copies ----
  int CopyTo(cSurfaceHandle* destination);
  int Blit(cSurfaceHandle* destination, int x, int y, int mode, int effect, uintptr_t parameter, int flags);
  int BlitRect(cSurfaceHandle* destination, int x, int y, int sourceX, int sourceY, int width, int height, int mode,
               int effect, uintptr_t parameter, int flags);
  int BlitFloat(cSurfaceHandle* destination, float x, float y, int sourceX, int sourceY, int sourceWidth,
                int sourceHeight, const POINT* hotSpot, float scaleX, float scaleY, float angle, int mode, int effect,
                uintptr_t parameter, int flags);
  int BlitPixelCallback(cSurfaceHandle* destination, int x, int y, int sourceX, int sourceY, int width, int height,
                        int mode, PixelCallback callback, intptr_t user);
  int BlitWholePixelCallback(cSurfaceHandle* destination, PixelCallback callback, intptr_t user, int mode);
  int BlitWithCallback(cSurfaceHandle* destination, int x, int y, int sourceX, int sourceY, int width, int height,
                       int kernelWidth, int kernelHeight, int centreX, int centreY, int marginX, int marginY,
                       NeighbourhoodCallback callback, intptr_t user);
  int Stretch(cSurfaceHandle* destination, int x, int y, int width, int height, int mode, int effect,
              uintptr_t parameter, int flags);
  int StretchRect(cSurfaceHandle* destination, int x, int y, int width, int height, int sourceX, int sourceY,
                  int sourceWidth, int sourceHeight, int mode, int effect, uintptr_t parameter, int flags);
  int StretchTo(cSurfaceHandle* destination, int flags);
  int MoveRect(int sourceX, int sourceY, int destinationX, int destinationY, int width, int height);
  int CollidesWith(cSurfaceHandle* other, int otherX, int otherY, int x, int y, int width, int height);

  // ---- Mirrors and rotations ----
  int MirrorXRect(int x, int y, int width, int height);
  int MirrorYRect(int x, int y, int width, int height);
  int MirrorX();
  int MirrorY();
  int Rotate90(cSurfaceHandle* destination, int direction);

  // ---- Palettes ----
  SharedPalette* GetPalette();
  int GetPaletteEntries(PALETTEENTRY* entries, int first, int count);
  int GetNearestIndex(uint32_t colour);
  uint32_t GetPaletteColor(int index);
  int GetPaletteStartIndex();
  int SetPalette(SharedPalette* palette, int remap);
  int SetLogPalette(const LOGPALETTE* logPalette, int remap);
  int SetPaletteFromSurface(cSurfaceHandle* other, int remap);
  int SetPaletteFromHPALETTE(HPALETTE palette, int remap);
  int RemapToPaletteOf(cSurfaceHandle* other);
  int RemapIndexes(const uint8_t* table);

  // ---- Transparency, alpha, text, masks ----
  void SetTransparentColor(uint32_t colour);
  uint32_t GetTransparentColor();
  uint32_t GetTransparentValue();
  int IsTransparent();
  int ReplaceColor(uint32_t newColour, uint32_t oldColour);
  int GetOpaqueBounds(RECT* bounds);
  int CropToOpaqueBounds(RECT* bounds);
  int CropToOpaqueBounds();
  void AttachAlphaPlane(uint8_t* bits, int pitch);
  uint8_t* DetachAlphaPlane(int* pitch);
  int SetAlphaFromBuffer(const uint8_t* buffer, int pitch);
  int PremultiplyAlpha();
  int UnpremultiplyAlpha();
  int DrawTextAnsi(const char* text, int length, RECT* rect, unsigned format, uint32_t colour, HFONT font,
                   intptr_t unused, int effect, uintptr_t parameter, int flags, int leftMargin, int rightMargin,
                   int tabLength);
  int DrawTextWide(const wchar_t* text, int length, RECT* rect, unsigned format, uint32_t colour, HFONT font,
                   intptr_t unused, int effect, uintptr_t parameter, int flags, int leftMargin, int rightMargin,
                   int tabLength);
  int TextOutAnsi(const char* text, int length, int x, int y, unsigned alignment, const RECT* clip, uint32_t colour,
                  HFONT font, intptr_t unused, int effect, uintptr_t parameter, int flags);
  int TextOutWide(const wchar_t* text, int length, int x, int y, unsigned alignment, const RECT* clip,
                  uint32_t colour, HFONT font, intptr_t unused, int effect, uintptr_t parameter, int flags);
  int BuildCollisionMask(void* mask, int flags);

  // ---- Packed bitmaps, BMP files and icons ----
  // Load flags: bit 0 keeps the surface's palette (pixels remapped), bit 2
  // sets a DIB's palette unchanged. Save flags: bit 0 header and colour table
  // only, bit 1 alpha plane into the fourth byte of 32-bit pixels.
  int GetSurfaceDIBSize();
  int LoadDIB(const BITMAPINFO* info, const void* bits, int flags);
  int LoadDIB(const BITMAPINFOHEADER* header, const void* bits, int flags);
  int LoadDIB(const void* packedDIB, const void* bits, int flags);
  int LoadBMPFromFile(HANDLE file, int fileSize, int flags);
  int LoadBMPFromFile(HANDLE file, unsigned long fileSize, int flags);
  int LoadBMPFileA(const char* name, int flags);
  int LoadBMPFileW(const wchar_t* name, int flags);
  int LoadBMPResource(HMODULE module, uint16_t id, int flags);
  int LoadBMPResource(HMODULE module, int id, int flags);
  int SaveDIB(BITMAPINFO* header, void* bits, int flags);
  int SaveDIBToFile(HANDLE file, int flags);
  int SaveBMPFileA(const char* name, int flags);
  int SaveBMPFileW(const wchar_t* name, int flags);
  HICON CreateIcon(int width, int height, uint32_t transparentColour, const POINT* hotSpot);

  // ---- Shapes, lines, flood fill and rotated copies ----
  // Boxes are two corners in any order. Plain-colour ellipses and polygons are
  // drawn with GDI on the surface's DC (0 and last error 0x40010002 without
  // one); rectangles with fills.
  int DrawEllipse(int x1, int y1, int x2, int y2, uint32_t fillColour, int borderWidth, uint32_t borderColour,
                  int fill);
  void DrawEllipseOutline(int x1, int y1, int x2, int y2, int borderWidth, uint32_t borderColour);
  int DrawPolygon(const POINT* points, int count, uint32_t fillColour, int borderWidth, uint32_t borderColour,
                  int fill);
  void DrawPolygonOutline(const POINT* points, int count, int borderWidth, uint32_t borderColour);
  int Rectangle(int x1, int y1, int x2, int y2, uint32_t fillColour, int borderWidth, uint32_t borderColour,
                int fill);
  void DrawRectangleOutline(int x1, int y1, int x2, int y2, int borderWidth, uint32_t borderColour);
  // A one-pixel line is clipped and stepped pixel by pixel; thicker lines are
  // drawn with GDI.
  int Line(int x1, int y1, int x2, int y2, int thickness, uint32_t colour);
  // Scanline seed fill of the region around (x, y); the out values receive
  // the bounding box of the filled pixels (right and bottom exclusive).
  int FloodFill(int x, int y, int* left, int* top, int* right, int* bottom, uint32_t colour, int flags,
                int tolerance, int mode, int effect, uintptr_t parameter);
  int FloodFillRecord(const FloodFillRequest* request);
  int RotateDegrees(cSurfaceHandle* destination, int angle, int quality, uint32_t fillColour, int flag);
  int RotateAngle(cSurfaceHandle* destination, double angle, int quality, uint32_t fillColour, int flag);
  int CreateRotatedDegrees(const RotatedCopyRequest* request);
  int CreateRotatedAngle(const RotatedCopyAngleRequest* request);
  // Shapes painted with fill objects, drawn through a mask so that black
  // pixels of the pattern leave the target unchanged. The blit mode is
  // ignored; flags, effect and parameter are those of the final blit.
  int DrawEllipseWith(int x1, int y1, int x2, int y2, CFillData* interior, int borderWidth, CFillData* border,
                      int flags, int mode, int effect, uintptr_t parameter, int interiorFlag);
  void DrawEllipseOutlineWith(int x1, int y1, int x2, int y2, int borderWidth, CFillData* border, int flags,
                              int mode, int effect, uintptr_t parameter);
  void FillEllipseWith(int x1, int y1, int x2, int y2, CFillData* interior, int flags, int mode, int effect,
                       uintptr_t parameter);
  int DrawRectangleWith(int x1, int y1, int x2, int y2, CFillData* interior, int borderWidth, CFillData* border,
                        int flags, int mode, int effect, uintptr_t parameter, int interiorFlag);
  void DrawRectangleOutlineWith(int x1, int y1, int x2, int y2, int borderWidth, CFillData* border, int flags,
                                int mode, int effect, uintptr_t parameter);
  void FillRectangleWith(int x1, int y1, int x2, int y2, CFillData* interior, int flags, int mode, int effect,
                         uintptr_t parameter);
  int DrawPolygonWith(const POINT* points, int count, CFillData* interior, int borderWidth, CFillData* border,
                      int flags, int mode, int effect, uintptr_t parameter, int interiorFlag);
  void DrawPolygonOutlineWith(const POINT* points, int count, int borderWidth, CFillData* border, int flags,
                              int mode, int effect, uintptr_t parameter);
  void FillPolygonWith(const POINT* points, int count, CFillData* interior, int flags, int mode, int effect,
                       uintptr_t parameter);
  int LineWith(int x1, int y1, int x2, int y2, int thickness, CFillData* fill, int flags, int mode, int effect,
               uintptr_t parameter);

  // ---- Screen modes and display-module operations ----
  void EnumScreenModes(ScreenModeCallback callback, intptr_t user);
  int SetScreenMode(HWND window, int width, int height, int bitsPerPixel);
  void RestoreScreenMode(HWND window);
  // Only between handles of the same type and driver; otherwise returns this
  // handle's type (types differ) or driver (drivers differ). 0 when copied.
  int CopyScreenModeFrom(cSurfaceHandle* other);
  int AttachWindow(HWND window);
  int CallDisplayOp4();
  int WaitVerticalBlank();
  int CallDisplayOp11(int value);
  int BeginRendering(int a, int b);
  int EndRendering();
  void CallDisplayOp75();
  int CallDisplayOp78();
  void CallDisplayOp83();
  void CallDisplayOp85();
  void CallDisplayOp86(float scale);
  void CallDisplayOp102(int a, int b);
  void SetRestoreCallback(SurfaceRestoreCallback callback, intptr_t user);
  void RemoveRestoreCallback(SurfaceRestoreCallback callback, intptr_t user);
  void DoNothing();

  // Not exported: the implementation, for the library's own code.
  cSurfaceImplementation* Impl() const { return implementation; }

  cSurfaceImplementation* implementation;  // never null; the error surface when empty
  int32_t originX;
  int32_t originY;
  int32_t lastError;

 private:
  bool IsEmpty() const;
  // Releases the implementation unless it is the error surface and leaves the
  // handle empty; returns the release result (0 when it was empty).
  int ReleaseImplementation();
  // Stores `replacement` (null = empty) and releases the previous one.
  void Store(cSurfaceImplementation* replacement);
  // Writes a BMP file through an open handle; shared by the two name forms.
  int SaveBMPToHandle(HANDLE file, int flags);
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
VELM_LAYOUT_OFFSET(cSurfaceHandle, implementation, 0);
VELM_LAYOUT_OFFSET(cSurfaceHandle, originX, 4);
VELM_LAYOUT_OFFSET(cSurfaceHandle, originY, 8);
VELM_LAYOUT_OFFSET(cSurfaceHandle, lastError, 12);
VELM_LAYOUT_SIZE(cSurfaceHandle, 16);
#pragma GCC diagnostic pop

// The arguments of FloodFill in one record, in the same order.
struct FloodFillRequest {
  int32_t x;
  int32_t y;
  int32_t* left;
  int32_t* top;
  int32_t* right;
  int32_t* bottom;
  uint32_t colour;
  int32_t flags;
  int32_t tolerance;
  int32_t mode;
  int32_t effect;
  uintptr_t parameter;
};
VELM_LAYOUT_OFFSET(FloodFillRequest, colour, 24);
VELM_LAYOUT_SIZE(FloodFillRequest, 48);

// Records of CreateRotatedDegrees and CreateRotatedAngle.
struct RotatedCopyRequest {
  cSurfaceHandle* destination;
  int32_t angle;
  int32_t quality;
  uint32_t fillColour;
};
VELM_LAYOUT_SIZE(RotatedCopyRequest, 16);
struct RotatedCopyAngleRequest {
  cSurfaceHandle* destination;
  double angle;
  int32_t quality;
  uint32_t fillColour;
};

extern "C" {
// The size of a width x height surface turned by the angle (degrees).
VELMKIT_API void GetRotatedSize(int* width, int* height, float angle);
VELMKIT_API cSurfaceHandle* NewSurfaceHandle();
VELMKIT_API void DeleteSurfaceHandle(cSurfaceHandle* handle);
VELMKIT_API void DestroySurfaceHandle(cSurfaceHandle* handle);
VELMKIT_API int EmptySurface(cSurfaceHandle* handle);
// Releases the previous implementation unless it is the same object or the
// error surface; a null implementation leaves the handle empty.
VELMKIT_API void ReplaceSurfaceImplementation(cSurfaceHandle* handle, cSurfaceImplementation* implementation);
}
