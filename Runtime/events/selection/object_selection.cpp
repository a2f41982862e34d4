/*
 * Keeps for each object definition the objects that the current event works on, and hands them to
 * conditions, actions and expressions. A selection is a chain of object numbers from FirstSelected
 * through NextSelected, in force while its SelectionStamp equals the frame's EventCounter; after
 * that the next condition walk builds it anew from the instances. Conditions walk the chain and
 * drop objects from it, while actions take one object in each repeat pass, told apart by
 * ActionRunCounter and RepeatPassCounter. Marks on the objects join the selections of OR
 * alternatives, and a stack of words saves selections and puts them back.
 */
#include "events/selection/object_selection.h"

#include "events/preparation/program_preparation.h"
#include "events/records/event_records.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "ground/records/resting_objects.h"

namespace velm {

namespace {

// Ends a chain and stands for no object. Link turns any negative number into this value.
constexpr int32_t kNone = -1;
constexpr uint32_t kContactWords = 128;  // a once-per-contact record: 127 identifiers and the end

// How an action iteration finds the next object (RunObjectInfo::Iterator):
// the kind in the low bits, and a mark for a walk that a creation started
// before any action asked for the definition (its objects are the new ones,
// one in each repeat pass of the creating action).
enum class Iteration : uintptr_t { kNone = 0, kCurrentOnly = 1, kSelection = 2, kInstances = 3 };
// The mark lies above the kind bits: 0x12 is a kSelection walk that a creation started, and
// masking with 0xF gives 2 again. Iterator is a pointer field used here as a plain number.
constexpr uintptr_t kIterationKinds = 0xF, kCreatedWalk = 0x10;
Iteration IterationOf(const RunObjectInfo* info) {
  return static_cast<Iteration>(reinterpret_cast<uintptr_t>(info->Iterator) & kIterationKinds);
}
// Writes the kind alone, which clears the created mark; a caller that wants to keep the mark sets
// it again with MarkCreatedWalk.
void SetIteration(RunObjectInfo* info, Iteration iteration) {
  info->Iterator = reinterpret_cast<void*>(static_cast<uintptr_t>(iteration));
}
void MarkCreatedWalk(RunObjectInfo* info) {
  info->Iterator = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(info->Iterator) | kCreatedWalk);
}
// Whether a creation started the definition's walk in this action run.
bool CreatedWalk(const RunFrame* run, const RunObjectInfo* info) {
  // A mark left by an earlier action run does not count, so marks need no clearing between runs.
  return (reinterpret_cast<uintptr_t>(info->Iterator) & kCreatedWalk) &&
         info->ActionStamp == run->Events.ActionRunCounter;
}

RunObjectInfo* InfoAt(RunFrame* run, uint32_t index) {
  return index < run->Events.Prepared.InfoCount ? &run->ObjectInfos[index] : nullptr;
}

// The pos-th definition of a reference, or null past the last.
RunObjectInfo* MemberAt(RunFrame* run, uint16_t reference, uint32_t pos) {
  // A plain reference is itself the index of its one definition. A qualifier's list holds pairs of
  // words, the second being the definition's index, and ends where the first is 0xFFFF.
  if (!(reference & kQualifierBit)) return pos == 0 ? InfoAt(run, reference) : nullptr;
  const uint16_t* list = QualifierMemberList(run->Events.Prepared, reference);
  for (uint32_t i = 0; list && list[0] != 0xFFFF; list += 2, ++i)
    if (i == pos) return InfoAt(run, list[1]);
  return nullptr;
}

template <typename F>
void ForEachMember(RunFrame* run, uint16_t reference, F f) {
  if (!(reference & kQualifierBit)) {
    if (RunObjectInfo* info = InfoAt(run, reference)) f(info);
    return;
  }
  for (const uint16_t* list = QualifierMemberList(run->Events.Prepared, reference); list && list[0] != 0xFFFF; list += 2)
    if (RunObjectInfo* info = InfoAt(run, list[1])) f(info);
}

template <typename F>
void ForEachInfo(RunFrame* run, F f) {
  for (uint32_t i = 0; i < run->Events.Prepared.InfoCount; ++i) f(&run->ObjectInfos[i]);
}

int32_t Link(int16_t number) { return number < 0 ? kNone : number; }

// Calls f(object) along a chain of selected (or instance) links, bounded by
// the object table.
template <typename F>
void ForChain(RunFrame* run, int32_t first, bool instances, F f) {
  uint32_t steps = 0;
  // The step limit ends the walk even if the links form a ring.
  for (int32_t n = first; n >= 0 && steps < run->MaxObjects; ++steps) {
    ObjectRecord* object = ObjectNumbered(run, n);
    if (!object) return;
    // The next number is read before f runs, so f may relink the object or take it out of the
    // chain. f returns false to stop the walk.
    const int32_t next = Link(instances ? object->NextInstance : object->NextSelected);
    if (!f(object)) return;
    n = next;
  }
}

// First touch in this event: stamp, and record for the OR marking.
bool Touch(RunFrame* run, RunObjectInfo* info) {
  EventRunState& state = run->Events;
  // False tells the caller that the chain already belongs to this event. After true, FirstSelected
  // and SelectedCount still hold an earlier event's values, and the caller must set both at once.
  if (info->SelectionStamp == run->EventCounter) return false;
  info->SelectionStamp = run->EventCounter;
  // Recording is off while SaveCursor is null; MarkAlternative then looks through all the
  // definitions instead.
  if (state.SaveCursor && state.SaveCursor < state.SaveArea + state.SaveCapacity) *state.SaveCursor++ = info;
  return true;
}

// The first live object from a number along a chain, or -1.
int32_t LiveFrom(RunFrame* run, int32_t number, bool instances) {
  int32_t found = kNone;
  ForChain(run, number, instances, [&](ObjectRecord* object) {
    // Objects being destroyed can still be linked in the chains, so they are stepped over here.
    if (BeingDestroyed(object)) return true;
    found = object->Number;
    return false;
  });
  return found;
}

void* TakeScratch(RunFrame* run, size_t bytes) {
  // Rounds the position up to a multiple of 4: 0x1001 becomes 0x1004. The bytes taken are not
  // cleared.
  uintptr_t at = (reinterpret_cast<uintptr_t>(run->ValueBufferPos) + 3) & ~static_cast<uintptr_t>(3);
  const uintptr_t limit = reinterpret_cast<uintptr_t>(run->ValueBufferLimit);
  // The rounding can step past the limit, so that is tested before the subtraction, which would
  // otherwise wrap to a huge number. On failure the position stays where it was.
  if (!run->ValueBufferPos || at > limit || limit - at < bytes) return nullptr;
  run->ValueBufferPos = reinterpret_cast<uint8_t*>(at + bytes);
  return reinterpret_cast<void*>(at);
}

// ---- Action iteration of one definition.

// Starts the iteration on the selection (valid, not empty) or the instances
// (selection not valid, or empty ones not respected); false when none.
bool BeginIteration(RunFrame* run, RunObjectInfo* info) {
  EventRunState& state = run->Events;
  // Both stamps are set even when no object is found, so a later request in the same run sees
  // kNone and does not start the search again.
  info->ActionStamp = state.ActionRunCounter;
  info->RepeatStamp = state.RepeatPassCounter;
  const bool valid = SelectionValid(run, info);
  Iteration kind = Iteration::kNone;
  int32_t first = kNone;
  if (valid && (first = LiveFrom(run, info->FirstSelected, false)) >= 0) {
    kind = Iteration::kSelection;
  } else if (!state.RespectEmptySelection || !valid) {
    // Reached when no condition touched the definition in this event, or when its selection is
    // empty and RespectEmptySelection is off: the action then goes to the instances.
    first = LiveFrom(run, info->FirstInstance, true);
    if (first >= 0) kind = Iteration::kInstances;
  }
  if (kind == Iteration::kNone) {
    SetIteration(info, Iteration::kNone);
    info->IterCurrent = kNone;
    info->IterMore = 0;
    return false;
  }
  const bool instances = kind == Iteration::kInstances;
  ObjectRecord* object = ObjectNumbered(run, first);
  // Looking one live object ahead tells whether another pass is needed. With live objects 5 and 8
  // the first pass has IterCurrent 5, IterNext 8 and IterMore 1; the next has 8, 5 and 0.
  const int32_t next = LiveFrom(run, Link(instances ? object->NextInstance : object->NextSelected), instances);
  info->IterCurrent = first;
  if (next >= 0) {
    SetIteration(info, kind);
    info->IterNext = next;
    info->IterMore = 1;
  } else {
    SetIteration(info, Iteration::kCurrentOnly);
    // A single object is its own successor, so later passes get it again.
    info->IterNext = first;
    info->IterMore = 0;
  }
  return true;
}

// The next repeat pass: the next object, back to the first at the chain's end.
void AdvanceIteration(RunFrame* run, RunObjectInfo* info) {
  info->RepeatStamp = run->Events.RepeatPassCounter;
  const Iteration kind = IterationOf(info);
  if (kind == Iteration::kNone) return;
  info->IterCurrent = info->IterNext;
  if (kind == Iteration::kCurrentOnly) {
    // SelectCreatedObject may have set IterMore to ask for one more pass; that request is used up
    // here.
    info->IterMore = 0;
    return;
  }
  const bool instances = kind == Iteration::kInstances;
  ObjectRecord* object = ObjectNumbered(run, info->IterCurrent);
  // If the object has left the table its links are gone too, and the walk goes on as at the
  // chain's end.
  const int32_t next =
      object ? LiveFrom(run, Link(instances ? object->NextInstance : object->NextSelected), instances) : kNone;
  if (next >= 0) {
    info->IterNext = next;
    info->IterMore = 1;
  } else {
    info->IterNext = LiveFrom(run, instances ? info->FirstInstance : info->FirstSelected, instances);
    info->IterMore = 0;
  }
}

ObjectRecord* DefinitionActionObject(RunFrame* run, RunObjectInfo* info, bool* more) {
  EventRunState& state = run->Events;
  // The first request of an action run starts the walk and the first of a later pass moves it on.
  // Further requests in the same pass change nothing and so return the same object.
  if (info->ActionStamp != state.ActionRunCounter) {
    if (!BeginIteration(run, info)) return nullptr;
  } else if (info->RepeatStamp != state.RepeatPassCounter) {
    AdvanceIteration(run, info);
  }
  if (IterationOf(info) == Iteration::kNone) return nullptr;
  if (more) *more = info->IterMore != 0;
  return ObjectNumbered(run, info->IterCurrent);
}

// A qualifier walks its members' objects one after the other: first the
// members whose walk a creation of this action run started (their new
// objects, each in the repeat pass that made it), then the others in member
// order. A member keeps the walk it has in this run (an earlier action on its
// definition, or a creation, started it) and moves on at most once per
// repeat pass, so that every action of the pass acts on the same object.
ObjectRecord* QualifierActionObject(RunFrame* run, uint16_t reference, bool* more) {
  constexpr uint32_t kNoMember = 0xFFFFFFFFu;
  EventRunState& state = run->Events;
  // The low 15 bits of a qualifier reference are its position in QualifierIterations.
  const uint32_t q = reference & 0x7FFF;
  if (q >= state.Prepared.QualifierCount || !state.QualifierIterations) return nullptr;
  QualifierIteration& it = state.QualifierIterations[q];
  // The first member from `from` on, of the created ones (phase 0) or the
  // others (phase 1), that has objects.
  auto find = [&](uint32_t from, uint8_t phase) {
    for (uint32_t pos = from; RunObjectInfo* info = MemberAt(run, reference, pos); ++pos)
      if (CreatedWalk(run, info) == (phase == 0) && IterationOf(info) != Iteration::kNone) return pos;
    return kNoMember;
  };
  // Moves to the next member with objects from `from` on; false at the end.
  auto moveOn = [&](uint32_t from) {
    if (it.Phase == 0) {
      it.Member = find(from, 0);
      if (it.Member != kNoMember) return true;
      // With the created members used up, the search starts over at member 0, because the others
      // may come before them in the list.
      it.Phase = 1;
      from = 0;
    }
    it.Member = find(from, 1);
    return it.Member != kNoMember;
  };
  // The walk's first call in this run starts the members not yet started; at
  // its end a further call starts them all again.
  auto start = [&](bool again) {
    it.ActionStamp = state.ActionRunCounter;
    it.RepeatStamp = state.RepeatPassCounter;
    // A member already stamped in this run keeps its place unless the whole walk starts again.
    // Restarting also clears the created marks, so after it all members count as the others.
    for (uint32_t pos = 0; RunObjectInfo* info = MemberAt(run, reference, pos); ++pos)
      if (again || info->ActionStamp != state.ActionRunCounter) BeginIteration(run, info);
    it.Phase = 0;
    moveOn(0);
  };
  if (it.ActionStamp != state.ActionRunCounter) {
    start(false);
  } else if (it.RepeatStamp != state.RepeatPassCounter && it.Member != kNoMember) {
    it.RepeatStamp = state.RepeatPassCounter;
    RunObjectInfo* info = MemberAt(run, reference, it.Member);
    // While the member reported more objects, the walk stays on it. An action on the definition
    // itself may have moved it on in this pass already, hence the stamp test before advancing.
    if (info && it.More) {
      if (info->RepeatStamp != state.RepeatPassCounter) AdvanceIteration(run, info);
    } else if (!moveOn(it.Member + 1)) {
      start(true);
    } else if (it.Phase == 0) {
      // A created member reached after another: its walk takes every object
      // made so far (the newest first) and goes on with the later ones.
      RunObjectInfo* created = MemberAt(run, reference, it.Member);
      BeginIteration(run, created);
      // BeginIteration cleared the mark; without it the member would be found a second time among
      // the others.
      MarkCreatedWalk(created);
    }
  }
  RunObjectInfo* info = it.Member != kNoMember ? MemberAt(run, reference, it.Member) : nullptr;
  if (!info) return nullptr;
  it.More = info->IterMore;
  if (more) {
    // Members with objects 1, 2 and then 3, none of them created, give 1 and 2 with more set, the
    // second time because of the later member, and then 3 with more clear.
    const bool later = it.Phase == 0 ? find(it.Member + 1, 0) != kNoMember || find(0, 1) != kNoMember
                                     : find(it.Member + 1, 1) != kNoMember;
    *more = it.More || later;
  }
  return ObjectNumbered(run, info->IterCurrent);
}

// ---- Walks.

// The first object along a selected chain from `number` that is not being
// destroyed (its number in `current`), or null; `previous`, when given, gets
// each object passed over. The chain is followed at most MaxObjects links.
ObjectRecord* FirstLiveInChain(RunFrame* run, int32_t number, int32_t* current, int32_t* previous) {
  uint32_t steps = 0;
  while (number >= 0 && steps++ < run->MaxObjects) {
    ObjectRecord* object = ObjectNumbered(run, number);
    if (!object) break;
    if (!BeingDestroyed(object)) {
      *current = number;
      return object;
    }
    // DropSelected unlinks through the previous object, so this must be the direct neighbour in
    // the chain, even one being destroyed.
    if (previous) *previous = number;
    number = Link(object->NextSelected);
  }
  return nullptr;
}

ObjectRecord* WalkFrom(RunFrame* run, int32_t number) {
  SelectionWalk& walk = run->Events.Walk;
  for (;;) {
    if (ObjectRecord* object = FirstLiveInChain(run, number, &walk.Current, &walk.Previous)) return object;
    // This definition's chain has no further live object, so the walk passes to the next member.
    // Their selections can be read directly, since FirstSelected made them all valid before the
    // walk began.
    RunObjectInfo* info = MemberAt(run, walk.Reference, ++walk.Member);
    if (!info) {
      walk.Active = 0;
      walk.Current = kNone;
      return nullptr;
    }
    walk.Info = info;
    // With no previous object, a drop changes the FirstSelected of the new definition.
    walk.Previous = kNone;
    number = info->FirstSelected;
  }
}

ObjectRecord* TypeWalkFrom(RunFrame* run, int32_t number) {
  TypeWalk& walk = run->Events.TypeWalk;
  for (;;) {
    if (ObjectRecord* object = FirstLiveInChain(run, number, &walk.Current, nullptr)) return object;
    RunObjectInfo* info = nullptr;
    // SelectAllOfType sets Info to 0xFFFFFFFF, so the first increment wraps to 0 and the search
    // begins with the first definition.
    while (!info && ++walk.Info < run->Events.Prepared.InfoCount) {
      RunObjectInfo* candidate = &run->ObjectInfos[walk.Info];
      if (walk.Type == -1 || candidate->ObjectType == walk.Type) info = candidate;
    }
    if (!info) {
      walk.Current = kNone;
      return nullptr;
    }
    MakeSelectionValid(run, info);
    number = info->FirstSelected;
  }
}

void TakeType(RunFrame* run, int32_t type) {
  // One bit for each type from 0 to 127: type 37 is bit 5 of word 1. The negative system types are
  // not recorded.
  if (type >= 0 && type < 128) run->Events.TypesTaken[type / 32] |= 1u << (type % 32);
}

// Whether the segment meets the object's box (Liang-Barsky clipping).
bool LineCrossesBox(const ObjectRecord* o, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // X and Y give the hot spot, not the corner: X 100, HotX 10 and Width 32 make a box from 90 to
  // 122.
  const double left = static_cast<double>(o->X) - o->HotX, top = static_cast<double>(o->Y) - o->HotY;
  const double right = left + o->Width, bottom = top + o->Height;
  const double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1;
  double t0 = 0.0, t1 = 1.0;
  // t0 and t1 bound the part of the segment inside the edges tested so far. For the line (0,50) to
  // (200,50) and a box from 90 to 122 across and 40 to 60 down, the left edge raises t0 to 0.45,
  // the right one lowers t1 to 0.61, and the line meets the box.
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x1 - left, right - x1, y1 - top, bottom - y1};
  for (int i = 0; i < 4; ++i) {
    // The segment runs parallel to this edge, so it misses if it lies outside and is not limited
    // by the edge otherwise. A segment of length zero is thus tested as a point.
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0.0) {
      if (t > t1) return false;
      if (t > t0) t0 = t;
    } else {
      if (t < t0) return false;
      if (t < t1) t1 = t;
    }
  }
  return true;
}

