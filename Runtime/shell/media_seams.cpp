#include "shell/media_seams.h"

#include "velm/surface_library.h"

namespace velm {

namespace {

// The context stands for velmkit's: it starts the surface library for the
// player's thread, as a media context does.
struct StandInContext {
  int unused;
};
StandInContext g_context;

MediaContext* CreateMediaContext(HINSTANCE, int) {
  InitSurfaceLibrary();
  return reinterpret_cast<MediaContext*>(&g_context);
}

void DestroyMediaContext(MediaContext* context) {
  if (context) FreeSurfaceLibrary();
}

// Software display only: display modules are refused; mode 0 is the screen's
// depth; other codes are applied as asked.
int SetDisplayMode(MediaContext*, int flags) {
  int code = flags & 0x0F;
  if (code == 0) {
    HDC screen = GetDC(nullptr);
    const int bits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
    ReleaseDC(nullptr, screen);
    code = bits >= 32 ? 8 : bits >= 24 ? 4 : bits >= 16 ? 7 : bits >= 15 ? 6 : 3;
  }
  return code;
}

void* CreateDisplayWindow(MediaContext*, const wchar_t* className, const wchar_t* title, DWORD style, int width,
                          int height, HWND* window) {
  RECT frame = {0, 0, width, height};
  AdjustWindowRect(&frame, style, FALSE);
  *window = CreateWindowExW(0, className, title, style, CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                            frame.bottom - frame.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  return nullptr;
}

void DestroyDisplayWindow(void*) {}
void SetCurrentDisplayWindow(void*) {}
void StopSound(MediaContext*, int, int) {}
void* CreateFilterManager(const wchar_t*, DWORD) { return nullptr; }
void ReleaseFilterManager(void*) {}
void* CreateSoundManager(HWND) { return nullptr; }
void ReleaseSoundManager(void*) {}
void SetPremultiplyAlpha(void*, int) {}

}  // namespace

MediaSeams DefaultMediaSeams() {
  return {CreateMediaContext,  DestroyMediaContext, SetDisplayMode,       CreateDisplayWindow,
          DestroyDisplayWindow, SetCurrentDisplayWindow, StopSound,       CreateFilterManager,
          CreateFilterManager,  ReleaseFilterManager, CreateSoundManager, ReleaseSoundManager,
          SetPremultiplyAlpha};
}

MediaSeams Media = DefaultMediaSeams();

}  // namespace velm
