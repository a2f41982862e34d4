// Widening of an ANSI event program: every text of every parameter becomes
// UTF-16 at the parameter's fixed width, and the offsets between events are
// relinked to the widened events. Free of Windows calls: the texts are
// converted by the caller's TextWidener.
#include "data/event_program/event_program_widen.h"

#include <cstring>

#include "data/event_program/event_program_layout.h"
#include "velm/memory.h"
#include "velm/result_codes.h"

namespace velm {
namespace {

using namespace events;

// A growing output block. The first capacity is the usual bound of a widened
// program (twice the ANSI size plus 1000 bytes); a program whose texts were
// stored shorter than their fields grows past it instead of overrunning it.
class Output {
 public:
  ~Output() { MemFreeT(&block_); }
  bool Reserve(size_t capacity) {
    if (capacity <= capacity_) return true;
    uint8_t* grown = block_;
    if (!(grown ? MemReallocT(capacity, &grown) : MemAllocT(capacity, &grown))) return false;
    block_ = grown;
    capacity_ = capacity;
    return true;
  }
  // `n` more bytes at the end, zeroed; null when memory runs out.
  uint8_t* Append(size_t n) {
    if (n > capacity_ - size_ && !Reserve(size_ + n > 2 * capacity_ ? size_ + n : 2 * capacity_)) return nullptr;
    uint8_t* at = block_ + size_;
    std::memset(at, 0, n);
    size_ += n;
    return at;
  }
  uint8_t* At(size_t offset) { return block_ + offset; }
  size_t Size() const { return size_; }
  void Shrink(size_t size) { size_ = size; }

 private:
  uint8_t* block_ = nullptr;
  size_t capacity_ = 0;
  size_t size_ = 0;
};

// A table of offset pairs that grows 16 entries at a time.
struct OffsetPairs {
  struct Pair {
    size_t first;
    size_t second;
    int32_t stored;
  };
  Pair* pairs = nullptr;
  size_t count = 0;
  size_t capacity = 0;
  ~OffsetPairs() { MemFreeT(&pairs); }
  bool Add(size_t first, size_t second, int32_t stored = 0) {
    if (count == capacity) {
      Pair* grown = pairs;
      if (!(grown ? MemReallocT(capacity + 16, &grown) : MemAllocT(capacity + 16, &grown))) return false;
      pairs = grown;
      capacity += 16;
    }
    pairs[count++] = {first, second, stored};
    return true;
  }
};

class Widener {
 public:
  Widener(const uint8_t* program, size_t size, unsigned codePage, TextWidener widen)
      : in_(program), size_(size), codePage_(codePage), widen_(widen) {}

  int Run(uint8_t** widened, size_t* widenedSize);

 private:
  int WidenEvent(const EventSpan& event);
  int WidenParam(const ParamSpan& param, bool* holdsGroup);
  // Widens the ANSI text at `source` (at most `limit` bytes, ending at its first
  // zero) into a field of `units` UTF-16 units (text and terminator) at `field`
  // of the output; `units` 0 sizes the field to the text. Returns the units
  // before the terminator, or -1 on failure.
  int WidenText(const uint8_t* source, size_t limit, size_t field, size_t units);
  int Fail(int error) { return error_ = error; }

