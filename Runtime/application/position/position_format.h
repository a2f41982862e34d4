// The layout of a position file and its reading, free of system calls: the
// header and its checks, the fixed records written field by field (one byte
// layout on both targets), and the walk over the whole file that hands each
// checked part to a target (the running frame in the player, a model in the
// fuzzing harness). Everything read is bounded before it is used: counts and
// sizes by the bytes the file still holds, object numbers by the object
// table, offsets that become pointers by the data they point into.
#pragma once

#include <cstdint>

#include "application/position/position_stream.h"
#include "data/event_program/event_program_layout.h"
#include "velm/run_value.h"

namespace velm {

// What a load reports: 0, or the code of its message (string code + 129).
enum : int {
  kPositionOk = 0,
  kPositionReadError = 1,
  kPositionNotPosition = 2,
  kPositionOtherApp = 3,
  kPositionRuntimeVersion = 4,
  kPositionAppVersion = 5,
  kPositionOtherFrame = 6,
};

constexpr char kPositionMagic[13] = {'V', 'E', 'L', 'M', 'P', 'o', 's', 'i', 't', 'i', 'o', 'n', ':'};
constexpr uint16_t kPositionFileVersion = 0x8014;

// The run frame's fields (104 bytes in the file).
struct FrameRunRecord {
  uint8_t PlayerCount, MousePlayers;
  uint16_t RunFrameFlags;
  int32_t ScrollX, ScrollY;
  uint32_t LoopCount, ElapsedMs;
  int32_t StartMsDelta;            // FrameStartMs minus the application's elapsed ms
  uint32_t InitWord;               // the word the run's initialisation sets to -1
  uint16_t CreationCounter, RandomSeed;
  int32_t PendingScrollX, PendingScrollY;
  int32_t WindowWidth, WindowHeight;
  int32_t HandleRect[4], ActivityRect[4];
  uint32_t CatchUpPasses, CatchUpTarget, PassCounter;
  int32_t ScrollDeltaX, ScrollDeltaY;
  int32_t MouseIdleMs;
};
// The frame's scroll, size, virtual rectangle and background (44 bytes).
struct FrameRecord {
  int32_t Scroll[4];
  int32_t Width, Height;
  int32_t VirtualRect[4];
  uint32_t Background;
};
// One layer (28 bytes).
struct LayerRecord {
  int32_t OffsetX, OffsetY, PendingOffsetX, PendingOffsetY;
  uint32_t Flags;
  float CoefX, CoefY;
};
// An object's common fields (76 bytes).
struct CommonRecord {
  uint16_t Number, PlacementIndex, DefHandle, CreationNumber;
  uint32_t XFraction;
  int32_t X;
  uint32_t YFraction;
  int32_t Y;
  int32_t HotX, HotY, Width, Height;
  int32_t Rect[4];
  uint32_t ObjectFlags;
  uint16_t RunFlags;
  int32_t Layer;
  uint32_t Identifier;
};
// The motion area (92 bytes). The routine kinds: MoveRoutine 1 when it is
// the end of a disappearing; AnimateRoutine 1 end of appearing, 2 end of
// disappearing, 0 other. Transition times are elapsed ms + 1, 0 none.
struct MotionRecord {
  uint16_t MoveRoutineKind, AnimateRoutineKind;
  uint32_t Player;
  int32_t MoveType, WantedAnimation;
  uint32_t Image;
  float ScaleX, ScaleY, Angle;
  int32_t Direction, Speed, MinSpeed, MaxSpeed;
  int32_t PreviousX, PreviousY;
  uint32_t PreviousImage;
  float PreviousAngle;
  int32_t PreviousDirection;
  int32_t PreviousRect[4];
  uint32_t AppearTime, DisappearTime;
};
// The movement's shared fields and its own 92 bytes (116 bytes).
constexpr uint32_t kMovementOwnBytes = 92;
struct MovementRecord {
  uint32_t Acceleration, Deceleration;
  int32_t AccelerationStep, MoveInterrupted, WrapSides;
  uint16_t MovementIndex;
  uint8_t Own[kMovementOwnBytes];
};
// The animation part's 20 words (80 bytes); word 5 is the current animation's
// record as an offset in the definition data (0 none), word 8 the current
// direction's record relative to it (0 none).
struct AnimationRecord {
  int32_t Words[20];
};
constexpr int kAnimationRecordWord = 5, kDirectionRecordWord = 8;
// The sprite part (36 bytes).
struct SpriteRecord {
  int32_t FlashInterval, FlashCountdown;
  uint32_t Layer;
  int32_t Order;
  uint32_t SpriteFlags, BackgroundColour, InkEffect, InkParam;
  uint16_t State, FirstFlags;
};
// A shader effect: its index in the effect bank, its colour word and its
// parameters' 32-bit values (image parameters 0).
constexpr uint32_t kMaxShaderParams = 256;
struct ShaderBlock {
  int32_t Index;
  uint32_t Colour;
  int32_t Count;
  uint32_t Params[kMaxShaderParams];
};

// The fixed records: false when a write fails or the read comes short.
bool WriteFrameRunRecord(PositionWriter& out, const FrameRunRecord& r);
bool ReadFrameRunRecord(PositionReader& in, FrameRunRecord* r);
bool WriteFrameRecord(PositionWriter& out, const FrameRecord& r);
bool ReadFrameRecord(PositionReader& in, FrameRecord* r);
bool WriteLayerRecord(PositionWriter& out, const LayerRecord& r);
bool ReadLayerRecord(PositionReader& in, LayerRecord* r);
bool WriteCommonRecord(PositionWriter& out, const CommonRecord& r);
bool ReadCommonRecord(PositionReader& in, CommonRecord* r);
bool WriteMotionRecord(PositionWriter& out, const MotionRecord& r);
bool ReadMotionRecord(PositionReader& in, MotionRecord* r);
bool WriteMovementRecord(PositionWriter& out, const MovementRecord& r);
bool ReadMovementRecord(PositionReader& in, MovementRecord* r);
bool WriteAnimationRecord(PositionWriter& out, const AnimationRecord& r);
bool ReadAnimationRecord(PositionReader& in, AnimationRecord* r);
bool WriteSpriteRecord(PositionWriter& out, const SpriteRecord& r);
bool ReadSpriteRecord(PositionReader& in, SpriteRecord* r);
bool WriteShaderBlock(PositionWriter& out, const ShaderBlock& b);
// A count beyond kMaxShaderParams is damage.
bool ReadShaderBlock(PositionReader& in, ShaderBlock* b);

// A text of u16 size in bytes (its NUL included; 0 when absent): written from
// `units` UTF-16 units and a NUL, or as size 0 for null.
bool WriteSizedText(PositionWriter& out, const uint16_t* units, uint32_t length);
// A NUL-ended text (null: absent), its first 0x7FFE units when longer.
bool WriteText(PositionWriter& out, const uint16_t* text);
// `count` of them in a row (an object's strings).
bool WriteTexts(PositionWriter& out, const uint16_t* const* texts, uint32_t count);
// Read into a new block of size / 2 units (NUL-ended whatever the file
// holds); *units null and *length 0 for size 0. False on a short read, an odd
// size or when memory runs out (*outOfMemory set).
bool ReadSizedText(PositionReader& in, uint16_t** units, uint32_t* length, bool* outOfMemory);

// The definition data's animations block, for turning the animation part's
// stored offsets back into pointers: true when `record` is the offset of one
// of the definition's animation records and `direction` (relative to it) one
// of that record's direction records; 0 stands for none in both.
bool IsAnimationOffset(const uint8_t* data, uint32_t size, uint32_t record);
bool IsDirectionOffset(const uint8_t* data, uint32_t size, uint32_t record, uint32_t direction);
// The frames a direction record holds (its count bounded by the data); 0
// for none.
uint32_t DirectionFrameCount(const uint8_t* data, uint32_t size, uint32_t record, uint32_t direction);
// Whether the animation part's frame words fit a direction of `frames`
// frames: the frame shown, the forced frame (+ 1), the loop-back frame.
bool AnimationFramesFit(const AnimationRecord& r, uint32_t frames);
// The path data's nodes (from the node count on): true when `offset` is the
// start of one of its first `count` nodes, counted from the first node record
// at byte 10, each node's size at its byte 1.
bool IsPathNodeOffset(const uint8_t* path, uint32_t size, uint32_t offset);

// The running frame as a load sees it. Object numbers handed to it are below
// ObjectTableSize(); the results of the object routines are 0 or a code.
class PositionTarget {
 public:
  virtual bool SameApplication(const uint8_t* name, uint32_t bytes, uint32_t word) = 0;
  virtual uint16_t FrameNumber() = 0;
  // Empties the frame and makes its run again: false when memory ran out.
  virtual bool EmptyFrame() = 0;
  virtual void FrameRun(const FrameRunRecord& r) = 0;
  virtual void Frame(const FrameRecord& r) = 0;
  virtual uint32_t LayerCount() = 0;
  virtual void Layer(uint32_t index, const LayerRecord& r) = 0;
  virtual void Players(const int32_t scores[4], const int32_t lives[4]) = 0;
  // Before the stored global values (strings) are read: room for as many,
  // where the running application's grow while it runs.
  virtual void ReserveGlobalValues(uint32_t) {}
  virtual void ReserveGlobalStrings(uint32_t) {}
  virtual uint32_t GlobalValueCount() = 0;
  // Values 0 to stored - 1 (bounded by the count) were set; the rest resets.
  virtual void GlobalValue(uint32_t index, const RunValue& v) = 0;
  virtual void GlobalValuesEnd(uint32_t stored) = 0;
  virtual uint32_t GlobalStringCount() = 0;
  // Takes the block (null: absent string).
  virtual void GlobalString(uint32_t index, uint16_t* text) = 0;
  virtual void GlobalStringsEnd(uint32_t stored) = 0;
  virtual uint32_t UsedDefinitions() = 0;
  virtual uint32_t ObjectTableSize() = 0;
  // The object again at its slot, or a code; motion null without motion area.
  virtual int CreateObject(const CommonRecord& common, const MotionRecord* motion) = 0;
  // The event engine's list of the object (the bytes end with a 0 word).
  virtual int ObjectList(uint16_t number, const uint8_t* bytes, uint32_t size) = 0;
  virtual int Motion(uint16_t number, const MotionRecord& r) = 0;
  // The reader is positioned after the record: a plug-in movement reads its
  // own data from it.
  virtual int Movement(uint16_t number, const MovementRecord& r, PositionReader& in) = 0;
  virtual int Animation(uint16_t number, const AnimationRecord& r) = 0;
  virtual int Sprite(uint16_t number, const SpriteRecord& r, const ShaderBlock* shader) = 0;
  // The values and the NUL-ended strings (null entries absent) lie in the
  // reader's blocks, valid for the call only.
  virtual int Values(uint16_t number, const RunValue* values, uint32_t valueCount, const uint16_t* const* strings,
                     uint32_t stringCount, uint32_t flags) = 0;
  // Types 3 to 7 and 9: the 80 bytes of kind data and, for type 3, the text
  // (its block taken; null none).
  virtual int KindData(uint16_t number, int16_t type, const uint8_t* data, uint16_t* text) = 0;
  // Types 8 and 9 and plug-in objects: what the kind or the plug-in reads
  // itself from the reader's position (flag: the plug-in's saved flag byte).
  virtual int OwnData(uint16_t number, int16_t type, uint8_t flag, uint32_t identifier, PositionReader& in) = 0;
  virtual int16_t ObjectType(uint16_t number) = 0;
  // The appearing or disappearing state after all parts were read.
  virtual int FinishObject(uint16_t number, const MotionRecord* motion) = 0;
  // Links: the sprites of a layer front to back by the stored order, each
  // object's platform link, the selection lists of the definitions.
  virtual bool IsLive(uint16_t number) = 0;
  virtual void LayerOrder(uint32_t layer, const uint16_t* numbers, uint32_t count) = 0;
  virtual uint32_t ObjectInfoCount() = 0;
  virtual bool InstanceList(uint32_t info, const uint16_t* numbers, uint32_t count) = 0;
  virtual void LinksDone() = 0;
  // The global objects: the store is freed, then made for `count` entries;
  // each entry block is taken (null: absent), checked by ReadGlobalEntry.
  virtual bool NewGlobalStore(uint32_t count) = 0;
  virtual void GlobalEntry(uint32_t index, uint8_t* entry) = 0;
  // The event program the states are read into, and its size.
  virtual uint8_t* EventProgram(uint32_t* size) = 0;
  virtual void EventStatesDone() = 0;
  // The frame effect: false when the frame has no effect record.
  virtual bool FrameEffect(uint32_t code, uint32_t param, const ShaderBlock* shader) = 0;

