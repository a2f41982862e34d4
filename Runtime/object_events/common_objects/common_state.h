// What the common object routines keep in the running frame beside the event
// engine's own state (EventRunState::CommonObjects): the work buffers of the
// overlap test, the each-object loop records of the event being run and the
// two loops being walked, the pending sprite-order group, and the screen's
// resolution asked once per frame. Made on first use, freed with the
// frame's event arrays.
#pragma once

#include <cstdint>

#include "ground/records/app_state.h"
#include "ground/records/wide_text.h"
#include "velm/collision.h"

namespace velm {

// One each-object loop: its name (lowercased), the definition reference it
// walks, the current step (-1 before it has run), the objects and the stop
// flag.
struct EachObjectLoop {
  EachObjectLoop* Next;
  wchar_t* Name;
  uint32_t Capacity;
  uint16_t Reference;
  int32_t Step;
  int32_t Count;
  int32_t Stop;
  ObjectRecord** Objects;
};

// A group of sprites to move to the front or the back of their layers.
struct SpriteOrderGroup {
  SpriteRec** Sprites;
  uint32_t Count, Capacity;
  int32_t Front;              // 1 front, 0 back
  uint32_t EventCounter;      // the event run that collected it
  EventItem* Item;
};

struct CommonObjectState {
  // The overlap test: candidates written for the sprite search and a mark
  // per object of the table for the objects touched.
  CollidingSprite* Candidates;
  uint32_t CandidateCapacity;
  uint8_t* Touched;
  uint32_t TouchedSize;
  // Each-object loops.
  EachObjectLoop* Loops;              // started by the current event's actions
  EachObjectLoop* Running[2];         // the loop walked and its pair
  // Sprite order.
  SpriteOrderGroup Group;
  // The spread action: the item and action run of the last value given.
  EventItem* SpreadItem;
  uint32_t SpreadRun;
  int32_t SpreadValue;
  // Screen resolution (0: not asked yet in this frame).
  int32_t Dpi;
};

// The run frame's state, made when missing (null when memory runs out).
CommonObjectState* CommonStateOf(RunFrame* run);
// Frees a list of loop records.
void FreeEachObjectLoops(EachObjectLoop* loop);
// Frees it (frame end).
void FreeCommonObjectState(RunFrame* run);
// Grows an array of `size`-byte entries to hold at least `wanted`; false
// when memory runs out (the array stays).
bool GrowArray(void** array, uint32_t* capacity, uint32_t wanted, size_t size);
// The screen's vertical pixels per inch, asked once per frame (96 when
// unknown).
int32_t FrameScreenDpi(RunFrame* run);

}  // namespace velm
