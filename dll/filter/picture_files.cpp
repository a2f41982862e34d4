// Picture files by name: loading into a surface, probing, reading a file's
// palette, saving a surface, and animations read or written frame by frame,
// all through the image filter client.
#include <windows.h>

#include <cstring>

#include "filter/wide_name.h"
#include "velm/filter.h"
#include "velm/palette.h"
#include "velm/stream.h"
#include "velm/surface.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"
#include "velm/unicode.h"

namespace {

// Sets the transparent colour, or none.
void SetTransparency(cSurfaceHandle* surface, COLORREF colour, bool none) {
  if (none) {
    cSurfaceHandle::GetImplementation(surface)->SetNoTransparentColor(1);
  } else {
    surface->SetTransparentColor(colour);
  }
}

// The surface's palette as a LOGPALETTE (a SharedPalette begins with one).
const LOGPALETTE* SurfacePalette(cSurfaceHandle* surface) {
  return reinterpret_cast<const LOGPALETTE*>(surface->GetPalette());
}

// Re-creates `surface` at width x height from `prototype`; false on failure.
bool Recreate(cSurfaceHandle* surface, int width, int height, const cSurfaceHandle* prototype) {
  return prototype && surface->Create(width, height, prototype) != nullptr;
}

bool IsModuleSurface(int type) {
  return type == SURF_TYPE_MODULE5 || type == SURF_TYPE_MODULE6 || type == SURF_TYPE_MODULE7;
}

// Reads the open picture into the locked surface, with its alpha plane when the
// picture has alpha. The client's error code.
int ReadInto(CImageFilterClient* client, cSurfaceHandle* surface, const LOGPALETTE* palette) {
  const int width = client->GetWidth();
  const int height = client->GetHeight();
  // The filter writes width x height pixels: the surface must hold them.
  if (surface->GetWidth() != width || surface->GetHeight() != height) return kPictureBadSize;
  uint8_t* alpha = nullptr;
  int alphaPitch = 0;
  if (client->HasAlpha()) {
    alpha = surface->HasAlpha() ? surface->GetAlphaBuffer() : surface->CreateAlpha();
    if (!alpha) return kPictureNoMemory;
    alphaPitch = surface->GetAlphaPitch();
  }
  uint8_t* pixels = surface->LockBuffer();
  if (!pixels) return kPictureNotOpen;
  const int error = client->ReadPixels(pixels, width, height, surface->GetPitch(), surface->GetDepth(), palette,
                                       alpha, alphaPitch);
  surface->UnlockBuffer();
  return error;
}

// Steps common to loading a picture and opening an animation: the surface takes
// the picture's size (and depth unless it keeps its own), and an 8-bit target
// takes the file's palette. Returns the output palette through `palette`.
bool PrepareSurface(CImageFilterClient* client, cSurfaceHandle* surface, int options, bool restoreTransparency,
                    COLORREF transparent, const LOGPALETTE** palette) {
  const int width = client->GetWidth();
  const int height = client->GetHeight();
  const int pictureDepth = client->GetDepth();
  if (width <= 0 || height <= 0) return false;
  const bool none = (options & kPictureNoTransparent) != 0;
  const bool keepDepth = surface->GetDepth() == pictureDepth || (options & kPictureKeepDepth);
  *palette = nullptr;
  if (keepDepth && surface->GetDepth() == 8 && (options & kPictureKeepPalette)) *palette = SurfacePalette(surface);
  if (!keepDepth) {
    cSurfaceHandle* prototype = nullptr;
    GetSurfacePrototype(&prototype, pictureDepth > 8 ? pictureDepth : 8, surface->GetType(), surface->GetDriver());
    if (!Recreate(surface, width, height, prototype)) return false;
    if (restoreTransparency) SetTransparency(surface, transparent, none);
  }
  if (surface->GetWidth() != width || surface->GetHeight() != height) {
    // A small surface made from this one serves as prototype of its class.
    cSurfaceHandle prototype;
    if (!prototype.Create(4, 4, surface) || !Recreate(surface, width, height, &prototype)) return false;
    if (restoreTransparency) SetTransparency(surface, transparent, none);
  }
  return true;
}

// Takes the file's palette for a target of 8 bits or less, unless the target
// keeps its own.
void TakeFilePalette(CImageFilterClient* client, cSurfaceHandle* target, int options) {
  if (target->GetDepth() > 8 || (options & kPictureKeepPalette)) return;
  if (const LOGPALETTE* filePalette = client->GetPalette()) target->SetLogPalette(filePalette, 0);
}

}  // namespace

