#include "objects/movements/path_movement.h"

#include <windows.h>

#include <cwchar>
#include <utility>

#include "data/reader/byte_source.h"
#include "ground/records/app_state.h"
#include "ground/records/player_memory.h"
#include "objects/movements/movement_data.h"
#include "objects/movements/movement_engine.h"
#include "objects/records/object_hooks.h"

namespace velm {

namespace {

// Condition numbers of the path events.
constexpr int kNodeReached = 19, kPathEnded = 20, kAtNamedNode = 34;

PathMovement* Path(ObjectRecord* object) { return reinterpret_cast<PathMovement*>(object->HeldMovement()->Own); }
const PathMovement* Path(const ObjectRecord* object) {
  return reinterpret_cast<const PathMovement*>(object->HeldMovement()->Own);
}

int16_t NodeShort(const uint8_t* node, uint32_t at) { return PathNodeShort(node, at); }

bool WideNames(const ObjectRecord* object) {
  const RunFrame* run = object->Frame;
  return !run || !run->App || run->App->WideData;
}

uint32_t NodeCount(const PathMovement* path) { return PathNodeCount(path->PathData); }

// The time of an 8-pixel slice at a speed: 16384 / speed, from a table for
// the speeds a node or an action can give; at least 1, so that a speed no
// node gives (a damaged position file's) still spends the pass's time. With
// it, for a whole pass's time (256), how many slices the pass makes and the
// step of the last.
struct PassSlices {
  uint16_t time;
  uint16_t count;
  uint32_t last;
};
constexpr auto kSlicesAt = [] {
  struct Table {
    PassSlices speed[256];
  } table{};
  for (int32_t speed = 1; speed < 256; ++speed) {
    PassSlices& at = table.speed[speed];
    at.time = static_cast<uint16_t>(16384 / speed);
    int32_t budget = 256;
    for (at.count = 1; budget > at.time; ++at.count) budget -= at.time;
    at.last = static_cast<uint32_t>(speed * budget * 32);
  }
  return table;
}();
int32_t SliceTime(int32_t speed) {
  if (speed < 256) return kSlicesAt.speed[speed].time;
  return speed <= 16384 ? 16384 / speed : 1;
}

// Node `index` (below the count): the start refused any path whose nodes
// leave the data.
const uint8_t* NodeAt(const PathMovement* path, int32_t index) { return PathNodeAt(path->PathData, index); }

// The node's name as wide text (at most room - 1 units and the terminator);
// an ANSI name in the application's code page, as the program's names are.
void NodeName(const ObjectRecord* object, const uint8_t* node, wchar_t* out, uint32_t room) {
  if (!room) return;
  out[0] = 0;
  if (WideNames(object)) {
    PathNodeNameWide(node, out, room);
  } else {
    char ansi[256];
    PathNodeNameAnsi(node, ansi, sizeof ansi);
    if (!MultiByteToWideChar(AppCodePage(object->Frame->App), 0, ansi, -1, out, static_cast<int>(room))) out[0] = 0;
    out[room - 1] = 0;
  }
}

bool NodeNamed(const ObjectRecord* object, const uint8_t* node, const wchar_t* name) {
  wchar_t own[256];
  NodeName(object, node, own, 256);
  return own[0] && lstrcmpiW(own, name) == 0;
}

// The first node named `name` without regard to case; -1 none.
int32_t FindNamedNode(const ObjectRecord* object, const PathMovement* path, const wchar_t* name) {
  const int32_t count = static_cast<int32_t>(NodeCount(path));
  for (int32_t i = 0; i < count; ++i)
    if (NodeNamed(object, NodeAt(path, i), name)) return i;
  return -1;
}

void Border(ObjectRecord* object) {
  if (ObjectCalls.CheckPlayfieldBorders) ObjectCalls.CheckPlayfieldBorders(object);
}

// What the start of a node sets in either direction: its length, its pause
// (the node's speed waits in StoppedSpeed) and the speed.
void StartNodeTail(ObjectRecord* object, const uint8_t* node) {
  PathMovement* path = Path(object);
  MovementPart* move = object->HeldMovement();
  MotionArea* motion = object->HeldMotion();
  path->NodeLength = NodeShort(node, kNodeLength);
  const int32_t nodeSpeed = node[kNodeSpeed];
  if (path->PauseRemaining) {
    move->StoppedSpeed = static_cast<uint32_t>(nodeSpeed) | 0x8000;
    path->PauseRemaining *= 20;
  }
  const int32_t speed = move->StoppedSpeed ? 0 : nodeSpeed;
  if (speed || path->PathSpeed) {
    path->PathSpeed = speed;
    move->MoveInterrupted = 1;
  }
  motion->Speed = path->PathSpeed;
}

// Stops the object where it is, as the end of a path or a target node does.
void StopOnPath(ObjectRecord* object) {
  Path(object)->PathSpeed = 0;
  object->HeldMovement()->StoppedSpeed = 0;
  object->HeldMovement()->MoveInterrupted = -1;
}

// Stops at the target node when `node` carries its name.
bool ReachedTarget(ObjectRecord* object, const uint8_t* node) {
  PathMovement* path = Path(object);
  if (!path->TargetNodeName || !NodeNamed(object, node, path->TargetNodeName)) return false;
  FreeBlock(path->TargetNodeName);
  path->TargetNodeName = nullptr;
  return true;
}

// Ends the node after a step that reached or passed its end at `t` pixels:
// the time of the overshoot goes back to `budget`, the node end counts in
// `nodesPassed` and its length in `lapLength`, and the next node starts (or
// the path ends). Negative: the pass ends.
int32_t PathNodeEnd(ObjectRecord* object, int32_t t, int32_t* budget, int32_t* nodesPassed, int32_t* lapLength) {
  PathMovement* path = Path(object);
  MovementPart* move = object->HeldMovement();
  MotionArea* motion = object->HeldMotion();
  // Past the node's end: the overshoot's time is given back.
  if (path->PathSpeed > 0) {
    const int64_t overshoot =
        (static_cast<int64_t>(t - path->NodeLength) << 16) | (path->NodeProgress & 0xFFFF);
    *budget += static_cast<int32_t>((overshoot / path->PathSpeed) >> 5);
  }
  ++*nodesPassed;
  *lapLength += path->NodeLength;
  object->X = path->NodeEndX;
  object->Y = path->NodeEndY;
  motion->Moved = 1;
  Border(object);
  if (move->MoveInterrupted < 0) return -1;
  RunFrame* run = object->Frame;
  path->NodeReachedLoop = run->LoopCount;
  path->LastNodeName = nullptr;
  path->NodeProgress = 0;
  const int32_t count = static_cast<int32_t>(NodeCount(path));
  const bool loop = path->PathData[kPathLoop] == 1, reposition = path->PathData[kPathReposition] == 1;
  if (!path->Reversed) {
    const int32_t next = path->NodeIndex + 1;
    if (next < count) {
      const uint8_t* node = NodeAt(path, next);
      path->LastNodeName = node;
      const bool target = ReachedTarget(object, node);
      StartPathNodeForward(object, next);
      if (target) {
        RaisePathEvents(object);
        StopOnPath(object);
        return -1;
      }
    } else {
      // Past the last node, whichever node ended (a path moved on after its
      // end ends again): a reverse then starts back along the last one.
      path->PathEndLoop = run->LoopCount;
      path->NodeIndex = count;
      if (path->PathData[kPathReverseAtEnd] == 1) {
        path->Reversed = 1;
        path->LastNodeName = path->CurrentNode;
        StartPathNodeBackward(object, count - 1);
      } else {
        if (reposition) RepositionAtPathStart(object);
        if (!loop) {
          StopOnPath(object);
          RaisePathEvents(object);
          return -1;
        }
        StartPathNodeForward(object, 0);
      }
    }
  } else {
    path->LastNodeName = path->CurrentNode;
    if (ReachedTarget(object, path->CurrentNode)) {
      RaisePathEvents(object);
      StopOnPath(object);
      return -1;
    }
    path->PauseRemaining = NodeShort(path->CurrentNode, kNodePause);
    if (path->NodeIndex - 1 >= 0) {
      StartPathNodeBackward(object, path->NodeIndex - 1);
    } else {
      if (reposition) RepositionAtPathStart(object);
      if (!loop) {
        path->PathEndLoop = run->LoopCount;
        path->PauseRemaining = 0;
        StopOnPath(object);
        RaisePathEvents(object);
        return -1;
      }
      path->Reversed = 0;
      StartPathNodeForward(object, 0);
    }
  }
  RaisePathEvents(object);
  return move->MoveInterrupted;
}

// The next slice's step (16.16 pixels), its time taken from `budget`: a step
// over 8 pixels (speed x time x 32 above 0x80000, that is a time above the
// slice's) is cut to 8 pixels and takes the slice's time; the last step
// takes the time left.
inline uint32_t NextSlice(int32_t speed, int32_t sliceTime, int32_t* budget) {
  if (*budget > sliceTime) {
    *budget -= sliceTime;
    return 0x80000;
  }
  const int64_t rest = static_cast<int64_t>(speed) * *budget * 32;
  *budget = 0;
  return rest < 0x80000 ? static_cast<uint32_t>(rest) : 0x80000;
}

// Places the object `t` pixels along its node and checks the borders (the
// caller has set `Moved`): the move's interruption word.
inline int32_t StepAlongNode(ObjectRecord* object, int32_t t) {
  const PathMovement* path = Path(object);
  object->X = path->NodeStartX + static_cast<int32_t>((static_cast<int64_t>(path->NodeXFactor) * t) >> 14);
  object->Y = path->NodeStartY + static_cast<int32_t>((static_cast<int64_t>(path->NodeYFactor) * t) >> 14);
  Border(object);
  return object->HeldMovement()->MoveInterrupted;
}

// The rest of a pass with `budget` time left, from the end of the node
// reached at `endAt` pixels (-1: none reached), through the nodes that
// follow, whose speeds may differ. A lap of nodes that together have no
// length would never spend the budget: the pass ends after one.
__attribute__((noinline)) void PathSlices(ObjectRecord* object, int32_t budget, int32_t endAt) {
  PathMovement* path = Path(object);
  int32_t nodesPassed = 0, lapLength = 0, speed = 0, sliceTime = 0;
  for (int32_t t = endAt;;) {
    if (t >= 0) {
      if (PathNodeEnd(object, t, &budget, &nodesPassed, &lapLength) < 0) return;
      if (nodesPassed >= static_cast<int32_t>(NodeCount(path))) {
        if (lapLength == 0) return;
        nodesPassed = 0;
        lapLength = 0;
      }
    }
    if (budget <= 0 || path->PathSpeed <= 0) return;
    if (speed != path->PathSpeed) {
      speed = path->PathSpeed;
      sliceTime = SliceTime(speed);
    }
    path->NodeProgress += NextSlice(speed, sliceTime, &budget);
    t = static_cast<int32_t>(path->NodeProgress >> 16);
    if (t < path->NodeLength) {
      object->HeldMotion()->Moved = 1;
      if (StepAlongNode(object, t) < 0) return;
      t = -1;
    }
  }
}

// The general walk from the end of a node met in a planned pass, on the
// slice that leaves `left` - 1 slices of the plan unmade: the time left is
// the pass's less the cut slices made.
__attribute__((noinline)) void PathSlicesAfterPlan(ObjectRecord* object, const PassSlices* plan, int32_t left,
                                                   int32_t t) {
  PathSlices(object, left > 1 ? 256 - (plan->count - left + 1) * plan->time : 0, t);
}

}  // namespace

namespace {

// Starts node `index` (its record `node`) from the object's position, along
// it (sign 1) or back along it (sign -1).
void StartNode(ObjectRecord* object, int32_t index, const uint8_t* node, int32_t sign) {
  PathMovement* path = Path(object);
  path->NodeIndex = index;
  path->CurrentNode = node;
  path->Reversed = sign < 0;
  path->NodeXFactor = sign * NodeShort(node, kNodeXFactor);
  path->NodeYFactor = sign * NodeShort(node, kNodeYFactor);
  path->NodeStartX = object->X;
  path->NodeStartY = object->Y;
  path->NodeEndX = object->X + sign * NodeShort(node, kNodeDx);
  path->NodeEndY = object->Y + sign * NodeShort(node, kNodeDy);
  object->HeldMotion()->Direction = (node[kNodeDirection] - (sign < 0 ? 16 : 0)) & 31;
  StartNodeTail(object, node);
}

}  // namespace

void StartPathNodeForward(ObjectRecord* object, int32_t index) {
  // A node met forwards pauses at its start.
  PathMovement* path = Path(object);
  const uint8_t* node = NodeAt(path, index);
  path->PauseRemaining = NodeShort(node, kNodePause);
  StartNode(object, index, node, 1);
}

// Backwards the caller sets the pause.
void StartPathNodeBackward(ObjectRecord* object, int32_t index) {
  StartNode(object, index, NodeAt(Path(object), index), -1);
}

void StartPathMovement(ObjectRecord* object, const uint8_t* data, uint32_t size) {
  const bool stopped = BeginMovement(object, data, size, PathPass);
  if (size < kPathData || !PathNodesInside(data + kPathData, size - kPathData, WideNames(object))) {
    StartNoMovement(object);
    return;
  }
  MotionArea* motion = object->HeldMotion();
  PathMovement* path = Path(object);
  path->PathData = data + kPathData;
  path->PathSize = size - kPathData;
  path->PathOriginX = object->X;
  path->PathOriginY = object->Y;
  motion->MinSpeed = ReadU16(path->PathData + kPathMinSpeed);
  motion->MaxSpeed = ReadU16(path->PathData + kPathMaxSpeed);
  StartPathNodeForward(object, 0);
  if (stopped) PathStop(object);
  motion->Speed = path->PathSpeed;
  motion->Moved = 1;
}

uint32_t PathPass(ObjectRecord* object) {
  PathMovement* path = Path(object);
  MotionArea* motion = object->HeldMotion();
  MovementPart* move = object->HeldMovement();
  RunFrame* run = object->Frame;
  // Written only when they change: a pass along a node then dirties no
  // line of the record that it only reads.
  if (path->NodeReachedLoop) path->NodeReachedLoop = 0;
  if (motion->WantedAnimation != 1) motion->WantedAnimation = 1;
  AnimateForPass(object);
  if (!path->PathData) return 0;
  if (path->PathSpeed == 0) {
    const bool paused = path->PauseRemaining > 0;
    if (paused) path->PauseRemaining -= static_cast<int32_t>(run->FrameDurationMs);
    if (!paused || path->PauseRemaining > 0) {
      motion->Speed = 0;
      Border(object);
      return 0;
    }
    // The pause at the node ends: on at the node's speed.
    path->PauseRemaining = 0;
    path->PathSpeed = static_cast<int32_t>(move->StoppedSpeed & 0x7FFF);
    move->StoppedSpeed = 0;
    motion->Speed = path->PathSpeed;
  }
  move->MoveStamp = static_cast<int16_t>(++run->MoveCounter);
  move->MoveInterrupted = 0;
  const int32_t speed = path->PathSpeed;
  if (speed <= 0) return 0;
  int32_t budget = 256;
  if (TimerBasedMoves(run)) budget = static_cast<int32_t>(run->TimeFactor * 256.0);
  if (budget != 256 || speed >= 256) {
    if (budget > 0) PathSlices(object, budget, -1);
    return 0;
  }
  // A whole pass at a node's speed: its slices along the node, as planned;
  // a node's end goes on in the general walk with the time left.
  const PassSlices* plan = &kSlicesAt.speed[speed];
  motion->Moved = 1;
  int32_t left = plan->count;  // at least 1
  do {
    path->NodeProgress += left > 1 ? 0x80000 : plan->last;
    const int32_t t = static_cast<int32_t>(path->NodeProgress >> 16);
    if (t >= path->NodeLength) {
      PathSlicesAfterPlan(object, plan, left, t);
      break;
    }
    if (StepAlongNode(object, t) < 0) break;
  } while (--left > 0);
  return 0;
}

void RaisePathEvents(ObjectRecord* object) {
  PathMovement* path = Path(object);
  RunFrame* run = object->Frame;
  if (!run || !ObjectCalls.RaiseObjectEvent) return;
  const int32_t kept = run->EventValue;
  run->EventValue = 0;
  auto raise = [&](int condition) {
    ObjectCalls.RaiseObjectEvent(object, static_cast<uint32_t>(-(condition + 1)) << 16 |
                                             static_cast<uint16_t>(object->ObjectType));
  };
  if (path->NodeReachedLoop == run->LoopCount) {
    raise(kNodeReached);
    raise(kAtNamedNode);
  }
  if (path->PathEndLoop == run->LoopCount) raise(kPathEnded);
  run->EventValue = kept;
}

void RepositionAtPathStart(ObjectRecord* object) {
  const PathMovement* path = Path(object);
  object->X = path->PathOriginX;
  object->Y = path->PathOriginY;
  object->HeldMotion()->Moved = 1;
}

void PathStop(ObjectRecord* object) {
  PathMovement* path = Path(object);
  MovementPart* move = object->HeldMovement();
  move->MoveInterrupted = -1;
  if (!move->StoppedSpeed) move->StoppedSpeed = static_cast<uint32_t>(path->PathSpeed) | 0x8000;
  path->PathSpeed = 0;
}

void PathResume(ObjectRecord* object) {
  PathMovement* path = Path(object);
  MovementPart* move = object->HeldMovement();
  if (!(move->StoppedSpeed & 0x8000)) return;
  path->PauseRemaining = 0;
  path->PathSpeed = static_cast<int32_t>(move->StoppedSpeed & 0x7FFF);
  move->StoppedSpeed = 0;
  move->MoveInterrupted = -1;
}

void PathSetSpeed(ObjectRecord* object, int32_t value) {
  const int32_t speed = value < 0 ? 0 : value > 250 ? 250 : value;
  Path(object)->PathSpeed = speed;
  object->HeldMotion()->Speed = speed;
  object->HeldMovement()->MoveInterrupted = -1;
}

void PathReverse(ObjectRecord* object) {
  PathMovement* path = Path(object);
  MovementPart* move = object->HeldMovement();
  if (move->StoppedSpeed || !path->PathData) return;
  move->MoveInterrupted = -1;
  path->Reversed ^= 1;
  if (path->NodeProgress == 0) {
    // At a node's point: the node on the other side starts.
    if (!path->Reversed) {
      StartPathNodeForward(object, path->NodeIndex);
    } else if (path->NodeIndex == 0) {
      path->Reversed = 0;
    } else {
      StartPathNodeBackward(object, path->NodeIndex - 1);
    }
    return;
  }
  // In the middle of a node: back to where it came from.
  std::swap(path->NodeStartX, path->NodeEndX);
  std::swap(path->NodeStartY, path->NodeEndY);
  path->NodeXFactor = -path->NodeXFactor;
  path->NodeYFactor = -path->NodeYFactor;
  object->HeldMotion()->Direction = (object->HeldMotion()->Direction + 16) & 31;
  path->NodeProgress = (static_cast<uint32_t>(path->NodeLength) << 16) - path->NodeProgress;
}

void TravelToNamedPathNode(ObjectRecord* object, const wchar_t* name) {
  PathMovement* path = Path(object);
  if (!path->PathData || !name) return;
  const int32_t found = FindNamedNode(object, path, name);
  if (found < 0 || (found == path->NodeIndex && path->NodeProgress == 0)) return;
  const size_t length = wcslen(name);
  wchar_t* copy = static_cast<wchar_t*>(AllocBlock((length + 1) * sizeof(wchar_t)));
  if (!copy) return;
  wmemcpy(copy, name, length + 1);
  FreeBlock(path->TargetNodeName);
  path->TargetNodeName = copy;
  // Forwards on node k the next point is node k + 1's start: a target at or
  // before k lies behind. Backwards on node k the next point is node k's
  // start: a target after k lies behind.
  const bool behind = path->Reversed ? found > path->NodeIndex : found <= path->NodeIndex;
  if (object->HeldMovement()->StoppedSpeed & 0x8000) PathResume(object);
  if (behind) PathReverse(object);
}

void GoToNamedPathNode(ObjectRecord* object, const wchar_t* name) {
  PathMovement* path = Path(object);
  RunFrame* run = object->Frame;
  if (!path->PathData || !name || !run) return;
  const int32_t found = FindNamedNode(object, path, name);
  if (found < 0 || (path->Reversed && found == 0)) return;
  // The node starts from where the object stands, from its beginning.
  path->NodeProgress = 0;
  if (!path->Reversed) {
    StartPathNodeForward(object, found);
  } else {
    path->PauseRemaining = 0;
    StartPathNodeBackward(object, found - 1);
  }
  path->NodeReachedLoop = run->LoopCount;
  path->LastNodeName = NodeAt(path, found);
  path->PathEndLoop = 0;
  RaisePathEvents(object);
  object->HeldMovement()->MoveInterrupted = -1;
  path->PauseRemaining = 0;
}

uint32_t PathEventStamp(const ObjectRecord* object, int which) {
  const PathMovement* path = Path(object);
  return which == 0 ? path->NodeReachedLoop : path->PathEndLoop;
}

bool PathLastNodeIs(const ObjectRecord* object, const wchar_t* name) {
  const PathMovement* path = Path(object);
  if (!path->PathData || !path->LastNodeName || !name) return false;
  wchar_t own[256];
  NodeName(object, path->LastNodeName, own, 256);
  return std::wcscmp(own, name) == 0;
}

void PathFree(ObjectRecord* object) {
  PathMovement* path = Path(object);
  FreeBlock(path->TargetNodeName);
  path->TargetNodeName = nullptr;
}

void PathShift(ObjectRecord* object, int32_t dx, int32_t dy) {
  PathMovement* path = Path(object);
  path->PathOriginX += dx;
  path->PathOriginY += dy;
  path->NodeStartX += dx;
  path->NodeStartY += dy;
  path->NodeEndX += dx;
  path->NodeEndY += dy;
}

void PathLastNodeName(const ObjectRecord* object, wchar_t* out, uint32_t room) {
  if (!room) return;
  out[0] = 0;
  const PathMovement* path = Path(object);
  if (path->PathData && path->LastNodeName) NodeName(object, path->LastNodeName, out, room);
}

}  // namespace velm
