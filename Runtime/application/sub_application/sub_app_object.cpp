#include "application/sub_application/sub_app_object.h"
#include "application/sub_application/sub_app_record.h"

#include <shellapi.h>

#include <cwchar>

#include "application/app/player_app.h"
#include "data/reader/byte_source.h"
#include "data/reader/object_def_data.h"
#include "display/windows/frame_placement.h"
#include "display/windows/window_state.h"
#include "ground/process/shell_state.h"
#include "ground/records/app_holds.h"
#include "ground/records/current_app.h"
#include "ground/records/position_hooks.h"
#include "ground/records/runtime_hooks.h"
#include "scene/frames/app_file.h"
#include "scene/frames/frame_load.h"
#include "scene/frames/frame_start.h"
#include "shell/frame_services/frame_pause.h"
#include "shell/frame_services/modal_waits.h"
#include "shell/input/message_pump.h"
#include "shell/startup/display_mode.h"
#include "shell/startup/file_pack.h"
#include "velm/containers.h"
#include "velm/display_window.h"

namespace velm {

namespace {

// The nested header's first flag word: bit 0x0008 is kept for modal
// sub-applications only; 0x0010 stretches the frame to its window.
constexpr uint16_t kNestedFlags1Cleared = 0x0008;
constexpr uint16_t kNestedFlags1Stretch = 0x0010;
// The third flag word: the application keeps its globals to itself.
constexpr uint16_t kFlags3OwnGlobals = 0x0008;
// Display flags: a Direct3D module draws.
constexpr uint32_t kDisplayDirect3D = 0x10;
// SubAppData::TrackedValid.
constexpr uint32_t kTrackedPlace = 0x1, kTrackedSize = 0x2;

PlayerApp* AppOf(const ObjectRecord* object) {
  return object->Frame && object->Frame->App ? object->Frame->App : CurrentApp();
}

SubAppRecord RecordOf(ObjectRecord* object) {
  PlayerApp* app = AppOf(object);
  return ReadSubAppRecord(app ? ObjectDefByHandle(app, object->DefHandle) : nullptr);
}

bool Direct3D() { return (Host.DisplayFlags & kDisplayDirect3D) != 0; }

bool FrameRuns(const PlayerApp* app) {
  return app && app->Frame && app->Frame->RunFrameExists == 1 && app->Frame->Run;
}

PlayerApp* TopOf(PlayerApp* app) {
  while (app && app->Parent) app = app->Parent;
  return app;
}

// The object's position and size as the shell's window code reads them.
void SyncBox(PlayerApp* app, const ObjectRecord* object) {
  app->HostBox = SubAppObject{object->X, object->Y, object->Width, object->Height};
  app->subApp = &app->HostBox;
}

void SetObjectSize(ObjectRecord* object, SubAppData* data, int32_t width, int32_t height) {
  data->BoxWidth = object->Width = width;
  data->BoxHeight = object->Height = height;
}

// What identifies an application's data: its file and where the data starts.
struct DataIdentity {
  const wchar_t* path;
  uint32_t offset;
};

bool SamePath(const wchar_t* a, const wchar_t* b) {
  if (!a || !b) return false;
  wchar_t fullA[MAX_PATH], fullB[MAX_PATH];
  const DWORD na = GetFullPathNameW(a, MAX_PATH, fullA, nullptr);
  const DWORD nb = GetFullPathNameW(b, MAX_PATH, fullB, nullptr);
  if (!na || na >= MAX_PATH || !nb || nb >= MAX_PATH) return _wcsicmp(a, b) == 0;
  return _wcsicmp(fullA, fullB) == 0;
}

// True when `app` or one of its parents runs frame `frame` of this data: a
// nested application started there would start itself again, without end.
bool AncestorRuns(PlayerApp* app, const DataIdentity& data, int32_t frame) {
  for (PlayerApp* a = app; a; a = a->Parent)
    if (a->CurrentFrame == frame && a->DataOffset == data.offset && SamePath(a->FileName, data.path)) return true;
  return false;
}

bool EndsWithVln(const wchar_t* name) {
  const size_t n = name ? wcslen(name) : 0;
  return n >= 4 && _wcsicmp(name + n - 4, L".vln") == 0;
}

// Frame words as the handle routine keeps them: the nested application's
// frame before and after the last change.
void UpdateSeenFrame(SubAppData* data) {
  PlayerApp* app = data->RunningApp;
  if (!FrameRuns(app)) return;
  data->PreviousFrame = data->SeenFrame;
  data->SeenFrame = app->CurrentFrame;
}

// Creation, placing, start and first step of a nested application; null, with
// everything made undone, when one of them fails. `parent` stays current.
PlayerApp* CreateNested(ObjectRecord* object, const wchar_t* file, int32_t startFrame, uint32_t options,
                        int32_t visible, int32_t width, int32_t height) {
  PlayerApp* parent = CurrentApp();
  DWORD style = 0, exStyle = 0;
  SubAppWindowStyle(options, &style, &exStyle);
  const uint32_t record = options;
  PlayerApp* app = CreatePlayerApp(file, startFrame, parent, &record, style, exStyle);
  if (app) {
    app->HostObject = object;
    SyncBox(app, object);
    if (!(options & kSubModal)) app->Header.flags1 &= static_cast<uint16_t>(~kNestedFlags1Cleared);
    app->shown = visible ? 1 : 0;
    PlaceSubAppWindow(object, app, width, height);
    bool ok = StartAppRun(app) != 0;
    if (ok && !StepAppRun(app, 1)) {
      EndAppRun(app);
      ok = false;
    }
    if (!ok) {
      DestroyPlayerApp(app);
      app = nullptr;
    }
  }
  SetCurrentApp(parent);
  return app;
}

void Started(SubAppData* data, PlayerApp* app) {
  data->RunningApp = app;
  data->TrackedValid = 0;
  data->ShownWindows = 0;
  if (!app) return;
  // No change is reported before the nested application's first frame.
  data->PreviousFrame = data->SeenFrame = app->CurrentFrame;
  UpdateSeenFrame(data);
}

bool VisibleAtStart(const SubAppRecord& record) { return (DefOptionByte(record.def) & kDefOptionVisibleAtStart) != 0; }

// Keeps the window where the object is: a child window at the object's
// position less the parent frame's scroll, a pop-up at it on the screen.
// True when the window moved. The window is asked only when the object or
// the scroll moved, or a window changed, since it was last found in place.
bool TrackWindow(const ObjectRecord* object, PlayerApp* app, SubAppData* data) {
  const HWND window = app->FrameWindow;
  const RunFrame* run = object->Frame;
  const int32_t scrollX = run ? run->ScrollX : 0, scrollY = run ? run->ScrollY : 0;
  const uint32_t windows = WindowChangeCount();
  if ((data->TrackedValid & kTrackedPlace) && data->PlaceWindows == windows && data->TrackedX == object->X &&
      data->TrackedY == object->Y && data->TrackedScrollX == scrollX && data->TrackedScrollY == scrollY)
    return false;
  data->TrackedX = object->X;
  data->TrackedY = object->Y;
  data->TrackedScrollX = scrollX;
  data->TrackedScrollY = scrollY;
  data->PlaceWindows = windows;
  data->TrackedValid |= kTrackedPlace;
  RECT now;
  if (!window || !GetWindowRect(window, &now)) return false;
  POINT want{object->X, object->Y};
  const bool popup = (app->SubAppOptions & kSubPopup) != 0;
  const HWND parentWindow = GetParent(window);
  if (!popup) {
    want.x -= scrollX;
    want.y -= scrollY;
    if (parentWindow) MapWindowPoints(nullptr, parentWindow, reinterpret_cast<POINT*>(&now), 2);
  }
  if (now.left == want.x && now.top == want.y) return false;
  if (!popup && parentWindow) InvalidateRect(parentWindow, &now, FALSE);
  if (IsZoomed(window)) return false;
  SetWindowPos(window, nullptr, want.x, want.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return true;
}

// Hidden by the user or its own code while everything around it shows: the
// object no longer counts it as shown. The windows are asked only when one of
// them changed since they were last found to leave it shown.
void NoteHiddenWindow(PlayerApp* app, SubAppData* data) {
  if (!app->shown || (FullScreenOn && !Direct3D()) || (app->SubAppOptions & kSubDrawnIntoParent)) return;
  const uint32_t windows = WindowChangeCount();
  if (data->ShownWindows == windows) return;
  const HWND window = app->FrameWindow;
  const HWND main = Host.MainWindow;
  const bool hiddenAlone = window && !IsWindowVisible(window) && main && IsWindowVisible(main) && !IsIconic(main);
  if (hiddenAlone) {
    const HWND parentWindow = GetParent(window);
    if (!parentWindow || IsWindowVisible(parentWindow)) {
      app->shown = 0;
      return;
    }
  }
  data->ShownWindows = windows;
}

// The window takes the object's size unless it is maximised or minimised;
// it is asked only when the object's size, or a window, changed since it was
// last seen.
void FollowObjectSize(const ObjectRecord* object, PlayerApp* app, SubAppData* data) {
  const uint32_t windows = WindowChangeCount();
  if ((data->TrackedValid & kTrackedSize) && data->SizeWindows == windows && data->TrackedWidth == object->Width &&
      data->TrackedHeight == object->Height)
    return;
  data->TrackedWidth = object->Width;
  data->TrackedHeight = object->Height;
  data->SizeWindows = windows;
  data->TrackedValid |= kTrackedSize;
  const HWND window = app->FrameWindow;
  RECT r;
  if (!window || IsZoomed(window) || IsIconic(window) || !GetWindowRect(window, &r)) return;
  if (r.right - r.left == object->Width && r.bottom - r.top == object->Height) return;
  if (const HWND parentWindow = GetParent(window)) {
    MapWindowPoints(nullptr, parentWindow, reinterpret_cast<POINT*>(&r), 2);
    InvalidateRect(parentWindow, &r, FALSE);
  }
  SetWindowPos(window, nullptr, 0, 0, object->Width, object->Height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A nested application is stepped from inside a window message when its
// parent is (the keep-alive timer's or a size message's step of the top
// application runs the nested ones through its pass): what its passes ask
// for waits for an ordinary step too, and its frame's start and end take no
// queued input (the button-up that ends the user's drag among it). A modal
// one runs its own loop, which waits for its frame times and pumps the
// messages as the main loop does: its steps are ordinary ones, and a request
// it kept would end that loop.
uint32_t SteppedInWindow(const PlayerApp* app, bool ownLoop) {
  return !ownLoop && app->Parent && app->Parent->InWindowStep ? 1 : 0;
}

IndexList* TopFrameObjects(PlayerApp* app) {
  PlayerApp* top = TopOf(app);
  return top && top->Frame ? top->Frame->FrameObjectList : nullptr;
}

// A nested application that its object no longer runs (stopped, or ended by
// itself) while code still holds it: it is marked, its waits end, its
// windows no longer move or size the object, and the last release frees it.
// False when nothing holds it: the caller ends it now.
bool DeferredWhileHeld(PlayerApp* app) {
  if (!AppHeld(app)) return false;
  DeferAppStop(app);
  app->HostObject = nullptr;
  return true;
}

}  // namespace

void EndNestedApplication(PlayerApp* app) {
  // Whatever its end runs (its frame's end, its windows' messages, the
  // plug-ins told) frees neither it a second time nor an application above
  // it: those left stopped are freed once it is gone.
  const AppEnd end(app);
  PlayerApp* previous = SetCurrentApp(app);
  if (previous == app) previous = app->Parent;
  app->InWindowStep = SteppedInWindow(app, false);
  switch (app->State) {
    case kAppFadeIn:
      if (Hooks.EndFrameTransition) Hooks.EndFrameTransition(app, 0);
      FinishFrame();
      break;
    case kAppRunning:
      FinishFrame();
      break;
    case kAppFadeOut:
      if (Hooks.EndFrameTransition) Hooks.EndFrameTransition(app, 1);
      break;
    default:
      break;
  }
  if (app->Frame) {
    FreeFrameData(app->Frame);
    app->Frame = nullptr;
    app->CurrentFrame = -1;
    SetCurrentFrame(nullptr);
  }
  EndAppRun(app);
  DestroyPlayerApp(app);
  SetCurrentApp(previous);
}

void SubAppWindowStyle(uint32_t options, DWORD* style, DWORD* exStyle) {
  DWORD s = WS_CHILD | WS_CLIPCHILDREN;
  DWORD ex = WS_EX_NOPARENTNOTIFY;
  if (options & kSubPopup) {
    s = WS_POPUP | WS_CLIPCHILDREN;
    ex = 0;
    if (options & kSubTitleBar) {
      s |= WS_CAPTION;
      ex = options & kSubToolWindow;  // WS_EX_TOOLWINDOW
      if (options & kSubSystemMenu) s |= WS_SYSMENU;
    }
    if (options & kSubBorder) s |= WS_BORDER;
    if (options & kSubResizable) s |= WS_THICKFRAME;
    if (options & kSubDialogFrame) s |= WS_DLGFRAME;
  }
  if (options & kSubClipSiblings) s |= WS_CLIPSIBLINGS;
  *style = s;
  *exStyle = ex;
}

SubAppData* SubAppOf(ObjectRecord* object) {
  return object && object->ObjectType == kTypeSubApplication ? KindData<SubAppData>(object) : nullptr;
}

PlayerApp* SubAppRunningFrame(ObjectRecord* object) {
  SubAppData* data = SubAppOf(object);
  return data && FrameRuns(data->RunningApp) ? data->RunningApp : nullptr;
}

uint32_t SubAppObjectSize(const uint8_t*) { return kKindObjectSize; }

uint16_t CreateSubAppObject(ObjectRecord* object, const uint8_t*, CreationInfo*) {
  // An object a position load makes again gets its nested application from
  // the file (at the saved frame): one started here would be lost under it.
  const PlayerApp* app = AppOf(object);
  if (!(app && app->LoadingPosition)) StartSubApplication(object, 1, -1);
  return 0;
}

void DestroySubAppObject(ObjectRecord* object, int) { StopSubApplication(object); }

uint32_t HandleSubAppObject(ObjectRecord* object) {
  SubAppData* data = SubAppOf(object);
  if (!data || !data->RunningApp) return 0;
  UpdateSeenFrame(data);
  return 2;
}

uint32_t SubAppObjectZone(ObjectRecord* object) {
  object->HotX = object->HotY = 0;
  return 1;
}

PlayerApp* StartSubApplication(ObjectRecord* object, int create, int32_t startFrame) {
  SubAppData* data = SubAppOf(object);
  if (!data) return nullptr;
  data->RunningApp = nullptr;
  const SubAppRecord record = RecordOf(object);
  if (!record) return nullptr;
  if (create) {
    data->Word0 = 0;
    SetObjectSize(object, data, record.Width(), record.Height());
  }
  uint32_t options = record.Options();
  if (options & kSubStretch) options |= kSubKeepSize;
  if (!Direct3D()) options &= ~kSubDrawnIntoParent;
  record.SetOptions(options);
  PlayerApp* parent = CurrentApp();
  if (!parent) return nullptr;
  if (create && (options & kSubPopup) && parent->FrameWindow) {
    POINT origin{0, 0};
    ClientToScreen(parent->FrameWindow, &origin);
    object->X += origin.x;
    object->Y += origin.y;
  }
  int32_t frame = startFrame;
  if (frame == -1) frame = (options & kSubOwnData) ? record.StartFrame() : 0;
  // The data: a frame of the running application's own data, or the file
  // the record names.
  DataIdentity identity{};
  const wchar_t* file = nullptr;
  if (options & kSubOwnData) {
    if (frame < 0 || static_cast<uint32_t>(frame) >= parent->FrameCount || frame == parent->CurrentFrame)
      return nullptr;
    if (parent->DataOffset == 0 || (parent->Parent && EndsWithVln(parent->FileName))) {
      file = parent->FileName;
      identity = DataIdentity{file, parent->DataOffset};
    } else {
      identity = DataIdentity{ExePath, LoadedPack.AppDataPosition};
    }
  } else {
    if (record.NameLength() <= 0) return nullptr;
    file = record.Name();
    identity = DataIdentity{file, 0};
  }
  if (frame < 0 || AncestorRuns(parent, identity, frame)) return nullptr;
  PlayerApp* app = CreateNested(object, file, frame, options, VisibleAtStart(record), 0, 0);
  Started(data, app);
  return app;
}

PlayerApp* StartSubApplicationFile(ObjectRecord* object, const wchar_t* name, int32_t width, int32_t height,
                                   int32_t visible) {
  SubAppData* data = SubAppOf(object);
  if (!data) return nullptr;
  data->RunningApp = nullptr;
  const SubAppRecord record = RecordOf(object);
  PlayerApp* parent = CurrentApp();
  if (!record || !parent || !name || !name[0]) return nullptr;
  // The record holds the name: a longer one would be cut to another file.
  const size_t length = wcsnlen(name, kSubAppMaxName + 1);
  if (length > kSubAppMaxName) return nullptr;
  uint32_t options = record.Options() & ~kSubOwnData;
  if (options & kSubStretch) options |= kSubKeepSize;
  record.SetOptions(options);
  wchar_t* field = record.Name();
  for (size_t i = 0; i < length; ++i) WriteU16(field + i, static_cast<uint16_t>(name[i]));
  WriteU16(field + length, 0);
  if (AncestorRuns(parent, DataIdentity{field, 0}, 0)) return nullptr;
  const uint32_t creation = (options & kSubPopup) && width && height ? options | kSubSizeGiven : options;
  if (visible == -1) visible = VisibleAtStart(record) ? 1 : 0;
  // The frame start clears kSubSizeGiven once the window is sized.
  PlayerApp* app = CreateNested(object, field, 0, creation, visible, width, height);
  Started(data, app);
  return app;
}

void PlaceSubAppWindow(ObjectRecord* object, PlayerApp* app, int32_t width, int32_t height) {
  SubAppData* data = SubAppOf(object);
  const HWND window = app ? app->FrameWindow : nullptr;
  if (!data || !window) return;
  const SubAppRecord record = RecordOf(object);
  const uint32_t options = app->SubAppOptions;
  DragAcceptFiles(window, TRUE);
  const bool maximised = IsZoomed(window) != 0;
  if ((options & kSubPopup) && !maximised)
    SetWindowPos(window, nullptr, object->X, object->Y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (options & kSubKeepSize) {
    if (options & kSubStretch) {
      app->Header.flags1 |= kNestedFlags1Stretch;
      app->NeedsFrameSurface = 1;
    }
    if (!width || !height) {
      width = record ? record.Width() : object->Width;
      height = record ? record.Height() : object->Height;
    }
    SetObjectSize(object, data, width, height);
    app->dockedWidth = width;
    app->dockedHeight = height;
    SyncBox(app, object);
    if (!maximised) SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (!(options & kSubDocked)) {
    SetObjectSize(object, data, app->Header.windowWidth, app->Header.windowHeight);
    if (static_cast<unsigned>(GetWindowFlags(app->FrameDisplayWindow)) & kWindowMdiChild) {
      // An MDI child: where the window lies in the MDI client.
      const HWND client = GetParent(window);
      RECT r;
      GetClientRect(window, &r);
      MapWindowPoints(window, client, reinterpret_cast<POINT*>(&r), 2);
      const RunFrame* run = object->Frame;
      object->X = r.left + (run ? run->ScrollX : 0);
      object->Y = r.top + (run ? run->ScrollY : 0);
      SetObjectSize(object, data, r.right - r.left, r.bottom - r.top);
    }
    app->dockedWidth = object->Width;
    app->dockedHeight = object->Height;
    SyncBox(app, object);
  } else {
    object->X = object->Y = 0;
    int32_t w = record ? record.Width() : object->Width, h = record ? record.Height() : object->Height;
    RECT client{};
    if (Host.MainWindow) GetClientRect(Host.MainWindow, &client);
    const uint32_t side = options & kSubDockSide;
    if (side == kSubDockTop || side == kSubDockSide)
      w = client.right - client.left;
    else
      h = client.bottom - client.top;
    SetObjectSize(object, data, w, h);
    app->dockedWidth = w;
    app->dockedHeight = h;
    SyncBox(app, object);
    ArrangeDockedWindows();
  }
  // The small icon: the record's bitmap, else the application's own icon.
  uint32_t iconSize = 0;
  const uint8_t* icon = record ? record.Icon(&iconSize) : nullptr;
  if (icon) {
    if (app->SubAppWindowIcon) DestroyIcon(app->SubAppWindowIcon);
    app->SubAppWindowIcon = CreateIconFromDib(icon, iconSize);
  }
  if (HICON small = app->SubAppWindowIcon ? app->SubAppWindowIcon : app->Icon)
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

uint32_t StepSubApplication(ObjectRecord* object) {
  SubAppData* data = SubAppOf(object);
  PlayerApp* app = data ? data->RunningApp : nullptr;
  // Drawn while the frame that holds it ends: it runs no more.
  if (!app || AppBeingFreed(app)) return 0;
  PlayerApp* previous = CurrentApp();
  PlayerApp* parent = app->Parent;
  const uint32_t options = app->SubAppOptions;
  const HWND window = app->FrameWindow;
  // Its code runs from here on (its windows' messages too): a stop meanwhile
  // waits for the step's end.
  AppHold hold(app);
  SyncBox(app, object);
  // The window's own messages go to the nested application.
  SetCurrentApp(app);
  const bool moved = !(options & kSubMdiChild) && TrackWindow(object, app, data);
  if (app->ShowRefreshCountdown && --app->ShowRefreshCountdown == 0 && window && IsWindowVisible(window)) {
    ShowWindow(window, SW_HIDE);
    ShowWindow(window, SW_SHOWNORMAL);
  }
  const bool modal = app->shown && (options & kSubModal);
  bool pausedParent = false;
  // A modal sub-application's loop is a wait of the applications above it:
  // one of them asked to end its frame, stopped, or its object marked for
  // destruction, ends the loop (the sub-application goes on; what ends the
  // parent's frame ends it).
  ModalWait above;
  if (modal) {
    ++InputBlocked;
    if (parent && parent->Frame && parent->Frame->Run) {
      SetCurrentApp(parent);
      EnterFramePause();
      pausedParent = true;
    }
    BeginModalWait(&above, parent);
  }
  SetCurrentApp(app);
  if (moved && app->FrameDisplayWindow) UpdateWindowArea(app->FrameDisplayWindow, nullptr);
  bool alive;
  const uint32_t inWindowStep = app->InWindowStep;
  app->InWindowStep = SteppedInWindow(app, modal);
  do {
    alive = StepAppRun(app, 0) != 0;
    if (app->StopPending) break;
    if (modal && alive) {
      WaitForNextFrame();
      alive = !(app->Frame && app->Frame->Run && app->Frame->Run->EndRequest);
      if (app->StopPending) break;
    }
    NoteHiddenWindow(app, data);
    FollowObjectSize(object, app, data);
  } while (modal && alive && app->shown && !ModalWaitEnded(above));
  app->InWindowStep = inWindowStep;
  if (modal) {
    --InputBlocked;
    EndModalWait(&above);
  }
  // Stopped while it ran: freed now unless other code still holds it; its
  // object is not touched (it has another application, or is gone).
  if (hold.Release()) {
    alive = false;
  } else if (!alive) {
    data->RunningApp = nullptr;
    // Ended by itself while an outer run of it (a question of it waiting,
    // stepped again from a window message) still holds it: that run frees
    // it.
    if (!DeferredWhileHeld(app)) {
      const AppEnd end(app);
      if (modal && app->Frame) FinishFrame();
      EndAppRun(app);
      DestroyPlayerApp(app);
    }
    if (Host.MainWindow) RedrawWindow(Host.MainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
  } else if (app->shown && (options & kSubDrawnIntoParent)) {
    if (IndexList* list = TopFrameObjects(app)) list->AddTail(reinterpret_cast<intptr_t>(object));
  }
  SetCurrentApp(previous);
  if (pausedParent) {
    SetCurrentApp(parent);
    LeaveFramePause();
    SetCurrentApp(previous);
  }
  if (!alive && parent && parent->FrameDisplayWindow) UpdateWindowArea(parent->FrameDisplayWindow, nullptr);
  return 0;
}

void StopSubApplication(ObjectRecord* object) {
  SubAppData* data = SubAppOf(object);
  PlayerApp* app = data ? data->RunningApp : nullptr;
  if (!app) return;
  // Forgotten first: what the ending runs cannot reach it again.
  data->RunningApp = nullptr;
  if (app->SubAppOptions & kSubDrawnIntoParent) {
    if (IndexList* list = TopFrameObjects(app)) {
      const int at = list->Find(reinterpret_cast<intptr_t>(object));
      if (at) list->RemoveAt(at);
    }
  }
  // Its code runs further down the stack (a question of it waits, say, and a
  // key event of its parent got here): the last release ends it.
  if (!DeferredWhileHeld(app)) EndNestedApplication(app);
}

int SaveSubAppPosition(ObjectRecord* object, HANDLE file) {
  SubAppData* data = SubAppOf(object);
  PlayerApp* app = data ? data->RunningApp : nullptr;
  // Its step and its own position's save run its code: it is held for the
  // whole save.
  AppHold hold(app);
  PlayerApp* previous = CurrentApp();
  if (app && !FrameRuns(app) && app->State != kAppQuit) {
    // Created, its first frame not yet begun: it is brought to its frame
    // as a load of the file brings it (one step), so that its position is
    // in the file and the load finds it running.
    SetCurrentApp(app);
    const uint32_t inWindowStep = app->InWindowStep;
    app->InWindowStep = SteppedInWindow(app, false);
    StepAppRun(app, 0);
    app->InWindowStep = inWindowStep;
    SetCurrentApp(previous);
  }
  // A nested application that has ended, or whose frame cannot begin, or
  // that was stopped while it stepped, has no position.
  const bool runs = app && !app->StopPending && FrameRuns(app);
  const uint8_t marker = runs ? 1 : 0;
  if (!WritePositionBytes(file, &marker, 1)) return 0;
  if (!runs) return 1;
  if (!Hooks.SaveAppPosition) return 0;
  SetCurrentApp(app);
  const int saved = Hooks.SaveAppPosition(file);
  SetCurrentApp(previous);
  // Stopped while its position was written: what was written is no longer
  // the object's.
  return hold.Release() ? 0 : saved;
}

int LoadSubAppPosition(ObjectRecord* object, HANDLE file) {
  SubAppData* data = SubAppOf(object);
  if (!data) return 0;
  // The kind data came from the file: whatever it says of a running
  // application is not one.
  data->RunningApp = nullptr;
  uint8_t marker = 0;
  if (!ReadPositionBytes(file, &marker, 1) || marker > 1) return 0;
  if (marker == 0) return 1;
  if (!Hooks.LoadAppPosition) return 0;
  // The frame words are the saved ones: the restarted application's frame
  // is no change to report.
  const int32_t seenFrame = data->SeenFrame, previousFrame = data->PreviousFrame;
  PlayerApp* app = StartSubApplication(object, 0, seenFrame);
  if (!app) return 0;
  // Its step and its own position's load run its code: it is held for the
  // whole load.
  AppHold hold(app);
  PlayerApp* previous = SetCurrentApp(app);
  StepAppRun(app, 0);
  // The nested position is read whole or the load ends: its header is
  // checked first (its frame must be the one now running), then read again
  // with the position itself. A refused header would leave the nested
  // position unread under the rest of the file.
  int loaded = 0;
  LARGE_INTEGER start{}, zero{};
  int32_t frame = -1;
  if (!app->StopPending && FrameRuns(app) && SetFilePointerEx(file, zero, &start, FILE_CURRENT) &&
      Hooks.LoadAppPosition(file, &frame) == 0 && frame == app->CurrentFrame &&
      SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
    int32_t whole = 0;
    loaded = Hooks.LoadAppPosition(file, &whole) == 1 && FrameRuns(app);
  }
  SetCurrentApp(previous);
  // Stopped while it was stepped or its position read: the load ends.
  if (hold.Release()) return 0;
  if (loaded) {
    data->SeenFrame = seenFrame;
    data->PreviousFrame = previousFrame;
  }
  return loaded;
}

}  // namespace velm
