// Filter managers and picture filter objects.
//
// Picture files ("*.ift") and sound files ("*.sft") are decoded by plug-ins. A
// filter manager loads every plug-in of one kind from a folder into a list
// ordered by priority and creates filter objects from it. A picture plug-in's
// "CreateFilter" returns an object derived from CFilterImpl; the library reads
// and writes one picture file through a CImageFilterClient.
//
// ---- Virtual tables ----------------------------------------------------------
// The order of the virtual operations of every class here is a binary interface:
// plug-ins derive from CFilterImpl and object plug-ins call the managers by slot.
// Never reorder, insert or remove one. Slot 0 is DeleteThis(flags) instead of a
// C++ virtual destructor (which takes two slots with this compiler); with
// kDeleteFree (velm/platform.h) it also frees an object made with operator new.
#pragma once

#include <windows.h>
#include <commdlg.h>

#include <cstdint>

#include "velm/platform.h"

class CInputFile;
class COutputFile;
class CSoundFilter;
class cSurfaceHandle;
struct FilterList;

// Four-character codes of the picture filters the library prefers, in this
// order (bytes in memory order).
enum : uint32_t {
  kFilterIdPNG = 0x20474E50u,   // "PNG "
  kFilterIdBMP = 0x20504D42u,   // "BMP "
  kFilterIdJPEG = 0x4745504Au,  // "JPEG"
};

// Priority of a plug-in without "GetPriority".
enum : uint32_t { kFilterDefaultPriority = 8192 };

// Entry points of a filter plug-in, looked up by name (stdcall on i686).
typedef void*(VELM_STDCALL* FilterCreateProc)(intptr_t userValue);
typedef int(VELM_STDCALL* FilterCanReadProc)(CInputFile* stream);
typedef uint32_t(VELM_STDCALL* FilterIdProc)();
typedef const char*(VELM_STDCALL* FilterNameAProc)();
typedef const wchar_t*(VELM_STDCALL* FilterNameWProc)();
typedef uint32_t(VELM_STDCALL* FilterPriorityProc)();
typedef const char* const*(VELM_STDCALL* FilterListAProc)();
typedef const wchar_t* const*(VELM_STDCALL* FilterListWProc)();

// ---- Filter managers -----------------------------------------------------------

// Index arguments are positions in the list, 0-based; an index outside the list
// gives an empty string or list, ID 0, or no object.
class VELMKIT_API CFilterMgr {
 public:
  CFilterMgr();
  ~CFilterMgr();  // does not unload: the owner calls UnloadAll, then Release

  /*  0 */ virtual void DeleteThis(int flags);
  // Loads every plug-in matching `mask` in `folder` (an empty folder: the
  // current folder; null: an empty list).
  /*  1 */ virtual void LoadW(const wchar_t* folder, const wchar_t* mask, intptr_t userValue);
  /*  2 */ virtual void LoadA(const char* folder, const char* mask, intptr_t userValue);
  /*  3 */ virtual void UnloadAll();
  /*  4 */ virtual void Release();
  /*  5 */ virtual int GetCount();
  /*  6 */ virtual const char* GetNameA(int index);
  /*  7 */ virtual const char* GetPathA(int index);
  /*  8 */ virtual uint32_t GetID(int index);
  /*  9 */ virtual int FindID(uint32_t id);
  /* 10 */ virtual const char* const* GetExtsA(int index);
  /* 11 */ virtual const char* const* GetDependenciesA(int index);
  // The plug-in's "CanReadFile" answer; the stream is left where it was.
  /* 12 */ virtual int CanRead(int index, CInputFile* stream);
  /* 13 */ virtual void* CreateForFile(CInputFile* stream);
  /* 14 */ virtual void* CreateByID(uint32_t id);
  /* 15 */ virtual void* CreateByIndex(int index);
  /* 16 */ virtual void Remove(int index);
  /* 17 */ virtual const wchar_t* GetNameW(int index);
  /* 18 */ virtual const wchar_t* GetPathW(int index);
  /* 19 */ virtual const wchar_t* const* GetExtsW(int index);
  /* 20 */ virtual const wchar_t* const* GetDependenciesW(int index);