// Unlinks the objects of every valid selection (of a type, 0 all) for which
// keep is false; the number of live objects left.
template <typename F>
uint32_t FilterValidSelections(RunFrame* run, int32_t type, F keep) {
  uint32_t left = 0;
  ForEachInfo(run, [&](RunObjectInfo* info) {
    // A definition whose selection is not valid in this event is neither narrowed nor counted.
    if (!SelectionValid(run, info) || (type && info->ObjectType != type)) return;
    int32_t previous = kNone;
    ForChain(run, info->FirstSelected, false, [&](ObjectRecord* object) {
      if (!BeingDestroyed(object) && !keep(object)) {
        // The object leaves the chain and previous stays where it is. In 4, 6, 9 with 6 refused, 4
        // is linked to 9; if 9 is refused as well, 4 becomes the end.
        if (previous < 0)
          info->FirstSelected = object->NextSelected;
        else
          ObjectNumbered(run, previous)->NextSelected = object->NextSelected;
        if (info->SelectedCount) --info->SelectedCount;
        return true;
      }
      if (!BeingDestroyed(object)) ++left;
      previous = object->Number;
      return true;
    });
  });
  return left;
}

// Counts the live objects of a definition (its selection when valid, else its
// instances) that pass the test, giving the n-th.
template <typename F>
void CountDefinition(RunFrame* run, RunObjectInfo* info, uint32_t n, uint32_t* count, ObjectRecord** found, F test) {
  if (run->Events.Failed) return;
  const bool valid = SelectionValid(run, info);
  ForChain(run, valid ? info->FirstSelected : info->FirstInstance, !valid, [&](ObjectRecord* object) {
    if (BeingDestroyed(object) || !test(object)) return true;
    // The count runs on from one definition to the next, so n, counted from 0, is a place in the
    // whole series. The walk goes on after the match because callers also want the total.
    if (*count == n) *found = object;
    ++*count;
    return true;
  });
}

}  // namespace