extern "C" int LoadPictureFromStream(CImageFilterMgr* manager, CInputFile* stream, cSurfaceHandle* surface,
                                     uint32_t* filterId, int options) {
  if (!surface || !stream) return 0;
  CImageFilterClient client(manager);
  if (client.OpenStream(stream) != 0) return 0;
  const COLORREF transparent = surface->GetTransparentColor();
  const bool none = (options & kPictureNoTransparent) != 0;
  const LOGPALETTE* palette = nullptr;
  bool ok = PrepareSurface(&client, surface, options, true, transparent, &palette);
  cSurfaceHandle temporary;
  cSurfaceHandle* target = surface;
  if (ok && IsModuleSurface(surface->GetType())) {
    // Display-module surfaces are filled through a memory surface.
    cSurfaceHandle* prototype = nullptr;
    GetSurfacePrototype(&prototype, surface->GetDepth(), SURF_TYPE_MEMORY, SURF_DRIVER_NONE);
    ok = Recreate(&temporary, surface->GetWidth(), surface->GetHeight(), prototype);
    if (ok) {
      SetTransparency(&temporary, transparent, none);
      target = &temporary;
    }
  }
  int error = ok ? 0 : kPictureNotOpen;
  if (ok) {
    TakeFilePalette(&client, target, options);
    error = ReadInto(&client, target, palette);
    ok = error == 0;
  }
  if (ok) {
    COLORREF colour = transparent;
    COLORREF fileColour = 0;
    if (client.GetTransparentColor(&fileColour)) {
      colour = fileColour;
    } else if (options & kPictureTopLeftTransparent) {
      uint32_t topLeft = 0;
      if (target->GetPixel(0, 0, &topLeft)) colour = topLeft;
    }
    SetTransparency(target, colour, none);
    if (!(options & kPictureNoPremultiply) && target->HasAlpha() && manager && manager->GetPremultiplyAlpha()) {
      target->PremultiplyAlpha();
    }
    if (target == &temporary) {
      SetTransparency(surface, colour, none);
      ok = temporary.CopyTo(surface) != 0;
    }
  }
  if (filterId) *filterId = client.GetFilterID();
  client.Close();
  return ok ? 1 : 0;
}

extern "C" int LoadPictureW(CImageFilterMgr* manager, const wchar_t* name, cSurfaceHandle* surface,
                            uint32_t* filterId, int options) {
  if (!name || !*name) return 0;
  CInputBufFile file;
  if (file.OpenW(name) != FILE_OK) return 0;
  return LoadPictureFromStream(manager, &file, surface, filterId, options);
}

extern "C" int LoadPictureA(CImageFilterMgr* manager, const char* name, cSurfaceHandle* surface, uint32_t* filterId,
                            int options) {
  return velm::WithWideName(name, 0,
                            [&](const wchar_t* w) { return LoadPictureW(manager, w, surface, filterId, options); });
}

extern "C" int CanReadPictureW(CImageFilterMgr* manager, const wchar_t* name) {
  if (!name) return 0;
  CImageFilterClient client(manager);
  const int opened = client.OpenW(name) == 0;
  client.Close();
  return opened ? 1 : 0;
}

extern "C" int CanReadPictureA(CImageFilterMgr* manager, const char* name) {
  return velm::WithWideName(name, 0, [&](const wchar_t* w) { return CanReadPictureW(manager, w); });
}