 protected:
  ~PositionTarget() = default;
};

// The header: 0 with the stored frame number, or the code of the check
// that failed (the frame is not compared here).
int ReadPositionHeader(PositionReader& in, PositionTarget& target, uint16_t* frame);
// Everything after the header and the frame emptied: 0 or a code. The
// target's EmptyFrame has been called by the caller.
int ReadPositionBody(PositionReader& in, PositionTarget& target);

// A global store entry as held: {u32 count, u32 stride, NUL-ended key, the
// records, 4 spare bytes}, `size` bytes of it. Text entries (stride 12 in the
// file) are followed by their texts. Returns the new block (null: damage or
// out of memory, told apart by *code), made at the player's text stride for
// text entries.
uint8_t* ReadGlobalEntry(PositionReader& in, uint32_t size, int* code);
// The event program's states as the file holds them, in order: per event its
// flag word and its two run words, per condition and action its two flag
// bytes. visit(offset in the program, byte count) -> false stops the walk
// (then false).
template <typename Visit>
bool ForEachEventState(const uint8_t* program, uint32_t size, Visit visit) {
  size_t at = 0;
  for (;;) {
    events::EventSpan event;
    if (!program || events::ReadEvent(program, size, at, &event) != events::Step::kNext) return true;
    if (!visit(at + 4, 2) || !visit(at + 8, 8)) return false;
    const size_t end = event.offset + event.length;
    size_t itemAt = event.offset + events::kEventHeader;
    for (int i = 0; i < event.conditions + event.actions; ++i) {
      events::ItemSpan item;
      if (!events::ReadItem(program, end, itemAt, i < event.conditions, &item)) break;
      if (!visit(itemAt + 10, 2)) return false;  // its flag byte and its negate byte
      itemAt += item.length;
    }
    at = end;
  }
}

// The file's stride of text records: {u32 0, u32 size in bytes, i32 paragraph}.
constexpr uint32_t kFileTextStride = 12;

}  // namespace velm
