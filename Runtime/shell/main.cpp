// Program entry of the player. The player shell (file pack, windows, the
// application runtime) is built in later steps; this entry binds velmkit through
// the delayed import and reports what it did.
#include <windows.h>

#include <cstdio>

#include "shell/delayload.h"
#include "velm/unicode.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  velm::InstallLibraryLoadHook();
  // The first call into velmkit loads it through the hook.
  const int unicode = InitUnicodeLayer();
  std::printf(
      "velmplay: the player shell is not built yet. This build binds velmkit.dll by delayed import "
      "(Unicode layer %s) and exits without opening an application.\n",
      unicode ? "on" : "off");
  std::fflush(stdout);
  ExitUnicodeLayer();
  return 0;
}
