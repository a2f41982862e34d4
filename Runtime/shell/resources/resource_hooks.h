// Redirection of a translated module's resource functions. Thirteen functions
// of Kernel32 and User32 are replaced in the module's import table by entry
// points of its slot; the hooks record the module's menu, dialog and
// string-table resources and hand out translated copies, and the dialog, menu
// and string loaders are replaced by versions that go through the hooks.
#pragma once

#include <windows.h>

namespace velm {

// Patches the import table of the module in `slot` of the current translator
// once (slots of kHookedSlotCount and above are never hooked).
void InstallResourceHooks(int slot);

// Keeps all hooked functions in the program's own import table.
void ReferenceHookedFunctions();

// The hook bodies, called by the slot's entry points with the slot number.
HRSRC HookFindResourceA(int slot, HMODULE module, LPCSTR name, LPCSTR type);
HRSRC HookFindResourceW(int slot, HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL HookLoadResource(int slot, HMODULE module, HRSRC info);
DWORD HookSizeofResource(int slot, HMODULE module, HRSRC info);
LPVOID HookLockResource(int slot, HGLOBAL loaded);
HMENU HookLoadMenuA(int slot, HINSTANCE module, LPCSTR name);
HMENU HookLoadMenuW(int slot, HINSTANCE module, LPCWSTR name);
int HookLoadStringA(int slot, HINSTANCE module, UINT id, LPSTR buffer, int size);
int HookLoadStringW(int slot, HINSTANCE module, UINT id, LPWSTR buffer, int size);
INT_PTR HookDialogBoxParamA(int slot, HINSTANCE module, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param);
INT_PTR HookDialogBoxParamW(int slot, HINSTANCE module, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param);
HWND HookCreateDialogParamA(int slot, HINSTANCE module, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param);
HWND HookCreateDialogParamW(int slot, HINSTANCE module, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param);

}  // namespace velm
