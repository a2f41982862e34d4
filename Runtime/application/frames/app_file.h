// The application file as the readers see it in the player: a byte source over
// velmkit's file handle, and what the readers ask of the player (ANSI text
// through the system's code page, the display's palette, the monitor, the
// shell's options, the frame's event program and view size).
#pragma once

#include <windows.h>

#include "application/reader/byte_source.h"
#include "application/reader/reader_host.h"
#include "application/records/app_state.h"

namespace velm {

// The readers' many small reads (chunk headers, short bodies) come from a
// window of the file read ahead; reads as large as half the window go to the
// file directly. Seeks move the position only; each read of the file sets
// the file's own position first (other sources may share the handle), and
// the source leaves it at its own position at the end.
class FileHandleSource final : public ByteSource {
 public:
  explicit FileHandleSource(HANDLE file);
  ~FileHandleSource();
  FileHandleSource(const FileHandleSource&) = delete;
  FileHandleSource& operator=(const FileHandleSource&) = delete;
  int Read(void* buffer, uint32_t n) override;
  int Seek(uint32_t position) override;
  uint32_t Position() override { return position_; }
  uint32_t Size() override { return size_; }

 private:
  static constexpr uint32_t kWindow = 8192;
  // Reads n bytes at position_ from the file itself.
  int ReadFile(void* buffer, uint32_t n);

  HANDLE file_;
  uint32_t size_ = 0;
  uint32_t position_ = 0;
  bool moved_ = false;                 // the file's own position was changed
  uint32_t windowStart_ = 0, windowLength_ = 0;
  uint8_t window_[kWindow];
};

class PlayerReaderHost final : public ReaderHost {
 public:
  explicit PlayerReaderHost(PlayerApp* app) : app_(app) {}
  WideChar* AnsiToWide(const char* text) override;
  bool ModePalette(uint8_t* entries) override;
  void HeaderRead() override;
  bool HasExtractionFolder() override;
  void SetExtractionFolder(WideChar* path) override;
  void IconRead() override;
  void LocaleRead(uint32_t localeId) override;
  void MonitorSize(int32_t* width, int32_t* height) override;
  void FrameHeaderRead(StoredFrame* frame) override;
  int FrameEvents(StoredFrame* frame, const uint8_t* block, uint32_t size) override;

 private:
  PlayerApp* app_;
};

// An icon from a stored device-independent bitmap (header, colour table,
// colour bits, 1-bit mask); null when the bitmap is damaged.
HICON CreateIconFromDib(const uint8_t* bitmap, uint32_t size);

// The view size of a frame: the sub-application's docked size, the monitor's
// for a fitted frame, else the smaller of the window's and the frame's size.
void ComputeViewSize(const PlayerApp* app, FrameData* frame);

}  // namespace velm
