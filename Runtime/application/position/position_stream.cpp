/*
 * Moves bytes between callers and a sink or source through a fixed buffer. The header's inline
 * calls serve what fits it; the loops here take over at its edge, handing on a full block or
 * refilling. A failing sink or source clears ok_, which is never set again, so later reads and
 * writes fail too.
 */
#include "application/position/position_stream.h"

namespace velm {

bool PositionWriter::WriteThrough(const void* data, uint32_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (n) {
    if (!ok_) return false;
    // With 8000 bytes buffered and 500 to write, 192 complete the block and go out, then 308 start
    // the next.
    const uint32_t take = kWriteBlock - used_ < n ? kWriteBlock - used_ : n;
    memcpy(buffer_ + used_, p, take);
    p += take;
    n -= take;
    if (!Commit(take)) return false;
  }
  return ok_;
}

bool PositionWriter::HandOnBlock() {
  if (!ok_) return false;
  ok_ = sink_(context_, buffer_, kWriteBlock);
  if (!ok_) return false;
  used_ -= kWriteBlock;
  memmove(buffer_, buffer_ + kWriteBlock, used_);
  return true;
}

bool PositionWriter::Flush() {
  if (!ok_) return false;
  if (used_) ok_ = sink_(context_, buffer_, used_);
  used_ = 0;
  return ok_;
}

bool PositionReader::Fill() {
  // Runs only once all held bytes are consumed, so nothing unread is overwritten; a short count is
  // fine, as ReadThrough loops.
  const int32_t got = source_(context_, buffer_, sizeof(buffer_));
  if (got <= 0 || static_cast<uint32_t>(got) > sizeof(buffer_)) return ok_ = false;
  at_ = 0;
  end_ = static_cast<uint32_t>(got);
  return true;
}

bool PositionReader::ReadThrough(void* data, uint32_t n) {
  uint8_t* p = static_cast<uint8_t*>(data);
  while (n) {
    if (!ok_) return false;
    if (at_ == end_ && !Fill()) return false;
    const uint32_t take = end_ - at_ < n ? end_ - at_ : n;
    if (p) {
      memcpy(p, buffer_ + at_, take);
      p += take;
    }
    at_ += take;
    consumed_ += take;
    n -= take;
  }
  return ok_;
}

bool PositionReader::Skip(uint32_t n) { return ReadThrough(nullptr, n); }

bool ReadRunValues(PositionReader& in, RunValue* values, uint32_t count) {
  constexpr uint32_t kLongest = 10;
  for (uint32_t i = 0; i < count;) {
    // Those the buffer holds whole are decoded where they lie, consumed
    // together; one across the buffer's end is read on its own.
    uint32_t held = 0;
    const uint8_t* at = in.Held(&held);
    uint32_t used = 0;
    // Ten bytes left fit any record: with 25 held, integers decode at 25, 19 and 13 left, and
    // ReadRunValue takes the next.
    for (; i < count && held - used >= kLongest; ++i) {
      const uint16_t type = static_cast<uint16_t>(at[used] | at[used + 1] << 8);
      // Integers, the most of them, first: the next record's place does
      // not wait for the size looked up from the type.
      if (type == kValueInteger) {
        values[i] = DecodeRunValue(kValueInteger, at + used + 2);
        used += 6;
        continue;
      }
      const int32_t tail = RunValueTailSize(type);
      if (tail < 0) return false;
      values[i] = DecodeRunValue(type, at + used + 2);
      used += 2 + static_cast<uint32_t>(tail);
    }
    // Must come before ReadRunValue, which reads from the stream's own position.
    in.Take(used);
    if (i < count && !ReadRunValue(in, &values[i++])) return false;
  }
  return true;
}

}  // namespace velm
