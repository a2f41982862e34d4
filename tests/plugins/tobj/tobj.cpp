// The test object plug-in: see tobj.h.
#include "tobj.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "velm/events.h"
#include "velm/extension.h"
#include "velm/host_info.h"
#include "velm/object_record.h"

namespace {

TobjConfig g_config;
std::string g_log;
velm::HostInfo* g_host = nullptr;
// The font of its objects (its face name in the form the plug-in takes).
LOGFONTW g_fontW;
LOGFONTA g_fontA;

void Log(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  g_log += line;
  g_log += '\n';
}

std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; *text; ++text) out += static_cast<char>(*text);
  return out;
}

using RaiseService = uintptr_t(VELM_STDCALL*)(velm::ObjectRecord*, uintptr_t, uintptr_t);

// Raises condition 80 for the object at once, through the run frame's raise
// service (word 216 of the run frame). The object may be gone when it
// returns.
void RaiseOwnCondition(velm::ObjectRecord* object) {
  const RaiseService raise = reinterpret_cast<RaiseService>(reinterpret_cast<void**>(object->Frame)[216]);
  raise(object, 0, 0);
}

// Action 80: logs its object, the routine number it was told and the two
// values it got, as 32-bit hexadecimal.
uintptr_t VELM_STDCALL LoggingAction(velm::ObjectRecord* object, uintptr_t first, uintptr_t second) {
  Log("Action %u %d %08x %08x", static_cast<unsigned>(object->Number), static_cast<int>(object->CurrentRoutine),
      static_cast<unsigned>(first), static_cast<unsigned>(second));
  return 0;
}
// Condition 80: holds (raised by action 81, for its object).
uintptr_t VELM_STDCALL RaisedCondition(velm::ObjectRecord*, uintptr_t, uintptr_t) { return 1; }

// Action 81: raises condition 80 of its object at once through the run
// frame's raise service (word 216 of the run frame), as plug-ins that
// recurse through their own events do, from a frame holding a buffer of
// `bytes` bytes (at most 64 KiB) with every byte written: the buffer lives
// until the action returns, so the raise nests below it. With `redraw`
// nonzero it then has the main window redrawn at once, its paint messages
// handled on top of the frames of the raise's level, as a plug-in that
// updates its window does.
uintptr_t VELM_STDCALL RaisingAction(velm::ObjectRecord* object, uintptr_t bytes, uintptr_t redraw) {
  const size_t size = bytes < 65536 ? bytes : 65536;
  volatile char* buffer = static_cast<volatile char*>(__builtin_alloca(size + 1));
  for (size_t i = 0; i <= size; ++i) buffer[i] = static_cast<char>(i);
  RaiseOwnCondition(object);
  if (redraw && g_host && g_host->MainWindow)
    RedrawWindow(g_host->MainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW);
  return 0;
}

// Expression 80: the configured text as a string.
uintptr_t VELM_STDCALL TextExpression(velm::ObjectRecord* object, void*) {
  static wchar_t wide[sizeof g_config.Text + 1];
  static char ansi[sizeof g_config.Text + 1];
  size_t n = 0;
  for (; n < sizeof g_config.Text && g_config.Text[n]; ++n) {
    ansi[n] = g_config.Text[n];
    wide[n] = static_cast<uint8_t>(g_config.Text[n]);
  }
  ansi[n] = 0;
  wide[n] = 0;
  object->RunFlags |= velm::kRunResultString;
  return g_config.WideStrings ? reinterpret_cast<uintptr_t>(wide) : reinterpret_cast<uintptr_t>(ansi);
}

// The bytes of a text as hexadecimal pairs, or its units as groups of four.
template <typename Char>
std::string Hex(const Char* text, size_t limit) {
  std::string out;
  char digits[8];
  for (size_t i = 0; i < limit && text[i]; ++i) {
    std::snprintf(digits, sizeof digits, sizeof(Char) == 1 ? "%02x" : "%04x",
                  static_cast<unsigned>(static_cast<std::make_unsigned_t<Char>>(text[i])));
    out += digits;
  }
  return out;
}