extern "C" int ProbePictureFileW(CImageFilterMgr* manager, const wchar_t* name, int* still) {
  if (!name) return 0;
  CImageFilterClient client(manager);
  if (client.OpenW(name) != 0) return 0;
  if (still) *still = client.IsAnimated() ? 0 : 1;
  client.Close();
  return 1;
}

extern "C" int ProbePictureFileA(CImageFilterMgr* manager, const char* name, int* still) {
  return velm::WithWideName(name, 0, [&](const wchar_t* w) { return ProbePictureFileW(manager, w, still); });
}

extern "C" int GetPictureFilePaletteW(CImageFilterMgr* manager, const wchar_t* name, LOGPALETTE* palette) {
  if (!name || !palette) return 0;
  CImageFilterClient client(manager);
  if (client.OpenW(name) != 0) return 0;
  int result = 0;
  const LOGPALETTE* filePalette = client.GetPalette();
  if (client.GetDepth() <= 8 && filePalette) {
    // At most the 256 entries the caller's block can hold.
    const int count = filePalette->palNumEntries > 256 ? 256 : filePalette->palNumEntries;
    std::memcpy(palette, filePalette, static_cast<size_t>(count) * 4 + 4);
    palette->palNumEntries = static_cast<WORD>(count);
    result = 1;
  }
  client.Close();
  return result;
}

extern "C" int GetPictureFilePaletteA(CImageFilterMgr* manager, const char* name, LOGPALETTE* palette) {
  return velm::WithWideName(name, 0, [&](const wchar_t* w) { return GetPictureFilePaletteW(manager, w, palette); });
}

// ---- Saving ----

namespace {

// The depth to write when the filter lacks the preferred one; 0 when none fits.
int SaveDepthFor(int preferred, int depths) {
  auto can = [depths](int depth) {
    return (depths & (depth == 8 ? kSaveDepth8 : depth == 24 ? kSaveDepth24 : kSaveDepth32)) != 0;
  };
  if (can(preferred)) return preferred;
  const int first = preferred == 8 ? 24 : preferred == 24 ? 32 : 24;
  const int second = preferred == 8 ? 32 : 8;
  if (can(first)) return first;
  if (can(second)) return second;
  return 0;
}

}  // namespace

extern "C" int SavePictureW(CImageFilterMgr* manager, const wchar_t* name, cSurfaceHandle* surface,
                            uint32_t filterId) {
  if (!name || !surface || !surface->IsValid()) return 0;
  CImageFilterClient client(manager);
  if (!client.SelectFilterByID(filterId ? filterId : kFilterIdBMP) || !client.CanSaveImage()) return 0;
  const bool alpha = surface->HasAlpha() != 0;
  const int preferred = alpha ? 32 : surface->GetDepth() == 8 ? 8 : 24;
  const int depth = SaveDepthFor(preferred, client.GetSaveDepths());
  if (!depth) return 0;
  cSurfaceHandle copy;
  cSurfaceHandle* source = surface;
  if (depth != surface->GetDepth()) {
    cSurfaceHandle* prototype = nullptr;
    GetSurfacePrototype(&prototype, depth, SURF_TYPE_MEMORY, SURF_DRIVER_NONE);
    if (!Recreate(&copy, surface->GetWidth(), surface->GetHeight(), prototype)) return 0;
    copy.SetTransparentColor(surface->GetTransparentColor());
    // The alpha plane goes along when the file keeps it (32 bits).
    if (alpha && depth == 32 && !copy.CreateAlpha()) return 0;
    if (!surface->CopyTo(&copy)) return 0;
    source = &copy;
  }
  uint8_t* pixels = source->LockBuffer();
  if (!pixels) return 0;
  COLORREF transparent = source->GetTransparentColor();
  const bool withAlpha = source->HasAlpha() != 0;
  const void* alphaArgument = withAlpha ? static_cast<const void*>(source->GetAlphaBuffer()) : &transparent;
  const int error = client.SaveImageW(name, pixels, source->GetWidth(), source->GetHeight(), source->GetDepth(),
                                      source->GetPitch(), SurfacePalette(source), alphaArgument,
                                      withAlpha ? source->GetAlphaPitch() : 0);
  source->UnlockBuffer();
  return error == 0 ? 1 : 0;
}

