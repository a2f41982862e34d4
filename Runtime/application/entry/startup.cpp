#include "application/entry/startup.h"

#include <cstdlib>
#include <cwchar>
#include <string>

#include "application/app/player_app.h"
#include "application/host/host_callbacks.h"
#include "application/position/position_file.h"
#include "application/transitions/transition_libraries.h"
#include "data/files/stale_folders.h"
#include "data/files/temp_files.h"
#include "display/windows/control_windows.h"
#include "display/windows/player_windows.h"
#include "ground/process/media_seams.h"
#include "ground/process/shell_state.h"
#include "ground/records/app_state.h"
#include "shell/resources/dialog_font.h"
#include "shell/resources/dialogs.h"
#include "shell/resources/resource_translator.h"
#include "shell/startup/attached_files.h"
#include "shell/startup/command_line.h"
#include "shell/startup/display_mode.h"
#include "shell/startup/error_messages.h"
#include "shell/startup/file_pack.h"
#include "velm/display_module.h"
#include "velm/filter.h"
#include "velm/unicode.h"

namespace velm {

namespace {

// A filter manager unloads its plug-ins, then is released (null accepted).
void ReleaseFilterManager(CFilterMgr* manager) {
  if (!manager) return;
  manager->UnloadAll();
  manager->Release();
}

// The theme library, loaded before wWinMain and freed at exit.
void FreeThemeApi() {
  if (ThemeLibrary) FreeLibrary(ThemeLibrary);
  ThemeLibrary = nullptr;
  SetThemeAppPropertiesEntry = nullptr;
}

bool LoadThemeApi() {
  ThemeLibrary = LoadLibraryW(L"uxtheme.dll");
  if (ThemeLibrary) SetThemeAppPropertiesEntry = GetProcAddress(ThemeLibrary, "SetThemeAppProperties");
  std::atexit(FreeThemeApi);
  return true;
}
const bool g_themeLoaded = LoadThemeApi();

void ReadWindowsVersion() {
  const DWORD version = GetVersion();
  WindowsVersionWord = ((version & 0xFF) << 8) | ((version >> 8) & 0xFF);
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof info;
  IsXpOrLater = GetVersionExW(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT &&
                (info.dwMajorVersion > 5 || (info.dwMajorVersion == 5 && info.dwMinorVersion > 0));
}

// The private temporary folder "Qzt####.tmp\"; false when it cannot be made.
bool MakeTempFolder() { return CreatePrivateTempFolder(TempFolderPath) == 0; }

wchar_t* FolderWithoutBackslash(const wchar_t* folder) {
  wchar_t* copy = ShellCopy(folder);
  if (!copy) return nullptr;
  const size_t n = std::wcslen(copy);
  if (n > 3 && copy[n - 1] == L'\\') copy[n - 1] = 0;
  return copy;
}

void DeleteAtom(uint32_t& atom) {
  if (atom) GlobalDeleteAtom(static_cast<ATOM>(atom));
  atom = 0;
}

// The translation files travel in the pack: "velmrun.txt" for the player and
// "velmkit.txt" for the library. A missing file leaves the texts as they are.
void LoadTranslations() {
  if (ExtractionFolder) TranslationFolder = ShellCopy(ExtractionFolder);
  if (!TranslationFolder) return;
  std::wstring folder = TranslationFolder;
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  ResourceTranslator.LoadTranslation(Host.PlayerModule, (folder + L"velmrun.txt").c_str(), 0);
  if (HMODULE kit = GetModuleHandleW(L"velmkit.dll"))
    ResourceTranslator.LoadTranslation(kit, (folder + L"velmkit.txt").c_str(), 0);
}

// Start-up: the player's paths, the file pack, the translations, the window
// classes and the display context; false means: go to shut-down.
bool StartUp() {
  ExePath = static_cast<wchar_t*>(ShellAlloc(MAX_PATH * sizeof(wchar_t)));
  TempFolderPath = static_cast<wchar_t*>(ShellAlloc(MAX_PATH * sizeof(wchar_t)));
  if (!ExePath || !TempFolderPath) return false;
  GetModuleFileNameW(Host.PlayerModule, ExePath, MAX_PATH);
  if (!MakeTempFolder()) return false;
  // The pack's own codes are not shown: a player without a pack ends silently.
  if (ExtractFilePack() != 0) return false;
  ExtractionFolder = FolderWithoutBackslash(TempFolderPath);
  InitUnicodeLayer();
  KitInUse = true;
  LoadTranslations();
  if (!LoadedPack.AppDataPosition && !AppFileName) return false;

  const int classes = RegisterWindowClasses();
  if (classes > 0) {
    if (ShowErrors & 1) ShowErrorMessage(Host.MainWindow, classes);
    return false;
  }
  // The window properties of the objects' control windows.
  RegisterControlAtoms();
  if (!ExtractAttachedFiles()) return false;
  MediaContext* context = ::CreateMediaContext(Host.PlayerModule, nullptr);
  if (reinterpret_cast<uintptr_t>(context) <= 32) {
    DisplayContext = nullptr;
    if (ShowErrors & 1) ShowErrorMessage(Host.MainWindow, kErrCannotInitApp);
    return false;
  }
  DisplayContext = context;
  return true;
}

void StartManagers() {
  const wchar_t* folder = ExtractionFolder ? ExtractionFolder : L"";
  if (CImageFilterMgr* images = CreateImageFilterMgr()) {
    images->LoadW(folder, static_cast<intptr_t>(LoadedPack.FilterFlags));
    if (IsD3D11ImageOptionSet(Host.CurrentApp)) images->SetPremultiplyAlpha(1);
    Host.ImageFilterManager = images;
  }
  if (CSoundFilterMgr* sounds = CreateSoundFilterMgr()) {
    sounds->LoadFiltersW(folder, static_cast<intptr_t>(LoadedPack.FilterFlags));
    Host.SoundFilterManager = sounds;
  }
  if (!Host.SoundObject && Host.SoundFilterManager) Host.SoundObject = Media.CreateSoundManager(Host.MainWindow);
}

void Run(PlayerApp* app) {
  if (StartAppRun(app)) {
    while (StepAppRun(app, 0)) {
    }
    EndAppRun(app);
  }
  DestroyPlayerApp(app);
}

}  // namespace

void ShutDownShell() {
  if (DisplayContext) {
    Media.StopSound(DisplayContext, 2, 0);
    if (Host.SoundObject) Media.StopSound(DisplayContext, 1, 0);
  }
  if (Host.SoundObject) Media.ReleaseSoundManager(Host.SoundObject);
  Host.SoundObject = nullptr;
  ReleaseFilterManager(static_cast<CFilterMgr*>(static_cast<CSoundFilterMgr*>(Host.SoundFilterManager)));
  Host.SoundFilterManager = nullptr;
  ReleaseFilterManager(static_cast<CFilterMgr*>(static_cast<CImageFilterMgr*>(Host.ImageFilterManager)));
  Host.ImageFilterManager = nullptr;

  ShuttingDown = 1;
  if (Host.MainWindow) {
    DestroyWindow(Host.MainWindow);
    Host.MainWindow = nullptr;
    Host.MainDisplayWindow = nullptr;
    PostQuitMessage(0);
    // Queued messages are taken without being dispatched, for at most 3 s.
    const int64_t start = ProgramClockMs();
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE) && ProgramClockMs() - start < 3000) {
      if (GetMessageW(&message, nullptr, 0, 0) <= 0) break;
    }
  }
  if (Host.FrameDisplayWindow) ::DestroyDisplayWindow(Host.FrameDisplayWindow);
  Host.FrameDisplayWindow = nullptr;
  if (DisplayContext) ::DestroyMediaContext(DisplayContext);
  DisplayContext = nullptr;
  Host.Context = nullptr;
  if (Loader.palette) DeleteObject(Loader.palette);
  Loader.palette = nullptr;
  FreeRunningAppList();
  DeleteAtom(AtomKnum);
  DeleteAtom(AtomKrdp);
  DeleteAtom(AtomKprc);
  DeleteAtom(AtomKspc);
  ShellFree(AppFileName);
  AppFileName = nullptr;
  ShellFree(ExtractionFolder);
  ExtractionFolder = nullptr;
  UnregisterWindowClasses();
  FreeDialogFont();
  FreeAboutFont();
  ShellFree(TranslationFolder);
  TranslationFolder = nullptr;
  // Only a player that started velmkit's Unicode layer has velmkit to stop: a
  // player without a pack never loads it.
  if (KitInUse) {
    ExitUnicodeLayer();
    UnloadDisplayModules();
    KitInUse = false;
  }
}

int RunPlayer(HINSTANCE instance) {
  Host.PlayerModule = instance;
  ReadWindowsVersion();
  UpdateMonitorSize();
  StoreHostCallbacks();
  Host.SoundSwitches = 0xC000;
  ParseCommandLine(SkipProgramName(GetCommandLineW()));
  if (StartUp()) {
    InstallPositionFiles();
    PlayerApp* app = CreatePlayerApp(AppFileName, 0, nullptr, nullptr, 0x42000000, WS_EX_NOPARENTNOTIFY);
    if (app) {
      StartManagers();
      Run(app);
    }
  }
  // The transition libraries go before the folder they were loaded from.
  FreeTransitionLibraries();
  ShutDownShell();
  RemoveTempFiles();
  return 0;
}

}  // namespace velm
