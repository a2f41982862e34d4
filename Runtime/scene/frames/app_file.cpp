/*
 * Answers what the reader of the application data asks of the running player: text in the
 * application's code page, the palette, the icon, the locale and the view size; requests about
 * plug-ins and embedded files are handed on. The methods work on the one PlayerApp the host was
 * made for, and several replace what an earlier read left there. HeaderRead and
 * SetExtractionFolder also touch player-wide variables. FrameHeaderRead settles a frame's view and
 * globals, while FrameEvents loads its event program through a memory stream.
 */
#include "scene/frames/app_file.h"
#include "scene/frames/icon_dib.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <locale.h>

#include "data/event_program/event_program.h"
#include "data/files/embedded_files.h"
#include "ground/process/shell_state.h"
#include "ground/records/app_format.h"
#include "ground/records/player_memory.h"
#include "objects/movements/movement_plugins.h"
#include "scene/frames/run_globals.h"
#include "scene/plugins/extension_binding.h"
#include "shell/startup/command_line.h"
#include "velm/media.h"
#include "velm/result_codes.h"
#include "velm/stream.h"

namespace velm {

int PlayerReaderHost::PrepareMovementPlugins(uint32_t count) { return velm::PrepareMovementPlugins(app_, count); }

int PlayerReaderHost::LoadMovementPlugin(uint32_t index, const WideChar* name) {
  return velm::LoadMovementPlugin(app_, index, reinterpret_cast<const wchar_t*>(name));
}

void PlayerReaderHost::UnloadMovementPlugins() { UnloadAllMovementPlugins(app_); }

WideChar* PlayerReaderHost::AnsiToWide(const char* text) {
  const UINT codePage = AppCodePage(app_);
  // The first call only measures, terminator included, and the second converts. Text that cannot
  // be measured becomes an empty string; the block returned is not kept here.
  const int n = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
  if (n <= 0) return static_cast<WideChar*>(AllocZeroBlock(sizeof(WideChar)));
  WideChar* wide = static_cast<WideChar*>(AllocBlock(static_cast<size_t>(n) * sizeof(WideChar)));
  if (!wide) return nullptr;
  MultiByteToWideChar(codePage, 0, text, -1, wide, n);
  wide[n - 1] = 0;
  return wide;
}

// The code page of an ANSI application's own texts (AppCodePage): the one
// its data names when the system has it; 0, the system's, when the data names
// none (no chunk, or 0) or one the system lacks, and for wide data, whose
// texts need no code page.
void PlayerReaderHost::CodePageNamed(uint32_t codePage) {
  app_->ansiCodePage = !app_->WideData && codePage && IsValidCodePage(codePage) ? codePage : 0;
}

void WidenLogFont(const PlayerApp* app, const LOGFONTA& ansi, LOGFONTW* wide) {
  // Both structures have the same layout up to the face name, so that part is copied as bytes.
  std::memcpy(wide, &ansi, offsetof(LOGFONTA, lfFaceName));
  std::memset(wide->lfFaceName, 0, sizeof wide->lfFaceName);
  // At most 31 units are written over the zeroed 32, so the name stays terminated; strnlen bounds
  // the read of a stored name that has no zero.
  MultiByteToWideChar(AppCodePage(app), 0, ansi.lfFaceName, static_cast<int>(strnlen(ansi.lfFaceName, LF_FACESIZE)),
                      wide->lfFaceName, LF_FACESIZE - 1);
}

bool PlayerReaderHost::ModePalette(uint8_t* entries) {
  struct {
    WORD version;
    WORD count;
    PALETTEENTRY entries[256];
  } palette = {};
  // The structure is a LOGPALETTE with room for 256 entries, and 0x300 is the version Windows
  // expects in it.
  palette.version = 0x300;
  palette.count = 256;
  if (!GetModePalette(reinterpret_cast<LOGPALETTE*>(&palette), 3, nullptr)) return false;
  std::memcpy(entries, palette.entries, sizeof palette.entries);
  return true;
}

int PlayerReaderHost::PrepareExtensions(uint32_t count) { return PrepareExtensionSlots(app_, count); }

int PlayerReaderHost::LoadExtension(uint32_t slot, const WideChar* name, const WideChar* subtitle) {
  return velm::LoadExtension(app_, slot, name, subtitle);
}

void PlayerReaderHost::UnloadExtensions() { UnloadAllExtensions(app_); }

void PlayerReaderHost::HeaderRead() {
  // The settings below are player-wide, so a sub-application's header leaves them alone.
  if (app_->IsSubApp) return;
  if (app_->Header.flags2 & kFlags2NoCloseCommand) NoCloseCommand = 1;
  if (!(app_->Header.flags2 & kFlags2KeepVisualStyles) && SetThemeAppPropertiesEntry)
    reinterpret_cast<void(WINAPI*)(DWORD)>(reinterpret_cast<void*>(SetThemeAppPropertiesEntry))(1);
}

bool PlayerReaderHost::HasExtractionFolder() { return ExtractionFolder != nullptr; }

void PlayerReaderHost::SetExtractionFolder(WideChar* path) {
  // The path is freed once it has been passed on, so the caller must not use it afterwards.
  ExtractionFolder = ShellCopy(path);
  FreeBlock(path);
}

void PlayerReaderHost::IconRead() {
  if (app_->Icon) DestroyIcon(app_->Icon);
  app_->Icon = CreateIconFromDib(app_->IconBitmap, app_->IconBitmapSize);
}

void PlayerReaderHost::LocaleRead(uint32_t localeId) {
  // The old locale is dropped before anything can fail, so an unknown identifier leaves LocaleSet
  // 0 and no stale handle.
  if (app_->Locale) _free_locale(static_cast<_locale_t>(app_->Locale));
  app_->Locale = nullptr;
  app_->LocaleSet = 0;
  wchar_t language[16] = {}, country[16] = {};
  char name[100] = {};
  const LCID lcid = static_cast<LCID>(localeId);
  // Identifier 0x040C gives "fr" and "FR", hence "fr-FR"; when the country lookup fails, the
  // language alone is the name.
  const int l = GetLocaleInfoW(lcid, LOCALE_SISO639LANGNAME, language, 16);
  const int c = GetLocaleInfoW(lcid, LOCALE_SISO3166CTRYNAME, country, 16);
  size_t at = 0;
  // Each part only when it fits, the whole under 99 characters.
  for (int i = 0; l > 0 && language[i] && at < 98; ++i) name[at++] = static_cast<char>(language[i]);
  if (c > 0 && at + 1 + std::wcslen(country) < 99) {
    name[at++] = '-';
    for (int i = 0; country[i]; ++i) name[at++] = static_cast<char>(country[i]);
  }
  if (!at) return;
  app_->Locale = _create_locale(LC_ALL, name);
  app_->LocaleSet = app_->Locale ? 1 : 0;
}

int PlayerReaderHost::AddEmbeddedFile(EmbeddedFile* file) { return velm::AddEmbeddedFile(app_, file); }

void PlayerReaderHost::MonitorSize(int32_t* width, int32_t* height) {
  *width = MonitorWidth;
  *height = MonitorHeight;
}

void ComputeViewSize(const PlayerApp* app, FrameData* frame) {
  // Docking wins over fitting, and width and height are limited apart: a 640 x 480 window on a 320
  // x 2000 frame gives a 320 x 480 view.
  if (app->IsSubApp && (app->SubAppOptions & kSubDocked)) {
    frame->ViewWidth = app->dockedWidth;
    frame->ViewHeight = app->dockedHeight;
  } else if (frame->Header.Flags & kFrameFitted) {
    frame->ViewWidth = MonitorWidth;
    frame->ViewHeight = MonitorHeight;
  } else {
    frame->ViewWidth = app->Header.windowWidth < frame->Header.Width ? app->Header.windowWidth : frame->Header.Width;
    frame->ViewHeight =
        app->Header.windowHeight < frame->Header.Height ? app->Header.windowHeight : frame->Header.Height;
  }
}

void PlayerReaderHost::FrameHeaderRead(StoredFrame* stored) {
  FrameData* frame = static_cast<FrameData*>(stored);
  ComputeViewSize(app_, frame);
  // A frame that does not share globals with the parent gets its own.
  if ((frame->Header.Flags & kFrameUnsharedGlobals) && !(app_->IsSubApp && (app_->SubAppOptions & kSubOwnData)) &&
      (app_->ShareLives || app_->ShareScores || app_->ShareValues || app_->ShareStrings)) {
    // All four flags fall together even when one alone was set; while they stay clear, later
    // frames of this kind do not reset the globals again.
    app_->ShareLives = app_->ShareScores = app_->ShareValues = app_->ShareStrings = 0;
    InitRunGlobals(app_);
  }
}

int PlayerReaderHost::FrameEvents(StoredFrame*, const uint8_t* block, uint32_t size) {
  CInputMemFile* input = NewCInputMemFile();
  if (!input) return kErrMemory;
  int rc = input->Open(block, static_cast<int>(size));
  if (!rc) rc = ReadFrameEvents(input);
  // Deleted before the code is looked at, so the stream goes on failure as well as on success.
  input->Delete();
  // The library's codes become the player's: out of memory, else a file
  // error (a damaged program).
  if (rc) rc = rc == static_cast<int>(ERR_NO_MEMORY) ? kErrMemory : kErrFile;
  if (!rc) RelocateFrameEventPaths();
  return rc;
}

HICON CreateIconFromDib(const uint8_t* bitmap, uint32_t size) {
  IconDibLayout layout;
  if (!ReadIconDib(bitmap, size, &layout)) return nullptr;
  const int32_t width = layout.Width, height = layout.Height;
  const uint32_t colours = layout.Colours, bits = layout.BitsAt, mask = layout.MaskAt;
  BITMAPINFOHEADER header;
  std::memcpy(&header, bitmap, sizeof header);
  // The colour bitmap in the screen's format, and the 1-bit mask.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
  } info = {};
  info.header = header;
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  // Icon bitmaps usually store a height that counts colour and mask rows together; the layout's
  // own height replaces it so that just the colour rows are read.
  info.header.biHeight = height;
  info.header.biSizeImage = 0;
  // The table must have at most 256 entries, the room in info, and is read right behind a header
  // of sizeof header bytes.
  std::memcpy(info.colours, bitmap + sizeof header, 4 * colours);
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateDIBitmap(screen, &info.header, CBM_INIT, bitmap + bits,
                                  reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } monoInfo = {};
  monoInfo.header = info.header;
  monoInfo.header.biBitCount = 1;
  monoInfo.header.biClrUsed = 0;
  // Entry 0 stays black and entry 1 is white, so mask bits keep their values; in an icon mask a 1
  // marks a transparent pixel.
  monoInfo.colours[1] = {255, 255, 255, 0};
  HBITMAP monochrome = CreateBitmap(width, height, 1, 1, nullptr);
  if (monochrome)
    SetDIBits(screen, monochrome, 0, static_cast<UINT>(height), bitmap + mask,
              reinterpret_cast<BITMAPINFO*>(&monoInfo), DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  HICON icon = nullptr;
  if (colour && monochrome) {
    ICONINFO iconInfo = {TRUE, 0, 0, monochrome, colour};
    icon = CreateIconIndirect(&iconInfo);
  }
  // CreateIconIndirect copies both bitmaps, so they are deleted here whether or not the icon was
  // made.
  if (colour) DeleteObject(colour);
  if (monochrome) DeleteObject(monochrome);
  return icon;
}

}  // namespace velm
