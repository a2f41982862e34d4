// Files opened for plug-ins. The application has no embedded files yet, so every
// name is a file on disk.
#include "application/host/host_files.h"

#include "application/records/app_state.h"
#include "velm/stream.h"

namespace velm {

HANDLE HostOpenFileW(const wchar_t* name, DWORD* size, DWORD) {
  if (!name) return INVALID_HANDLE_VALUE;
  HANDLE file = OpenFileHandleW(name, 0);
  if (file == INVALID_HANDLE_VALUE) return file;
  const int length = GetFileHandleSize(file);
  if (length < 0) {
    CloseFileHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  if (size) *size = static_cast<DWORD>(length);
  return file;
}

void HostCloseFile(HANDLE file) {
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return;
  // The application's own file stays open for the application.
  if (Host.CurrentApp && file == Host.CurrentApp->File) return;
  CloseFileHandle(file);
}

}  // namespace velm