// Action 82: logs the text its first value points to, as Hex gives it, in
// the form the plug-in takes.
uintptr_t VELM_STDCALL TextAction(velm::ObjectRecord*, uintptr_t text, uintptr_t) {
  if (!text)
    Log("Text (null)");
  else if (g_config.WideStrings)
    Log("Text %s", Hex(reinterpret_cast<const wchar_t*>(text), 64).c_str());
  else
    Log("Text %s", Hex(reinterpret_cast<const char*>(text), 128).c_str());
  return 0;
}

// The object made last, while it lives.
velm::ObjectRecord* g_lastObject = nullptr;

// The objects' control windows: each knows its object; the raise its
// messages make may destroy it with the object.
constexpr UINT_PTR kRaiseTimer = 1;
void CALLBACK RaiseFromTimer(HWND window, UINT, UINT_PTR timer, DWORD) {
  KillTimer(window, timer);
  Log("RaiseFromTimer");
  if (auto* object = reinterpret_cast<velm::ObjectRecord*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
    RaiseOwnCondition(object);
}
LRESULT CALLBACK ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* object = reinterpret_cast<velm::ObjectRecord*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == kTobjRaiseNow) {
    Log("RaiseNow");
    if (object) RaiseOwnCondition(object);
    return 0;
  }
  if (message == kTobjRaiseFromTimer) {
    SetTimer(window, kRaiseTimer, USER_TIMER_MINIMUM, RaiseFromTimer);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}
HWND MakeControlWindow(velm::ObjectRecord* object) {
  const HWND parent = g_host ? g_host->FrameWindow : nullptr;
  if (!parent) return nullptr;
  WNDCLASSW type = {};
  type.lpfnWndProc = ControlProc;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = kTobjControlClass;
  RegisterClassW(&type);  // fails harmlessly once registered
  const HWND window = CreateWindowExW(0, kTobjControlClass, L"", WS_CHILD, 0, 0, 8, 8, parent, nullptr,
                                      type.hInstance, nullptr);
  if (window) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
  return window;
}
// Control windows by object, at most a few.
struct ControlOf {
  velm::ObjectRecord* object;
  HWND window;
};
ControlOf g_controls[16];

const velm::PluginConditionRoutine kConditions[] = {RaisedCondition, nullptr};
const velm::PluginActionRoutine kActions[] = {LoggingAction, RaisingAction, TextAction, nullptr};
const velm::PluginExpressionRoutine kExpressions[] = {TextExpression, nullptr};

}  // namespace