ObjectRecord* ObjectNumbered(RunFrame* run, int32_t number) {
  // Also null for a slot without an object, so callers test the result even for a number within
  // the table.
  if (!run || number < 0 || static_cast<uint32_t>(number) >= run->MaxObjects || !run->ObjectTable) return nullptr;
  return run->ObjectTable[number].object;
}

bool BeingDestroyed(const ObjectRecord* object) { return object->RunFlags & kRunDestroying; }

bool SelectionValid(const RunFrame* run, const RunObjectInfo* info) {
  return info->SelectionStamp == run->EventCounter;
}

void MakeSelectionValid(RunFrame* run, RunObjectInfo* info) {
  // A second call in the same event returns here and keeps what the conditions have narrowed down.
  if (!Touch(run, info)) return;
  if (run->Events.Failed) {
    // Once Failed is set, a selection touched for the first time starts empty instead of holding
    // the instances.
    info->FirstSelected = kNone;
    info->SelectedCount = 0;
    return;
  }
  info->FirstSelected = static_cast<int16_t>(Link(info->FirstInstance));
  ForChain(run, info->FirstSelected, true, [&](ObjectRecord* object) {
    // Copies each instance link into the selected link, so that dropping objects later leaves the
    // instance chain whole.
    object->NextSelected = static_cast<int16_t>(Link(object->NextInstance));
    return true;
  });
  info->SelectedCount = static_cast<uint32_t>(info->InstanceCount > 0 ? info->InstanceCount : 0);
}