  FilterList* list;  // null before the first load and after UnloadAll
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
VELM_LAYOUT_OFFSET(CFilterMgr, list, 4);
VELM_LAYOUT_SIZE(CFilterMgr, 8);
#pragma GCC diagnostic pop

class VELMKIT_API CImageFilterMgr : public CFilterMgr {
 public:
  CImageFilterMgr();
  ~CImageFilterMgr();

  void DeleteThis(int flags) override;
  void UnloadAll() override;

  // Loads "*.ift" from the folder, then moves the PNG, BMP and JPEG filters that
  // are present to the front, in that order.
  void LoadW(const wchar_t* folder, intptr_t userValue);
  void LoadA(const char* folder, intptr_t userValue);
  int GetPremultiplyAlpha();
  int SetPremultiplyAlpha(int value);  // returns the previous value
  int IsImageFilter(int index);
  int IsAnimationFilter(int index);

  int32_t premultiplyAlpha;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
VELM_LAYOUT_OFFSET(CImageFilterMgr, premultiplyAlpha, 8);
VELM_LAYOUT_SIZE(CImageFilterMgr, 12);
#pragma GCC diagnostic pop

class VELMKIT_API CSoundFilterMgr : public CFilterMgr {
 public:
  CSoundFilterMgr();
  // Copies share the other manager's list (only the list pointer is copied).
  CSoundFilterMgr(const CSoundFilterMgr& other);
  CSoundFilterMgr& operator=(const CSoundFilterMgr& other);
  ~CSoundFilterMgr();  // does not unload

  void DeleteThis(int flags) override;
  // Gives up this manager's share of the sound API singleton, then unloads.
  void UnloadAll() override;

  // Loads "*.sft" from the folder; the first load brings up the sound API.
  void LoadFiltersW(const wchar_t* folder, intptr_t userValue);
  void LoadFiltersA(const char* folder, intptr_t userValue);
  // A sound filter that opened the stream, set to convert nothing; null when no
  // plug-in opens it.
  CSoundFilter* OpenSound(CInputFile* stream);
};
VELM_LAYOUT_SIZE(CSoundFilterMgr, 8);

extern "C" {
// New managers (operator new), null when memory runs out; destroy with Release
// (whose export accepts null).
VELMKIT_API CFilterMgr* CreateFilterMgr();
VELMKIT_API CImageFilterMgr* CreateImageFilterMgr();
VELMKIT_API CSoundFilterMgr* CreateSoundFilterMgr();
}

// ---- Picture filter objects ----------------------------------------------------

// Save-depth flags (GetSaveDepths).
enum : int {
  kSaveDepth8 = 4,
  kSaveDepth15 = 8,
  kSaveDepth16 = 16,
  kSaveDepth24 = 32,
  kSaveDepth32 = 64,
  kSaveDepthAll = 124,
};

// A picture's LOGPALETTE block: version, count and 256 entries.
enum : int { kFilterPaletteBytes = 1028, kFilterPaletteVersion = 0x300 };

// Marks an inverse-table entry that has not been computed yet.
enum : uint8_t { kInverseUnknown = 253 };

// Base of every picture-filter object. The plug-in sets the picture properties
// while it opens a file; the base supplies the defaults of the virtual
// operations and converts the plug-in's rows to the output format.
class VELMKIT_API CFilterImpl {
 public:
  CFilterImpl();
  ~CFilterImpl();  // frees every owned block

