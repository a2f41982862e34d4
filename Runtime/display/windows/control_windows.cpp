// Subclassed control windows of objects and the frame's Tab order.
#include "display/windows/control_windows.h"

#include <cstring>

#include "ground/process/shell_state.h"
#include "ground/records/current_app.h"

namespace velm {
namespace {

// The window properties, by the player's atoms (the run frame hands them to
// plug-ins too).
enum ControlProp { kPropObject, kPropProc, kPropCallback, kPropNumber, kPropCount };
const wchar_t* const kAtomNames[kPropCount] = {L"krdp", L"kprc", L"kspc", L"knum"};
uint32_t* const kAtoms[kPropCount] = {&AtomKrdp, &AtomKprc, &AtomKspc, &AtomKnum};

const wchar_t* PropName(ControlProp prop) { return MAKEINTATOM(static_cast<ATOM>(*kAtoms[prop])); }
HANDLE GetControlProp(HWND window, ControlProp prop) { return GetPropW(window, PropName(prop)); }

// The object's window list: an i32 count followed by the window handles.
struct WindowList {
  HWND* windows = nullptr;
  int32_t count = 0;
};
WindowList WindowsOf(ObjectRecord* object) {
  WindowList list;
  if (!object || object->ChildWindowsOffset == 0) return list;
  uint8_t* at = reinterpret_cast<uint8_t*>(object) + object->ChildWindowsOffset;
  std::memcpy(&list.count, at, sizeof(int32_t));
  if (list.count < 0) list.count = 0;
  list.windows = reinterpret_cast<HWND*>(at + sizeof(int32_t));
  return list;
}
HWND WindowAt(const WindowList& list, int32_t i) {
  HWND window;
  std::memcpy(&window, list.windows + i, sizeof(HWND));
  return window;
}

// Calls visit(object) for the non-empty entries of the object table in order,
// at most as many as the object count, until visit returns true.
template <typename Visit>
void VisitObjects(RunFrame* frame, Visit visit) {
  if (!frame || !frame->ObjectTable) return;
  uint32_t remaining = frame->ObjectCount;
  for (uint32_t i = 0; i < frame->MaxObjects && remaining > 0; ++i) {
    ObjectRecord* object = frame->ObjectTable[i].object;
    if (!object) continue;
    --remaining;
    if (visit(object)) return;
  }
}

bool IsTabStop(const ObjectRecord* object) { return (object->ObjectFlags & kObjectTabStop) != 0; }

// Whether Tab may give the window the focus: shown and enabled by its own
// style, as the system's dialog navigation tests it. A window shown inside a
// hidden frame window still counts: a Direct3D 9 full screen hides the frame
// window while its objects go on, drawn and given keys through the main window.
bool CanTakeFocus(HWND window) {
  return window && (GetWindowLongW(window, GWL_STYLE) & (WS_VISIBLE | WS_DISABLED)) == WS_VISIBLE;
}

// Whether `message` tells that the window, while it has the keyboard focus,
// can no longer be seen or used. The system leaves the focus on a window
// hidden by a change of its position, and sends the focus of a window being
// disabled nowhere, where keys reach no window of the frame.
bool LostUseWithTheFocus(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_WINDOWPOSCHANGED) {
    const WINDOWPOS* position = reinterpret_cast<const WINDOWPOS*>(lParam);
    return position && (position->flags & SWP_HIDEWINDOW) && GetFocus() == window;
  }
  if (message == WM_ENABLE && !wParam) {
    const HWND focus = GetFocus();
    return focus == window || (!focus && GetActiveWindow() == GetAncestor(window, GA_ROOT));
  }
  return false;
}

int FocusFrameWindow(RunFrame* frame) {
  if (frame->FrameWindow && GetFocus() != frame->FrameWindow) SetFocus(frame->FrameWindow);
  return 0;
}

// Undoes the subclassing; `frame` (null when the frame has gone) loses one
// control window, and one callback window when the window had a callback.
LRESULT Unsubclass(HWND window, RunFrame* frame, UINT message, WPARAM wParam, LPARAM lParam) {
  const WNDPROC previous = reinterpret_cast<WNDPROC>(GetControlProp(window, kPropProc));
  if (previous) SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
  RemovePropW(window, PropName(kPropProc));
  if (RemovePropW(window, PropName(kPropObject)) && frame && frame->controlWindowCount > 0)
    --frame->controlWindowCount;
  RemovePropW(window, PropName(kPropNumber));
  if (RemovePropW(window, PropName(kPropCallback)) && frame && frame->SubclassedWindowCount > 0)
    --frame->SubclassedWindowCount;
  return previous ? CallWindowProcW(previous, window, message, wParam, lParam) : 0;
}

}  // namespace

