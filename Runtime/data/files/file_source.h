// The application file as the readers of the application data see it in the
// player: a byte source over one of velmkit's file handles.
#pragma once

#include <windows.h>

#include "data/reader/byte_source.h"

namespace velm {

// The readers' many small reads (chunk headers, short bodies) come from a
// window of the file read ahead; reads as large as half the window go to the
// file directly. Seeks move the position only; each read of the file sets
// the file's own position first (other sources may share the handle), and
// the source leaves it at its own position at the end.
class FileHandleSource final : public ByteSource {
 public:
  // Starts at the handle's current position.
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

}  // namespace velm