  /*  0 */ virtual void DeleteThis(int flags);
  /*  1 */ virtual void Release() = 0;
  /*  2 */ virtual void ReservedOpA(intptr_t a, intptr_t b);
  /*  3 */ virtual uint32_t GetID() = 0;
  /*  4 */ virtual int ReservedOpB() = 0;
  /*  5 */ virtual int GetSaveDepths();
  /*  6 */ virtual int ReservedOpC();
  /*  7 */ virtual void SetOption(intptr_t word);
  /*  8 */ virtual int CanRead(CInputFile* stream) = 0;
  /*  9 */ virtual int IsImageFormat();
  /* 10 */ virtual int IsAnimationFormat();
  /* 11 */ virtual int CanSaveImage();
  /* 12 */ virtual int CanSaveAnimation();
  /* 13 */ virtual int Open(CInputFile* stream) = 0;
  /* 14 */ virtual int ReadPixels(CInputFile* stream, uint8_t* destination, int pitch, uint8_t* alpha,
                                  int alphaPitch) = 0;
  // `alpha` is the alpha plane when alphaPitch is nonzero, else the address of
  // the picture's transparent COLORREF.
  /* 15 */ virtual int SaveImage(COutputFile* stream, const uint8_t* pixels, int width, int height, int depth,
                                 int pitch, const LOGPALETTE* palette, const void* alpha, int alphaPitch);
  /* 16 */ virtual void EndRead(CInputFile* stream);
  /* 17 */ virtual void EndWrite(COutputFile* stream);
  /* 18 */ virtual int GetWidth();
  /* 19 */ virtual int GetHeight();
  /* 20 */ virtual int GetPitch();
  /* 21 */ virtual int GetDepth();
  /* 22 */ virtual int GetImageSize();
  /* 23 */ virtual LOGPALETTE* GetPalette();
  /* 24 */ virtual int GetTransparentColor(COLORREF* colour);
  /* 25 */ virtual int HasAlpha();
  /* 26 */ virtual int SetOutputFormat(int depth, const LOGPALETTE* palette);
  /* 27 */ virtual int IsAnimated();
  /* 28 */ virtual int GetFrameCount();
  /* 29 */ virtual int GetCurrentFrame();
  /* 30 */ virtual int GetFrameRect(RECT* rect);
  /* 31 */ virtual int GetPropertyA();
  /* 32 */ virtual int GetPropertyB();
  /* 33 */ virtual int GetPropertyC();
  /* 34 */ virtual int GetFrameDelay(int frame);
  /* 35 */ virtual int GetPropertyD();
  /* 36 */ virtual int GetPropertyE();
  /* 37 */ virtual void Rewind();
  /* 38 */ virtual int BeginAnimation(COutputFile* stream, int width, int height, int depth, int value1, int value2,
                                      int value3, int value4, int zero1, int zero2);
  /* 39 */ virtual int WriteFrame(COutputFile* stream, const uint8_t* previous, const uint8_t* frame, int width,
                                  int height, int pitch, int depth, const LOGPALETTE* palette, int zero, int value1,
                                  int value2, int delay, int value3);
  /* 40 */ virtual void SetOutputOption(COutputFile* stream, intptr_t word);

  // Gives the filter a zeroed picture palette (or clears the one it has) with
  // `count` entries (at most 256). 1 on success, 0 when out of memory.
  int AllocPalette(int count);
  // Row bytes and bytes per pixel from width and depth.
  void ComputePitch();
  // One row from the picture depth to the output depth.
  void ConvertRow(uint8_t* destination, const uint8_t* source, int count);
  // Prepares the palette-to-palette map or the inverse table for 8-bit output.
  int PrepareConversion();
  int BuildIndexMap();

  int32_t width;
  int32_t height;
  int32_t depth;          // of the picture's own rows: 1, 4, 8, 15, 16, 24 or 32
  int32_t rowBytes;       // of the picture's own rows
  int32_t pitch;          // what GetPitch reports
  int32_t bytesPerPixel;
  int32_t alpha;          // nonzero: an 8-bit alpha channel
  int32_t user[3];        // for the plug-in
  int32_t frameCount;
  int32_t currentFrame;
  int32_t frameDelay;
  int32_t propertyC;
  LOGPALETTE* palette;    // owned 1028-byte block, or null
  int32_t conversionNeeded;
  int32_t targetChanged;
  int32_t outputDepth;
  int32_t outputBytesPerPixel;
  LOGPALETTE* targetPalette;  // owned 1028-byte copy, or null
  LOGPALETTE* savedPalette;   // copy of the picture palette behind the index map
  uint8_t* indexMap;          // 256 entries, picture index to target index
  uint8_t* inverseTable;      // 65536 entries keyed by a 5:6:5 colour
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
VELM_LAYOUT_OFFSET(CFilterImpl, width, 4);
VELM_LAYOUT_OFFSET(CFilterImpl, user, 32);
VELM_LAYOUT_OFFSET(CFilterImpl, frameCount, 44);
VELM_LAYOUT_OFFSET(CFilterImpl, palette, 60);
VELM_LAYOUT_OFFSET(CFilterImpl, outputDepth, 72);
VELM_LAYOUT_OFFSET(CFilterImpl, targetPalette, 80);
VELM_LAYOUT_OFFSET(CFilterImpl, inverseTable, 92);
VELM_LAYOUT_SIZE(CFilterImpl, 96);
#pragma GCC diagnostic pop

extern "C" {
// Nearest entry by |dr| + |dg| + |db|; ties keep the lower index; 0 for an
// empty palette.
VELMKIT_API int NearestPaletteIndex(const LOGPALETTE* palette, int red, int green, int blue);
}

// ---- The image filter client ---------------------------------------------------

// Error codes of the client (other values come from the plug-in).
enum : int {
  kPictureOk = 0,
  kPictureNoMemory = 1,
  kPictureCannotOpen = 2,
  kPictureCannotCreate = 3,
  kPictureNoFilter = 5,
  kPictureNoStream = 7,
  kPictureCannotSave = 8,
  kPictureNotOpen = 9,
  kPictureBadDepth = 10,
  kPictureTooFewBits = 12,
  kPictureBadSize = 13,
  kPictureBadArguments = 14,
  kPictureNotReady = 15,
  kPictureAlreadyOpen = 17,
};

// Reads or writes one picture file through a filter object of the manager.
class VELMKIT_API CImageFilterClient {
 public:
  explicit CImageFilterClient(CImageFilterMgr* manager);
  ~CImageFilterClient();

