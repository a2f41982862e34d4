// What the readers of the application data ask of the player (ANSI text
// through the application's own code page, the display's palette, the
// monitor, the shell's options, embedded files, the frame's event program and
// view size).
#pragma once

#include <windows.h>

#include "data/files/file_source.h"
#include "data/reader/reader_host.h"
#include "ground/records/app_state.h"

namespace velm {

class PlayerReaderHost final : public ReaderHost {
 public:
  explicit PlayerReaderHost(PlayerApp* app) : app_(app) {}
  WideChar* AnsiToWide(const char* text) override;
  void CodePageNamed(uint32_t codePage) override;
  bool ModePalette(uint8_t* entries) override;
  int PrepareExtensions(uint32_t count) override;
  int LoadExtension(uint32_t slot, const WideChar* name, const WideChar* subtitle) override;
  void UnloadExtensions() override;
  void HeaderRead() override;
  bool HasExtractionFolder() override;
  void SetExtractionFolder(WideChar* path) override;
  void IconRead() override;
  void LocaleRead(uint32_t localeId) override;
  int AddEmbeddedFile(EmbeddedFile* file) override;
  void MonitorSize(int32_t* width, int32_t* height) override;
  void FrameHeaderRead(StoredFrame* frame) override;
  int FrameEvents(StoredFrame* frame, const uint8_t* block, uint32_t size) override;
  int PrepareMovementPlugins(uint32_t count) override;
  int LoadMovementPlugin(uint32_t index, const WideChar* name) override;
  void UnloadMovementPlugins() override;

 private:
  PlayerApp* app_;
};

// An ANSI logical font of the application (a font of its data, or one an
// ANSI plug-in gives back) in wide form: its face name, at most 31 bytes,
// widened with the application's code page.
void WidenLogFont(const PlayerApp* app, const LOGFONTA& ansi, LOGFONTW* wide);

// An icon from a stored device-independent bitmap (header, colour table,
// colour bits, 1-bit mask); null when the bitmap is damaged.
HICON CreateIconFromDib(const uint8_t* bitmap, uint32_t size);

// The view size of a frame: the sub-application's docked size, the monitor's
// for a fitted frame, else the smaller of the window's and the frame's size.
void ComputeViewSize(const PlayerApp* app, FrameData* frame);

}  // namespace velm
