// The byte streams of position files: a buffered writer and a buffered reader
// of little-endian fields over a source or sink that the caller supplies (a
// file handle in the player, memory in the tests and the fuzzing harness),
// and the typed values' record. No system calls here: what is read from a
// position file is untrusted and goes through this code first.
#pragma once

#include <cstdint>
#include <cstring>

#include "velm/run_value.h"

namespace velm {

class PositionWriter {
 public:
  // Writes all n bytes or fails (false).
  using Sink = bool (*)(void* context, const uint8_t* data, uint32_t n);
  // What the sink is handed at a time: whole blocks, the last one short when
  // flushed. A file written in whole blocks costs the system less to write
  // and to truncate again than one written in pieces ending mid-page.
  static constexpr uint32_t kWriteBlock = 8192;
  // The most a Room may ask for: what is encoded past a block's end waits
  // there for the next block.
  static constexpr uint32_t kMostRoom = 256;
  PositionWriter(Sink sink, void* context) : sink_(sink), context_(context) {}
  ~PositionWriter() = default;
  PositionWriter(const PositionWriter&) = delete;
  PositionWriter& operator=(const PositionWriter&) = delete;

  // Each write returns false once a write of the sink failed; later writes
  // then do nothing. What stays inside the block is copied in line.
  bool Write(const void* data, uint32_t n) {
    if (ok_ && n < kWriteBlock && used_ < kWriteBlock - n) {
      memcpy(buffer_ + used_, data, n);
      used_ += n;
      return true;
    }
    return WriteThrough(data, n);
  }
  bool U8(uint8_t v) { return Write(&v, 1); }
  bool U16(uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    return Write(b, 2);
  }
  bool U32(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    return Write(b, 4);
  }
  bool I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
  bool F32(float v) {
    uint32_t bits;
    memcpy(&bits, &v, 4);
    return U32(bits);
  }
  // Room for n bytes (at most kMostRoom) to be encoded in place; null after
  // a failure or for more. Commit(k), k at most what Free() gave, keeps k of
  // them and hands the sink a block when one is full (false when it fails).
  // A save encodes a few records, dozens of values and a few texts for each
  // object.
  uint8_t* Room(uint32_t n) { return ok_ && n <= kMostRoom ? buffer_ + used_ : nullptr; }
  bool Commit(uint32_t n) {
    used_ += n;
    return used_ < kWriteBlock || HandOnBlock();
  }
  // The room at Room's address: at least kMostRoom.
  uint32_t Free() const { return sizeof(buffer_) - used_; }
  // Hands what is buffered to the sink.
  bool Flush();
  bool Ok() const { return ok_; }

 private:
  // A write that reaches the block's end.
  bool WriteThrough(const void* data, uint32_t n);
  // The full block to the sink, what lies past it moved to the front.
  bool HandOnBlock();

  Sink sink_;
  void* context_;
  bool ok_ = true;
  uint32_t used_ = 0;  // below kWriteBlock between calls
  uint8_t buffer_[kWriteBlock + kMostRoom];
};

class PositionReader {
 public:
  // Up to n bytes into data: the count, 0 at the end, negative on an error.
  using Source = int32_t (*)(void* context, uint8_t* data, uint32_t n);
  // The most asked of the source at a time. A frame's file is read whole,
  // and under Wine each read of a file costs about 2 us besides its bytes:
  // a 650 KB file took 190 us in reads of 8 KB, 45 us in reads of 64 KB.
  static constexpr uint32_t kReadBlock = 65536;
  PositionReader(Source source, void* context) : source_(source), context_(context) {}
  PositionReader(const PositionReader&) = delete;
  PositionReader& operator=(const PositionReader&) = delete;

  // Exactly n bytes, or false (a read error or the end of the source first);
  // after a failure every read fails.
  // What the buffer holds is taken in line.
  bool Read(void* data, uint32_t n) {
    if (ok_ && n <= sizeof(buffer_) && at_ <= end_ && end_ <= sizeof(buffer_) && n <= end_ - at_) {
      memcpy(data, buffer_ + at_, n);
      at_ += n;
      consumed_ += n;
      return true;
    }
    return ReadThrough(data, n);
  }
  // The bytes read ahead and not yet consumed (none after a failure), for
  // decoding in place: *n of them from the address returned. Take(k), k at
  // most *n, consumes k of them.
  const uint8_t* Held(uint32_t* n) const {
    *n = ok_ && at_ <= end_ ? end_ - at_ : 0;
    return buffer_ + at_;
  }
  void Take(uint32_t n) {
    at_ += n;
    consumed_ += n;
  }
  // n bytes taken where the buffer holds them all, decoded in place; null
  // (nothing taken) when it does not.
  const uint8_t* TakeHeld(uint32_t n) {
    uint32_t held = 0;
    const uint8_t* at = Held(&held);
    if (n > held) return nullptr;
    Take(n);
    return at;
  }
  // n bytes: where the buffer holds them, or else read into `spill` (at
  // least n bytes); null on a short read.
  const uint8_t* Bytes(uint32_t n, uint8_t* spill) {
    if (const uint8_t* held = TakeHeld(n)) return held;
    return Read(spill, n) ? spill : nullptr;
  }
  bool Skip(uint32_t n);
  bool U8(uint8_t* v) { return Read(v, 1); }
  bool U16(uint16_t* v) {
    uint8_t b[2];
    if (!Read(b, 2)) return false;
    *v = static_cast<uint16_t>(b[0] | b[1] << 8);
    return true;
  }
  bool U32(uint32_t* v) {
    uint8_t b[4];
    if (!Read(b, 4)) return false;
    *v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
    return true;
  }
  bool I32(int32_t* v) { return U32(reinterpret_cast<uint32_t*>(v)); }
  bool F32(float* v) {
    uint32_t bits;
    if (!U32(&bits)) return false;
    memcpy(v, &bits, 4);
    return true;
  }
  // Bytes consumed so far.
  uint64_t Consumed() const { return consumed_; }
  // The source's size when known: counts and sizes read from it are then
  // bounded by what it still holds.
  void SetSize(uint64_t size) { size_ = size; }
  uint64_t Remaining() const { return size_ > consumed_ ? size_ - consumed_ : 0; }
  // Forgets the bytes read ahead: the source's next bytes follow Consumed().
  // The caller repositions the source there before handing it to others.
  void DropReadAhead() { at_ = end_ = 0; }
  // Bytes read ahead of Consumed().
  uint32_t ReadAhead() const { return end_ - at_; }
  bool Ok() const { return ok_; }