extern "C" {

__declspec(dllexport) void VELM_STDCALL TobjConfigure(const TobjConfig* config) {
  g_config = *config;
  g_log.clear();
  g_fontW = LOGFONTW{};
  g_fontA = LOGFONTA{};
  g_fontW.lfHeight = g_fontA.lfHeight = -12;
  for (size_t i = 0; i < sizeof g_config.Face && i < LF_FACESIZE - 1 && g_config.Face[i]; ++i) {
    g_fontA.lfFaceName[i] = g_config.Face[i];
    g_fontW.lfFaceName[i] = static_cast<uint8_t>(g_config.Face[i]);
  }
}

__declspec(dllexport) int VELM_STDCALL TobjLog(char* out, int size) {
  if (out && size > 0) {
    const size_t n = g_log.size() < static_cast<size_t>(size - 1) ? g_log.size() : static_cast<size_t>(size - 1);
    std::memcpy(out, g_log.data(), n);
    out[n] = 0;
  }
  return static_cast<int>(g_log.size());
}

__declspec(dllexport) int VELM_STDCALL Initialize(velm::HostInfo* host, int reserved) {
  g_host = host;
  Log("Initialize %d", reserved);
  return g_config.InitializeResult;
}
__declspec(dllexport) int VELM_STDCALL Free(velm::HostInfo*) {
  g_host = nullptr;
  Log("Free");
  return 0;
}
__declspec(dllexport) intptr_t VELM_STDCALL GetInfos(int which) {
  Log("GetInfos %d", which);
  return which == velm::kInfoWideStrings ? g_config.WideStrings : 0;
}

__declspec(dllexport) int VELM_STDCALL GetRunObjectInfos(velm::HostInfo* host, void* block) {
  velm::ExtensionInfoBlock* info = static_cast<velm::ExtensionInfoBlock*>(block);
  info->Conditions = kConditions;
  info->ConditionCount = 1;
  info->Actions = kActions;
  info->Expressions = kExpressions;
  info->Identifier = g_config.Identifier;
  info->EditVersion = g_config.EditVersion;
  info->Options = g_config.Options;
  info->WindowProcPriority = g_config.Priority;
  Log("GetRunObjectInfos %s", host && host->Subtitle ? Narrow(host->Subtitle).c_str() : "-");
  return g_config.InfoResult;
}

__declspec(dllexport) void VELM_STDCALL StartApp(velm::HostInfo*, void*) { Log("StartApp"); }
__declspec(dllexport) void VELM_STDCALL EndApp(velm::HostInfo*, void*) { Log("EndApp"); }
__declspec(dllexport) void VELM_STDCALL StartFrame(velm::HostInfo*, void*, int frame) { Log("StartFrame %d", frame); }
__declspec(dllexport) void VELM_STDCALL EndFrame(velm::HostInfo*, void*, int frame) { Log("EndFrame %d", frame); }
// The window procedure: the message RaiseOnMessage raises condition 80 for
// the object made last; the end command writes the end request (bit 0x04
// of the answer: handled, the window procedure returns 0); any other
// message is left to the others.
__declspec(dllexport) uint32_t VELM_STDCALL WindowProc(void* frame, HWND, UINT message, WPARAM wParam, LPARAM) {
  if (g_config.RaiseOnMessage && message == g_config.RaiseOnMessage && g_lastObject) {
    Log("WindowProc raise %u", message);
    RaiseOwnCondition(g_lastObject);
    return 0;
  }
  if (!g_config.EndCommand || message != WM_COMMAND || LOWORD(wParam) != g_config.EndCommand || !frame) return 0;
  const int16_t request = g_config.EndRequest;
  std::memcpy(static_cast<char*>(frame) + g_config.EndRequestOffset, &request, sizeof request);
  Log("WindowProc end %d", request);
  return 0x04;
}

__declspec(dllexport) int VELM_STDCALL LoadObject(velm::HostInfo*, void*, void* edit, int reserved) {
  const TobjEdit* e = static_cast<const TobjEdit*>(edit);
  Log("LoadObject size=%u version=%u reserved=%d", e->Size, e->Version, reserved);
  return 0;
}

__declspec(dllexport) void VELM_STDCALL UnloadObject(velm::HostInfo*, void* edit, int reserved) {
  Log("UnloadObject size=%u reserved=%d", static_cast<TobjEdit*>(edit)->Size, reserved);
}

__declspec(dllexport) HGLOBAL VELM_STDCALL UpdateEditStructure(velm::HostInfo*, void* edit) {
  const TobjEdit* old = static_cast<const TobjEdit*>(edit);
  Log("UpdateEditStructure size=%u version=%u", old->Size, old->Version);
  if (!g_config.UpdatedSize) return nullptr;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, g_config.UpdatedSize);
  uint8_t* bytes = static_cast<uint8_t*>(GlobalLock(block));
  const uint32_t kept = old->Size < g_config.UpdatedSize ? old->Size : g_config.UpdatedSize;
  std::memcpy(bytes, old, kept);
  for (uint32_t i = kept; i < g_config.UpdatedSize; ++i) bytes[i] = static_cast<uint8_t>(0xE0 + (i - kept));
  TobjEdit* updated = reinterpret_cast<TobjEdit*>(bytes);
  updated->Size = g_config.UpdatedSize;
  if (g_config.UpdatedSize >= 12) updated->Version = static_cast<uint32_t>(g_config.EditVersion);
  GlobalUnlock(block);
  return block;
}

__declspec(dllexport) void VELM_STDCALL UpdateFileNames(velm::HostInfo*, void*, void* edit, void* callback) {
  TobjEdit* e = static_cast<TobjEdit*>(edit);
  if (g_config.WideStrings) {
    reinterpret_cast<velm::PathCallbackW>(callback)(nullptr, e->PathW);
    Log("UpdateFileNames %s", Narrow(e->PathW).c_str());
  } else {
    reinterpret_cast<velm::PathCallbackA>(callback)(nullptr, e->PathA);
    Log("UpdateFileNames %s", e->PathA);
  }
}

__declspec(dllexport) void VELM_STDCALL EnumElts(velm::HostInfo*, void* edit, velm::EnumEltCallback callback,
                                                 void*, void* c1, void* c2) {
  TobjEdit* e = static_cast<TobjEdit*>(edit);
  for (uint16_t& image : e->Images)
    if (image != 0xFFFF) callback(&image, 0, c1, c2);
  if (e->Font != 0xFFFF) callback(&e->Font, 1, c1, c2);
  Log("EnumElts");
}