void EmptySelection(RunFrame* run, RunObjectInfo* info) {
  // The result does not matter, but the stamp does: without it the empty selection would not be
  // valid, and the next use would fill it with all the instances.
  Touch(run, info);
  info->FirstSelected = kNone;
  info->SelectedCount = 0;
}

ObjectRecord* FirstSelected(uint16_t reference, uint32_t* count) {
  RunFrame* run = CurrentRunFrame();
  if (count) *count = 0;
  if (!run) return nullptr;
  EventRunState& state = run->Events;
  SelectionWalk& walk = state.Walk;
  walk = SelectionWalk{};
  walk.Reference = reference;
  walk.Current = walk.Previous = kNone;
  // SelectOnly has already settled this reference for the event. Its object, perhaps null, is the
  // whole answer, and Cached makes NextSelected and DropSelected do nothing.
  if (state.CachedReference == reference && state.CachedCounter == run->EventCounter) {
    walk.Cached = 1;
    if (count) *count = state.CachedObject ? 1 : 0;
    return state.CachedObject;
  }
  uint32_t total = 0;
  // All members are made valid before the walk starts: the total needs their counts, and WalkFrom
  // reads their chains later.
  ForEachMember(run, reference, [&](RunObjectInfo* info) {
    MakeSelectionValid(run, info);
    total += info->SelectedCount;
  });
  if (count) *count = total;
  RunObjectInfo* first = MemberAt(run, reference, 0);
  if (!first) return nullptr;
  walk.Active = 1;
  walk.Info = first;
  return WalkFrom(run, first->FirstSelected);
}