void RegisterControlAtoms() {
  for (int i = 0; i < kPropCount; ++i)
    if (!*kAtoms[i]) *kAtoms[i] = GlobalAddAtomW(kAtomNames[i]);
}

void SubclassObjectWindows(ObjectRecord* object, int number, ControlCallback callback) {
  // Without the property names a subclassed window could not find its own
  // procedure again: leave the windows as they are.
  for (const uint32_t* atom : kAtoms)
    if (!*atom) return;
  const WindowList list = WindowsOf(object);
  for (int32_t i = 0; i < list.count; ++i) {
    HWND window = WindowAt(list, i);
    if (!window || GetControlProp(window, kPropObject)) continue;
    const LONG_PTR previous = GetWindowLongPtrW(window, GWLP_WNDPROC);
    SetPropW(window, PropName(kPropProc), reinterpret_cast<HANDLE>(previous));
    SetPropW(window, PropName(kPropObject), object);
    SetPropW(window, PropName(kPropNumber), reinterpret_cast<HANDLE>(static_cast<intptr_t>(static_cast<int16_t>(number))));
    // The frame's Tab key looks for control windows only while it counts some.
    if (object->Frame) ++object->Frame->controlWindowCount;
    if (callback) {
      SetPropW(window, PropName(kPropCallback), reinterpret_cast<HANDLE>(callback));
      if (object->Frame) ++object->Frame->SubclassedWindowCount;
    }
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ExtensionControlProc));
  }
}

void RebindObjectWindows(ObjectRecord* object) {
  const WindowList list = WindowsOf(object);
  for (int32_t i = 0; i < list.count; ++i) {
    HWND window = WindowAt(list, i);
    if (window && GetControlProp(window, kPropObject)) SetPropW(window, PropName(kPropObject), object);
  }
}

LRESULT UnsubclassControlWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ObjectRecord* object = static_cast<ObjectRecord*>(GetControlProp(window, kPropObject));
  return Unsubclass(window, object ? object->Frame : CurrentRunFrame(), message, wParam, lParam);
}

ObjectRecord* GetControlObject(HWND window, int* number) {
  if (number) *number = static_cast<int>(reinterpret_cast<intptr_t>(GetControlProp(window, kPropNumber)));
  return static_cast<ObjectRecord*>(GetControlProp(window, kPropObject));
}

ObjectRecord* GetObjectByNumber(int number) {
  const RunFrame* frame = CurrentRunFrame();
  if (!frame || !frame->ObjectTable || number < 0 || static_cast<uint32_t>(number) >= frame->MaxObjects) return nullptr;
  return frame->ObjectTable[number].object;
}

ObjectRecord* FirstFrameObject(RunFrame* frame) {
  if (!frame || !CurrentFrame()) return nullptr;
  CurrentFrame()->objectCursor = 0;
  CurrentFrame()->objectsRemaining = frame->ObjectCount;
  return NextFrameObject(frame);
}

ObjectRecord* NextFrameObject(RunFrame* frame) {
  FrameData* cursor = CurrentFrame();
  if (!frame || !frame->ObjectTable || !cursor) return nullptr;
  while (cursor->objectsRemaining > 0 && cursor->objectCursor >= 0 && static_cast<uint32_t>(cursor->objectCursor) < frame->MaxObjects) {
    ObjectRecord* object = frame->ObjectTable[cursor->objectCursor++].object;
    if (object) {
      --cursor->objectsRemaining;
      return object;
    }
  }
  return nullptr;
}

