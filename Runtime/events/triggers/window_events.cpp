#include "events/triggers/window_events.h"

#include <shellapi.h>

#include <string>

#include "application/records/current_app.h"

namespace velm {
namespace {

ImmediateConditionHandler conditionHandler = nullptr;
std::wstring droppedNames;

int Raise(int32_t code, intptr_t parameter) { return conditionHandler ? conditionHandler(code, parameter) : 0; }

}  // namespace

void SetImmediateConditionHandler(ImmediateConditionHandler handler) { conditionHandler = handler; }

int OnMenuCommandEvent(WPARAM command, int) { return Raise(kEventMenuCommand, static_cast<intptr_t>(command)); }
int OnCloseBoxEvent() { return Raise(kEventCloseBox, 0); }
void OnKeyDownEvent(int key) { Raise(kEventKeyDown, key); }

void OnMouseWheelEvent(WPARAM wParam) {
  // The condition is chosen by the sign of the delta.
  Raise(kEventMouseWheel, static_cast<short>(HIWORD(wParam)) < 0 ? -1 : 1);
}

void OnMouseMoveEvent() {
  RunFrame* run = CurrentRunFrame();
  if (run && !run->PauseCount) run->MouseIdleMs = 0;
}

void OnDropFilesEvent(HDROP drop) {
  if (!drop) return;
  droppedNames.clear();
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    std::wstring name(length + 1, L'\0');
    DragQueryFileW(drop, i, &name[0], length + 1);
    name.resize(length);
    droppedNames += name;
    droppedNames.push_back(L'\0');
  }
  droppedNames.push_back(L'\0');
  DragFinish(drop);
  Raise(kEventFilesDropped, static_cast<intptr_t>(count));
}

void RaiseImmediateEvent(int32_t code) { Raise(code, 0); }

const wchar_t* DroppedFileNames() { return droppedNames.empty() ? nullptr : droppedNames.c_str(); }

}  // namespace velm
