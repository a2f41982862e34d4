/*
 * Turns the parts of a saved position into bytes and back, checking what it reads before a
 * PositionTarget gets it. Most fixed records are described by one field table each, from which
 * both the write and the read code are generated at compile time; texts, shader blocks and number
 * lists have their own routines. On loading, ReadPositionHeader comes first, then
 * ReadPositionBody, which walks the file strictly in order and hands each part to the target as
 * soon as it is read. Nothing in the stream names its parts, so every read must consume exactly
 * what the writer put there. A failure stops the walk with a kPosition code and leaves the target
 * with the parts already delivered.
 */
#include "application/position/position_format.h"

#include <cstring>
#include <iterator>
#include <utility>

#include "data/reader/byte_source.h"
#include "data/reader/object_def_data.h"
#include "ground/records/app_format.h"
#include "ground/records/player_memory.h"

namespace velm {

namespace {

// Fixed records are lists of 8-, 16- and 32-bit fields: one table per record
// drives both its writing and its reading.
struct Field {
  uint32_t offset;  // in the record struct
  uint8_t width;    // 1, 2 or 4 bytes; 0 writes 2 zero bytes and skips 2 when read
};

// A record's fields go out and come in as one block of bytes.
constexpr size_t kMostRecordBytes = 256;

// Reading: each table's fields decoded at offsets known when compiled, from
// the reader's buffer where it holds the record (a load reads four records
// for each of a thousand objects).
template <size_t N>
constexpr uint32_t FileBytes(const Field (&fields)[N]) {
  // A width of 0 counts as the 2 filler bytes it stands for. For kMovementFields this gives five
  // 4-byte fields, a 2-byte one and the filler: 20 + 2 + 2 = 24 bytes.
  uint32_t n = 0;
  for (const Field& f : fields) n += f.width ? f.width : 2;
  return n;
}
// Sums the sizes of the fields before `index`, so a field's place in the file follows from table
// order alone, not from its place in the struct. In kMovementFields, index 5 (MovementIndex) lands
// at byte 20 and the filler after it at 22.
template <size_t N>
constexpr uint32_t FileOffset(const Field (&fields)[N], size_t index) {
  uint32_t n = 0;
  for (size_t i = 0; i < index; ++i) n += fields[i].width ? fields[i].width : 2;
  return n;
}

// A width of 0 matches no branch and stores nothing; its 2 file bytes are still skipped, because
// FileOffset counts them for the fields that follow.
template <uint32_t Width>
void DecodeField(const uint8_t* from, uint8_t* to) {
  if constexpr (Width == 1) {
    *to = *from;
  } else if constexpr (Width == 2) {
    const uint16_t h = static_cast<uint16_t>(from[0] | from[1] << 8);
    // Copied bytewise because the member behind `to` can be of a signed or other type of the same
    // width.
    memcpy(to, &h, 2);
  } else if constexpr (Width == 4) {
    const uint32_t v = static_cast<uint32_t>(from[0]) | static_cast<uint32_t>(from[1]) << 8 |
                       static_cast<uint32_t>(from[2]) << 16 | static_cast<uint32_t>(from[3]) << 24;
    memcpy(to, &v, 4);
  }
}

// Expands to one DecodeField per table entry, with the width and both offsets as constants. Fields
// is a template reference argument, so a table must have static storage, as the constexpr arrays
// below have.
template <const auto& Fields, size_t... I>
void DecodeFields(const uint8_t* bytes, uint8_t* base, std::index_sequence<I...>) {
  (DecodeField<Fields[I].width>(bytes + FileOffset(Fields, I), base + Fields[I].offset), ...);
}

// Writing likewise: each field encoded at its place in the writer's buffer
// (a save writes four records for each of a thousand objects).
template <uint32_t Width>
void EncodeField(const uint8_t* from, uint8_t* to) {
  if constexpr (Width == 0) {
    to[0] = to[1] = 0;
  } else if constexpr (Width == 1) {
    *to = *from;
  } else if constexpr (Width == 2) {
    uint16_t h;
    memcpy(&h, from, 2);
    to[0] = static_cast<uint8_t>(h);
    to[1] = static_cast<uint8_t>(h >> 8);
  } else if constexpr (Width == 4) {
    uint32_t v;
    memcpy(&v, from, 4);
    to[0] = static_cast<uint8_t>(v);
    to[1] = static_cast<uint8_t>(v >> 8);
    to[2] = static_cast<uint8_t>(v >> 16);
    to[3] = static_cast<uint8_t>(v >> 24);
  }
}

template <const auto& Fields, size_t... I>
void EncodeFields(const uint8_t* base, uint8_t* bytes, std::index_sequence<I...>) {
  (EncodeField<Fields[I].width>(base + Fields[I].offset, bytes + FileOffset(Fields, I)), ...);
}

// The record's fields and `Tail` bytes after them (its own block) in one
// place of the buffer.
template <const auto& Fields, uint32_t Tail = 0, typename T>
bool WriteFields(PositionWriter& out, const T& r, const void* tail = nullptr) {
  constexpr uint32_t kBytes = FileBytes(Fields);
  static_assert(kBytes + Tail <= PositionWriter::kMostRoom, "record larger than the writer's room");
  // Room for the fields and the tail is asked for in one go and committed in one go, so a refused
  // request leaves no half record behind.
  uint8_t* at = out.Room(kBytes + Tail);
  if (!at) return false;
  EncodeFields<Fields>(reinterpret_cast<const uint8_t*>(&r), at, std::make_index_sequence<std::size(Fields)>());
  if constexpr (Tail > 0) memcpy(at + kBytes, tail, Tail);
  return out.Commit(kBytes + Tail);
}

// Decodes into a zeroed local and assigns it whole. On a failed read *r is untouched; on success
// every member the table doesn't list becomes zero, so such members must be filled after this
// call, as ReadMovementRecord does with Own.
template <const auto& Fields, typename T>
bool ReadFields(PositionReader& in, T* r) {
  constexpr uint32_t kBytes = FileBytes(Fields);
  static_assert(kBytes <= kMostRecordBytes, "record larger than its block");
  uint8_t spill[kBytes];
  // The result points either into the reader's buffer or at `spill`, so it is decoded at once,
  // before any further read.
  const uint8_t* bytes = in.Bytes(kBytes, spill);
  if (!bytes) return false;
  T value{};
  DecodeFields<Fields>(bytes, reinterpret_cast<uint8_t*>(&value), std::make_index_sequence<std::size(Fields)>());
  *r = value;
  return true;
}

#define VELM_F(T, name, w) Field{static_cast<uint32_t>(offsetof(T, name)), w}
// Steps 4 bytes per index whatever `w` says, so it fits only arrays of 4-byte elements: index 3 of
// HandleRect is 12 bytes past its start.
#define VELM_FA(T, name, i, w) Field{static_cast<uint32_t>(offsetof(T, name) + 4 * (i)), w}
// Two filler bytes in the file with no member behind them. EncodeField ignores the source address
// for width 0, so the offset 0 here is never read through.
constexpr Field kZero16 = {0, 0};

// The order of entries is the file's layout: moving, adding or resizing one changes the format for
// writing and reading alike, while reordering the struct's members does not. This record takes 104
// bytes.
constexpr Field kFrameRunFields[] = {
    VELM_F(FrameRunRecord, PlayerCount, 1), VELM_F(FrameRunRecord, MousePlayers, 1),
    VELM_F(FrameRunRecord, RunFrameFlags, 2), VELM_F(FrameRunRecord, ScrollX, 4), VELM_F(FrameRunRecord, ScrollY, 4),
    VELM_F(FrameRunRecord, LoopCount, 4), VELM_F(FrameRunRecord, ElapsedMs, 4), VELM_F(FrameRunRecord, StartMsDelta, 4),
    VELM_F(FrameRunRecord, InitWord, 4), VELM_F(FrameRunRecord, CreationCounter, 2),
    VELM_F(FrameRunRecord, RandomSeed, 2), VELM_F(FrameRunRecord, PendingScrollX, 4),
    VELM_F(FrameRunRecord, PendingScrollY, 4), VELM_F(FrameRunRecord, WindowWidth, 4),
    VELM_F(FrameRunRecord, WindowHeight, 4), VELM_FA(FrameRunRecord, HandleRect, 0, 4),
    VELM_FA(FrameRunRecord, HandleRect, 1, 4), VELM_FA(FrameRunRecord, HandleRect, 2, 4),
    VELM_FA(FrameRunRecord, HandleRect, 3, 4), VELM_FA(FrameRunRecord, ActivityRect, 0, 4),
    VELM_FA(FrameRunRecord, ActivityRect, 1, 4), VELM_FA(FrameRunRecord, ActivityRect, 2, 4),
    VELM_FA(FrameRunRecord, ActivityRect, 3, 4), VELM_F(FrameRunRecord, CatchUpPasses, 4),
    VELM_F(FrameRunRecord, CatchUpTarget, 4), VELM_F(FrameRunRecord, PassCounter, 4),
    VELM_F(FrameRunRecord, ScrollDeltaX, 4), VELM_F(FrameRunRecord, ScrollDeltaY, 4),
    VELM_F(FrameRunRecord, MouseIdleMs, 4)};

constexpr Field kFrameFields[] = {
    VELM_FA(FrameRecord, Scroll, 0, 4), VELM_FA(FrameRecord, Scroll, 1, 4), VELM_FA(FrameRecord, Scroll, 2, 4),
    VELM_FA(FrameRecord, Scroll, 3, 4), VELM_F(FrameRecord, Width, 4), VELM_F(FrameRecord, Height, 4),
    VELM_FA(FrameRecord, VirtualRect, 0, 4), VELM_FA(FrameRecord, VirtualRect, 1, 4),
    VELM_FA(FrameRecord, VirtualRect, 2, 4), VELM_FA(FrameRecord, VirtualRect, 3, 4),
    VELM_F(FrameRecord, Background, 4)};

constexpr Field kLayerFields[] = {VELM_F(LayerRecord, OffsetX, 4),        VELM_F(LayerRecord, OffsetY, 4),
                              VELM_F(LayerRecord, PendingOffsetX, 4), VELM_F(LayerRecord, PendingOffsetY, 4),
                              VELM_F(LayerRecord, Flags, 4),          VELM_F(LayerRecord, CoefX, 4),
                              VELM_F(LayerRecord, CoefY, 4)};

// 76 bytes in the file, 6 of them filler: 2 after RunFlags and 4 at the end.
constexpr Field kCommonFields[] = {
    VELM_F(CommonRecord, Number, 2), VELM_F(CommonRecord, PlacementIndex, 2), VELM_F(CommonRecord, DefHandle, 2),
    VELM_F(CommonRecord, CreationNumber, 2), VELM_F(CommonRecord, XFraction, 4), VELM_F(CommonRecord, X, 4),
    VELM_F(CommonRecord, YFraction, 4), VELM_F(CommonRecord, Y, 4), VELM_F(CommonRecord, HotX, 4),
    VELM_F(CommonRecord, HotY, 4), VELM_F(CommonRecord, Width, 4), VELM_F(CommonRecord, Height, 4),
    VELM_FA(CommonRecord, Rect, 0, 4), VELM_FA(CommonRecord, Rect, 1, 4), VELM_FA(CommonRecord, Rect, 2, 4),
    VELM_FA(CommonRecord, Rect, 3, 4), VELM_F(CommonRecord, ObjectFlags, 4), VELM_F(CommonRecord, RunFlags, 2),
    kZero16, VELM_F(CommonRecord, Layer, 4), VELM_F(CommonRecord, Identifier, 4), kZero16, kZero16};

constexpr Field kMotionFields[] = {
    VELM_F(MotionRecord, MoveRoutineKind, 2), VELM_F(MotionRecord, AnimateRoutineKind, 2),
    VELM_F(MotionRecord, Player, 4), VELM_F(MotionRecord, MoveType, 4), VELM_F(MotionRecord, WantedAnimation, 4),
    VELM_F(MotionRecord, Image, 4), VELM_F(MotionRecord, ScaleX, 4), VELM_F(MotionRecord, ScaleY, 4),
    VELM_F(MotionRecord, Angle, 4), VELM_F(MotionRecord, Direction, 4), VELM_F(MotionRecord, Speed, 4),
    VELM_F(MotionRecord, MinSpeed, 4), VELM_F(MotionRecord, MaxSpeed, 4), VELM_F(MotionRecord, PreviousX, 4),
    VELM_F(MotionRecord, PreviousY, 4), VELM_F(MotionRecord, PreviousImage, 4),
    VELM_F(MotionRecord, PreviousAngle, 4), VELM_F(MotionRecord, PreviousDirection, 4),
    VELM_FA(MotionRecord, PreviousRect, 0, 4), VELM_FA(MotionRecord, PreviousRect, 1, 4),
    VELM_FA(MotionRecord, PreviousRect, 2, 4), VELM_FA(MotionRecord, PreviousRect, 3, 4),
    VELM_F(MotionRecord, AppearTime, 4), VELM_F(MotionRecord, DisappearTime, 4)};

// The 24 bytes of these fields are followed in the file by the kMovementOwnBytes of Own, which the
// table leaves out.
constexpr Field kMovementFields[] = {
    VELM_F(MovementRecord, Acceleration, 4),    VELM_F(MovementRecord, Deceleration, 4),
    VELM_F(MovementRecord, AccelerationStep, 4), VELM_F(MovementRecord, MoveInterrupted, 4),
    VELM_F(MovementRecord, WrapSides, 4),       VELM_F(MovementRecord, MovementIndex, 2),
    kZero16};

constexpr Field kSpriteFields[] = {
    VELM_F(SpriteRecord, FlashInterval, 4), VELM_F(SpriteRecord, FlashCountdown, 4), VELM_F(SpriteRecord, Layer, 4),
    VELM_F(SpriteRecord, Order, 4),         VELM_F(SpriteRecord, SpriteFlags, 4),    VELM_F(SpriteRecord, BackgroundColour, 4),
    VELM_F(SpriteRecord, InkEffect, 4),     VELM_F(SpriteRecord, InkParam, 4),       VELM_F(SpriteRecord, State, 2),
    VELM_F(SpriteRecord, FirstFlags, 2)};

#undef VELM_F
#undef VELM_FA

// Whether `n` items of at least `least` bytes each can still be in the file.
bool Fits(const PositionReader& in, uint64_t n, uint32_t least) { return n * least <= in.Remaining(); }

// A block reused from one object to the next: reading the objects' lists,
// values and strings allocates nothing once it is large enough.
class ScratchBlock {
 public:
  ScratchBlock() = default;
  ~ScratchBlock() { FreeBlock(data_); }
  ScratchBlock(const ScratchBlock&) = delete;
  ScratchBlock& operator=(const ScratchBlock&) = delete;
  // At least `size` bytes, what it held kept; null when memory runs out.
  uint8_t* Reserve(size_t size) {
    // A request of 0 on a fresh block returns the null data_, so callers treat null as failure
    // only when they asked for something.
    if (size <= capacity_) return data_;
    // Grows to at least double, so that many small requests cost few reallocations: from 100
    // bytes, a request for 120 gives 200 and one for 500 gives 500. The block may move, which ends
    // the use of pointers from earlier calls.
    const size_t grown = size < 2 * capacity_ ? 2 * capacity_ : size;
    void* block = data_;
    // On failure data_ and capacity_ stay as they were, so the old block is still owned and freed
    // by the destructor.
    if (!TryRealloc(grown, &block)) return nullptr;
    data_ = static_cast<uint8_t*>(block);
    capacity_ = grown;
    return data_;
  }
  uint8_t* Data() const { return data_; }