ObjectRecord* NextSelected() {
  RunFrame* run = CurrentRunFrame();
  if (!run) return nullptr;
  SelectionWalk& walk = run->Events.Walk;
  if (!walk.Active || walk.Cached) return nullptr;
  ObjectRecord* current = ObjectNumbered(run, walk.Current);
  const int32_t next = current ? Link(current->NextSelected) : kNone;
  // A dropped object is no longer in the chain, so its predecessor remains the previous one. In 2,
  // 5, 7 with 5 dropped, Previous stays 2, and dropping 7 then changes the link of 2.
  if (!walk.Dropped) walk.Previous = walk.Current;
  walk.Dropped = 0;
  return WalkFrom(run, next);
}

void DropSelected() {
  RunFrame* run = CurrentRunFrame();
  if (!run) return;
  SelectionWalk& walk = run->Events.Walk;
  ObjectRecord* current = ObjectNumbered(run, walk.Current);
  // Dropped guards against a second call for the same object, which would lower SelectedCount
  // twice.
  if (!walk.Active || walk.Cached || walk.Dropped || !current || !walk.Info) return;
  if (walk.Previous < 0) {
    // The dropped object keeps its own NextSelected, from which the walk goes on.
    walk.Info->FirstSelected = current->NextSelected;
  } else if (ObjectRecord* previous = ObjectNumbered(run, walk.Previous)) {
    previous->NextSelected = current->NextSelected;
  }
  if (walk.Info->SelectedCount) --walk.Info->SelectedCount;
  walk.Dropped = 1;
}

ObjectRecord* SelectAllOfType(int32_t type) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return nullptr;
  ForEachInfo(run, [&](RunObjectInfo* info) {
    if (type != -1 && info->ObjectType != type) return;
    MakeSelectionValid(run, info);
    TakeType(run, info->ObjectType);
  });
  // Records the type even when no definition has it. For -1 this does nothing; the types were then
  // recorded one by one above.
  TakeType(run, type);
  TypeWalk& walk = run->Events.TypeWalk;
  // No current number and an Info just before 0 make TypeWalkFrom begin by looking for the first
  // matching definition.
  walk = {type, 0xFFFFFFFFu, kNone};
  return TypeWalkFrom(run, kNone);
}

ObjectRecord* NextOfType() {
  RunFrame* run = CurrentRunFrame();
  if (!run) return nullptr;
  TypeWalk& walk = run->Events.TypeWalk;
  ObjectRecord* current = ObjectNumbered(run, walk.Current);
  // At the end of the walk Current is -1, so further calls keep returning null.
  if (!current) return nullptr;
  return TypeWalkFrom(run, Link(current->NextSelected));
}

void AddObjectToSelection(ObjectRecord* object) {
  RunFrame* run = CurrentRunFrame();
  if (!run || !object || !run->ObjectInfos) return;
  RunObjectInfo* info = object->ObjectInfo;
  // An object whose definition lies outside this frame's table is left alone.
  if (!info || info < run->ObjectInfos || info >= run->ObjectInfos + run->Events.Prepared.InfoCount) return;
  // Unlike in MakeSelectionValid, the first touch gives an empty selection, so the definition ends
  // up with the added object alone and not with all its instances.
  if (Touch(run, info)) {
    info->FirstSelected = kNone;
    info->SelectedCount = 0;
  }
  bool present = false;
  ForChain(run, info->FirstSelected, false, [&](ObjectRecord* o) {
    present = o == object;
    return !present;
  });
  // Linking an object that is already in the chain a second time would cut the chain or close it
  // into a ring.
  if (present) return;
  // New objects go to the front, so the latest one added is found first.
  object->NextSelected = info->FirstSelected;
  info->FirstSelected = static_cast<int16_t>(object->Number);
  ++info->SelectedCount;
}

void SelectCreatedObject(ObjectRecord* object, bool createdAgain) {
  AddObjectToSelection(object);
  RunFrame* run = CurrentRunFrame();
  // Outside of actions there is no walk to adjust, and the selection is all that changes.
  if (!run || !object || !run->Events.ActionsRunning) return;
  RunObjectInfo* info = object->ObjectInfo;
  if (!info || info < run->ObjectInfos || info >= run->ObjectInfos + run->Events.Prepared.InfoCount) return;
  EventRunState& state = run->Events;
  if (info->ActionStamp != state.ActionRunCounter) {
    // No action of this run asked for the definition yet: its iteration
    // starts on the selection, which the new object leads.
    BeginIteration(run, info);
    MarkCreatedWalk(info);
  } else {
    // The new object is this pass's; a walk in progress goes on from where
    // it stood in the next pass.
    const Iteration kind = IterationOf(info);
    // With no further object to go to, later passes stay on the new one. A walk with several
    // objects keeps its IterNext and returns to it.
    if (kind == Iteration::kNone || kind == Iteration::kCurrentOnly) {
      // Read before SetIteration, which clears the mark.
      const bool created = CreatedWalk(run, info);
      SetIteration(info, Iteration::kCurrentOnly);
      if (created) MarkCreatedWalk(info);
      info->IterNext = object->Number;
      info->IterMore = 0;
    }
    info->IterCurrent = object->Number;
    // Stamped with this pass, so the next request in it returns the new object instead of moving
    // on.
    info->RepeatStamp = state.RepeatPassCounter;
  }
  // The creating action will run again, so the walk reports more even if its chain has only this
  // object.
  if (createdAgain) info->IterMore = 1;
}