extern "C" int SavePictureA(CImageFilterMgr* manager, const char* name, cSurfaceHandle* surface, uint32_t filterId) {
  return velm::WithWideName(name, 0, [&](const wchar_t* w) { return SavePictureW(manager, w, surface, filterId); });
}

// ---- Animations ----

extern "C" int OpenAnimationW(void*, const wchar_t* name, cSurfaceHandle* surface, CImageFilterClient* client,
                              int options) {
  if (!name || !surface || !client) return 0;
  if (client->OpenW(name) != 0) return 0;
  options &= kPictureKeepDepth | kPictureKeepPalette;
  const LOGPALETTE* palette = nullptr;
  bool ok = PrepareSurface(client, surface, options, false, 0, &palette);
  if (ok) {
    TakeFilePalette(client, surface, options);
    ok = ReadInto(client, surface, palette) == 0;
  }
  if (ok) {
    COLORREF colour = 0;
    if (client->GetTransparentColor(&colour)) surface->SetTransparentColor(colour);
    return 1;
  }
  client->Close();
  return 0;
}

extern "C" int OpenAnimationA(void* ignored, const char* name, cSurfaceHandle* surface, CImageFilterClient* client,
                              int options) {
  return velm::WithWideName(name, 0,
                            [&](const wchar_t* w) { return OpenAnimationW(ignored, w, surface, client, options); });
}

extern "C" int ReadAnimationFrame(void*, cSurfaceHandle* surface, CImageFilterClient* client) {
  if (!surface || !client) return 0;
  if (ReadInto(client, surface, nullptr) != 0) return 0;
  COLORREF colour = 0;
  if (client->GetTransparentColor(&colour)) surface->SetTransparentColor(colour);
  return 1;
}

extern "C" void CloseAnimation(void*, CImageFilterClient* client) {
  if (client) client->Close();
}

extern "C" int BeginAnimationSaveW(void*, const wchar_t* name, cSurfaceHandle* surface, CImageFilterClient* client,
                                   int value1, int value2, int value3, int value4) {
  if (!client || !surface || !surface->IsValid() || !name) return 0;
  const int width = surface->GetWidth();
  const int height = surface->GetHeight();
  const int depth = surface->GetDepth();
  if (client->BeginAnimationW(name, width, height, depth, value1, value2, value3, value4, 0, 0) != 0) return 0;
  uint8_t* pixels = surface->LockBuffer();
  if (!pixels) return 0;
  const int error = client->WriteFrame(pixels, width, height, surface->GetPitch(), depth, SurfacePalette(surface), 0,
                                       0, value2, 1);
  surface->UnlockBuffer();
  if (error) {
    client->Close();
    return 0;
  }
  return 1;
}

extern "C" int BeginAnimationSaveA(void* ignored, const char* name, cSurfaceHandle* surface,
                                   CImageFilterClient* client, int value1, int value2, int value3, int value4) {
  return velm::WithWideName(name, 0, [&](const wchar_t* w) {
    return BeginAnimationSaveW(ignored, w, surface, client, value1, value2, value3, value4);
  });
}

extern "C" int AddAnimationFrame(void*, cSurfaceHandle* surface, CImageFilterClient* client, int delay) {
  if (!surface || !client || !surface->IsValid()) return 0;
  uint8_t* pixels = surface->LockBuffer();
  if (!pixels) return 0;
  const int error = client->WriteFrame(pixels, surface->GetWidth(), surface->GetHeight(), surface->GetPitch(),
                                       surface->GetDepth(), nullptr, 0, 0, delay, 1);
  surface->UnlockBuffer();
  return error == 0 ? 1 : 0;
}