 private:
  bool Fill();
  // A read the buffer does not hold whole (null data skips).
  bool ReadThrough(void* data, uint32_t n);

  Source source_;
  void* context_;
  bool ok_ = true;
  uint32_t at_ = 0, end_ = 0;
  uint64_t consumed_ = 0;
  uint64_t size_ = UINT64_MAX;
  uint8_t buffer_[kReadBlock];
};

// The typed value's record: u16 type (0 integer, 1 string, 2 double), then an
// i32 for an integer, an f64 for a double, nothing for a string. A string
// reads back as an empty string value (its text is not kept).
constexpr uint32_t kLongestRunValue = 10;
// The record at `at` (room for kLongestRunValue bytes): its size. A type
// other than a string or a double goes as an integer.
inline uint32_t EncodeRunValue(const RunValue& value, uint8_t* at) {
  at[1] = 0;
  if (value.Type == kValueDouble) {
    uint64_t bits;
    memcpy(&bits, &value.Double, 8);
    at[0] = kValueDouble;
    for (int i = 0; i < 8; ++i) at[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
    return 10;
  }
  if (value.Type == kValueString) {
    at[0] = kValueString;
    return 2;
  }
  const uint32_t v = static_cast<uint32_t>(value.Int);
  at[0] = kValueInteger;
  at[2] = static_cast<uint8_t>(v);
  at[3] = static_cast<uint8_t>(v >> 8);
  at[4] = static_cast<uint8_t>(v >> 16);
  at[5] = static_cast<uint8_t>(v >> 24);
  return 6;
}
inline bool WriteRunValue(PositionWriter& out, const RunValue& value) {
  uint8_t* at = out.Room(kLongestRunValue);
  return at && out.Commit(EncodeRunValue(value, at));
}
// `count` records in a row (an object's values): as many as the buffer's
// room holds at their longest encoded with a cursor of their own, then
// committed together.
inline bool WriteRunValues(PositionWriter& out, const RunValue* values, uint32_t count) {
  for (uint32_t i = 0; i < count;) {
    uint8_t* at = out.Room(kLongestRunValue);
    if (!at) return false;
    const uint32_t room = out.Free();
    uint32_t used = 0;
    do {
      used += EncodeRunValue(values[i++], at + used);
    } while (i < count && room - used >= kLongestRunValue);
    if (!out.Commit(used)) return false;
  }
  return true;
}
// The record's bytes after its type word: 4, 8 or 0; -1 for an unknown type.
inline int32_t RunValueTailSize(uint16_t type) {
  return type == kValueInteger ? 4 : type == kValueDouble ? 8 : type == kValueString ? 0 : -1;
}
// The value of a record of a known type from the bytes after its type word.
inline RunValue DecodeRunValue(uint16_t type, const uint8_t* tail) {
  RunValue v{};
  v.Type = type;
  if (type == kValueInteger) {
    v.Int = static_cast<int32_t>(tail[0] | tail[1] << 8 | tail[2] << 16 | static_cast<uint32_t>(tail[3]) << 24);
  } else if (type == kValueDouble) {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | tail[i];
    memcpy(&v.Double, &bits, 8);
  }
  return v;
}
// False on a short read or an unknown type (the value then unchanged). An
// object's values are read by the dozen: decoded where the buffer holds them.
inline bool ReadRunValue(PositionReader& in, RunValue* value) {
  uint8_t spill[10];
  const uint8_t* type = in.Bytes(2, spill);
  if (!type) return false;
  const uint16_t code = static_cast<uint16_t>(type[0] | type[1] << 8);
  const int32_t size = RunValueTailSize(code);
  const uint8_t* tail = size < 0 ? nullptr : in.Bytes(static_cast<uint32_t>(size), spill + 2);
  if (!tail) return false;
  *value = DecodeRunValue(code, tail);
  return true;
}
// `count` records in a row (an object's values), false as for one.
bool ReadRunValues(PositionReader& in, RunValue* values, uint32_t count);

}  // namespace velm