 private:
  uint8_t* data_ = nullptr;
  size_t capacity_ = 0;
};

// One block per kind of data, because an object's list, values, texts and slots are in use side by
// side. The next object overwrites them, so a target can't hold on to pointers into them.
struct ObjectScratch {
  ScratchBlock list, values, texts, slots;
};

// The event engine's list of an object: u16 size, then 32-bit words ending
// with 0 (a size that is not a whole number of words, or a list that does
// not end with 0, is damage). The bytes lie in the scratch block.
int ReadObjectList(PositionReader& in, ScratchBlock& scratch, uint8_t** bytes, uint16_t* size) {
  *bytes = nullptr;
  if (!in.U16(size)) return kPositionReadError;
  if (!*size) return kPositionOk;
  // Checked before the last word is looked at: with a nonzero multiple of 4, the read at size - 4
  // stays inside the block.
  if (*size % 4) return kPositionReadError;
  *bytes = scratch.Reserve(*size);
  if (!*bytes || !in.Read(*bytes, *size)) return kPositionReadError;
  return ReadU32(*bytes + *size - 4) == 0 ? kPositionOk : kPositionReadError;
}

// The values record, handed to the target from the scratch blocks: each text
// NUL-ended whatever the file holds, as ReadSizedText reads it.
int ReadValues(PositionReader& in, PositionTarget& target, uint16_t number, ObjectScratch& scratch) {
  uint32_t count = 0;
  // Each value takes at least 2 bytes in the file, so a damaged count is refused before memory is
  // reserved for it: a count of 1,000,000 with 500 bytes left fails here.
  if (!in.U32(&count) || !Fits(in, count, 2)) return kPositionReadError;
  auto* values = reinterpret_cast<RunValue*>(scratch.values.Reserve(size_t{count} * sizeof(RunValue)));
  if (count && !values) return kPositionReadError;
  if (!ReadRunValues(in, values, count)) return kPositionReadError;
  uint32_t strings = 0;
  if (!in.U32(&strings) || !Fits(in, strings, 2)) return kPositionReadError;
  // Each text's place in the texts block + 1 (0: absent) while the block may
  // still move as it grows; its address once all are read.
  auto* slots = reinterpret_cast<uintptr_t*>(scratch.slots.Reserve(size_t{strings} * sizeof(uintptr_t)));
  if (strings && !slots) return kPositionReadError;
  size_t used = 0;
  for (uint32_t i = 0; i < strings; ++i) {
    uint16_t size = 0;
    if (!in.U16(&size)) return kPositionReadError;
    // The slots block still holds the previous object's addresses, so each slot is cleared before
    // a text may be skipped as absent.
    slots[i] = 0;
    if (!size) continue;
    if (size % 2) return kPositionReadError;
    uint8_t* texts = scratch.texts.Reserve(used + size + 2);
    if (!texts || !in.Read(texts + used, size)) return kPositionReadError;
    // The two extra bytes end the text even when the stored one has no NUL of its own.
    texts[used + size] = texts[used + size + 1] = 0;
    // The + 1 keeps a text at offset 0 apart from an absent one. With a first text of 6 bytes,
    // slot 0 becomes 1, `used` becomes 8 and the next text's slot becomes 9.
    slots[i] = used + 1;
    // `size` is even here, so `used` stays even and every text begins aligned for 16-bit units.
    used += size + 2u;
  }
  uint32_t flags = 0;
  if (!in.U32(&flags)) return kPositionReadError;
  // Only now has the texts block stopped growing, so offsets can become addresses; the - 1 undoes
  // the mark for presence.
  for (uint32_t i = 0; i < strings; ++i)
    if (slots[i]) slots[i] = reinterpret_cast<uintptr_t>(scratch.texts.Data() + slots[i] - 1);
  return target.Values(number, values, count, reinterpret_cast<const uint16_t* const*>(slots), strings, flags);
}

// Reads one object in the file's fixed order: common record, event list, motion, then the parts
// its ObjectFlags announce, then the data its type calls for. The object is created early because
// the later parts are delivered to it by number. Any nonzero code ends the load at once, with the
// object possibly half filled.
int ReadObject(PositionReader& in, PositionTarget& target, ObjectScratch& scratch) {
  CommonRecord common;
  if (!ReadCommonRecord(in, &common)) return kPositionReadError;
  // The number indexes the target's object table, so it is bounded before anything uses it. A
  // creation number of 0 is refused as damage.
  if (common.Number >= target.ObjectTableSize() || !common.CreationNumber) return kPositionReadError;
  uint16_t listSize = 0;
  uint8_t* list = nullptr;
  int code = ReadObjectList(in, scratch.list, &list, &listSize);
  MotionRecord motion;
  // 0x230 is 0x200, 0x20 and 0x10 together: an object with a sprite, animation or movement part
  // has a motion record in front of them. With ObjectFlags 0x100 alone the file goes straight on
  // to the values.
  const bool hasMotion = (common.ObjectFlags & 0x230) != 0;
  if (!code && hasMotion && !ReadMotionRecord(in, &motion)) code = kPositionReadError;
  // The motion record is read before the object exists because creation takes it too; Motion
  // delivers the same record again after the event list.
  if (!code) code = target.CreateObject(common, hasMotion ? &motion : nullptr);
  const uint16_t number = common.Number;
  if (!code) code = target.ObjectList(number, list, listSize);
  if (code) return code;
  if (hasMotion)
    if (int code = target.Motion(number, motion)) return code;
  if (common.ObjectFlags & 0x10) {
    MovementRecord movement;
    if (!ReadMovementRecord(in, &movement)) return kPositionReadError;
    if (int code = target.Movement(number, movement, in)) return code;
  }
  if (common.ObjectFlags & 0x20) {
    AnimationRecord animation;
    if (!ReadAnimationRecord(in, &animation)) return kPositionReadError;
    if (int code = target.Animation(number, animation)) return code;
  }
  if (common.ObjectFlags & 0x200) {
    SpriteRecord sprite;
    ShaderBlock shader;
    if (!ReadSpriteRecord(in, &sprite)) return kPositionReadError;
    // Only the low 16 bits select the effect, and 13 means a shader block follows in the file. The
    // test must match what was written, or the bytes of the block would be read as the next part.
    const bool shaded = (sprite.InkEffect & 0xFFFF) == 13;
    if (shaded && !ReadShaderBlock(in, &shader)) return kPositionReadError;
    if (int code = target.Sprite(number, sprite, shaded ? &shader : nullptr)) return code;
  }
  if (common.ObjectFlags & 0x100)
    if (int code = ReadValues(in, target, number, scratch)) return code;
  // The type comes from the target, not from the file, and it decides how many bytes are read
  // next, so it is asked for only once the object has been created.
  const int16_t type = target.ObjectType(number);
  // Type 9 goes through both this block and the OwnData branch below; type 8 has own data only.
  if ((type >= 3 && type <= 7) || type == 9) {
    uint8_t data[80];
    if (!in.Read(data, sizeof data)) return kPositionReadError;
    uint16_t* text = nullptr;
    // Type 3 alone has a text after its 80 bytes; for the others KindData gets a null text, as it
    // does when type 3 stored none.
    if (type == 3) {
      uint32_t length = 0;
      bool memory = false;
      if (!ReadSizedText(in, &text, &length, &memory)) return kPositionReadError;
    }
    if (int code = target.KindData(number, type, data, text)) return code;
  }
  if (type == 8 || type == 9) {
    // Types 8 and 9 store no identifier or flag in front of their own data, so fixed values stand
    // in; from 32 on both are read from the file.
    if (int code = target.OwnData(number, type, 1, 0, in)) return code;
  } else if (type >= 32) {
    uint32_t identifier = 0;
    uint8_t flag = 0;
    if (!in.U32(&identifier) || !in.U8(&flag)) return kPositionReadError;
    if (int code = target.OwnData(number, type, flag, identifier, in)) return code;
  }
  return target.FinishObject(number, hasMotion ? &motion : nullptr);
}

// A block of u16 object numbers: u32 byte size (even, inside the file).
uint16_t* ReadNumbers(PositionReader& in, uint32_t* count, int* code) {
  // On success the caller owns the returned block and frees it. Null comes only with an error
  // code, since an empty list still gets a 2-byte block.
  uint32_t size = 0;
  *count = 0;
  *code = kPositionReadError;
  if (!in.U32(&size) || size % 2 || size > in.Remaining()) return nullptr;
  uint16_t* numbers = static_cast<uint16_t*>(AllocBlock(size ? size : 2));
  if (!numbers) return nullptr;
  for (uint32_t i = 0; i < size / 2; ++i)
    if (!in.U16(&numbers[i])) {
      // The partly filled block is freed here, as the caller gets only null and the error code
      // preset above.
      FreeBlock(numbers);
      return nullptr;
    }
  *count = size / 2;
  *code = kPositionOk;
  return numbers;
}

// Reads the drawing order of each layer, then the selection lists, one per object info. Objects
// must all have been read before, since each number is checked against the live ones. `seen` marks
// the objects found in selection lists; layer orders do not touch it.
int ReadLinks(PositionReader& in, PositionTarget& target) {
  const uint32_t table = target.ObjectTableSize();
  uint8_t* seen = static_cast<uint8_t*>(AllocZeroBlock(table ? table : 1));
  if (!seen) return kPositionReadError;
  int code = kPositionOk;
  for (uint32_t layer = 0; layer < target.LayerCount() && !code; ++layer) {
    uint32_t count = 0;
    uint16_t* numbers = ReadNumbers(in, &count, &code);
    for (uint32_t i = 0; i < count && !code; ++i)
      if (numbers[i] >= table || !target.IsLive(numbers[i])) code = kPositionReadError;
    if (!code) target.LayerOrder(layer, numbers, count);
    // Freed right after LayerOrder returns, so the target has to take what it needs during the
    // call.
    FreeBlock(numbers);
  }
  // The selection lists: each live object in at most one list (a number
  // twice would loop the instance chain), every list ended by 0xFFFF, the
  // lists filling the block exactly.
  uint32_t count = 0;
  uint16_t* numbers = code ? nullptr : ReadNumbers(in, &count, &code);
  uint32_t at = 0;
  for (uint32_t info = 0; info < target.ObjectInfoCount() && !code; ++info) {
    // For two object infos the block 4, 7, 0xFFFF, 0xFFFF gives the list {4, 7} and then an empty
    // one, with `at` ending at 4, the count.
    const uint32_t start = at;
    while (at < count && numbers[at] != 0xFFFF) {
      const uint16_t n = numbers[at];
      // The bound is tested first because the number then indexes `seen`.
      if (n >= table || seen[n] || !target.IsLive(n)) {
        code = kPositionReadError;
        break;
      }
      seen[n] = 1;
      ++at;
    }
    // Reaching the end of the block means the list had no 0xFFFF of its own.
    if (code || at == count) {
      code = kPositionReadError;
      break;
    }
    if (!target.InstanceList(info, numbers + start, at - start)) {
      code = kPositionReadError;
      break;
    }
    ++at;
  }
  // Numbers left over after the last object info's list mean that file and target disagree on how
  // many lists there are.
  if (!code && at != count) code = kPositionReadError;
  // Every live object in a list: one left out would keep links of its own.
  for (uint32_t n = 0; n < table && !code; ++n)
    if (!seen[n] && target.IsLive(static_cast<uint16_t>(n))) code = kPositionReadError;
  FreeBlock(numbers);
  FreeBlock(seen);
  // Announced only when every list has passed; after an error the links stay unfinished.
  if (!code) target.LinksDone();
  return code;
}

int ReadGlobalStore(PositionReader& in, PositionTarget& target) {
  uint32_t count = 0;
  if (!in.U32(&count) || !Fits(in, count, 4)) return kPositionReadError;
  // No store for a count of 0 is fine, as there is nothing to put in it; for any other count it
  // ends the load.
  if (!target.NewGlobalStore(count)) return count ? kPositionReadError : kPositionOk;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t size = 0;
    if (!in.U32(&size)) return kPositionReadError;
    // An empty entry is just its size word; its place in the store is not set.
    if (!size) continue;
    int code = kPositionOk;
    uint8_t* entry = ReadGlobalEntry(in, size, &code);
    if (!entry) return code;
    // The finished block goes to the target and is not freed here.
    target.GlobalEntry(i, entry);
  }
  return kPositionOk;
}

int ReadEventStates(PositionReader& in, PositionTarget& target) {
  uint32_t stored = 0, size = 0;
  uint8_t* program = target.EventProgram(&size);
  if (!in.U32(&stored)) return kPositionReadError;
  // The event program itself is not in the file, only the states within it. A different size means
  // the program has changed, and the states would land at the wrong offsets.
  if (stored != size) return kPositionAppVersion;
  // The states are read straight into the program, so a failure partway leaves the earlier ones
  // already replaced; EventStatesDone is then not called.
  if (!ForEachEventState(program, size, [&](size_t at, uint32_t n) { return in.Read(program + at, n); }))
    return kPositionReadError;
  target.EventStatesDone();
  return kPositionOk;
}

}  // namespace

