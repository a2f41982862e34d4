// Key capture through velmkit's message-filter hook.
#include "shell/input/key_capture.h"

#include "velm/display_window.h"

namespace velm {

namespace {

InstallKeyHookFunction installOverride = nullptr;
RemoveKeyHookFunction removeOverride = nullptr;

}  // namespace

// The override is looked up at each call, so functions set while a hook is installed also decide
// how it is removed. The :: names the library's function in the global namespace.
HHOOK InstallKeyCaptureHook() { return installOverride ? installOverride(0) : ::InstallMessageFilterHook(0); }

int RemoveKeyCaptureHook() { return removeOverride ? removeOverride(0) : ::RemoveMessageFilterHook(0); }

void SetKeyCaptureFunctions(InstallKeyHookFunction install, RemoveKeyHookFunction remove) {
  installOverride = install;
  removeOverride = remove;
}

}  // namespace velm