  void Close();
  int OpenStream(CInputFile* stream);
  int OpenW(const wchar_t* name);
  int OpenA(const char* name);
  int Open();
  int SelectFilterByID(uint32_t id);
  int SelectFilterByIndex(int index);
  int SetOutputFormat(int width, int height, int depth, const LOGPALETTE* palette);
  int ReadPixels(uint8_t* destination, int width, int height, int pitch, int depth, const LOGPALETTE* palette,
                 uint8_t* alpha, int alphaPitch);
  int GoToFrame(uint8_t* destination, int pitch, int frame);
  void Rewind();
  int GetWidth();
  int GetHeight();
  int GetPitch();
  int GetDepth();
  int GetImageSize();
  LOGPALETTE* GetPalette();
  int GetTransparentColor(COLORREF* colour);
  int HasAlpha();
  int IsAnimated();
  int GetFrameCount();
  int GetCurrentFrame();
  int GetFrameRect(RECT* rect);
  int GetFrameDelay(int frame);
  int GetPropertyA();
  int GetPropertyB();
  int GetPropertyC();
  int GetPropertyD();
  int GetPropertyE();
  uint32_t GetFilterID();
  int GetSaveDepths();
  int CanSaveImage();
  int CanSaveAnimation();
  void SetOption(intptr_t word);
  void SetOutputOption(intptr_t word);
  int GetFilterIndex();
  const char* GetFilterNameA();
  const wchar_t* GetFilterNameW();
  int GetOutputSize();
  int BeginAnimation(COutputFile* stream, int width, int height, int depth, int value1, int value2, int value3,
                     int value4, int zero1, int zero2);
  int BeginAnimationW(const wchar_t* name, int width, int height, int depth, int value1, int value2, int value3,
                      int value4, int zero1, int zero2);
  int BeginAnimationA(const char* name, int width, int height, int depth, int value1, int value2, int value3,
                      int value4, int zero1, int zero2);
  int WriteFrame(const uint8_t* frame, int width, int height, int pitch, int depth, const LOGPALETTE* palette,
                 int value1, int value2, int delay, int value3);
  int WriteFrameWithPrevious(const uint8_t* frame, const uint8_t* previous, int width, int height, int pitch,
                             int depth, const LOGPALETTE* palette, int value1, int value2, int value3, int value4,
                             int value5);
  int SaveImageW(const wchar_t* name, const uint8_t* pixels, int width, int height, int depth, int pitch,
                 const LOGPALETTE* palette, const void* alpha, int alphaPitch);
  int SaveImageA(const char* name, const uint8_t* pixels, int width, int height, int depth, int pitch,
                 const LOGPALETTE* palette, const void* alpha, int alphaPitch);
  void SetUserValue(intptr_t value);

