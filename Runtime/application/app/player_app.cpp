#include "application/app/player_app.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "application/records/current_app.h"
#include "shell/core/shell_state.h"
#include "shell/startup/display_mode.h"
#include "shell/startup/error_messages.h"
#include "shell/startup/file_pack.h"
#include "shell/windows/player_windows.h"
#include "velm/display_window.h"
#include "velm/result_codes.h"

namespace velm {

AppLoaderGlobals Loader = {};

namespace {

constexpr int kStateQuit = 6;

const wchar_t kNotice[] =
    L"This player cannot run the application yet: its application runtime (frames, objects, events) is not built. "
    L"The file pack was extracted and the application data was found. Close the window to end.";

// Opens the application data and checks its magic; 0 or an error code.
int OpenAppData(PlayerApp* app, const wchar_t* fileName) {
  const wchar_t* path = fileName ? fileName : ExePath;
  Loader.currentFileName = path;
  app->dataOffset = fileName ? 0 : LoadedPack.AppDataPosition;
  app->dataFile = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  if (app->dataFile == INVALID_HANDLE_VALUE) {
    app->dataFile = nullptr;
    return kErrOpenFile;
  }
  LARGE_INTEGER at;
  at.QuadPart = app->dataOffset;
  if (!SetFilePointerEx(app->dataFile, at, nullptr, FILE_BEGIN)) return ERR_READ;
  uint8_t header[16];
  const int result = ReadExact(app->dataFile, header, sizeof header);
  if (result) return result;
  std::memcpy(&app->dataMagic, header, 4);
  if (std::memcmp(header, "PAME", 4) != 0 && std::memcmp(header, "PAMU", 4) != 0) return kErrNotAppFile;
  return 0;
}

// The frame that the runtime would load: until it exists, the application
// gets an empty frame with a run record, so that the main window's quit
// (command 1008, the close box, the window's end) reaches the run through the
// frame's end request.
bool AttachEmptyFrame(PlayerApp* app) {
  FrameData* frame = new (std::nothrow) FrameData();
  RunFrame* run = new (std::nothrow) RunFrame();
  if (!frame || !run) {
    delete frame;
    delete run;
    return false;
  }
  frame->run = run;
  app->frame = frame;
  return true;
}

void FreeEmptyFrame(PlayerApp* app) {
  if (!app->frame) return;
  delete app->frame->run;
  delete app->frame;
  app->frame = nullptr;
}

}  // namespace

PlayerApp* CreatePlayerApp(const wchar_t* fileName, int, PlayerApp* parent, int, DWORD, DWORD) {
  PlayerApp* app = new (std::nothrow) PlayerApp();
  if (!app) {
    if (ShowErrors & 1) ShowErrorMessage(Host.MainWindow, kErrMemory);
    return nullptr;
  }
  app->parent = parent;
  if (!AttachEmptyFrame(app)) {
    delete app;
    if (ShowErrors & 1) ShowErrorMessage(Host.MainWindow, kErrMemory);
    return nullptr;
  }
  SetCurrentApp(app);
  AddRunningApp(app);
  int result = OpenAppData(app, fileName);
  if (result == 0) {
    // The mode is chosen before any window is made: display windows take the
    // context's mode when they are created.
    ChooseDisplayMode();
    SelectDisplaySurfacePrototype();
    if (!parent) result = CreateMainWindow(app);
  }
  if (result == 0) SetMainWindowNotice(kNotice);
  if (result) {
    if (ShowErrors & 1) ShowErrorMessage(Host.MainWindow, result);
    DestroyPlayerApp(app);
    return nullptr;
  }
  std::printf("velmplay: application data found in %ls; the application runtime is not built yet, so the main window "
              "only says so. Close it to end.\n",
              Loader.currentFileName);
  std::fflush(stdout);
  return app;
}

void DestroyPlayerApp(PlayerApp* app) {
  if (!app) return;
  if (app->dataFile) CloseHandle(app->dataFile);
  RemoveRunningApp(app);
  if (Host.CurrentApp == app) SetCurrentApp(app->parent);
  Loader.currentFileName = nullptr;
  FreeEmptyFrame(app);
  delete app;
}

int StartAppRun(PlayerApp* app) {
  if (!app) return 0;
  app->state = 0;
  app->startTime = static_cast<uint32_t>(ProgramClockMs());
  if (Host.MainWindow) {
    ShowWindow(Host.MainWindow, SW_SHOWNORMAL);
    UpdateWindow(Host.MainWindow);
  }
  return 1;
}

int StepAppRun(PlayerApp* app, int) {
  if (!app || app->state == kStateQuit) return 0;
  MSG message;
  const BOOL got = GetMessageW(&message, nullptr, 0, 0);
  if (got <= 0) {
    app->state = kStateQuit;
    return 0;
  }
  TranslateMessage(&message);
  DispatchMessageW(&message);
  // The pass ends by showing what changed in the frame's window surface.
  ::PresentWindow(app->displayWindow);
  const RunFrame* run = app->frame ? app->frame->run : nullptr;
  if (run && run->endRequest == kEndQuit) app->state = kStateQuit;
  return app->state == kStateQuit ? 0 : 1;
}

void EndAppRun(PlayerApp*) {}

int ExtractAttachedFiles() { return 1; }

}  // namespace velm