bool WriteFrameRunRecord(PositionWriter& out, const FrameRunRecord& r) {
  return WriteFields<kFrameRunFields>(out, r);
}
bool ReadFrameRunRecord(PositionReader& in, FrameRunRecord* r) {
  return ReadFields<kFrameRunFields>(in, r);
}
bool WriteFrameRecord(PositionWriter& out, const FrameRecord& r) {
  return WriteFields<kFrameFields>(out, r);
}
bool ReadFrameRecord(PositionReader& in, FrameRecord* r) { return ReadFields<kFrameFields>(in, r); }
bool WriteLayerRecord(PositionWriter& out, const LayerRecord& r) {
  return WriteFields<kLayerFields>(out, r);
}
bool ReadLayerRecord(PositionReader& in, LayerRecord* r) { return ReadFields<kLayerFields>(in, r); }
bool WriteCommonRecord(PositionWriter& out, const CommonRecord& r) {
  return WriteFields<kCommonFields>(out, r);
}
bool ReadCommonRecord(PositionReader& in, CommonRecord* r) {
  return ReadFields<kCommonFields>(in, r);
}
bool WriteMotionRecord(PositionWriter& out, const MotionRecord& r) {
  return WriteFields<kMotionFields>(out, r);
}
bool ReadMotionRecord(PositionReader& in, MotionRecord* r) {
  return ReadFields<kMotionFields>(in, r);
}
bool WriteMovementRecord(PositionWriter& out, const MovementRecord& r) {
  return WriteFields<kMovementFields, kMovementOwnBytes>(out, r, r.Own);
}
// The fields must come first: ReadFields assigns the whole record and would zero an Own read
// before it.
bool ReadMovementRecord(PositionReader& in, MovementRecord* r) {
  return ReadFields<kMovementFields>(in, r) && in.Read(r->Own, kMovementOwnBytes);
}
bool WriteAnimationRecord(PositionWriter& out, const AnimationRecord& r) {
  static_assert(sizeof r.Words <= PositionWriter::kMostRoom, "record larger than the writer's room");
  uint8_t* at = out.Room(sizeof r.Words);
  if (!at) return false;
  for (int32_t w : r.Words) {
    const uint32_t v = static_cast<uint32_t>(w);
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
    at[2] = static_cast<uint8_t>(v >> 16);
    at[3] = static_cast<uint8_t>(v >> 24);
    at += 4;
  }
  return out.Commit(sizeof r.Words);
}
bool ReadAnimationRecord(PositionReader& in, AnimationRecord* r) {
  uint8_t spill[sizeof r->Words];
  const uint8_t* bytes = in.Bytes(sizeof spill, spill);
  if (!bytes) return false;
  for (int32_t& w : r->Words) {
    // The top byte is widened to unsigned before its shift, as shifting a set high bit into a
    // signed int's sign is not portable.
    w = static_cast<int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24);
    bytes += 4;
  }
  return true;
}
bool WriteSpriteRecord(PositionWriter& out, const SpriteRecord& r) {
  return WriteFields<kSpriteFields>(out, r);
}
bool ReadSpriteRecord(PositionReader& in, SpriteRecord* r) {
  return ReadFields<kSpriteFields>(in, r);
}

