// The path movement: an object travels along a recorded list of straight
// nodes, each with its speed and a pause at its start, and may loop, come
// back along the path or jump back to where it started when the path ends.
// Nodes may be named; reaching a node and the end of the path raise the
// object's path events. A path whose nodes do not lie inside the movement's
// data is refused: the object then stays still.
#pragma once

#include <cstdint>

#include "velm/object_record.h"

namespace velm {

#pragma pack(push, 1)
// Own fields of the path movement (MovementPart::Own); those a pass along a
// node reads and writes come first, together.
struct PathMovement {
  int32_t PathSpeed;            // 0..250
  uint32_t NodeProgress;        // 16.16 pixels travelled along the node
  int32_t NodeLength;
  int32_t NodeXFactor, NodeYFactor;  // per pixel of length, x 16384
  int32_t NodeStartX, NodeStartY;
  uint32_t NodeReachedLoop;     // LoopCount of the last node event
  const uint8_t* PathData;      // from the node count on; null: refused
  int32_t PauseRemaining;       // milliseconds
  int32_t NodeEndX, NodeEndY;
  int32_t NodeIndex;
  const uint8_t* CurrentNode;
  int32_t Reversed;
  int32_t PathOriginX, PathOriginY;
  wchar_t* TargetNodeName;      // owned
  uint32_t PathEndLoop;         // LoopCount of the last end event
  const uint8_t* LastNodeName;  // the node whose start was reached last (null: none)
  uint32_t PathSize;            // bytes of PathData inside the movement's data
};
#pragma pack(pop)
static_assert(sizeof(PathMovement) <= sizeof(MovementPart::Own), "path fields fit the movement part");

void StartPathMovement(ObjectRecord* object, const uint8_t* data, uint32_t size);
uint32_t PathPass(ObjectRecord* object);
void PathResume(ObjectRecord* object);
void PathSetSpeed(ObjectRecord* object, int32_t value);
void PathStop(ObjectRecord* object);
void PathReverse(ObjectRecord* object);
void PathFree(ObjectRecord* object);
void PathShift(ObjectRecord* object, int32_t dx, int32_t dy);

// The node-start operations the actions use.
void StartPathNodeForward(ObjectRecord* object, int32_t index);
void StartPathNodeBackward(ObjectRecord* object, int32_t index);
void RaisePathEvents(ObjectRecord* object);
void TravelToNamedPathNode(ObjectRecord* object, const wchar_t* name);
// The first node of that name (without regard to case) starts from where the
// object stands, backwards the node before it when the path runs reversed
// (nothing at the first node): it counts as reached, its events are raised,
// and no pause is left.
void GoToNamedPathNode(ObjectRecord* object, const wchar_t* name);
// The LoopCount of the last node reached (which 0) or of the path's end
// (which 1); 0: none.
uint32_t PathEventStamp(const ObjectRecord* object, int which);
// True when the node last reached carries exactly that name (UTF-16 units).
bool PathLastNodeIs(const ObjectRecord* object, const wchar_t* name);
void RepositionAtPathStart(ObjectRecord* object);
// The name of the node last reached (empty: none), at most `room` units with
// the terminator.
void PathLastNodeName(const ObjectRecord* object, wchar_t* out, uint32_t room);

}  // namespace velm
