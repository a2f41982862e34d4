#include "shell/startup/delayload.h"

#include <windows.h>
#include <delayimp.h>

#include "ground/process/shell_state.h"
#include "shell/startup/error_messages.h"
#include "shell/startup/file_pack.h"

namespace velm {
namespace {

// System DLLs are delay-loaded too (those start-up does not need): they take the
// normal search order and their failures the helper's own course.
bool IsKit(PDelayLoadInfo info) { return info && info->szDll && lstrcmpiA(info->szDll, "velmkit.dll") == 0; }

FARPROC WINAPI DelayLoadNotifyHook(unsigned notify, PDelayLoadInfo info) {
  if (notify != dliNotePreLoadLibrary || !IsKit(info)) return nullptr;
  KitModule = LoadLibraryW(LibraryPath().c_str());
  return reinterpret_cast<FARPROC>(KitModule);
}

// velmkit could not be loaded (also not by the normal search order) or lacks an
// ordinal: the player cannot go on. It says so (unless R0), removes what it
// extracted and ends, instead of letting the delayed import raise a fault.
FARPROC WINAPI DelayLoadFailureHook(unsigned notify, PDelayLoadInfo info) {
  if (!IsKit(info)) return nullptr;
  if (notify == dliFailLoadLib) {
    ShowCannotFindMessage(L"velmkit.dll");
  } else if (notify == dliFailGetProc) {
    ShowCannotLoadMessage(L"velmkit.dll");
  } else {
    return nullptr;
  }
  RemoveTempFiles();
  ExitProcess(0);
}

}  // namespace

std::wstring LibraryPath() {
  std::wstring path = TempFolderPath ? TempFolderPath : L"";
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return path + L"velmkit.dll";
}

void InstallLibraryLoadHook() {
  __pfnDliNotifyHook2 = DelayLoadNotifyHook;
  __pfnDliFailureHook2 = DelayLoadFailureHook;
}

}  // namespace velm