bool WriteShaderBlock(PositionWriter& out, const ShaderBlock& b) {
  if (!out.I32(b.Index) || !out.U32(b.Colour) || !out.I32(b.Count)) return false;
  for (int32_t i = 0; i < b.Count && i < static_cast<int32_t>(kMaxShaderParams); ++i)
    if (!out.U32(b.Params[i])) return false;
  return true;
}

bool ReadShaderBlock(PositionReader& in, ShaderBlock* b) {
  if (!in.I32(&b->Index) || !in.U32(&b->Colour) || !in.I32(&b->Count)) return false;
  // The count is checked before the loop uses it as the bound for Params, so a damaged one can't
  // write past the array.
  if (b->Count < 0 || b->Count > static_cast<int32_t>(kMaxShaderParams)) return false;
  for (int32_t i = 0; i < b->Count; ++i)
    if (!in.U32(&b->Params[i])) return false;
  return true;
}

bool WriteSizedText(PositionWriter& out, const uint16_t* units, uint32_t length) {
  // A null text is stored as size 0 and an empty one as size 2 with just its NUL, so ReadSizedText
  // can tell them apart.
  if (!units) return out.U16(0);
  // A text too long for its size word keeps its first units.
  if (length > 0x7FFE) length = 0x7FFE;
  static const uint16_t kNul = 0;
  return out.U16(static_cast<uint16_t>(2 * (length + 1))) && out.Write(units, 2 * length) && out.Write(&kNul, 2);
}

