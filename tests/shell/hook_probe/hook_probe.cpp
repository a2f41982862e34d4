// A module whose dialogs, menu and strings the resource hooks translate: each
// export calls one resource function of the system through its own imports.
#include <windows.h>

namespace {
HMODULE self = nullptr;
INT_PTR CALLBACK NoProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) self = instance;
  return TRUE;
}

extern "C" {
__declspec(dllexport) int ProbeLoadStringW(UINT id, wchar_t* buffer, int size) {
  return LoadStringW(self, id, buffer, size);
}
__declspec(dllexport) int ProbeLoadStringA(UINT id, char* buffer, int size) {
  return LoadStringA(self, id, buffer, size);
}
__declspec(dllexport) HMENU ProbeLoadMenuW(UINT id) { return LoadMenuW(self, MAKEINTRESOURCEW(id)); }
__declspec(dllexport) HMENU ProbeLoadMenuA(UINT id) { return LoadMenuA(self, MAKEINTRESOURCEA(id)); }
__declspec(dllexport) HWND ProbeCreateDialogW(UINT id) {
  return CreateDialogParamW(self, MAKEINTRESOURCEW(id), nullptr, NoProc, 0);
}
__declspec(dllexport) HWND ProbeCreateDialogA(UINT id) {
  return CreateDialogParamA(self, MAKEINTRESOURCEA(id), nullptr, NoProc, 0);
}
// The resource's data as the module's own code sees it, and its size.
__declspec(dllexport) const void* ProbeLockResource(UINT id, UINT type, DWORD* size) {
  HRSRC info = FindResourceW(self, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type));
  if (!info) return nullptr;
  *size = SizeofResource(self, info);
  HGLOBAL loaded = LoadResource(self, info);
  return loaded ? LockResource(loaded) : nullptr;
}
}
