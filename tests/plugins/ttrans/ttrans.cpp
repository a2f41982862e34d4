// The test transition library: see ttrans.h.
#include "ttrans.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

TtransConfig g_config;
std::string g_log;

// A line longer than 255 characters is cut by vsnprintf; the newline is added afterwards, so each
// entry still ends properly.
void Log(const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  g_log += line;
  g_log += '\n';
}

// An object as the player calls it: its table of operations first.
struct Fake {
  void* const* table;
  void* implementation;
  uint32_t id;
  int steps;
};

void VELM_STDCALL Delete(Fake* self) {
  Log("Delete");
  delete self;
}
int VELM_STDCALL GetVersion(Fake*) {
  Log("GetVersion");
  return g_config.Version;
}
int VELM_STDCALL GetName(Fake*, wchar_t*, int) { return 0; }
uint32_t VELM_STDCALL GetID(Fake* self) { return self->id; }
uint32_t VELM_STDCALL GetMode(Fake*) {
  Log("GetMode");
  return g_config.Mode;
}
int VELM_STDCALL GetParams(Fake*, void*) { return 0; }
HWND VELM_STDCALL CreateSetupDialog(Fake*, HWND, intptr_t) { return nullptr; }
int VELM_STDCALL CloseSetupDialog(Fake*, int) { return 1; }
int VELM_STDCALL Start(Fake* self, uint32_t duration) {
  Log("Start %u", duration);
  self->steps = 0;
  return 1;
}
int VELM_STDCALL Step(Fake* self, void* destination, void* source1, void* source2, int flags, RECT** changed) {
  Log("Step %d", flags);
  ++self->steps;
  if (changed) *changed = nullptr;
  if (g_config.OnStep) g_config.OnStep(destination, source1, source2, flags);
  return 1;
}
void VELM_STDCALL End(Fake*) { Log("End"); }
// With Steps at 2, this answers 0 after one step and 1 after the second; Start sets the count back
// to zero.
int VELM_STDCALL IsCompleted(Fake* self) {
  Log("IsCompleted");
  return self->steps >= g_config.Steps ? 1 : 0;
}
uint32_t VELM_STDCALL GetElapsed(Fake*) { return 0; }
void VELM_STDCALL SetElapsed(Fake*, uint32_t) {}
int VELM_STDCALL Query(Fake*, int code, int value) {
  Log("Query %d %d", code, value);
  return code == 1 ? g_config.Hardware : 0;
}
int VELM_STDCALL StepEx(Fake* self, void* destination, int x, int y, void* source1, void* source2, int flags,
                        RECT** changed, int, int, uintptr_t, int) {
  // " list": the caller takes a list of changed rectangles (none is given).
  Log("StepEx %d %d %d%s", flags, x, y, changed ? " list" : "");
  if (changed) *changed = nullptr;
  ++self->steps;
  if (g_config.OnStep) g_config.OnStep(destination, source1, source2, flags);
  return 1;
}
// Frees the object only when bit 0 of flags is set, and unlike Delete leaves no log line.
void VELM_STDCALL Destroy(Fake* self, int flags) {
  if (flags & 1) delete self;
}

// Callers pick an operation by position, so the order is the contract: Start is entry 8, StepEx
// 15. The casts hide signature mismatches from the compiler.
void* const kTable[17] = {
    reinterpret_cast<void*>(Delete),     reinterpret_cast<void*>(GetVersion),
    reinterpret_cast<void*>(GetName),    reinterpret_cast<void*>(GetID),
    reinterpret_cast<void*>(GetMode),    reinterpret_cast<void*>(GetParams),
    reinterpret_cast<void*>(CreateSetupDialog), reinterpret_cast<void*>(CloseSetupDialog),
    reinterpret_cast<void*>(Start),      reinterpret_cast<void*>(Step),
    reinterpret_cast<void*>(End),        reinterpret_cast<void*>(IsCompleted),
    reinterpret_cast<void*>(GetElapsed), reinterpret_cast<void*>(SetElapsed),
    reinterpret_cast<void*>(Query),      reinterpret_cast<void*>(StepEx),
    reinterpret_cast<void*>(Destroy),
};

}  // namespace

extern "C" {

__declspec(dllexport) void VELM_STDCALL TtransConfigure(const TtransConfig* config) {
  g_config = *config;
  // Emptying the log here keeps calls made under earlier answers out of the next reading.
  g_log.clear();
}

__declspec(dllexport) int VELM_STDCALL TtransLog(char* out, int size) {
  if (out && size > 0) {
    // One byte is kept for the terminator: size 8 copies at most 7 characters. The returned length
    // excludes it, so a result of size or more means the text was cut.
    const size_t n = g_log.size() < static_cast<size_t>(size - 1) ? g_log.size() : static_cast<size_t>(size - 1);
    std::memcpy(out, g_log.data(), n);
    out[n] = 0;
  }
  return static_cast<int>(g_log.size());
}

__declspec(dllexport) void* VELM_STDCALL CreateTransition(int reserved, uint32_t id, const void*, uint32_t size) {
  // The fifth byte stays zero and ends the string after the four identifier bytes, taken in memory
  // order.
  char code[5] = {};
  std::memcpy(code, &id, 4);
  Log("CreateTransition %s %u", code, size);
  // Logging comes first, so refused requests show up too. With Refused at its default, identifier
  // 0 is refused.
  if (reserved || id == g_config.Refused) return nullptr;
  return new Fake{kTable, nullptr, id, 0};
}

}  // extern "C"