bool WriteText(PositionWriter& out, const uint16_t* text) {
  if (!text) return out.U16(0);
  // Copied into the buffer's room as its end is looked for (the size word
  // before it once found); a text the room does not hold goes the long way.
  constexpr uint32_t kMostUnits = 0x7FFF;  // with the NUL
  // Four bytes are the least a text needs: its size word and a NUL.
  uint8_t* at = out.Room(4);
  if (!at) return false;
  uint32_t room = out.Free();
  // The 2 bytes taken off are the size word's. With 100 bytes free, at most 49 units are tried,
  // the NUL among them.
  uint32_t units = (room - 2) / 2 < kMostUnits ? (room - 2) / 2 : kMostUnits;
  for (uint32_t i = 0; i < units; ++i) {
    const uint16_t u = text[i];
    at[2 + 2 * i] = static_cast<uint8_t>(u);
    at[3 + 2 * i] = static_cast<uint8_t>(u >> 8);
    if (!u) {
      // For a text of two units the NUL is found at i = 2, giving size 6 and 8 bytes committed
      // with the size word.
      const uint32_t size = 2 * (i + 1);
      at[0] = static_cast<uint8_t>(size);
      at[1] = static_cast<uint8_t>(size >> 8);
      return out.Commit(2 + size);
    }
  }
  // No NUL was found in the units tried and nothing has been committed, so the whole text is
  // written again. The count goes on from where the copy stopped, since the units before it are
  // known not to be 0.
  uint32_t length = units;
  while (length < kMostUnits && text[length]) ++length;
  return WriteSizedText(out, text, length);
}

