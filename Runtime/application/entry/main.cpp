// Program entry of the player: the whole life of the player runs on this thread.
#include <windows.h>

#include "application/entry/startup.h"
#include "ground/records/kept_blocks.h"
#include "shell/startup/delayload.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  velm::InstallLibraryLoadHook();
  velm::KeepFreedBlocks(true);
  return velm::RunPlayer(instance);
}
