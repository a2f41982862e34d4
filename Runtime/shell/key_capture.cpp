// Key capture through velmkit's message-filter hook, found by ordinal in the
// loaded library.
#include "shell/key_capture.h"

namespace velm {

namespace {

// A function set here takes the place of the library's; null means the library is asked.
InstallKeyHookFunction installOverride = nullptr;
RemoveKeyHookFunction removeOverride = nullptr;

FARPROC LibraryOrdinal(WORD ordinal) {
  // Finds the library only if it is already loaded and takes no reference to it.
  HMODULE library = GetModuleHandleW(L"velmkit.dll");
  return library ? GetProcAddress(library, MAKEINTRESOURCEA(ordinal)) : nullptr;
}

}  // namespace

HHOOK InstallKeyCaptureHook() {
  InstallKeyHookFunction install = installOverride;
  if (!install) install = reinterpret_cast<InstallKeyHookFunction>(reinterpret_cast<void*>(LibraryOrdinal(57)));
  // Null when neither an override nor the library's function is there, which callers take as no
  // capture started.
  return install ? install(0) : nullptr;
}

int RemoveKeyCaptureHook() {
  RemoveKeyHookFunction remove = removeOverride;
  if (!remove) remove = reinterpret_cast<RemoveKeyHookFunction>(reinterpret_cast<void*>(LibraryOrdinal(58)));
  // 0 also stands for no function found.
  return remove ? remove(0) : 0;
}

void SetKeyCaptureFunctions(InstallKeyHookFunction install, RemoveKeyHookFunction remove) {
  installOverride = install;
  removeOverride = remove;
}

}  // namespace velm