bool WriteTexts(PositionWriter& out, const uint16_t* const* texts, uint32_t count) {
  for (uint32_t i = 0; i < count;) {
    if (texts[i]) {
      if (!WriteText(out, texts[i++])) return false;
      continue;
    }
    // Absent ones in a row (most of an object's): their size words together.
    uint8_t* at = out.Room(2);
    if (!at) return false;
    const uint32_t room = out.Free();
    uint32_t used = 0;
    do {
      at[used] = at[used + 1] = 0;
      // Another word is added only if 2 more bytes fit: with 5 bytes of room the run stops at 4.
      // The outer loop then goes on from the same `i` with new room.
      used += 2;
    } while (++i < count && !texts[i] && used < room - 1);
    if (!out.Commit(used)) return false;
  }
  return true;
}

// The caller owns *units and frees it. A stored size of 0 succeeds with null units. *outOfMemory
// is only ever set to true, so the caller must clear it beforehand.
bool ReadSizedText(PositionReader& in, uint16_t** units, uint32_t* length, bool* outOfMemory) {
  uint16_t size = 0;
  *units = nullptr;
  *length = 0;
  if (!in.U16(&size)) return false;
  if (!size) return true;
  if (size % 2) return false;
  uint16_t* text = static_cast<uint16_t*>(AllocBlock(size + 2u));
  if (!text) {
    *outOfMemory = true;
    return false;
  }
  if (!in.Read(text, size)) {
    FreeBlock(text);
    return false;
  }
  text[size / 2] = 0;
  // The length is counted up to the first NUL, not taken from the size, as a stored text may hold
  // a NUL before its end.
  uint32_t n = 0;
  while (text[n]) ++n;
  *units = text;
  *length = n;
  return true;
}

// Checks that a stored offset is one the object's definition really lists, so that later reads
// through it stay inside the data. Offset 0 stands for no animation and passes.
bool IsAnimationOffset(const uint8_t* data, uint32_t size, uint32_t record) {
  if (!record) return true;
  if (!data || size < kDefCommonHeaderSize) return false;
  const uint32_t block = ReadU16(data + kDefAnimationsOffset);
  if (!block || !Inside(block, 4, size)) return false;
  const uint32_t count = ReadU16(data + block + 2);
  // The count comes from the data, so each slot is also checked to lie inside before it is read.
  for (uint32_t i = 0; i < count && Inside(block + 4 + 2 * i, 2, size); ++i) {
    int32_t slot = static_cast<int16_t>(ReadU16(data + block + 4 + 2 * i));
    // An entry may be stored negated, and its size is the offset from the animations block: with
    // the block at 100, an entry of -200 names the record at 300. The 64 bytes required there are
    // the 32 direction words IsDirectionOffset reads.
    if (slot < 0) slot = -slot;
    if (slot && block + static_cast<uint32_t>(slot) == record && Inside(record, 64, size)) return true;
  }
  return false;
}

bool IsDirectionOffset(const uint8_t* data, uint32_t size, uint32_t record, uint32_t direction) {
  if (!direction) return true;
  // A record of 0 passes IsAnimationOffset, so it is ruled out here: a nonzero direction needs a
  // record to be counted from.
  if (!record || !IsAnimationOffset(data, size, record)) return false;
  for (uint32_t d = 0; d < 32; ++d) {
    const int16_t entry = static_cast<int16_t>(ReadU16(data + record + 2 * d));
    // Direction offsets count from the record, not from the start of the data. Zero and negative
    // entries are passed over, and the 8 bytes of the direction's header must lie inside.
    if (entry > 0 && static_cast<uint32_t>(entry) == direction && Inside(record + direction, 8, size)) return true;
  }
  return false;
}