int FocusNextControl(RunFrame* frame) {
  if (!frame) return 0;
  HWND focus = GetFocus();
  // The object holding the focused window and the position after it; without
  // one the search starts at the first window of the first object.
  ObjectRecord* holder = nullptr;
  int32_t next = 0;
  bool holderWasLast = false;
  if (focus) {
    VisitObjects(frame, [&](ObjectRecord* object) {
      const WindowList list = WindowsOf(object);
      for (int32_t i = 0; i < list.count; ++i) {
        if (WindowAt(list, i) != focus) continue;
        holder = object;
        next = i + 1;
        holderWasLast = next >= list.count;
        return true;
      }
      return false;
    });
  }
  HWND target = nullptr;
  bool started = holder == nullptr;
  VisitObjects(frame, [&](ObjectRecord* object) {
    int32_t from = 0;
    if (!started) {
      if (object != holder) return false;
      started = true;
      if (holderWasLast) return false;  // the next object's first window
      from = next;
    }
    if (!IsTabStop(object)) return false;
    const WindowList list = WindowsOf(object);
    for (int32_t i = from; i < list.count; ++i) {
      if (CanTakeFocus(target = WindowAt(list, i))) return true;
    }
    target = nullptr;
    return false;
  });
  if (!target) return FocusFrameWindow(frame);
  SetFocus(target);
  return 1;
}

int FocusPreviousControl(RunFrame* frame) {
  if (!frame) return 0;
  HWND focus = GetFocus();
  HWND previous = nullptr;
  VisitObjects(frame, [&](ObjectRecord* object) {
    const WindowList list = WindowsOf(object);
    for (int32_t i = 0; i < list.count; ++i) {
      HWND window = WindowAt(list, i);
      if (focus && window == focus) return true;
      if (IsTabStop(object) && CanTakeFocus(window)) previous = window;
    }
    return false;
  });
  if (!previous) return FocusFrameWindow(frame);
  SetFocus(previous);
  return 1;
}

LRESULT CALLBACK ExtensionControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  RunFrame* current = CurrentRunFrame();
  const bool running = current && CurrentFrame() && CurrentFrame()->RunFrameExists;
  if (!running) {
    // The frame has gone or is not ready: its objects may be gone too, so only
    // the subclassing is undone when the window goes away, and painting is
    // left to the control (a WM_PAINT answered without painting would come
    // back at every pump).
    if (message == WM_NCDESTROY) return Unsubclass(window, nullptr, message, wParam, lParam);
    if (message != WM_PAINT) return 0;
    const WNDPROC previous = reinterpret_cast<WNDPROC>(GetControlProp(window, kPropProc));
    return previous ? CallWindowProcW(previous, window, message, wParam, lParam)
                    : DefWindowProcW(window, message, wParam, lParam);
  }
  ObjectRecord* object = static_cast<ObjectRecord*>(GetControlProp(window, kPropObject));
  RunFrame* frame = object && object->Frame ? object->Frame : current;
  // The keys go back to the frame from a control that can no longer take them.
  if (object && LostUseWithTheFocus(window, message, wParam, lParam)) FocusFrameWindow(frame);

  if (frame->SubclassedWindowCount > 0) {
    if (auto callback = reinterpret_cast<ControlCallback>(GetControlProp(window, kPropCallback))) {
      if (callback(frame, window, message, wParam, lParam) != 0 && message != WM_NCDESTROY) return 0;
    }
  }
  if (message == WM_NCDESTROY) return Unsubclass(window, frame, message, wParam, lParam);
  if (message == WM_KEYDOWN && wParam == VK_TAB && object) {
    if (IsTabStop(object)) {
      if (GetKeyState(VK_SHIFT) < 0)
        FocusPreviousControl(frame);
      else
        FocusNextControl(frame);
    }
    return 0;
  }
  const WNDPROC previous = reinterpret_cast<WNDPROC>(GetControlProp(window, kPropProc));
  return previous ? CallWindowProcW(previous, window, message, wParam, lParam) : 0;
}

}  // namespace velm
