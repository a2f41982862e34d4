#include "shell/display_seams.h"

#include <new>
#include <vector>

namespace velm {
namespace {

struct StandInWindow {
  HWND window;
  uint32_t flags;
  HMENU menu;
  int playfieldWidth, playfieldHeight;
  intptr_t options;
};

std::vector<StandInWindow*> standIns;

StandInWindow* Record(void* window) { return reinterpret_cast<StandInWindow*>(window); }

StandInWindow* FindStandIn(HWND window) {
  for (StandInWindow* record : standIns)
    if (record->window == window) return record;
  return nullptr;
}

HWND FindMdiClient(HWND window) { return window ? FindWindowExW(window, nullptr, L"MDIClient", nullptr) : nullptr; }

void* CreateStandIn(const DisplayWindowDescription& desc) {
  HWND window = desc.adopt;
  if (!window) {
    int width = desc.width, height = desc.height;
    if (width < 0) {
      RECT frame = {0, 0, -width, -height};
      AdjustWindowRectEx(&frame, desc.style, FALSE, desc.exStyle);
      width = frame.right - frame.left;
      height = frame.bottom - frame.top;
    }
    HWND parent = desc.parent;
    DWORD exStyle = desc.exStyle;
    if (desc.flags & kDisplayMdiChild) {
      // An MDI child lives in the MDI client of the window named as parent.
      parent = FindMdiClient(desc.parent);
      exStyle |= WS_EX_MDICHILD;
      if (!parent) return nullptr;
    }
    window = CreateWindowExW(exStyle, desc.className, desc.title, desc.style, desc.x, desc.y, width, height, parent,
                             reinterpret_cast<HMENU>(desc.id), desc.instance, nullptr);
    if (!window) return nullptr;
  }
  StandInWindow* record = new (std::nothrow) StandInWindow{window, desc.flags & 0xFFFF, nullptr,
                                                           desc.playfieldWidth < 0 ? -desc.playfieldWidth : 0,
                                                           desc.playfieldHeight < 0 ? -desc.playfieldHeight : 0, 0};
  if (!record) {
    if (!desc.adopt) DestroyWindow(window);
    return nullptr;
  }
  standIns.push_back(record);
  if ((record->flags & kDisplayMdiFrame) && !FindMdiClient(window)) {
    CLIENTCREATESTRUCT client = {nullptr, 0xFF00};
    RECT area;
    GetClientRect(window, &area);
    CreateWindowExW(WS_EX_CLIENTEDGE, L"MDIClient", nullptr, WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0,
                    area.right, area.bottom, window, nullptr, desc.instance, &client);
  }
  return reinterpret_cast<void*>(record);
}

LRESULT StandInProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  StandInWindow* record = FindStandIn(window);
  if (message == WM_NCDESTROY && record) {
    for (size_t i = 0; i < standIns.size(); ++i)
      if (standIns[i] == record) standIns.erase(standIns.begin() + static_cast<std::ptrdiff_t>(i));
    const uint32_t flags = record->flags;
    delete record;
    if (flags & kDisplayMdiChild) return DefMDIChildProcW(window, message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
  }
  if (record && (record->flags & kDisplayMdiChild)) return DefMDIChildProcW(window, message, wParam, lParam);
  if (record && (record->flags & kDisplayMdiFrame)) {
    // The client area belongs to the MDI client and the frame window placement.
    if (message == WM_SIZE) return 0;
    return DefFrameProcW(window, FindMdiClient(window), message, wParam, lParam);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND StandInHandle(void* window) { return window ? Record(window)->window : nullptr; }
uint32_t StandInFlags(void* window) { return window ? Record(window)->flags : 0; }
void StandInSetFlags(void* window, uint32_t flags) {
  if (window) Record(window)->flags = flags;
}
HWND StandInMdiClient(void* window) {
  if (!window || !(Record(window)->flags & (kDisplayMdiFrame | kDisplayBuiltOverMdi))) return nullptr;
  return (Record(window)->flags & kDisplayBuiltOverMdi) ? Record(window)->window : FindMdiClient(Record(window)->window);
}
void StandInSetMenu(void* window, HMENU menu, int) {
  if (!window) return;
  Record(window)->menu = menu;
  SetMenu(Record(window)->window, menu);
}
intptr_t StandInControl(void* window, int code, intptr_t value) {
  if (!window) return 0;
  if (code == kReadWindowOptions) return Record(window)->options;
  if (code == kSetWindowOptions) Record(window)->options = value;
  return 0;
}
void StandInAttachSurface(void*, cSurfaceHandle*) {}
cSurfaceHandle* StandInSurface(void*) { return nullptr; }
void StandInOp81(void*) {}
void StandInUpdateArea(void* window, const RECT* rect) {
  if (window) InvalidateRect(Record(window)->window, rect, FALSE);
}
void StandInCopyScreen(void*) {}
void StandInPlayfield(void* window, int* width, int* height) {
  *width = window ? Record(window)->playfieldWidth : 0;
  *height = window ? Record(window)->playfieldHeight : 0;
}
void StandInSetPlayfield(void* window, int width, int height) {
  if (!window) return;
  Record(window)->playfieldWidth = width;
  Record(window)->playfieldHeight = height;
}
void StandInStopSound(int, int) {}
void StandInFreeBank(int) {}
int StandInSetDisplayMode(int flags) { return flags; }

}  // namespace

DisplaySeams DefaultDisplaySeams() {
  return {CreateStandIn,       StandInProc,        StandInHandle,    StandInFlags,         StandInSetFlags,
          StandInMdiClient,    StandInSetMenu,     StandInControl,   StandInAttachSurface, StandInSurface,
          StandInOp81,         StandInUpdateArea,  StandInCopyScreen, StandInPlayfield,    StandInSetPlayfield,
          StandInStopSound,    StandInFreeBank,    StandInSetDisplayMode};
}

DisplaySeams Display = DefaultDisplaySeams();

}  // namespace velm