  CImageFilterMgr* manager;  // borrowed
  CInputFile* input;
  int32_t ownsInput;
  int32_t ready;             // the output format is set for the open picture
  COutputFile* output;
  int32_t ownsOutput;
  uint8_t* previousFrame;    // owned copy of the last frame written
  intptr_t userValue;
  CFilterImpl* filter;       // owned, released through Release

 private:
  void ReleaseFilter();
  void DropInput();
  void DropOutput();
  int CreateOutput(const wchar_t* name);
  int KeepPreviousFrame(const uint8_t* frame, int height, int pitch);
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
VELM_LAYOUT_OFFSET(CImageFilterClient, input, 4);
VELM_LAYOUT_OFFSET(CImageFilterClient, output, 16);
VELM_LAYOUT_OFFSET(CImageFilterClient, filter, 32);
VELM_LAYOUT_SIZE(CImageFilterClient, 36);
#pragma GCC diagnostic pop

// ---- Picture files by name -----------------------------------------------------

// Options of the load functions.
enum : int {
  kPictureKeepDepth = 1,
  kPictureKeepPalette = 2,
  kPictureTopLeftTransparent = 4,
  kPictureNoTransparent = 8,
  kPictureNoPremultiply = 0x10,
};

// Kinds of the picture file dialog.
enum : int { kPictureKindImages = 1, kPictureKindAnimations = 2 };

extern "C" {
VELMKIT_API int LoadPictureFromStream(CImageFilterMgr* manager, CInputFile* stream, cSurfaceHandle* surface,
                                      uint32_t* filterId, int options);
VELMKIT_API int LoadPictureA(CImageFilterMgr* manager, const char* name, cSurfaceHandle* surface,
                             uint32_t* filterId, int options);
VELMKIT_API int LoadPictureW(CImageFilterMgr* manager, const wchar_t* name, cSurfaceHandle* surface,
                             uint32_t* filterId, int options);
VELMKIT_API int CanReadPictureA(CImageFilterMgr* manager, const char* name);
VELMKIT_API int CanReadPictureW(CImageFilterMgr* manager, const wchar_t* name);
VELMKIT_API int ProbePictureFileA(CImageFilterMgr* manager, const char* name, int* still);
VELMKIT_API int ProbePictureFileW(CImageFilterMgr* manager, const wchar_t* name, int* still);
VELMKIT_API int GetPictureFilePaletteA(CImageFilterMgr* manager, const char* name, LOGPALETTE* palette);
VELMKIT_API int GetPictureFilePaletteW(CImageFilterMgr* manager, const wchar_t* name, LOGPALETTE* palette);
VELMKIT_API int SavePictureA(CImageFilterMgr* manager, const char* name, cSurfaceHandle* surface, uint32_t filterId);
VELMKIT_API int SavePictureW(CImageFilterMgr* manager, const wchar_t* name, cSurfaceHandle* surface,
                             uint32_t filterId);
VELMKIT_API int OpenAnimationA(void* ignored, const char* name, cSurfaceHandle* surface, CImageFilterClient* client,
                               int options);
VELMKIT_API int OpenAnimationW(void* ignored, const wchar_t* name, cSurfaceHandle* surface,
                               CImageFilterClient* client, int options);
VELMKIT_API int ReadAnimationFrame(void* ignored, cSurfaceHandle* surface, CImageFilterClient* client);
VELMKIT_API void CloseAnimation(void* ignored, CImageFilterClient* client);
VELMKIT_API int BeginAnimationSaveA(void* ignored, const char* name, cSurfaceHandle* surface,
                                    CImageFilterClient* client, int value1, int value2, int value3, int value4);
VELMKIT_API int BeginAnimationSaveW(void* ignored, const wchar_t* name, cSurfaceHandle* surface,
                                    CImageFilterClient* client, int value1, int value2, int value3, int value4);
VELMKIT_API int AddAnimationFrame(void* ignored, cSurfaceHandle* surface, CImageFilterClient* client, int delay);
VELMKIT_API int PictureFileDialogA(OPENFILENAMEA* ofn, int open, CImageFilterMgr* manager, uint32_t* filterId,
                                   int kinds);
VELMKIT_API int PictureFileDialogW(OPENFILENAMEW* ofn, int open, CImageFilterMgr* manager, uint32_t* filterId,
                                   int kinds);
VELMKIT_API UINT_PTR CALLBACK PictureDialogHookProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
}