void SelectOnly(uint16_t reference, ObjectRecord* object) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return;
  bool member = false;
  ForEachMember(run, reference, [&](RunObjectInfo* info) {
    EmptySelection(run, info);
    member = member || (object && object->ObjectInfo == info);
  });
  // If the object belongs to none of the definitions, their selections stay empty and the cached
  // answer is null.
  if (member) AddObjectToSelection(object);
  EventRunState& state = run->Events;
  // The cached answer holds for this reference and this event; a new EventCounter value ends it.
  state.CachedReference = reference;
  state.CachedCounter = run->EventCounter;
  state.CachedObject = member ? object : nullptr;
}

bool SelectByIdentifier(uint16_t reference, uint32_t fixedValue) {
  RunFrame* run = CurrentRunFrame();
  ObjectRecord* object = ObjectNumbered(run, static_cast<int32_t>(fixedValue & 0xFFFF));
  // The low half of the value is the object's number and the high half its CreationNumber:
  // 0x00030005 is object 5 with CreationNumber 3. The second half tells the object from another
  // one that has since taken the same number.
  if (!object || object->CreationNumber != (fixedValue >> 16) || BeingDestroyed(object)) return false;
  bool member = false;
  ForEachMember(run, reference, [&](RunObjectInfo* info) { member = member || object->ObjectInfo == info; });
  // Membership is tested before anything changes, so a failed call leaves the selections as they
  // were.
  if (!member) return false;
  SelectOnly(reference, object);
  return true;
}

void DeselectType2() {
  RunFrame* run = CurrentRunFrame();
  if (!run) return;
  ForEachInfo(run, [&](RunObjectInfo* info) {
    if (info->ObjectType == 2) EmptySelection(run, info);
  });
  TakeType(run, 2);
}

void DeselectAll() {
  RunFrame* run = CurrentRunFrame();
  if (!run) return;
  ForEachInfo(run, [&](RunObjectInfo* info) {
    EmptySelection(run, info);
    TakeType(run, info->ObjectType);
  });
}

uint32_t SelectCrossingLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return 0;
  return FilterValidSelections(run, 0, [&](ObjectRecord* o) { return LineCrossesBox(o, x1, y1, x2, y2); });
}

uint32_t SelectInsideRect(const int32_t* rect, int32_t type) {
  RunFrame* run = CurrentRunFrame();
  if (!run || !rect) return 0;
  return FilterValidSelections(run, type, [&](ObjectRecord* o) {
    // The differences are taken in 64 bits so that they cannot overflow. The whole box must lie
    // inside, edges included: with a right edge of 100, a box from 70 with width 32 ends at 102
    // and is refused.
    const int64_t left = static_cast<int64_t>(o->X) - o->HotX, top = static_cast<int64_t>(o->Y) - o->HotY;
    return left >= rect[0] && top >= rect[1] && left + o->Width <= rect[2] && top + o->Height <= rect[3];
  });
}

ObjectRecord* NthSelected(uint16_t reference, uint32_t n, uint32_t* count) {
  RunFrame* run = CurrentRunFrame();
  uint32_t counted = 0;
  ObjectRecord* found = nullptr;
  if (run)
    ForEachMember(run, reference, [&](RunObjectInfo* info) {
      // Counting reads the selection, or the instances when none is valid, without stamping
      // anything, so it does not disturb the event's selections.
      CountDefinition(run, info, n, &counted, &found, [](ObjectRecord*) { return true; });
    });
  if (count) *count = counted;
  return found;
}

ObjectRecord* NthOfType(int32_t type, uint32_t n, uint32_t* count) {
  RunFrame* run = CurrentRunFrame();
  uint32_t counted = 0;
  ObjectRecord* found = nullptr;
  if (run)
    ForEachInfo(run, [&](RunObjectInfo* info) {
      // Type 0 takes in all types here, where SelectAllOfType uses -1.
      if (!type || info->ObjectType == type)
        CountDefinition(run, info, n, &counted, &found, [](ObjectRecord*) { return true; });
    });
  if (count) *count = counted;
  return found;
}

ObjectRecord* NthInRect(const int32_t* rect, uint32_t n, int32_t type, uint32_t* count) {
  RunFrame* run = CurrentRunFrame();
  uint32_t counted = 0;
  ObjectRecord* found = nullptr;
  if (run && rect)
    ForEachInfo(run, [&](RunObjectInfo* info) {
      if (type && info->ObjectType != type) return;
      CountDefinition(run, info, n, &counted, &found, [&](ObjectRecord* o) {
        // Tests the object's position and not its box. The right and bottom edges are outside, so
        // rectangles side by side do not both count an object on their common edge. Objects
        // without width or height are passed over.
        return o->Width && o->Height && o->X >= rect[0] && o->X < rect[2] && o->Y >= rect[1] && o->Y < rect[3];
      });
    });
  if (count) *count = counted;
  return found;
}

