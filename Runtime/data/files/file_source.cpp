/*
 * Serves reads from a window of the file and keeps its own position, which is given to the shared
 * handle just before a file read and at destruction.
 */
#include "data/files/file_source.h"

#include <algorithm>
#include <cstring>

#include "velm/stream.h"

namespace velm {

FileHandleSource::FileHandleSource(HANDLE file) : file_(file) {
  const int size = GetFileHandleSize(file);
  const int at = GetFileHandlePosition(file);
  size_ = size > 0 ? static_cast<uint32_t>(size) : 0;
  position_ = at > 0 ? static_cast<uint32_t>(at) : 0;
}

FileHandleSource::~FileHandleSource() {
  if (moved_) SeekFileHandle(file_, static_cast<int>(position_));
}

int FileHandleSource::ReadFile(void* buffer, uint32_t n) {
  moved_ = true;
  if (SeekFileHandle(file_, static_cast<int>(position_)) != static_cast<int>(position_)) return ERR_READ;
  return ReadFileHandleExact(file_, buffer, static_cast<int>(n));
}

int FileHandleSource::Read(void* buffer, uint32_t n) {
  // Tested before anything is copied, so a request past the end fails as a whole. The inner choice
  // prevents an unsigned wrap when the handle started beyond the end.
  if (n > size_ - (position_ < size_ ? position_ : size_)) return ERR_EOF;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  while (n) {
    if (position_ >= windowStart_ && position_ < windowStart_ + windowLength_) {
      const uint32_t take = std::min(n, windowStart_ + windowLength_ - position_);
      std::memcpy(out, window_ + (position_ - windowStart_), take);
      out += take;
      position_ += take;
      n -= take;
      continue;
    }
    if (n >= kWindow / 2) {
      const int rc = ReadFile(out, n);
      if (rc != FILE_OK) return rc;
      position_ += n;
      return FILE_OK;
    }
    const uint32_t length = std::min(kWindow, size_ - position_);
    // The window is marked empty first: a read that fails may have overwritten part of it, and the
    // old range must not be served again.
    windowLength_ = 0;
    const int rc = ReadFile(window_, length);
    if (rc != FILE_OK) return rc;
    windowStart_ = position_;
    windowLength_ = length;
  }
  return FILE_OK;
}

int FileHandleSource::Seek(uint32_t position) {
  if (position > size_) return ERR_READ;
  position_ = position;
  // Makes the destructor place the handle here even if no read follows.
  moved_ = true;
  return FILE_OK;
}

}  // namespace velm