  const uint8_t* in_;
  size_t size_;
  unsigned codePage_;
  TextWidener widen_;
  Output out_;
  OffsetPairs groups_;    // (old event, new event) of events holding a code-38 parameter
  OffsetPairs pointers_;  // (old parameter, new parameter, stored offset) of code-39 parameters
  int error_ = FILE_OK;
};

// Bytes of the ANSI field that lie inside the parameter, at most `width`.
size_t FieldLimit(const ParamSpan& param, size_t offset, size_t width) {
  if (offset >= param.length) return 0;
  const size_t available = param.length - offset;
  return available < width ? available : width;
}

int Widener::WidenText(const uint8_t* source, size_t limit, size_t field, size_t units) {
  const void* zero = std::memchr(source, 0, limit);
  const size_t bytes = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - source) : limit;
  if (bytes > 0x7FFFFFFF) return Fail(ERR_BAD_DATA), -1;
  int needed = 0;
  if (bytes > 0) {
    needed = widen_(codePage_, reinterpret_cast<const char*>(source), static_cast<int>(bytes), nullptr, 0);
    if (needed <= 0) return Fail(ERR_BAD_DATA), -1;
  }
  size_t kept = static_cast<size_t>(needed);
  if (units == 0) units = kept + 1;
  if (kept > units - 1) kept = units - 1;
  const size_t have = out_.Size() - field;
  if (units * 2 > have && !out_.Append(units * 2 - have)) return Fail(ERR_NO_MEMORY), -1;
  std::memset(out_.At(field), 0, units * 2);
  if (needed > 0) {
    uint16_t* text = nullptr;
    if (!MemAllocT(static_cast<size_t>(needed), &text)) return Fail(ERR_NO_MEMORY), -1;
    const int converted = widen_(codePage_, reinterpret_cast<const char*>(source), static_cast<int>(bytes), text, needed);
    if (converted == needed) std::memcpy(out_.At(field), text, kept * 2);
    MemFreeT(&text);
    if (converted != needed) return Fail(ERR_BAD_DATA), -1;
  }
  return static_cast<int>(kept);
}

int Widener::WidenParam(const ParamSpan& param, bool* holdsGroup) {
  const uint8_t* p = in_ + param.offset;
  const size_t start = out_.Size();
  // Copies the first `n` bytes of the parameter.
  auto copyHead = [&](size_t n) -> bool {
    if (param.length < n) return Fail(ERR_BAD_DATA), false;
    uint8_t* at = out_.Append(n);
    if (!at) return Fail(ERR_NO_MEMORY), false;
    std::memcpy(at, p, n);
    return true;
  };
  auto text = [&](size_t offset, size_t width, size_t newOffset, size_t units) {
    if (out_.Size() < start + newOffset && !out_.Append(start + newOffset - out_.Size()))
      return Fail(ERR_NO_MEMORY), -1;
    return WidenText(p + (offset < param.length ? offset : param.length), FieldLimit(param, offset, width),
                     start + newOffset, units);
  };
  constexpr size_t kUnbounded = ~static_cast<size_t>(0);
  size_t newSize = 0;
  int units = 0;

  switch (param.code) {
    case kParamSample: case kParamMusic: case kParamSample2: case kParamMusic2:
      if (!copyHead(8) || text(8, kUnbounded, 8, 64) < 0) return error_;
      newSize = 136;
      break;
    case kParamText:
      if (!copyHead(6) || (units = text(6, kUnbounded, 6, 0)) < 0) return error_;
      newSize = 8 + 2 * static_cast<size_t>(units);
      break;
    case kParamProgram:
      if (!copyHead(6) || text(6, 260, 6, 260) < 0 || text(266, 108, 526, 108) < 0) return error_;
      newSize = 742;
      break;
    case kParamGroup: {
      if (!copyHead(8) || text(8, 80, 8, 80) < 0 || text(88, 16, 168, 16) < 0) return error_;
      uint8_t* tail = out_.Append(4);
      if (!tail) return Fail(ERR_NO_MEMORY);
      if (param.length >= 108) std::memcpy(tail, p + 104, 4);
      *holdsGroup = true;
      newSize = 204;
      break;
    }
    case kParamFile: case kParamFile2:
      if (!copyHead(4) || text(4, 260, 4, 260) < 0) return error_;
      newSize = 524;
      break;
    case kParamName:
      if (!copyHead(6) || text(6, kUnbounded, 6, 32) < 0) return error_;
      newSize = 70;
      break;
    case kParamString:
      if (!copyHead(4) || (units = text(4, kUnbounded, 4, 0)) < 0) return error_;
      newSize = 6 + 2 * static_cast<size_t>(units);
      break;
    default:
      if (IsExpressionCode(param.code)) {
        if (!copyHead(6)) return error_;
        size_t at = 6;
        for (;;) {
          if (param.length - at < 4) return Fail(ERR_BAD_DATA);  // no end token
          const int32_t code = LoadI32(p + at);
          if (code == 0) break;
          if (param.length - at < kTokenHeader) return Fail(ERR_BAD_DATA);
          const int16_t tokenSize = LoadI16(p + at + 4);
          if (tokenSize < static_cast<int16_t>(kTokenHeader) || static_cast<size_t>(tokenSize) > param.length - at)
            return Fail(ERR_BAD_DATA);
          const size_t token = out_.Size();
          if (code == kStringToken) {
            uint8_t* header = out_.Append(kTokenHeader);
            if (!header) return Fail(ERR_NO_MEMORY);
            StoreI32(header, code);
            units = WidenText(p + at + kTokenHeader, static_cast<size_t>(tokenSize) - kTokenHeader,
                              token + kTokenHeader, 0);
            if (units < 0) return error_;
            const size_t widenedToken = 8 + 2 * static_cast<size_t>(units);
            if (widenedToken > 0x7FFF) return Fail(ERR_BAD_DATA);
            StoreI16(out_.At(token + 4), static_cast<int16_t>(widenedToken));
          } else {
            uint8_t* copy = out_.Append(static_cast<size_t>(tokenSize));
            if (!copy) return Fail(ERR_NO_MEMORY);
            std::memcpy(copy, p + at, static_cast<size_t>(tokenSize));
          }
          at += static_cast<size_t>(tokenSize);
        }
        if (!out_.Append(kTokenHeader)) return Fail(ERR_NO_MEMORY);  // the end token, code 0
        newSize = out_.Size() - start;
      } else {
        if (!copyHead(param.length)) return error_;
        newSize = param.length;
      }
      break;
  }
  if (error_ != FILE_OK) return error_;
  // The widened parameter is exactly its new size.
  if (out_.Size() < start + newSize && !out_.Append(start + newSize - out_.Size())) return Fail(ERR_NO_MEMORY);
  out_.Shrink(start + newSize);
  if (newSize > 0x7FFF) return Fail(ERR_BAD_DATA);
  StoreI16(out_.At(start), static_cast<int16_t>(newSize));
  if (param.code == kParamGroupPointer) {
    if (param.length < 8) return Fail(ERR_BAD_DATA);
    if (!pointers_.Add(param.offset, start, LoadI32(p + 4))) return Fail(ERR_NO_MEMORY);
  }
  return FILE_OK;
}

int Widener::WidenEvent(const EventSpan& event) {
  const size_t newEvent = out_.Size();
  uint8_t* header = out_.Append(kEventHeader);
  if (!header) return Fail(ERR_NO_MEMORY);
  std::memcpy(header, in_ + event.offset, kEventHeader);
  bool holdsGroup = false;
  const size_t eventEnd = event.offset + event.length;
  size_t itemAt = event.offset + kEventHeader;
  for (int i = 0; i < event.conditions + event.actions; ++i) {
    ItemSpan item;
    if (!ReadItem(in_, eventEnd, itemAt, i < event.conditions, &item)) return Fail(ERR_BAD_DATA);
    const size_t newItem = out_.Size();
    uint8_t* itemHeader = out_.Append(item.header);
    if (!itemHeader) return Fail(ERR_NO_MEMORY);
    std::memcpy(itemHeader, in_ + item.offset, item.header);
    const size_t itemEnd = item.offset + item.length;
    size_t paramAt = item.offset + item.header;
    for (int p = 0; p < item.params; ++p) {
      ParamSpan param;
      if (!ReadParam(in_, itemEnd, paramAt, &param)) return Fail(ERR_BAD_DATA);
      if (WidenParam(param, &holdsGroup) != FILE_OK) return error_;
      paramAt += param.length;
    }
    const size_t itemSize = out_.Size() - newItem;
    if (itemSize > 0x7FFF) return Fail(ERR_BAD_DATA);
    StoreI16(out_.At(newItem), static_cast<int16_t>(itemSize));
    itemAt = itemEnd;
  }
  const size_t eventSize = out_.Size() - newEvent;
  if (eventSize > 0x8000) return Fail(ERR_BAD_DATA);
  StoreI16(out_.At(newEvent), static_cast<int16_t>(-static_cast<int32_t>(eventSize)));
  if (holdsGroup && !groups_.Add(event.offset, newEvent)) return Fail(ERR_NO_MEMORY);
  return FILE_OK;
}

int Widener::Run(uint8_t** widened, size_t* widenedSize) {
  if (!in_ || size_ > 0x7FFFFFFF) return ERR_BAD_DATA;
  if (!out_.Reserve(size_ * 2 + 1000)) return ERR_NO_MEMORY;
  size_t at = 0;
  for (;;) {
    EventSpan event;
    const Step step = ReadEvent(in_, size_, at, &event);
    if (step == Step::kDamaged) return ERR_BAD_DATA;
    if (step == Step::kEnd) break;
    if (WidenEvent(event) != FILE_OK) return error_;
    at = event.offset + event.length;
  }
  if (!out_.Append(2)) return ERR_NO_MEMORY;  // the closing 0 word

  // Each group pointer designates an event holding a group parameter; the
  // widened pointer designates the same event of the widened program.
  for (size_t i = 0; i < pointers_.count; ++i) {
    const OffsetPairs::Pair& pointer = pointers_.pairs[i];
    const int64_t target = static_cast<int64_t>(pointer.first) + pointer.stored;
    const OffsetPairs::Pair* group = nullptr;
    for (size_t g = 0; g < groups_.count && !group; ++g)
      if (static_cast<int64_t>(groups_.pairs[g].first) == target) group = &groups_.pairs[g];
    // A pointer to no group keeps its copied offset; preparing the program
    // bounds it later.
    if (!group) continue;
    StoreI32(out_.At(pointer.second + 4),
             static_cast<int32_t>(static_cast<int64_t>(group->second) - static_cast<int64_t>(pointer.second)));
  }

  uint8_t* exact = nullptr;
  if (!MemAllocT(out_.Size(), &exact)) return ERR_NO_MEMORY;
  std::memcpy(exact, out_.At(0), out_.Size());
  *widened = exact;
  *widenedSize = out_.Size();
  return FILE_OK;
}

}  // namespace

int WidenProgramWith(const uint8_t* program, size_t size, unsigned codePage, TextWidener widen, uint8_t** widened,
                     size_t* widenedSize) {
  *widened = nullptr;
  *widenedSize = 0;
  return Widener(program, size, codePage, widen).Run(widened, widenedSize);
}

}  // namespace velm