bool FirstTimeForObject(ObjectRecord* object, uint32_t identifier) {
  RunFrame* run = object ? object->Frame : nullptr;
  // Identifier 0 keeps no record and counts as a first time on each call; any other identifier
  // without an object or frame gives false.
  if (!run || !identifier) return identifier == 0;
  WakeObject(object);  // its condition words move at its next handling
  auto* current = static_cast<uint32_t*>(object->CurrentConditions);
  uint32_t used = 0;
  if (current) {
    for (; used < kContactWords && current[used]; ++used)
      if (current[used] == identifier) return false;
    // The last word is kept for the end mark. With 127 identifiers recorded there is no room for
    // another, and the contact is reported as not new.
    if (used >= kContactWords - 1) return false;
  } else {
    current = static_cast<uint32_t*>(TakeScratch(run, kContactWords * sizeof(uint32_t)));
    if (!current) return false;
    object->CurrentConditions = current;
  }
  // Recorded before the previous list is searched, so a lasting contact is noted at each handling.
  // It gives true when it begins and false while the previous list still holds it, and after a
  // handling without it gives true again.
  current[used] = identifier;
  current[used + 1] = 0;
  if (const auto* previous = static_cast<const uint32_t*>(object->PreviousConditions))
    for (uint32_t i = 0; i < kContactWords && previous[i]; ++i)
      if (previous[i] == identifier) return false;
  return true;
}

ObjectRecord* GetActionObject(uint16_t reference, bool* more) {
  RunFrame* run = CurrentRunFrame();
  // Set first, because the calls below write it only when they find an object.
  if (more) *more = false;
  if (!run) return nullptr;
  // Whatever an action does to its object, the object is handled again.
  RunObjectInfo* info = reference & kQualifierBit ? nullptr : InfoAt(run, reference);
  ObjectRecord* object = reference & kQualifierBit ? QualifierActionObject(run, reference, more)
                         : info                   ? DefinitionActionObject(run, info, more)
                                                  : nullptr;
  WakeObject(object);
  return object;
}

ObjectRecord* GetActionObjectForItem(EventItem* item) {
  RunFrame* run = CurrentRunFrame();
  bool more = false;
  ObjectRecord* object = GetActionObject(ItemReference(item), &more);
  uint8_t flags = ItemFlags(item);
  if (!object) {
    SetItemFlags(item, flags | kItemNoObject);
    return nullptr;
  }
  flags &= static_cast<uint8_t>(~kItemNoObject);
  if (more) {
    // Asks for another pass, both on the item and for the whole action list. When there is no
    // more, kItemRepeat is left as it was; this code does not clear it.
    flags |= kItemRepeat;
    run->Events.RepeatNeeded = 1;
  }
  SetItemFlags(item, flags);
  return object;
}

ObjectRecord* GetExpressionObject(uint16_t reference) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return nullptr;
  // While actions run, an expression shares their walk and so reads the object that the action of
  // this pass works on. If it asks first, it starts the walk itself.
  if (run->Events.ActionsRunning) return GetActionObject(reference, nullptr);
  ObjectRecord* found = nullptr;
  ForEachMember(run, reference, [&](RunObjectInfo* info) {
    if (found) return;
    const bool valid = SelectionValid(run, info);
    // Outside of actions the first live object of the first member that has one is taken, without
    // stamping or moving any walk.
    found = ObjectNumbered(run, LiveFrom(run, valid ? info->FirstSelected : info->FirstInstance, !valid));
  });
  return found;
}

void MarkAlternative(RunFrame* run) {
  EventRunState& state = run->Events;
  auto mark = [&](RunObjectInfo* info) {
    // The first alternative to reach a definition in this OR group clears the marks of all its
    // instances. Later ones add to them: alternatives that select 3, 5 and 5, 8 leave 3, 5 and 8
    // marked.
    if (info->OrGroupId != state.OrGroupCounter) {
      info->OrGroupId = state.OrGroupCounter;
      ForChain(run, Link(info->FirstInstance), true, [](ObjectRecord* o) {
        o->OrMark = 0;
        return true;
      });
    }
    ForChain(run, Link(info->FirstSelected), false, [](ObjectRecord* o) {
      o->OrMark = 1;
      return true;
    });
  };
  if (state.SaveCursor) {
    for (RunObjectInfo** at = state.SaveArea; at < state.SaveCursor; ++at) mark(*at);
  } else {
    ForEachInfo(run, [&](RunObjectInfo* info) {
      if (SelectionValid(run, info)) mark(info);
    });
  }
}

void RebuildOrSelections(RunFrame* run) {
  EventRunState& state = run->Events;
  ForEachInfo(run, [&](RunObjectInfo* info) {
    // Definitions that no alternative of this group touched keep the selection they have.
    if (info->OrGroupId != state.OrGroupCounter) return;
    info->SelectionStamp = run->EventCounter;
    info->FirstSelected = kNone;
    info->SelectedCount = 0;
    ObjectRecord* last = nullptr;
    // Following the instance chain puts the marked objects in instance order, each of them once,
    // however many alternatives chose it.
    ForChain(run, Link(info->FirstInstance), true, [&](ObjectRecord* o) {
      if (!o->OrMark) return true;
      o->NextSelected = kNone;
      if (last)
        last->NextSelected = static_cast<int16_t>(o->Number);
      else
        info->FirstSelected = static_cast<int16_t>(o->Number);
      last = o;
      ++info->SelectedCount;
      return true;
    });
  });
}

// ---- The selection-save stack: frames of words {word count, previous top}
// then records {info index, count, object numbers}.