__declspec(dllexport) uint32_t VELM_STDCALL GetRunObjectDataSize(void*, void*) {
  Log("GetRunObjectDataSize");
  return g_config.RecordSize ? g_config.RecordSize : sizeof(velm::ObjectRecordHeader) + 16;
}

__declspec(dllexport) uint32_t VELM_STDCALL CreateRunObject(velm::ObjectRecord* object, void* edit,
                                                            void*) {
  Log("CreateRunObject %u", object->Number);
  object->Width = g_config.Width;
  object->Height = g_config.Height;
  object->Rect[0] = object->X - object->HotX;
  object->Rect[1] = object->Y - object->HotY;
  object->Rect[2] = object->Rect[0] + object->Width;
  object->Rect[3] = object->Rect[1] + object->Height;
  g_lastObject = object;
  if (g_config.ControlWindow) {
    for (ControlOf& control : g_controls) {
      if (control.object) continue;
      control = ControlOf{object, MakeControlWindow(object)};
      break;
    }
  }
  return g_config.CreateResult;
}

__declspec(dllexport) uint32_t VELM_STDCALL DestroyRunObject(velm::ObjectRecord* object, int fast) {
  Log("DestroyRunObject %u fast=%d", object->Number, fast);
  if (g_lastObject == object) g_lastObject = nullptr;
  for (ControlOf& control : g_controls) {
    if (control.object != object) continue;
    if (control.window && IsWindow(control.window)) {
      SetWindowLongPtrW(control.window, GWLP_USERDATA, 0);
      DestroyWindow(control.window);
    }
    control = ControlOf{};
  }
  return 0;
}

__declspec(dllexport) uint32_t VELM_STDCALL HandleRunObject(velm::ObjectRecord* object) {
  Log("HandleRunObject %u", object->Number);
  return g_config.HandleResult;
}

__declspec(dllexport) uint32_t VELM_STDCALL DisplayRunObject(velm::ObjectRecord* object) {
  Log("DisplayRunObject %u", object->Number);
  if (g_config.RedisplayFromDisplay)
    if (velm::MotionArea* motion = object->Motion()) motion->Moved = 1;
  return 0;
}

__declspec(dllexport) uint32_t VELM_STDCALL PauseRunObject(velm::ObjectRecord* object) {
  Log("PauseRunObject %u", object->Number);
  return 0;
}

__declspec(dllexport) uint32_t VELM_STDCALL ContinueRunObject(velm::ObjectRecord* object) {
  Log("ContinueRunObject %u", object->Number);
  return 0;
}

__declspec(dllexport) void* VELM_STDCALL GetRunObjectSurface(velm::ObjectRecord* object) {
  Log("GetRunObjectSurface %u", object->Number);
  return reinterpret_cast<void*>(g_config.Surface);
}

__declspec(dllexport) void VELM_STDCALL GetRunObjectFont(velm::ObjectRecord* object, void* font) {
  Log("GetRunObjectFont %u", object->Number);
  if (g_config.WideStrings)
    *static_cast<LOGFONTW*>(font) = g_fontW;
  else
    *static_cast<LOGFONTA*>(font) = g_fontA;
}

__declspec(dllexport) void VELM_STDCALL SetRunObjectFont(velm::ObjectRecord* object, void* font, RECT*) {
  if (g_config.WideStrings) {
    g_fontW = *static_cast<const LOGFONTW*>(font);
    Log("SetRunObjectFont %u %s", object->Number, Hex(g_fontW.lfFaceName, LF_FACESIZE).c_str());
  } else {
    g_fontA = *static_cast<const LOGFONTA*>(font);
    Log("SetRunObjectFont %u %s", object->Number, Hex(g_fontA.lfFaceName, LF_FACESIZE).c_str());
  }
}

__declspec(dllexport) void* VELM_STDCALL GetRunObjectCollisionMask(velm::ObjectRecord* object, intptr_t argument) {
  Log("GetRunObjectCollisionMask %u %d", object->Number, static_cast<int>(argument));
  return reinterpret_cast<void*>(g_config.Mask);
}

}  // extern "C"
