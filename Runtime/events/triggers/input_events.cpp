/*
 * Turns mouse button messages and player input changes into system events, and answers key queries
 * for conditions. A mouse message becomes a click code held in the run frame's EventValue while
 * the plain click, the zone click and then the click on each object under the pointer are
 * evaluated in that order. Player input takes a separate path that walks one event list, once per
 * changed player when a fire bit has just been pressed. Everything works on the current run frame,
 * and nothing is raised until the frame's events are prepared. During playback, key queries are
 * answered by the recorder instead of the keyboard snapshot.
 */
#include "events/triggers/input_events.h"

#include <windows.h>

#include <cstring>
#include <new>

#include "events/evaluation/event_evaluation.h"
#include "events/preparation/event_preparation.h"
#include "events/raising/raised_events.h"
#include "ground/records/current_app.h"
#include "shell/input/input_devices.h"
#include "shell/input/input_recorder.h"
#include "velm/collision.h"
#include "velm/object_record.h"
#include "velm/sprite.h"

namespace velm {

namespace {

constexpr uint32_t kCndClick = 0xFFFBFFFA;
constexpr uint32_t kCndClickInZone = 0xFFFAFFFA;
constexpr uint32_t kCndClickOnObject = 0xFFF9FFFA;
// Cannot collide with a real click code, the largest of which is 258.
constexpr uint16_t kNoClick = 0xFFFF;
constexpr uint32_t kCndControlPressed = 0xFFFCFFF9;  // players, condition 3
constexpr uint32_t kFireBits = 0xF0F0F0F0;

// Null until SetClickMouseUpdate is called, so it is tested before each use.
void (*mouseUpdate)() = nullptr;

bool EventsReady(const RunFrame* run) {
  const FrameData* frame = CurrentFrame();
  return run && frame && frame->EventsPrepared;
}

// Raises click-on-object for the object as RaiseSystemEvent would, the list
// found once per click.
void ClickOn(RunFrame* run, EventListEntry* list, ObjectRecord* object) {
  // EventValue2 is overwritten here and not put back; OnMouseButtonEvent restores it once all
  // clicks are raised.
  run->EventValue2 = object->DefHandle;
  run->ClickedObject = object;
  run->ClickedNumber = object->Number;
  run->EventCode = kCndClickOnObject;
  run->EventExtra = 0;
  run->EventExtra2 = 0xFFFF;
  EvaluateEventList(list, SystemTrigger());
}

// Tested just before each evaluation, because the events of one clicked object may mark another
// one as being destroyed.
bool Clickable(const ObjectRecord* object) { return object && !(object->RunFlags & kRunDestroying); }

// The objects under the point (window coordinates, as the sprites are
// placed): sprites first, their owners collected before any event runs (an
// event may delete sprites), in the pass's scratch area up to its end; then
// the objects without a sprite.
void RaiseClicksOnObjects(RunFrame* run, int x, int y) {
  // Nothing to find when no event begins with the condition.
  EventListEntry* list = SystemEventListOf(kCndClickOnObject);
  if (!list || list->Event == kEventListEnd) return;
  if (run->Display && run->ValueBufferPos && run->ValueBufferLimit > run->ValueBufferPos) {
    uint8_t* const savedPos = run->ValueBufferPos;
    // Rounds the position up to pointer alignment: with 8-byte pointers, an address ending in 0x03
    // moves to 0x08.
    auto* owners = reinterpret_cast<ObjectRecord**>(
        (reinterpret_cast<uintptr_t>(savedPos) + alignof(ObjectRecord*) - 1) & ~(alignof(ObjectRecord*) - 1));
    size_t capacity = 0;
    // Rounding up can reach or pass the limit; without this test the negative difference would
    // convert to a huge capacity.
    if (reinterpret_cast<uint8_t*>(owners) < run->ValueBufferLimit)
      capacity = static_cast<size_t>(run->ValueBufferLimit - reinterpret_cast<uint8_t*>(owners)) / sizeof(ObjectRecord*);
    size_t count = 0;
    // Each search resumes from the sprite found last, and the scan ends at the first null or when
    // the scratch area is full.
    for (auto* sprite = reinterpret_cast<SpriteRec*>(FindSpriteAtPoint(run->Display, nullptr, -1, x, y, kCollideAnySprite));
         sprite && count < capacity;
         sprite = reinterpret_cast<SpriteRec*>(FindSpriteAtPoint(run->Display, sprite, -1, x, y, kCollideAnySprite))) {
      auto* owner = reinterpret_cast<ObjectRecord*>(GetSpriteUserData(run->Display, sprite));
      if (owner) owners[count++] = owner;
    }
    // The list stays the click's while the events run.
    run->ValueBufferPos = reinterpret_cast<uint8_t*>(owners + count);
    for (size_t i = 0; i < count; ++i)
      if (Clickable(owners[i])) ClickOn(run, list, owners[i]);
    run->ValueBufferPos = savedPos;
  }
  // Boxes are in frame coordinates, as the objects' positions.
  const int64_t fx = int64_t{x} + run->ScrollX, fy = int64_t{y} + run->ScrollY;
  // The table and its bound are read again on each turn, since the events raised inside the loop
  // may change them.
  for (uint32_t i = 0; run->ObjectTable && i < run->MaxObjects; ++i) {
    ObjectRecord* object = run->ObjectTable[i].object;
    if (!Clickable(object) || (object->RunFlags & (kRunHasSprite | kRunOwnerDrawn))) continue;
    const int64_t left = int64_t{object->X} - object->HotX, top = int64_t{object->Y} - object->HotY;
    // The box is half-open: with X 100, HotX 10 and Width 32 it covers 90 to 121, and 122 is
    // outside.
    if (fx >= left && fx < left + object->Width && fy >= top && fy < top + object->Height) ClickOn(run, list, object);
  }
}

}  // namespace

// The low byte gives the button (0 left, 1 middle, 2 right) and a double click adds 256, so a
// right double click is 258.
uint16_t ClickCodeOf(uint32_t message) {
  switch (message) {
    case WM_LBUTTONDOWN: return 0;
    case WM_LBUTTONDBLCLK: return 256;
    case WM_RBUTTONDOWN: return 2;
    case WM_RBUTTONDBLCLK: return 258;
    case WM_MBUTTONDOWN: return 1;
    case WM_MBUTTONDBLCLK: return 257;
    default: return kNoClick;
  }
}

void SetClickMouseUpdate(void (*update)()) { mouseUpdate = update; }

void OnMouseButtonEvent(uint32_t message) {
  RunFrame* run = CurrentRunFrame();
  if (!EventsReady(run) || run->PauseCount) return;
  const uint16_t click = ClickCodeOf(message);
  if (click == kNoClick) return;
  // Recording comes before the MousePlayers exit, so a button press is recorded even when it
  // raises no click. The low byte is enough to tell the handled messages apart.
  if (run->RecorderState == kRecorderRecording && run->Recorder)
    run->Recorder->RecordMouseButton(static_cast<uint8_t>(message));
  run->MouseIdleMs = 0;
  if (run->MousePlayers) return;  // the mouse drives an object: no clicks
  // Saved because a click may arrive while these fields are in use; both are restored after the
  // last event.
  const int32_t savedValue = run->EventValue, savedValue2 = run->EventValue2;
  run->EventValue = click;
  run->LastMouseButton = click;
  // Must run before the events and before MouseX and MouseY are read below, so that they see the
  // updated position.
  if (mouseUpdate) mouseUpdate();
  RaiseSystemEvent(kCndClick);
  RaiseSystemEvent(kCndClickInZone);
  // Subtracting the scroll turns frame coordinates into the window coordinates used for the sprite
  // search.
  RaiseClicksOnObjects(run, run->MouseX - run->ScrollX, run->MouseY - run->ScrollY);
  run->EventValue = savedValue;
  run->EventValue2 = savedValue2;
}

void RaisePlayerInputEvents() {
  RunFrame* run = CurrentRunFrame();
  if (!EventsReady(run) || !run->InputChanges) return;
  EventListEntry* list = SystemEventListOf(kCndControlPressed);
  if (!list || list->Event == kEventListEnd) return;
  uint32_t input;
  std::memcpy(&input, run->PlayersInput, 4);
  // True only for a bit that changed, is now down and lies in the upper half of a player's byte.
  // Releases and changes limited to the lower bits take the loop evaluation instead.
  if (!(run->InputChanges & input & kFireBits)) {
    EvaluateLoopEventList(list);
    return;
  }
  // Four is the limit because each player owns one byte of the 32-bit change mask: a mask of
  // 0x1000 gives 0 for player 0, who is skipped, and 0x10 for player 1.
  for (int player = 0; player < run->PlayerCount && player < 4; ++player) {
    const uint8_t changed = static_cast<uint8_t>(run->InputChanges >> (8 * player));
    if (!changed) continue;
    const int32_t savedValue = run->EventValue;
    run->EventExtra = player;
    run->EventValue = changed;
    run->EventCode = kCndControlPressed;
    run->EventExtra2 = 0xFFFF;
    EvaluateEventList(list, SystemTrigger());
    run->EventValue = savedValue;
  }
}

bool StartInputPlayback(const wchar_t* fileName) {
  RunFrame* run = CurrentRunFrame();
  if (!run || run->Recorder) return false;
  run->Recorder = new (std::nothrow) InputRecorder(run, fileName);
  if (!run->Recorder || !run->Recorder->LoadRecording()) return false;
  // Set only after the recording has loaded, so KeyDownCondition does not consult a recorder that
  // has nothing to play.
  run->RecorderState = kRecorderPlaying;
  return true;
}

bool KeyDownCondition(int key) {
  const RunFrame* run = CurrentRunFrame();
  if (run && run->RecorderState == kRecorderPlaying && run->Recorder) return run->Recorder->GetKeyState(key) != 0;
  // A snapshot state means down when it is negative, that is when its top bit is set, whereas the
  // recorder reports down with any nonzero value.
  return GetSnapshotKeyState(key) < 0;
}

}  // namespace velm