namespace {

bool Reserve(SelectionSaveStack& stack, uint32_t words) {
  if (words <= stack.Capacity) return true;
  uint32_t capacity = stack.Capacity ? stack.Capacity : 64;
  while (capacity < words) {
    // Stops the doubling before it could wrap around 32 bits.
    if (capacity > 0x3FFFFFFF) return false;
    capacity *= 2;
  }
  void* block = stack.Words;
  if (!TryRealloc(capacity * sizeof(uint32_t), &block)) return false;
  // The block may have moved, so users of the stack keep positions into Words and not pointers.
  stack.Words = static_cast<uint32_t*>(block);
  stack.Capacity = capacity;
  return true;
}

// Calls f(info index) for each definition a code-69 list names.
template <typename F>
void ForListed(RunFrame* run, EventParam* list, F f) {
  if (!list || ParamCode(list) != kParamObjectList) return;
  const size_t size = static_cast<size_t>(ParamSize(list)) - events::kParamHeader;
  uint8_t* data = ParamData(list);
  // Entries of 4 bytes start after the first 4 bytes of data: a word that is 0xFFFF at the end of
  // the list, then the reference. With 12 bytes of data the entries are at 4 and 8.
  for (size_t at = 4; at + 4 <= size; at += 4) {
    if (ReadU16At(data + at) == 0xFFFF) break;
    const uint16_t reference = ReadU16At(data + at + 2);
    ForEachMember(run, reference, [&](RunObjectInfo* info) { f(static_cast<uint32_t>(info - run->ObjectInfos)); });
  }
}

}  // namespace

bool PushSelectionFrame(RunFrame* run, EventParam* objectList) {
  SelectionSaveStack& stack = run->Events.SaveStack;
  const uint32_t start = stack.Size;
  if (!Reserve(stack, start + 2)) return false;
  // The frame grows through this local size; Size and Top change at the very end, so a push that
  // runs out of memory leaves the frames on the stack as they were.
  uint32_t size = start + 2;
  bool ok = true;
  auto put = [&](uint32_t word) {
    // After the first failure ok stays false and further words are ignored.
    if (!ok || !(ok = Reserve(stack, size + 1))) return;
    stack.Words[size++] = word;
  };
  // The listed selections valid in this event.
  ForListed(run, objectList, [&](uint32_t index) {
    RunObjectInfo* info = &run->ObjectInfos[index];
    if (!SelectionValid(run, info)) return;
    put(index);
    const uint32_t countAt = size;
    // Holds the place of the object count, which is known only after the walk.
    put(0);
    uint32_t n = 0;
    ForChain(run, Link(info->FirstSelected), false, [&](ObjectRecord* o) {
      if (!BeingDestroyed(o)) {
        put(o->Number);
        ++n;
      }
      return ok;
    });
    if (ok) stack.Words[countAt] = n;
  });
  // Then what the previous frame holds for the others.
  if (stack.Top) {
    const uint32_t end = stack.Top + stack.Words[stack.Top];
    for (uint32_t at = stack.Top + 2; ok && at + 1 < end;) {
      const uint32_t index = stack.Words[at], n = stack.Words[at + 1];
      bool listed = false;
      // Steps through the new frame's records, each 2 words and its object numbers long, to see
      // whether this definition is saved already; if so, the newer record stands.
      for (uint32_t r = start + 2; r + 1 < size; r += 2 + stack.Words[r + 1]) listed = listed || stack.Words[r] == index;
      if (!listed)
        for (uint32_t k = 0; k < n + 2 && ok; ++k) put(stack.Words[at + k]);
      at += 2 + n;
    }
  }
  if (!ok) return false;
  // A frame at 10 with one record, definition 2 with objects 5 and 9, has the words 6, previous
  // top, 2, 2, 5, 9 and ends at 16.
  stack.Words[start] = size - start;
  stack.Words[start + 1] = stack.Top;
  stack.Top = start;
  stack.Size = size;
  return true;
}

void PopSelectionFrame(RunFrame* run) {
  SelectionSaveStack& stack = run->Events.SaveStack;
  if (!stack.Size) return;
  const uint32_t top = stack.Top;
  stack.Top = stack.Words[top + 1];
  // The frame's words are given up by moving Size back to its start; the block itself is kept for
  // later pushes.
  stack.Size = top;
}

void RestoreSelections(RunFrame* run, EventParam* objectList) {
  SelectionSaveStack& stack = run->Events.SaveStack;
  if (!stack.Size) return;
  const uint32_t end = stack.Top + stack.Words[stack.Top];
  ForListed(run, objectList, [&](uint32_t index) {
    // Searches the top frame, which stays on the stack. A definition without a record there keeps
    // its present selection.
    for (uint32_t at = stack.Top + 2; at + 1 < end; at += 2 + stack.Words[at + 1]) {
      if (stack.Words[at] != index) continue;
      RunObjectInfo* info = &run->ObjectInfos[index];
      EmptySelection(run, info);
      ObjectRecord* last = nullptr;
      for (uint32_t k = 0; k < stack.Words[at + 1]; ++k) {
        ObjectRecord* o = ObjectNumbered(run, static_cast<int32_t>(stack.Words[at + 2 + k]));
        // Since the push an object may have gone, or its number may now belong to an object of
        // another definition; such numbers are passed over.
        if (!o || BeingDestroyed(o) || o->ObjectInfo != info) continue;
        o->NextSelected = kNone;
        if (last)
          last->NextSelected = static_cast<int16_t>(o->Number);
        else
          info->FirstSelected = static_cast<int16_t>(o->Number);
        last = o;
        ++info->SelectedCount;
      }
      // Leaves the function for this definition; ForListed goes on with the next one.
      return;
    }
  });
}

uint32_t* ClaimScratchBlock(RunFrame* run) {
  EventRunState& state = run->Events;
  // Room for one word for each slot of the object table. Without enough scratch memory,
  // ScratchBlock and the result are null.
  state.ScratchBlock = static_cast<uint32_t*>(TakeScratch(run, run->MaxObjects * sizeof(uint32_t)));
  state.ScratchCount = 0;
  return state.ScratchBlock;
}

}  // namespace velm
