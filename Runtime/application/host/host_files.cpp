// Files opened for plug-ins: embedded files of the current application or
// files on disk.
#include "application/host/host_files.h"

#include "application/files/embedded_files.h"
#include "application/records/app_state.h"
#include "velm/stream.h"

namespace velm {

HANDLE HostOpenFileW(const wchar_t* name, DWORD* size, DWORD) { return OpenAppOrEmbeddedFile(name, size); }

void HostCloseFile(HANDLE file) {
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return;
  // The application's own file stays open for the application.
  if (Host.CurrentApp && file == Host.CurrentApp->File) return;
  CloseFileHandle(file);
}

}  // namespace velm