uint32_t DirectionFrameCount(const uint8_t* data, uint32_t size, uint32_t record, uint32_t direction) {
  if (!direction || !IsDirectionOffset(data, size, record, direction)) return 0;
  const uint32_t at = record + direction;
  const int16_t n = static_cast<int16_t>(ReadU16(data + at + 6));
  // The frames are 2 bytes each after the 8-byte header, so the stored count is cut to what the
  // data can hold: with size 400 and the direction at 380, room is 6, and a count of 10 becomes 6.
  const uint32_t room = (size - at - 8) / 2;
  return n > 0 ? (static_cast<uint32_t>(n) < room ? static_cast<uint32_t>(n) : room) : 0;
}

bool AnimationFramesFit(const AnimationRecord& r, uint32_t frames) {
  // Words 16 loop-back frame, 17 frame shown, 18 frame count, 19 forced frame.
  const int32_t loopBack = r.Words[16], shown = r.Words[17], count = r.Words[18], forced = r.Words[19];
  // The stored count may be smaller than the direction's number of frames but not larger.
  if (count < 0 || static_cast<uint32_t>(count) > frames) return false;
  const auto inside = [frames](int32_t frame) {
    return frame >= 0 && (frames ? static_cast<uint32_t>(frame) < frames : frame == 0);
  };
  // The forced frame may equal the count, while the shown and loop-back frames must lie below
  // `frames`. With 4 frames and a count of 4, forced may be 0 to 4 and shown 0 to 3; with no
  // frames, shown and loop-back must be 0.
  return inside(shown) && inside(loopBack) && forced >= 0 && forced <= count;
}

// Walks the nodes from the first one at byte 10, each giving the distance to the next in its
// second byte, and accepts only an offset where a node begins. With steps of 16 and 12, the first
// three nodes are at 10, 26 and 38.
bool IsPathNodeOffset(const uint8_t* path, uint32_t size, uint32_t offset) {
  if (!path || size < 10) return false;
  const uint32_t count = ReadU16(path);
  uint32_t at = 10;
  for (uint32_t i = 0; i < count && at + 2 <= size; ++i) {
    if (at == offset) return true;
    const uint8_t step = path[at + 1];
    // A step of 0 would keep the walk on the same node.
    if (!step) return false;
    at += step;
  }
  return false;
}

// Reads only what identifies the file and its frame, changing nothing but *frame. The codes depend
// on how far the file got: one cut off in its name reports a runtime version mismatch, one cut off
// after it another application.
int ReadPositionHeader(PositionReader& in, PositionTarget& target, uint16_t* frame) {
  char magic[sizeof kPositionMagic];
  if (!in.Read(magic, sizeof magic)) return kPositionReadError;
  if (memcmp(magic, kPositionMagic, sizeof magic)) return kPositionNotPosition;
  uint16_t version = 0;
  if (!in.U16(&version)) return kPositionNotPosition;
  // The top bit is left out of the comparison, so files that differ only there are accepted.
  if ((version & 0x7FFF) != (kPositionFileVersion & 0x7FFF)) return kPositionRuntimeVersion;
  uint16_t nameSize = 0;
  if (!in.U16(&nameSize)) return kPositionRuntimeVersion;
  // The extra byte makes sure an empty name still asks for a block. No NUL is added, so
  // SameApplication has to go by the size.
  uint8_t* name = static_cast<uint8_t*>(AllocBlock(nameSize + 1u));
  if (!name) return kPositionReadError;
  uint32_t word = 0;
  int code = kPositionOk;
  if (!in.Read(name, nameSize))
    code = kPositionRuntimeVersion;
  else if (!in.U32(&word) || !target.SameApplication(name, nameSize, word))
    code = kPositionOtherApp;
  FreeBlock(name);
  if (code) return code;
  if (!in.U16(frame)) return kPositionOtherApp;
  return kPositionOk;
}

// Applies the rest of the file to the target in order, so it belongs after an accepted header. A
// failure at any point leaves the earlier parts applied; nothing here undoes them.
int ReadPositionBody(PositionReader& in, PositionTarget& target) {
  FrameRunRecord run;
  if (!ReadFrameRunRecord(in, &run)) return kPositionReadError;
  target.FrameRun(run);
  FrameRecord frame;
  if (!ReadFrameRecord(in, &frame) || !FrameSizeValid(frame.Width, frame.Height)) return kPositionReadError;
  target.Frame(frame);
  // The number of layers comes from the target and is not stored here, so the running frame must
  // already have the layers the file was saved with.
  for (uint32_t i = 0; i < target.LayerCount(); ++i) {
    LayerRecord layer;
    if (!ReadLayerRecord(in, &layer)) return kPositionReadError;
    target.Layer(i, layer);
  }
  int32_t scores[4], lives[4];
  for (int32_t& v : scores)
    if (!in.I32(&v)) return kPositionReadError;
  for (int32_t& v : lives)
    if (!in.I32(&v)) return kPositionReadError;
  target.Players(scores, lives);
  uint32_t count = 0;
  if (!in.U32(&count) || !Fits(in, count, 2)) return kPositionReadError;
  target.ReserveGlobalValues(count);
  for (uint32_t i = 0; i < count; ++i) {
    RunValue v;
    if (!ReadRunValue(in, &v)) return kPositionReadError;
    // Values beyond those the target has room for are still read, to keep the stream in step, and
    // then dropped.
    if (i < target.GlobalValueCount()) target.GlobalValue(i, v);
  }
  target.GlobalValuesEnd(count);
  if (!in.U32(&count) || !Fits(in, count, 2)) return kPositionReadError;
  target.ReserveGlobalStrings(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t* text = nullptr;
    uint32_t length = 0;
    bool memory = false;
    if (!ReadSizedText(in, &text, &length, &memory)) return kPositionReadError;
    if (i < target.GlobalStringCount())
      target.GlobalString(i, text);
    else
      FreeBlock(text);
  }
  target.GlobalStringsEnd(count);
  uint32_t definitions = 0;
  if (!in.U32(&definitions)) return kPositionReadError;
  // Objects refer to definitions by handle, so a differing number of used definitions is reported
  // as another version of the application.
  if (definitions != target.UsedDefinitions()) return kPositionAppVersion;
  if (!in.U32(&count) || count > target.ObjectTableSize()) return kPositionReadError;
  // Shared by all objects of this load, so its blocks grow to the largest object's needs and are
  // freed on every way out.
  ObjectScratch scratch;
  for (uint32_t i = 0; i < count; ++i)
    if (int code = ReadObject(in, target, scratch)) return code;
  // Needs every object created, as it refuses numbers that are not live and live objects that no
  // list names.
  if (int code = ReadLinks(in, target)) return code;
  if (int code = ReadGlobalStore(in, target)) return code;
  if (int code = ReadEventStates(in, target)) return code;
  uint32_t hasEffect = 0;
  if (!in.U32(&hasEffect)) return kPositionReadError;
  if (hasEffect) {
    uint32_t code = 0, param = 0;
    ShaderBlock shader;
    if (!in.U32(&code) || !in.U32(&param)) return kPositionReadError;
    const bool shaded = (code & 0xFFFF) == 13;
    if (shaded && !ReadShaderBlock(in, &shader)) return kPositionReadError;
    if (!target.FrameEffect(code, param, shaded ? &shader : nullptr)) return kPositionReadError;
  }
  return kPositionOk;
}

