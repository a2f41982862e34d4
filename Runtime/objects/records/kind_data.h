// The kind data of built-in object kinds that other areas of the runtime
// read and write: text objects (their own text), counters, scores and lives
// (value and limits), and sub-application objects (the nested application).
// A kind's data follows the parts of the record that its object flags ask
// for; it need not be aligned, so the records are packed and read in place.
#pragma once

#include <cstdint>

#include "velm/object_record.h"

class cSurfaceHandle;

namespace velm {

struct PlayerApp;

#pragma pack(push, 1)
// Text object (type 3); a question (type 4) has only Word0 to BoxHeight.
struct TextObjectData {
  uint32_t Word0;               // cleared at creation
  int32_t CurrentParagraph;     // negative: TextBuffer is shown
  int32_t ParagraphCount;
  int32_t BoxWidth, BoxHeight;
  uint8_t CreationFlags;
  uint8_t TextChanged;
  wchar_t* TextBuffer;          // the object's own text, owned (null: none)
  uint32_t TextBufferSize;      // its capacity in bytes
  uint32_t OwnFont;             // set by the font actions, holds one reference of its font
  uint32_t TextColour;
  cSurfaceHandle* TextCache;
  int32_t TextCacheX, TextCacheY;
};

// Counter (type 7), score (5) and lives (6). An integer value is held as its
// bitwise complement in the low 4 bytes of Value; a double as itself.
struct CounterData {
  int16_t Player;
  int32_t Minimum, Maximum;
  uint32_t ValueType;           // 0 integer, 2 double (low 16 bits tested)
  uint32_t ValueTypeTail;       // the word carried with the value type
  uint8_t Value[8];
  int32_t BoxWidth, BoxHeight;
  double MinimumDouble, MaximumDouble;
  int32_t LastDisplayed;
  uint32_t CachedFont;            // text display: the font held while the object exists
  uint32_t Colour1, Colour2;
  int16_t BarLength;             // bars: the length in pixels; animations: the image shown
  uint32_t FontOverride;          // set at run time, holds one reference of its font
};

// Sub-application object (type 9).
struct SubAppData {
  uint16_t Word0;
  PlayerApp* RunningApp;        // the nested application, null when none runs
  int32_t PreviousFrame, SeenFrame;
  int32_t BoxWidth, BoxHeight;
  // Where the window was last found to follow the object (the object's
  // position and the parent's scroll then), and the size it last had: a step
  // asks the window only when one of them changed, or the thread's windows
  // changed since (the window change counts noted then). Valid: bit 0 the
  // place, bit 1 the size.
  int32_t TrackedX, TrackedY, TrackedScrollX, TrackedScrollY;
  int32_t TrackedWidth, TrackedHeight;
  uint32_t TrackedValid;
  uint32_t PlaceWindows, SizeWindows;
  // The window change count when the window was last found shown, or its
  // parent or the main window hidden (0: not since the start).
  uint32_t ShownWindows;
};
#pragma pack(pop)

// Where a kind's data starts in a record with these object flags: the bytes
// of the header and of the parts the flags ask for.
inline uint32_t KindDataOffset(uint32_t objectFlags) {
  uint32_t at = sizeof(ObjectRecordHeader);
  if (objectFlags & kObjMotionArea) at += sizeof(MotionArea);
  if (objectFlags & kObjMovements) at += sizeof(MovementPart);
  if (objectFlags & kObjAnimations) at += sizeof(AnimationPart);
  if (objectFlags & kObjSprite) at += sizeof(SpritePart);
  if (objectFlags & kObjValues) at += sizeof(ValuesPart);
  return at;
}

// The kind data of an object, or null when its record is too small for it.
template <typename Data>
Data* KindData(ObjectRecord* object) {
  const uint32_t at = KindDataOffset(object->ObjectFlags);
  if (object->Size < at || object->Size - at < sizeof(Data)) return nullptr;
  return reinterpret_cast<Data*>(reinterpret_cast<uint8_t*>(object) + at);
}

}  // namespace velm
