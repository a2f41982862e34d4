/*
 * Serves reads from memory; one too long copies nothing but moves to the end.
 */
#include "data/reader/byte_source.h"

#include <cstring>

namespace velm {

int MemorySource::Read(void* buffer, uint32_t n) {
  if (n > size_ - at_) {
    at_ = size_;
    return ERR_EOF;
  }
  if (n) std::memcpy(buffer, data_ + at_, n);
  at_ += n;
  return FILE_OK;
}

}  // namespace velm