// Reads one global store entry of `size` bytes, laid out as u32 count, u32 stride, a NUL-ended
// 16-bit key, the records and 4 spare bytes. The caller owns the block returned; null always comes
// with an error code.
uint8_t* ReadGlobalEntry(PositionReader& in, uint32_t size, int* code) {
  *code = kPositionReadError;
  // Header 8, the shortest key (its NUL) 2, the spare 4.
  if (size < 14 || size > in.Remaining()) return nullptr;
  uint8_t* held = static_cast<uint8_t*>(AllocBlock(size));
  if (!held) return nullptr;
  if (!in.Read(held, size)) {
    FreeBlock(held);
    return nullptr;
  }
  const uint32_t count = ReadU32(held), stride = ReadU32(held + 4);
  uint32_t keyEnd = 8;
  while (keyEnd + 2 <= size - 4 && ReadU16(held + keyEnd)) keyEnd += 2;
  // For an empty key keyEnd stays 8 and the records begin at 10, so with no records the entry is
  // exactly 10 + 4 = 14 bytes.
  const uint32_t records = keyEnd + 2;
  const bool keyEnded = keyEnd + 2 <= size - 4;
  constexpr uint32_t kTextStride = sizeof(void*) + 8;
  // The sizes must add up exactly, computed in 64 bits so a large count and stride can't wrap to a
  // matching sum. A record of the player's own text stride is refused unless the file's stride is
  // the same, since its first bytes would be taken for a pointer.
  if (!keyEnded || static_cast<uint64_t>(count) * stride + records + 4 != size ||
      (stride == kTextStride && stride != kFileTextStride)) {
    FreeBlock(held);
    return nullptr;
  }
  if (stride >= 424) {
    // Alterable values records: {u32 value count, u32 flags, the values}. A
    // value of a type other than integer or double would carry a pointer
    // from the file: it becomes the integer 0.
    for (uint32_t r = 0; r < count; ++r) {
      uint8_t* record = held + records + static_cast<size_t>(r) * stride;
      const uint32_t values = ReadU32(record);
      // The stored value count is limited by the stride: at 424 bytes, (424 - 8) / 16 = 26 values
      // fit. The 16ull keeps the test from wrapping for a huge count.
      for (uint32_t v = 0; v < values && 8 + 16ull * (v + 1) <= stride; ++v) {
        uint8_t* value = record + 8 + 16 * v;
        const uint32_t type = ReadU32(value);
        if (type != kValueInteger && type != kValueDouble) memset(value, 0, 16);
      }
    }
  }
  if (stride != kFileTextStride) {
    *code = kPositionOk;
    return held;
  }
  // A text entry: remade at the player's stride, each record's text read
  // after the entry (u32 size in characters, then the characters).
  const size_t bytes = records + static_cast<size_t>(count) * kTextStride + 4;
  if (!Fits(in, count, 4)) {
    FreeBlock(held);
    return nullptr;
  }
  // Zeroed, so that records without text, and those not reached when a read fails, hold a null
  // pointer for the cleanup below, and the spare 4 bytes at the end are 0.
  uint8_t* entry = static_cast<uint8_t*>(AllocZeroBlock(bytes));
  if (!entry) {
    FreeBlock(held);
    return nullptr;
  }
  memcpy(entry, held, records);
  const uint32_t nativeStride = kTextStride;
  // The stride copied with the header is the file's; it is replaced so the entry describes its own
  // records.
  memcpy(entry + 4, &nativeStride, 4);
  bool ok = true;
  for (uint32_t r = 0; r < count && ok; ++r) {
    const uint8_t* from = held + records + static_cast<size_t>(r) * kFileTextStride;
    uint8_t* to = entry + records + static_cast<size_t>(r) * kTextStride;
    // The record's last word moves from byte 8 in the file to behind the pointer and the size, at
    // byte 12 where pointers have 8 bytes.
    memcpy(to + sizeof(void*) + 4, from + 8, 4);
    uint32_t chars = 0;
    if (!in.U32(&chars) || !Fits(in, chars, 2)) {
      ok = false;
      break;
    }
    if (!chars) continue;
    void* text = AllocBlock(2ull * chars);
    if (!text || !in.Read(text, 2 * chars)) {
      // This text is not yet in its record, so it is freed here and the cleanup loop won't meet it
      // again.
      FreeBlock(text);
      ok = false;
      break;
    }
    // The record keeps the size in bytes while the file counts characters: 5 characters are stored
    // as 10.
    const uint32_t textBytes = 2 * chars;
    // Copied bytewise because the records follow a key of any length and need not be aligned for a
    // pointer.
    memcpy(to, &text, sizeof(void*));
    memcpy(to + sizeof(void*), &textBytes, 4);
  }
  FreeBlock(held);
  if (!ok) {
    // Frees the texts already placed before the entry that holds the only pointers to them.
    for (uint32_t r = 0; r < count; ++r) {
      void* text;
      memcpy(&text, entry + records + static_cast<size_t>(r) * kTextStride, sizeof(void*));
      FreeBlock(text);
    }
    FreeBlock(entry);
    return nullptr;
  }
  *code = kPositionOk;
  return entry;
}

}  // namespace velm
