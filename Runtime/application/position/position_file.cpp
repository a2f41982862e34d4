/*
 * Saves the running frame to a position file and rebuilds it from one. PositionSaver writes the
 * run-time records section by section in the order of the file's format. On loading, the header is
 * checked against the application first, then FrameTarget empties the frame, makes a fresh run and
 * takes each record as the format's reader hands it over. Pointers and links between objects go as
 * offsets and numbers and are made whole again afterwards. Plug-ins and nested applications use
 * the same file handle directly, so the writer is flushed and the reader synchronised before each
 * of them gets its turn.
 */
#include "application/position/position_file.h"

#include <commdlg.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "application/app/player_app.h"
#include "application/position/position_format.h"
#include "application/transitions/object_transitions.h"
#include "data/effects/ink_effects.h"
#include "data/event_program/event_program_layout.h"
#include "data/reader/byte_source.h"
#include "data/reader/frame_reader.h"
#include "display/rendering/frame_rendering.h"
#include "events/records/event_records.h"
#include "ground/process/media_seams.h"
#include "ground/process/shell_state.h"
#include "ground/records/current_app.h"
#include "ground/records/extensions.h"
#include "ground/records/player_memory.h"
#include "ground/records/position_hooks.h"
#include "ground/records/runtime_hooks.h"
#include "objects/animations/animations.h"
#include "objects/globals/global_objects.h"
#include "objects/instances/object_instances.h"
#include "objects/movements/movement_engine.h"
#include "objects/movements/path_movement.h"
#include "objects/movements/platform_movement.h"
#include "objects/movements/player_movements.h"
#include "objects/movements/shot_movement.h"
#include "objects/records/kind_data.h"
#include "objects/records/object_hooks.h"
#include "objects/records/object_sprites.h"
#include "objects/values/object_values.h"
#include "scene/frames/frame_load.h"
#include "scene/frames/frame_start.h"
#include "scene/frames/layer_backdrops.h"
#include "scene/frames/run_frame.h"
#include "scene/frames/run_globals.h"
#include "shell/frame_services/object_defs.h"
#include "shell/input/mouse_capture.h"
#include "shell/startup/display_mode.h"
#include "shell/startup/error_messages.h"
#include "velm/effect.h"
#include "velm/sprite.h"
#include "velm/stream.h"
#include "velm/transition.h"

namespace velm {

namespace {

// Counts a write as done when WriteFileHandle reports FILE_OK. It is the default of
// PositionSeams.WriteBytes, through which WriteToFile sends the blocks of PositionFileWriter.
bool WriteBytesToFile(HANDLE file, const uint8_t* data, uint32_t n) {
  return WriteFileHandle(file, data, static_cast<int>(n)) == FILE_OK;
}

// Declared ahead because the constructor of PositionFileWriter needs its address, while its body
// uses PositionSeams, which is defined further down.
bool WriteToFile(void* context, const uint8_t* data, uint32_t n);

int32_t ReadFromFile(void* context, uint8_t* data, uint32_t n) {
  return ReadFileHandle(static_cast<HANDLE>(context), data, static_cast<int>(n));
}

}  // namespace

PositionFileWriter::PositionFileWriter(HANDLE file) : PositionWriter(WriteToFile, file) {}

// Gives the reader the number of bytes left from the handle's present position, not the size of
// the whole file, because a position can begin in the middle of a file. With a size of 1000 and a
// position of 200 the limit is 800. When the size or the position cannot be had, no limit is set.
PositionFileReader::PositionFileReader(HANDLE file) : PositionReader(ReadFromFile, file), file_(file) {
  const int size = GetFileHandleSize(file), at = GetFileHandlePosition(file);
  if (size >= 0 && at >= 0 && at <= size) SetSize(static_cast<uint64_t>(size - at));
}

// Moves the handle back over the bytes that were buffered but not yet consumed, so that code
// reading the handle directly starts at the next unread byte. With 4096 bytes fetched and 100
// consumed, 3996 are ahead and the handle goes back by 3996. The count has to be taken before the
// buffer is dropped. False means that the seek failed.
bool PositionFileReader::SyncFile() {
  const uint32_t ahead = ReadAhead();
  DropReadAhead();
  return !ahead || SeekFileHandleRelative(file_, -static_cast<int>(ahead)) >= 0;
}

// Called after other code has read from the handle: the buffer must be empty, so that the next
// read comes from the place where that code stopped.
void PositionFileReader::ResumeFile() { DropReadAhead(); }

// The writer lives for this call only, so the value counts as written once the flush has succeeded
// as well.
bool WriteRunValue(HANDLE file, const RunValue& value) {
  PositionFileWriter out(file);
  return WriteRunValue(out, value) && out.Flush();
}

bool ReadRunValue(HANDLE file, RunValue* value) {
  // Exact reads: nothing of what follows the record is read ahead.
  uint8_t type[2], tail[8];
  if (!ReadPositionBytes(file, type, 2)) return false;
  // The type is stored low byte first: the bytes 02 01 give 0x0102.
  const uint16_t code = static_cast<uint16_t>(type[0] | type[1] << 8);
  const int32_t size = RunValueTailSize(code);
  // A negative size marks a type that cannot be read. The tail buffer holds 8 bytes, so
  // RunValueTailSize must not give more for any type. On failure *value keeps what it had.
  if (size < 0 || !ReadPositionBytes(file, tail, static_cast<uint32_t>(size))) return false;
  *value = DecodeRunValue(code, tail);
  return true;
}

namespace {

// ---- What the file's fixed records hold of the run-time records -------------

constexpr uint32_t kEngineIdentifier = 'G' | 'E' << 8 | '2' << 16 | static_cast<uint32_t>('B') << 24;
// Service codes sent to a plug-in's movement, with the file handle as the argument: the first asks
// it to write its own state, the second to read it back.
constexpr uint32_t kPluginMovementSave = 0x1010, kPluginMovementLoad = 0x1011;

using PluginSaveRoutine = int(VELM_STDCALL*)(ObjectRecord* object, HANDLE file);

// The fields of a kind's data that the file keeps, in order, packed into its
// 80 bytes: the kinds' pointers, owned texts and font references are not
// among them (the text goes after the 80 bytes; the rest stays as the
// object's creation made it).
struct KindField {
  uint16_t offset;
  // A width of 0 ends a list of fields.
  uint8_t width;
};
// The offset is kept in 16 bits and the width in 8, so a listed field must be narrower than 256
// bytes and start below 65536.
#define VELM_KF(T, f) KindField{static_cast<uint16_t>(offsetof(T, f)), static_cast<uint8_t>(sizeof(T::f))}
// The order of each list is the layout of the file: inserting, removing or reordering a field
// moves those after it and makes earlier files read wrongly. The widths of a list may add up to 80
// at most, the size of the buffer that PackKindData fills.
const KindField kTextFields[] = {
    VELM_KF(TextObjectData, Word0),       VELM_KF(TextObjectData, CurrentParagraph),
    VELM_KF(TextObjectData, ParagraphCount), VELM_KF(TextObjectData, BoxWidth),
    VELM_KF(TextObjectData, BoxHeight),   VELM_KF(TextObjectData, CreationFlags),
    VELM_KF(TextObjectData, TextColour),  {0, 0}};
// A question holds the text object's fields up to its box.
const KindField kQuestionFields[] = {VELM_KF(TextObjectData, Word0), VELM_KF(TextObjectData, CurrentParagraph),
                                     VELM_KF(TextObjectData, ParagraphCount), VELM_KF(TextObjectData, BoxWidth),
                                     VELM_KF(TextObjectData, BoxHeight), {0, 0}};
// Shared by the object types 5, 6 and 7.
const KindField kCounterFields[] = {
    VELM_KF(CounterData, Player),        VELM_KF(CounterData, Minimum),       VELM_KF(CounterData, Maximum),
    VELM_KF(CounterData, ValueType),     VELM_KF(CounterData, ValueTypeTail), VELM_KF(CounterData, Value),
    VELM_KF(CounterData, BoxWidth),      VELM_KF(CounterData, BoxHeight),     VELM_KF(CounterData, MinimumDouble),
    VELM_KF(CounterData, MaximumDouble), VELM_KF(CounterData, LastDisplayed), VELM_KF(CounterData, Colour1),
    VELM_KF(CounterData, Colour2),       VELM_KF(CounterData, BarLength),     {0, 0}};
// The sub-application's nested application is its own save (its place in
// the 80 bytes stays 0).
const KindField kSubAppFields[] = {VELM_KF(SubAppData, Word0), VELM_KF(SubAppData, PreviousFrame),
                                   VELM_KF(SubAppData, SeenFrame), VELM_KF(SubAppData, BoxWidth),
                                   VELM_KF(SubAppData, BoxHeight), {0, 0}};
#undef VELM_KF

// Gives the field list of a type and, in *least, how many bytes of kind data an object must have
// for the list to be used. A question needs just the bytes before CreationFlags, because its list
// stops there. For other types the result is null and *least is left as it was.
const KindField* KindFields(int16_t type, uint32_t* least) {
  switch (type) {
    case kTypeText:
      *least = sizeof(TextObjectData);
      return kTextFields;
    case 4:
      *least = offsetof(TextObjectData, CreationFlags);
      return kQuestionFields;
    case 5:
    case 6:
    case 7:
      *least = sizeof(CounterData);
      return kCounterFields;
    case kTypeSubApplication:
      *least = sizeof(SubAppData);
      return kSubAppFields;
    default:
      return nullptr;
  }
}

uint8_t* KindArea(ObjectRecord* object, uint32_t least) {
  const uint32_t at = KindDataOffset(object->ObjectFlags);
  // The first test has to come before the subtraction, which is unsigned: with a Size of 100 and
  // kind data at 120, Size - at would wrap to a huge number and pass the second test.
  if (object->Size < at || object->Size - at < least) return nullptr;
  return reinterpret_cast<uint8_t*>(object) + at;
}

void PackKindData(ObjectRecord* object, uint8_t out[80]) {
  // The record keeps its 80 bytes whatever the object holds. A type without a list, or an object
  // too small for its kind, goes as zeros.
  memset(out, 0, 80);
  uint32_t least = 0;
  const KindField* fields = KindFields(object->ObjectType, &least);
  const uint8_t* area = fields ? KindArea(object, least) : nullptr;
  uint32_t at = 0;
  // Fields are packed without padding: widths of 2, 4 and 4 land at bytes 0, 2 and 6.
  // UnpackKindData walks the same list, so it finds each field at the same place.
  for (; area && fields->width; ++fields) {
    memcpy(out + at, area + fields->offset, fields->width);
    at += fields->width;
  }
}

void UnpackKindData(ObjectRecord* object, const uint8_t in[80]) {
  uint32_t least = 0;
  const KindField* fields = KindFields(object->ObjectType, &least);
  uint8_t* area = fields ? KindArea(object, least) : nullptr;
  uint32_t at = 0;
  for (; area && fields->width; ++fields) {
    memcpy(area + fields->offset, in + at, fields->width);
    at += fields->width;
  }
}

// The movement's own fields in the file's 92 bytes, word by word as the
// format lays them out. The player-driven movements and the ball keep only
// 32-bit numbers: their fields go as they are. The platform's linked object
// goes as its number + 1 (0 none); the path keeps its current node as an
// offset in its data; a shot keeps its shooter's number while it waits to be
// attached, and no engine body (-1). Links to other objects are made whole
// once every object is back (ResolveMovementLinks).
static_assert(sizeof(MouseMovement) <= kMovementOwnBytes && sizeof(RaceCarMovement) <= kMovementOwnBytes &&
                  sizeof(EightDirMovement) <= kMovementOwnBytes && sizeof(BallMovement) <= kMovementOwnBytes,
              "the plain movements' fields fit the file's record");
enum : int32_t { kMoveMouse = 1, kMoveRaceCar = 2, kMoveEightDirections = 3, kMoveBall = 4, kMovePath = 5,
                 kMovePlatform = 9, kMoveShot = 13, kMovePlugin = 14 };

bool PlainMovement(int32_t type) {
  return type == kMoveMouse || type == kMoveRaceCar || type == kMoveEightDirections || type == kMoveBall;
}

// A link read from a file waits for its object's creation number.
constexpr uint32_t kLinkPending = 0xFFFFFFFF;

// Copied as bytes, so the block needs no alignment. Word 11 lies at bytes 44 to 47. The highest
// word in use is 19, which ends at byte 80 of the 92.
void PutWord(uint8_t* own, uint32_t index, uint32_t v) { memcpy(own + 4 * index, &v, 4); }
uint32_t GetWord(const uint8_t* own, uint32_t index) {
  uint32_t v;
  memcpy(&v, own + 4 * index, 4);
  return v;
}

// The path's words: its numbers in order, the current node's offset, the
// direction, the path data (not kept), progress, origin, pause and the
// target node's name (not kept); then this player's own: the loop counts of
// the last node and end events and the last reached node's offset + 1 (0
// none).
enum : uint32_t { kPathNodeWord = 9, kPathReversedWord = 10, kPathProgressWord = 12, kPathOriginWord = 13,
                  kPathPauseWord = 15, kPathNodeLoopWord = 17, kPathEndLoopWord = 18, kPathLastNodeWord = 19 };
// The platform's words: its eleven numbers, the linked object, its place.
enum : uint32_t { kPlatformNumbers = 11, kPlatformLinkWord = 11, kPlatformLinkXWord = 12, kPlatformLinkYWord = 13 };
// The shot's words: the engine body, whether it waits, its shooter.
enum : uint32_t { kShotBodyWord = 2, kShotPendingWord = 3, kShotShooterWord = 4 };

// Turns the movement's private fields into the file's words by movement type. A movement that is
// neither plain nor a platform, path or shot goes as zeros; a plug-in's movement writes its state
// itself after the record. UnpackMovementOwn is the counterpart, and the two must agree on each
// word.
void PackMovementOwn(ObjectRecord* object, uint8_t own[kMovementOwnBytes]) {
  const int32_t type = object->Motion()->MoveType;
  const uint8_t* from = object->Movement()->Own;
  if (PlainMovement(type)) {
    memcpy(own, from, kMovementOwnBytes);
    return;
  }
  // The caller's record is not initialised, so the words that no branch sets have to be cleared
  // here.
  memset(own, 0, kMovementOwnBytes);
  if (type == kMovePlatform) {
    const auto* p = reinterpret_cast<const PlatformMovement*>(from);
    const int32_t numbers[kPlatformNumbers] = {p->PlatformState, p->HSpeed88, p->VSpeed88, p->Gravity,
                                               p->JumpStrength,  p->JumpControl, p->FootX, p->FootY,
                                               p->StepHeight,    p->HControlFrozen, p->NoJump};
    for (uint32_t i = 0; i < kPlatformNumbers; ++i) PutWord(own, i, static_cast<uint32_t>(numbers[i]));
    // The shift by one keeps object 0 apart from no object: riding object 0 is stored as 1, object
    // 7 as 8, and nothing ridden as 0. Whether something is ridden is told by RiddenCreation, not
    // by the number.
    PutWord(own, kPlatformLinkWord, p->RiddenCreation ? p->RiddenNumber + 1 : 0);
    PutWord(own, kPlatformLinkXWord, static_cast<uint32_t>(p->RiddenX));
    PutWord(own, kPlatformLinkYWord, static_cast<uint32_t>(p->RiddenY));
  } else if (type == kMovePath) {
    const auto* p = reinterpret_cast<const PathMovement*>(from);
    const int32_t numbers[] = {p->PathSpeed,  p->NodeYFactor, p->NodeXFactor, p->NodeLength, p->NodeStartX,
                               p->NodeStartY, p->NodeEndX,    p->NodeEndY,    p->NodeIndex};
    for (uint32_t i = 0; i < 9; ++i) PutWord(own, i, static_cast<uint32_t>(numbers[i]));
    // The path data lies at another address after loading, so the pointer goes as a distance from
    // its start. Without a path or a current node the word is 0.
    PutWord(own, kPathNodeWord, p->PathData && p->CurrentNode ? static_cast<uint32_t>(p->CurrentNode - p->PathData) : 0);
    PutWord(own, kPathReversedWord, static_cast<uint32_t>(p->Reversed));
    PutWord(own, kPathProgressWord, p->NodeProgress);
    PutWord(own, kPathOriginWord, static_cast<uint32_t>(p->PathOriginX));
    PutWord(own, kPathOriginWord + 1, static_cast<uint32_t>(p->PathOriginY));
    PutWord(own, kPathPauseWord, static_cast<uint32_t>(p->PauseRemaining));
    PutWord(own, kPathNodeLoopWord, p->NodeReachedLoop);
    PutWord(own, kPathEndLoopWord, p->PathEndLoop);
    // This offset is shifted by one, unlike the current node's: a node at offset 24 goes as 25,
    // and 0 says that no node was reached yet.
    PutWord(own, kPathLastNodeWord,
            p->PathData && p->LastNodeName ? static_cast<uint32_t>(p->LastNodeName - p->PathData) + 1 : 0);
  } else if (type == kMoveShot) {
    const auto* s = reinterpret_cast<const ShotMovement*>(from);
    PutWord(own, kShotBodyWord, 0xFFFFFFFF);  // the engine's body is made again by the engine
    PutWord(own, kShotPendingWord, static_cast<uint32_t>(s->AttachPending));
    // The shooter matters while the shot waits to be attached; otherwise its number is not kept.
    PutWord(own, kShotShooterWord, s->AttachPending ? s->ShooterNumber : 0);
  }
}

// The links of the movements read from a file, once every object is back:
// a platform's linked object and a waiting shot's shooter take the creation
// numbers of the objects now at their numbers (none when the slot is empty).
void ResolveMovementLinks(RunFrame* run) {
  // A second pass is needed because a movement can name an object with a higher number, which does
  // not exist yet while the movement's own record is read.
  for (uint32_t i = 0; i < run->MaxObjects; ++i) {
    ObjectRecord* object = run->ObjectTable[i].object;
    if (!object || !(object->ObjectFlags & kObjMovements)) continue;
    const int32_t type = object->Motion()->MoveType;
    auto liveAt = [&](uint32_t number) {
      return number < run->MaxObjects ? run->ObjectTable[number].object : nullptr;
    };
    if (type == kMovePlatform) {
      auto* p = reinterpret_cast<PlatformMovement*>(object->Movement()->Own);
      // Passes over a platform whose link is settled or absent; kLinkPending is set by
      // UnpackMovementOwn when the file names an object.
      if (p->RiddenCreation != kLinkPending) continue;
      const ObjectRecord* ridden = liveAt(p->RiddenNumber);
      p->RiddenCreation = ridden ? ridden->CreationNumber : 0;
      if (!ridden) p->RiddenNumber = 0;
    } else if (type == kMoveShot) {
      auto* s = reinterpret_cast<ShotMovement*>(object->Movement()->Own);
      if (s->ShooterCreation != kLinkPending) continue;
      const ObjectRecord* shooter = liveAt(s->ShooterNumber);
      s->ShooterCreation = shooter ? shooter->CreationNumber : 0;
      // The same pair of values, creation 0 and number 0xFFFF, that UnpackMovementOwn gives a shot
      // that is not waiting.
      if (!shooter) s->ShooterNumber = 0xFFFF;
    }
  }
}

// Fills the movement's private fields from the file's words. The object must already run a
// movement of the stored type, because the words are read by that type and a path is checked
// against the data its start supplied. Within each branch the checks come before the first write,
// so a refused record leaves the movement as its start made it.
int UnpackMovementOwn(ObjectRecord* object, const uint8_t own[kMovementOwnBytes]) {
  const int32_t type = object->Motion()->MoveType;
  uint8_t* to = object->Movement()->Own;
  const uint32_t table = object->Frame ? object->Frame->MaxObjects : 0;
  if (PlainMovement(type)) {
    memcpy(to, own, kMovementOwnBytes);
  } else if (type == kMovePlatform) {
    const uint32_t link = GetWord(own, kPlatformLinkWord);
    // The word is a number plus one, so the table's size itself is still valid: with 100 slots,
    // 100 names object 99 and 101 is refused.
    if (link > table) return kPositionReadError;
    auto* p = reinterpret_cast<PlatformMovement*>(to);
    int32_t* numbers[kPlatformNumbers] = {&p->PlatformState, &p->HSpeed88, &p->VSpeed88, &p->Gravity,
                                          &p->JumpStrength,  &p->JumpControl, &p->FootX, &p->FootY,
                                          &p->StepHeight,    &p->HControlFrozen, &p->NoJump};
    for (uint32_t i = 0; i < kPlatformNumbers; ++i) *numbers[i] = static_cast<int32_t>(GetWord(own, i));
    p->Hit = 0;
    p->RiddenNumber = link ? link - 1 : 0;
    // Marks the link for ResolveMovementLinks, which runs when the ridden object has been made
    // again and its creation number is known.
    p->RiddenCreation = link ? kLinkPending : 0;
    p->RiddenX = static_cast<int32_t>(GetWord(own, kPlatformLinkXWord));
    p->RiddenY = static_cast<int32_t>(GetWord(own, kPlatformLinkYWord));
  } else if (type == kMovePath) {
    auto* p = reinterpret_cast<PathMovement*>(to);
    const uint32_t node = GetWord(own, kPathNodeWord), last = GetWord(own, kPathLastNodeWord);
    const int32_t index = static_cast<int32_t>(GetWord(own, 8));
    // The offsets become pointers into the path data below, so both must fall on a node of this
    // path, and the node index must lie below the count in the first word of the data. The reached
    // node's offset has its shift by one taken off before the test.
    if (!p->PathData || !IsPathNodeOffset(p->PathData, p->PathSize, node) ||
        (last && !IsPathNodeOffset(p->PathData, p->PathSize, last - 1)) || index < 0 ||
        static_cast<uint32_t>(index) >= ReadU16(p->PathData))
      return kPositionReadError;
    int32_t* numbers[] = {&p->PathSpeed,  &p->NodeYFactor, &p->NodeXFactor, &p->NodeLength, &p->NodeStartX,
                          &p->NodeStartY, &p->NodeEndX,    &p->NodeEndY,    &p->NodeIndex};
    for (uint32_t i = 0; i < 9; ++i) *numbers[i] = static_cast<int32_t>(GetWord(own, i));
    p->CurrentNode = p->PathData + node;
    p->Reversed = static_cast<int32_t>(GetWord(own, kPathReversedWord));
    p->NodeProgress = GetWord(own, kPathProgressWord);
    p->PathOriginX = static_cast<int32_t>(GetWord(own, kPathOriginWord));
    p->PathOriginY = static_cast<int32_t>(GetWord(own, kPathOriginWord + 1));
    p->PauseRemaining = static_cast<int32_t>(GetWord(own, kPathPauseWord));
    p->NodeReachedLoop = GetWord(own, kPathNodeLoopWord);
    p->PathEndLoop = GetWord(own, kPathEndLoopWord);
    p->LastNodeName = last ? p->PathData + last - 1 : nullptr;
  } else if (type == kMoveShot) {
    auto* s = reinterpret_cast<ShotMovement*>(to);
    const int32_t pending = static_cast<int32_t>(GetWord(own, kShotPendingWord));
    const uint32_t shooter = GetWord(own, kShotShooterWord);
    // The shooter's number is checked for a waiting shot only; for another shot the word is
    // ignored and replaced by 0xFFFF.
    if (pending && shooter >= table) return kPositionReadError;
    s->AttachPending = pending;
    s->ShooterNumber = pending ? shooter : 0xFFFF;
    s->ShooterCreation = pending ? kLinkPending : 0;
    if (s->AttachPending) NotePendingShot(object);
  }
  return kPositionOk;
}

// ---- Messages, files and dialogs ------------------------------------------------

void ShowPositionMessageBox(PlayerApp* app, int stringId) {
  // Without bit 0 of ShowErrors nothing is shown, and the load or save still reports its failure
  // through its return value.
  if (!(ShowErrors & 1)) return;
  wchar_t text[512];
  FormatErrorMessage(stringId, text, 512);
  MessageBoxW(app && app->FrameWindow ? app->FrameWindow : Host.MainWindow, text, app ? app->Name : L"", MB_OK);
}

// Asks for a file name with the common dialogs. On entry `name` must hold a terminated string,
// because the dialog offers it as the initial name; ChoosePositionFileName empties it beforehand.
// The capacity is in characters, not bytes.
bool RunFileDialog(PlayerApp* app, bool save, wchar_t* name, uint32_t capacity) {
  OPENFILENAMEW ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = app ? app->FrameWindow : nullptr;
  ofn.lpstrFilter = L"Application Position\0*.vls\0\0";
  ofn.lpstrFile = name;
  ofn.nMaxFile = capacity;
  ofn.lpstrDefExt = L"vlp";
  ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
  // The application stands still while the dialog is open. It is resumed before the result is
  // looked at, so a cancelled dialog resumes it too.
  PauseApplication();
  const BOOL chosen = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
  ResumeApplication();
  return chosen != FALSE;
}

// The display flag of a Direct3D display module (the rendering pass's).
constexpr uint16_t kDisplayModuleFlag = 0x10;
bool FullScreenDirect3D() { return FullScreenOn && (Host.DisplayFlags & kDisplayModuleFlag); }

// Takes a pending name (freed) into `name`.
bool TakeName(wchar_t*& pending, wchar_t* name, uint32_t capacity) {
  if (!pending) return false;
  wcsncpy(name, pending, capacity - 1);
  // wcsncpy writes no terminator when the source fills the count.
  name[capacity - 1] = 0;
  // The pending name is used up even when it is empty; the false result then sends
  // ChoosePositionFileName on to its next source.
  FreeAndClear(pending);
  return name[0] != 0;
}

// A name without extension gets ".vlp".
void AddExtension(wchar_t* name, uint32_t capacity) {
  const wchar_t* slash = wcsrchr(name, L'\\');
  const wchar_t* dot = wcsrchr(name, L'.');
  // A dot counts when it comes after the last backslash: in C:\v1.2\save it belongs to the folder,
  // so the name still gets the extension. The length test leaves room for the terminator: with a
  // capacity of 260 a name of up to 255 characters is extended, to 259.
  if ((!dot || (slash && dot < slash)) && wcslen(name) + 4 < capacity) wcscat(name, L".vlp");
}

}  // namespace

// The message box, the file dialog and the writing of bytes are reached through these pointers, so
// a test can put its own routines in their place.
PositionHooksForTests PositionSeams = {ShowPositionMessageBox, RunFileDialog, WriteBytesToFile};

namespace {
bool WriteToFile(void* context, const uint8_t* data, uint32_t n) {
  return PositionSeams.WriteBytes(static_cast<HANDLE>(context), data, n);
}
}  // namespace

// ---- Choosing the files --------------------------------------------------------------

bool ChoosePositionFileName(bool save, wchar_t* name, uint32_t capacity) {
  // Looks for a name in a fixed order: the one pending in the run, then, for loading, the
  // application's start position, and last the dialog. A pending name is consumed, so a second
  // call does not get it again. False means that there is no file to work on.
  PlayerApp* app = CurrentApp();
  RunFrame* run = CurrentRunFrame();
  name[0] = 0;
  if (run && TakeName(run->PositionFileName, name, capacity)) return true;
  if (!save && app && TakeName(app->StartPosition, name, capacity)) return true;
  // Saving without a pending name fails here instead of opening a dialog over a full-screen
  // Direct3D display. Loading is not held back by this test.
  if (save && FullScreenDirect3D()) return false;
  if (!PositionSeams.FileDialog(app, save, name, capacity)) return false;
  return name[0] != 0;
}

int CreatePositionFile(HANDLE* file, wchar_t* name, wchar_t* temp) {
  *file = INVALID_HANDLE_VALUE;
  // Gives 1 with the temporary file open for writing, its path in `temp` and the final path in
  // `name`, both of which need room for MAX_PATH characters. SaveAppPosition later moves the one
  // over the other, or deletes it.
  if (!ChoosePositionFileName(true, name, MAX_PATH)) return 0;
  AddExtension(name, MAX_PATH);
  // The new file beside the old one, which stays whole until the new one is.
  wchar_t folder[MAX_PATH];
  wcsncpy(folder, name, MAX_PATH - 1);
  folder[MAX_PATH - 1] = 0;
  wchar_t* slash = wcsrchr(folder, L'\\');
  // The temporary file goes into the folder of the final one, so that the later move stays on one
  // volume, which MoveFileExW needs without its copy flag. For C:\games\a.vlp the folder is
  // C:\games\, and for a bare name it is the current one.
  if (slash)
    slash[1] = 0;
  else
    wcscpy(folder, L".");
  // With a unique number of 0 this call also creates the empty file, which is why a failed open
  // below has to delete it.
  if (!GetTempFileNameW(folder, L"vlp", 0, temp)) return 0;
  *file = CreateFileW(temp, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (*file == INVALID_HANDLE_VALUE) DeleteFileW(temp);
  return *file != INVALID_HANDLE_VALUE;
}

int OpenPositionFile(wchar_t* name, HANDLE* file, int32_t* frame) {
  *frame = -1;
  // A handle passed in is used as it is, and then `name` is not filled in.
  if (*file != INVALID_HANDLE_VALUE) return 1;
  if (!ChoosePositionFileName(false, name, MAX_PATH)) return 0;
  *file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Gives 1 even when the file could not be opened. The callers tell the cases apart by the
  // handle: 0 means that no file was chosen, which stays silent, while 1 with an invalid handle
  // leads to a read error message.
  return 1;
}


namespace {

// ---- Saving ---------------------------------------------------------------------------

constexpr int16_t kNoInstance = static_cast<int16_t>(0x8000);
constexpr int kWriteErrorString = 140;

// The size of the name with its terminator: "Play" gives 10. It is capped at 0xFFFE because the
// header stores it in 16 bits and it must stay even. Saving and the check in SameApplication both
// use it, so they measure a name alike.
uint32_t NameBytes(const wchar_t* name) {
  const size_t bytes = (wcslen(name) + 1) * 2;
  return bytes < 0xFFFE ? static_cast<uint32_t>(bytes) : 0xFFFE;
}

// The definitions of type 2 and above that the frame uses.
uint32_t UsedDefinitionCount(PlayerApp* app, FrameData* frame) {
  // Sets the State bits counted below, so it has to run first. The count goes into the file, and
  // EmptyFrame also uses it to size the table of object infos.
  MarkObjectDefsUsedInFrame(app, frame);
  uint32_t used = 0;
  for (uint32_t i = 0; i < app->DefCount; ++i)
    if ((app->Defs[i].State & kDefUsedInFrame) && app->Defs[i].Type >= kTypeAnimated) ++used;
  return used;
}

// wchar_t has 16 bits on Windows, the same as the file's text units, so texts are passed on
// without conversion.
const uint16_t* Units(const wchar_t* text) { return reinterpret_cast<const uint16_t*>(text); }

const uint16_t* const* Units(const wchar_t* const* texts) { return reinterpret_cast<const uint16_t* const*>(texts); }

// The elapsed time is shifted by one so that 0 can mean that no transition runs: a fade just begun
// gives 1, one at 250 gives 251. SetFadeTime takes the one off again.
uint32_t TransitionTime(void* fade) {
  auto* t = static_cast<ObjectTransition*>(fade);
  return t && t->Transition ? t->Transition->GetElapsed() + 1 : 0;
}

// Describes a shader by its user value, with which the load finds it again through
// CreateEffectFromBank, and by its parameters. Just the part before Params is cleared, so entries
// from Count on hold nothing of use. A missing effect gives Index, Colour and Count of 0.
void FillShaderBlock(CEffectEx* effect, ShaderBlock* block) {
  memset(block, 0, offsetof(ShaderBlock, Params));
  if (!effect) return;
  block->Index = effect->GetUserValue();
  block->Colour = static_cast<uint32_t>(effect->GetIndex());
  const int count = effect->GetParamCount();
  // Keeps the count between 0 and kMaxShaderParams, the room in Params. Parameters beyond that are
  // not stored.
  block->Count = count < 0 ? 0 : count > static_cast<int>(kMaxShaderParams) ? kMaxShaderParams : count;
  for (int i = 0; i < block->Count; ++i) {
    const int type = effect->GetParamType(i);
    if (type == kEffectParamFloat) {
      const float f = effect->GetParamFloat(i);
      // A float goes as its bit pattern, 1.0 as 0x3F800000, and is not rounded to an integer.
      memcpy(&block->Params[i], &f, 4);
    } else {
      // A texture has no value that the file could hold. It goes as 0, and ApplyShaderBlock leaves
      // the new effect's texture alone.
      block->Params[i] = type == kEffectParamTexture ? 0 : static_cast<uint32_t>(effect->GetParamInt(i));
    }
  }
}

// Sets the stored parameters on an effect, which must not be null. The number set is the smaller
// of the block's count and the effect's own, and the effect says how each word is to be read, so a
// shader whose parameter types have changed reads the words by its new types.
void ApplyShaderBlock(CEffectEx* effect, const ShaderBlock& block) {
  effect->SetIndex(static_cast<int>(block.Colour));
  const int count = effect->GetParamCount();
  for (int i = 0; i < block.Count && i < count; ++i) {
    const int type = effect->GetParamType(i);
    if (type == kEffectParamFloat) {
      float f;
      memcpy(&f, &block.Params[i], 4);
      effect->SetParamFloat(i, f);
    } else if (type != kEffectParamTexture) {
      effect->SetParamInt(i, static_cast<int>(block.Params[i]));
    }
  }
}

// Writes one position, a method for each section. The methods return false at the first failed
// write, and the && chains then stop the sections that follow. The file handle belongs to the
// caller, who also closes it.
class PositionSaver {
 public:
  PositionSaver(HANDLE file, PlayerApp* app, FrameData* frame, RunFrame* run)
      : file_(file), out_(file), app_(app), frame_(frame), run_(run) {}

  // The order of the calls is the order of the file and has to match the reader. The flush at the
  // end is part of the result, because the last bytes may still be in the buffer and fail there.
  bool Save() {
    return Header() && FrameRun() && Players() && Globals() && Objects() && Links() && GlobalStore() &&
           EventStates() && Effect() && out_.Flush();
  }

 private:
  bool Header() {
    const wchar_t* name = app_->Name ? app_->Name : L"";
    const uint32_t bytes = NameBytes(name);
    static const uint16_t kNul = 0;
    // The name goes without its last unit, followed by a separate terminator, so that a name cut
    // by NameBytes ends in one as well. The name and PositionOptions are what SameApplication
    // compares, and the frame number decides whether a load must change frames first.
    return out_.Write(kPositionMagic, sizeof kPositionMagic) && out_.U16(kPositionFileVersion) && out_.U16(bytes) &&
           out_.Write(name, bytes - 2) && out_.Write(&kNul, 2) && out_.U32(run_->PositionOptions) &&
           out_.U16(static_cast<uint16_t>(app_->CurrentFrame));
  }

  bool FrameRun() {
    FrameRunRecord r = {};
    r.PlayerCount = run_->PlayerCount;
    r.MousePlayers = run_->MousePlayers;
    r.RunFrameFlags = run_->RunFrameFlags;
    r.ScrollX = run_->ScrollX;
    r.ScrollY = run_->ScrollY;
    r.LoopCount = run_->LoopCount;
    r.ElapsedMs = run_->ElapsedMs;
    // The start time goes relative to the present clock, because the clock reads differently when
    // the position is loaded. With a start of 5000 at time 8000 the file holds -3000; loaded at
    // time 1000, the start wraps below 0 in 32 bits, and the clock minus the start is still 3000.
    r.StartMsDelta = static_cast<int32_t>(run_->FrameStartMs - GetElapsedMilliseconds());
    // The record's InitWord carries the run's ControlsMask; FrameTarget::FrameRun puts it back in
    // the same field.
    r.InitWord = run_->ControlsMask;
    r.CreationCounter = run_->CreationCounter;
    r.RandomSeed = run_->RandomSeed;
    r.PendingScrollX = run_->PendingScrollX;
    r.PendingScrollY = run_->PendingScrollY;
    r.WindowWidth = run_->WindowWidth;
    r.WindowHeight = run_->WindowHeight;
    memcpy(r.HandleRect, run_->HandleRect, sizeof r.HandleRect);
    memcpy(r.ActivityRect, run_->ActivityRect, sizeof r.ActivityRect);
    r.CatchUpPasses = static_cast<uint32_t>(run_->CatchUpPasses);
    r.CatchUpTarget = run_->CatchUpTarget;
    r.PassCounter = run_->PassCounter;
    r.ScrollDeltaX = run_->ScrollDeltaX;
    r.ScrollDeltaY = run_->ScrollDeltaY;
    r.MouseIdleMs = run_->MouseIdleMs;
    FrameRecord f = {};
    memcpy(f.Scroll, frame_->FrameScroll, sizeof f.Scroll);
    f.Width = frame_->Header.Width;
    f.Height = frame_->Header.Height;
    memcpy(f.VirtualRect, frame_->VirtualRect, sizeof f.VirtualRect);
    f.Background = frame_->Header.BackgroundColour;
    if (!WriteFrameRunRecord(out_, r) || !WriteFrameRecord(out_, f)) return false;
    // No count goes before the layers: on loading, FrameTarget::LayerCount answers with the
    // frame's own.
    for (int32_t i = 0; i < frame_->LayerCount; ++i) {
      const FrameLayer& layer = frame_->Layers[i];
      const LayerRecord l = {layer.OffsetX, layer.OffsetY, layer.PendingOffsetX, layer.PendingOffsetY,
                             layer.Flags,   layer.CoefX,   layer.CoefY};
      if (!WriteLayerRecord(out_, l)) return false;
    }
    return true;
  }

  bool Players() {
    // The scores of four players and then their lives go in any case. An application without the
    // arrays writes -1 in their place, and on loading such an application skips them.
    for (int i = 0; i < 4; ++i)
      if (!out_.I32(app_->PlayersScores ? app_->PlayersScores[i] : ~0)) return false;
    for (int i = 0; i < 4; ++i)
      if (!out_.I32(app_->PlayersLives ? app_->PlayersLives[i] : ~0)) return false;
    return true;
  }

  bool Globals() {
    // The global values can belong to another application than the current one, and the strings
    // have their own lookup. Each array is written with the count of its owner.
    const PlayerApp* values = GetGlobalValuesOwner(app_);
    if (!out_.U32(values->GlobalValueCount) || !WriteRunValues(out_, values->GlobalValues, values->GlobalValueCount))
      return false;
    const PlayerApp* strings = GetGlobalStringsOwner(app_);
    if (!out_.U32(strings->GlobalStringCount) ||
        !WriteTexts(out_, Units(strings->GlobalStrings), strings->GlobalStringCount))
      return false;
    return out_.U32(UsedDefinitionCount(app_, frame_));
  }

  bool Objects() {
    uint32_t live = 0;
    // The count goes before the records, so this loop and the next must pick the same objects:
    // those in the table with a creation number other than 0.
    for (uint32_t i = 0; i < run_->MaxObjects; ++i)
      if (ObjectRecord* o = run_->ObjectTable[i].object) live += o->CreationNumber != 0;
    if (!out_.U32(live)) return false;
    for (uint32_t i = 0; i < run_->MaxObjects; ++i) {
      ObjectRecord* o = run_->ObjectTable[i].object;
      if (o && o->CreationNumber && !Object(o)) return false;
    }
    return true;
  }

  // Writes one object with a variable set of parts. The common record goes first because its
  // ObjectFlags tell which parts follow; the movement, animation, sprite and values parts depend
  // on its bits. FrameTarget has a matching method for each part, and a part added here must be
  // read at the same place.
  bool Object(ObjectRecord* o) {
    CommonRecord c = {};
    c.Number = o->Number;
    c.PlacementIndex = o->PlacementIndex;
    c.DefHandle = o->DefHandle;
    c.CreationNumber = o->CreationNumber;
    c.XFraction = o->XFraction;
    c.X = o->X;
    c.YFraction = o->YFraction;
    c.Y = o->Y;
    c.HotX = o->HotX;
    c.HotY = o->HotY;
    c.Width = o->Width;
    c.Height = o->Height;
    memcpy(c.Rect, o->Rect, sizeof c.Rect);
    c.ObjectFlags = o->ObjectFlags;
    c.RunFlags = o->RunFlags;
    c.Layer = o->Layer;
    c.Identifier = o->Identifier;
    if (!WriteCommonRecord(out_, c)) return false;
    // The condition identifiers of this pass, with their closing 0.
    const auto* list = static_cast<const uint32_t*>(o->CurrentConditions);
    // The limit keeps the size within its 16-bit field: 0x3FFE identifiers and the closing 0 take
    // 0xFFFC bytes. Three identifiers take 16 bytes, and an object without a list writes a size of
    // 0.
    uint32_t words = 0;
    while (list && words < 0x3FFE && list[words]) ++words;
    const uint32_t listBytes = list ? 4 * (words + 1) : 0;
    static const uint32_t kEnd = 0;
    if (!out_.U16(static_cast<uint16_t>(listBytes)) || (list && (!out_.Write(list, 4 * words) || !out_.Write(&kEnd, 4))))
      return false;
    if (const MotionArea* m = o->Motion()) {
      MotionRecord r = {};
      // Routine addresses mean nothing in a later run, so the fade routines go as small codes. A
      // code of 0 stands for whatever other routine is set, and the load then keeps the one from
      // the object's creation.
      r.MoveRoutineKind = m->MoveRoutine == OnObjectDisappearDone;
      r.AnimateRoutineKind = m->AnimateRoutine == OnObjectAppearDone ? 1 : m->AnimateRoutine == OnObjectDisappearDone ? 2 : 0;
      r.Player = m->Player;
      r.MoveType = m->MoveType;
      r.WantedAnimation = m->WantedAnimation;
      r.Image = m->Image;
      r.ScaleX = m->ScaleX;
      r.ScaleY = m->ScaleY;
      r.Angle = m->Angle;
      r.Direction = m->Direction;
      r.Speed = m->Speed;
      r.MinSpeed = m->MinSpeed;
      r.MaxSpeed = m->MaxSpeed;
      r.PreviousX = m->PreviousX;
      r.PreviousY = m->PreviousY;
      r.PreviousImage = m->PreviousImage;
      r.PreviousAngle = m->PreviousAngle;
      r.PreviousDirection = m->PreviousDirection;
      memcpy(r.PreviousRect, m->PreviousRect, sizeof r.PreviousRect);
      r.AppearTime = TransitionTime(m->AppearTransition);
      r.DisappearTime = TransitionTime(m->DisappearTransition);
      if (!WriteMotionRecord(out_, r)) return false;
    }
    if (o->ObjectFlags & kObjMovements) {
      const MovementPart* m = o->Movement();
      MovementRecord r;  // every field set below
      r.Acceleration = m->Acceleration;
      r.Deceleration = m->Deceleration;
      r.AccelerationStep = m->AccelerationStep;
      r.MoveInterrupted = m->MoveInterrupted;
      r.WrapSides = m->WrapSides;
      r.MovementIndex = static_cast<uint16_t>(m->MovementIndex);
      PackMovementOwn(o, r.Own);
      if (!WriteMovementRecord(out_, r)) return false;
      if (o->Motion()->MoveType == kMovePlugin) {
        // The plug-in writes to the handle itself, so the buffered records before its data must be
        // in the file first. An object without a plug-in instance adds nothing here.
        if (PluginMovementInstance* plugin = ObjectPluginMovement(o))
          if (!out_.Flush() || !plugin->Service(o, kPluginMovementSave, reinterpret_cast<intptr_t>(file_)))
            return false;
      }
    }
    if (AnimationPart* a = (o->ObjectFlags & kObjAnimations) ? o->Animation() : nullptr) {
      uint32_t size = 0;
      const uint8_t* data = ObjectDefinitionData(o, &size);
      // The two record pointers go as offsets: the animation from the start of the definition's
      // data, the direction from its animation. They are words 5 and 8 of the record, and 0 stands
      // for a null pointer.
      const uint32_t record = a->AnimationRecord && data ? static_cast<uint32_t>(a->AnimationRecord - data) : 0;
      const uint32_t direction =
          a->DirectionRecord && a->AnimationRecord ? static_cast<uint32_t>(a->DirectionRecord - a->AnimationRecord) : 0;
      const AnimationRecord r = {{a->ForcedAnimation, a->ForcedDirection, a->ForcedSpeed, a->AnimationStopped,
                                  a->CurrentAnimation, static_cast<int32_t>(record), a->CurrentDirection,
                                  a->LastDefinedDirection, static_cast<int32_t>(direction), a->SpeedUsed,
                                  a->MinAnimSpeed, a->MaxAnimSpeed, a->AnimSpeedRange, a->FrameAccumulator,
                                  a->AnimSpeed, a->RepeatCount, a->LoopBackFrame, a->CurrentAnimFrame, a->FrameCount,
                                  a->ForcedFrame}};
      if (!WriteAnimationRecord(out_, r)) return false;
    }
    if (SpritePart* p = (o->ObjectFlags & kObjSprite) ? o->Sprite() : nullptr) {
      const bool shader = IsShaderInk(p->InkEffect);
      SpriteRecord r = {p->FlashInterval, p->FlashCountdown, p->Layer,   p->Order,
                        p->SpriteFlags,   p->BackgroundColour, p->InkEffect, static_cast<uint32_t>(p->InkParam),
                        p->State,         p->FirstFlags};
      // For a shader ink InkParam is the address of the effect, which is useless in a file. The
      // shader block that follows replaces it, and the ownership bit is left out because the load
      // decides it by the effect it makes.
      if (shader) {
        r.InkParam = 0;
        r.State &= ~kSpriteOwnEffect;
      }
      if (!WriteSpriteRecord(out_, r)) return false;
      if (shader) {
        ShaderBlock block;
        FillShaderBlock(reinterpret_cast<CEffectEx*>(p->InkParam), &block);
        if (!WriteShaderBlock(out_, block)) return false;
      }
    }
    if (ValuesPart* v = (o->ObjectFlags & kObjValues) ? o->Values() : nullptr) {
      // A missing array or a negative count goes as 0, so the count written agrees with the
      // entries after it.
      const uint32_t values = v->Values && v->ValueCount > 0 ? static_cast<uint32_t>(v->ValueCount) : 0;
      const uint32_t strings = v->Strings && v->StringCount > 0 ? static_cast<uint32_t>(v->StringCount) : 0;
      if (!out_.U32(values) || !WriteRunValues(out_, v->Values, values)) return false;
      if (!out_.U32(strings) || !WriteTexts(out_, Units(v->Strings), strings)) return false;
      if (!out_.U32(v->Flags)) return false;
    }
    const int16_t type = o->ObjectType;
    if ((type >= kTypeText && type <= 7) || type == kTypeSubApplication) {
      uint8_t data[80];
      PackKindData(o, data);
      if (!out_.Write(data, sizeof data)) return false;
      if (type == kTypeText) {
        const TextObjectData* t = KindData<TextObjectData>(o);
        const wchar_t* text = t ? t->TextBuffer : nullptr;
        // The text ends at its terminator or at the end of the buffer, whichever comes first. The
        // buffer's size is in bytes, so one of 10 bytes is read for at most 5 characters.
        uint32_t length = 0;
        while (text && 2 * (length + 1) <= t->TextBufferSize && text[length]) ++length;
        if (!WriteSizedText(out_, Units(text), length)) return false;
      }
    }
    // Rich text and sub-applications have save routines that write to the handle themselves, after
    // a flush. Where no routine is installed nothing is written, so OwnData needs the matching
    // load routine installed or absent in the same way.
    int (*kind)(ObjectRecord*, HANDLE) = type == kTypeRichText ? PositionKinds.SaveRichText
                                          : type == kTypeSubApplication ? PositionKinds.SaveSubApp
                                                                        : nullptr;
    if (kind && (!out_.Flush() || !kind(o, file_))) return false;
    if (type >= kTypeFirstExtension) {
      ExtensionRoutines* routines = ExtensionRoutinesOfType(app_, type);
      const auto save = routines ? reinterpret_cast<PluginSaveRoutine>(routines->SaveRunObject) : nullptr;
      // The identifier lets the load notice that another extension now stands at this type number.
      // The byte after it says whether the extension wrote a block of its own, whose length is not
      // stored.
      if (!out_.U32(routines ? routines->Info.Identifier : 0) || !out_.U8(save ? 1 : 0)) return false;
      if (save && (!out_.Flush() || !save(o, file_))) return false;
    }
    return true;
  }

  // The sprites of each layer back to front, then the instances of each
  // definition in their order.
  bool Links() {
    struct Entry {
      SpriteRec* sprite;
      uint16_t number;
    };
    Entry* entries = AllocZeroArray<Entry>(run_->MaxObjects + 1);
    // Serves both parts of the section. The second needs room for each object's number and for one
    // closing mark per definition.
    uint16_t* numbers = AllocZeroArray<uint16_t>(2 * (run_->MaxObjects + 1) + run_->ObjectInfoCount + 1);
    bool ok = entries && numbers;
    uint32_t count = 0;
    for (uint32_t i = 0; ok && i < run_->MaxObjects; ++i) {
      ObjectRecord* o = run_->ObjectTable[i].object;
      if (o && o->CreationNumber && o->Motion() && o->Motion()->Sprite &&
          (o->RunFlags & kRunHasSprite))
        entries[count++] = {o->Motion()->Sprite, static_cast<uint16_t>(i)};
    }
    // Sorted by sprite, each sprite of the display finds its object at once.
    std::sort(entries, entries + count, [](const Entry& a, const Entry& b) {
      // The number as a second key gives objects that share a sprite a definite order.
      return a.sprite != b.sprite ? a.sprite < b.sprite : a.number < b.number;
    });
    DisplayWindow* display = run_->Display;
    for (int32_t layer = 0; ok && layer < frame_->LayerCount; ++layer) {
      uint32_t n = 0;
      for (SpriteRec* s = display ? GetFirstSprite(display, -1, 0) : nullptr; s; s = GetNextSprite(display, s, 0)) {
        if (GetSpriteLayer(display, s) != layer) continue;
        // A sprite of the display that belongs to no listed object finds no match and is left out.
        const Entry* e = std::lower_bound(entries, entries + count, s,
                                          [](const Entry& a, const SpriteRec* b) { return a.sprite < b; });
        for (; e < entries + count && e->sprite == s; ++e) numbers[n++] = e->number;
      }
      // The size is in bytes: three sprites are announced as 6.
      ok = out_.U32(2 * n) && out_.Write(numbers, 2 * n);
    }
    uint32_t n = 0;
    for (uint32_t i = 0; ok && i < run_->ObjectInfoCount && run_->ObjectInfos[i].Handle != 0xFFFF; ++i) {
      // Follows the chain of instances until a negative number, which ends it; an empty slot ends
      // it too. With instances 4 and 2 for the first definition and 7 for the second, the section
      // holds 4, 2, 0xFFFF, 7, 0xFFFF and is announced as 10 bytes.
      for (int16_t k = run_->ObjectInfos[i].FirstInstance; k >= 0 && static_cast<uint32_t>(k) < run_->MaxObjects;) {
        ObjectRecord* o = run_->ObjectTable[k].object;
        if (!o) break;
        if (o->CreationNumber) numbers[n++] = static_cast<uint16_t>(k);
        k = o->NextInstance;
      }
      numbers[n++] = 0xFFFF;
    }
    ok = ok && out_.U32(2 * n) && out_.Write(numbers, 2 * n);
    FreeBlock(numbers);
    FreeBlock(entries);
    return ok;
  }

  bool GlobalStore() {
    // Writes the objects kept from frame to frame. An entry in memory holds the number of records,
    // their stride, a zero-terminated key of 16-bit units and then the records. An empty entry
    // goes as a size of 0, so the indexes of the others stay the same.
    const GlobalObjectStore* store = static_cast<const GlobalObjectStore*>(app_->GlobalObjects);
    const uint32_t count = store ? store->EntryCount : 0;
    if (!out_.U32(count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* entry = store->Entries[i];
      if (!entry) {
        if (!out_.U32(0)) return false;
        continue;
      }
      const uint32_t records = ReadU32(entry), stride = ReadU32(entry + 4);
      uint32_t key = 0;
      while (ReadU16(entry + 8 + 2 * key)) ++key;
      // With a key of two characters the head takes 8 + 2 * 3 = 14 bytes. Three records of 16
      // bytes then make an entry of 14 + 48 + 4 = 66, the last 4 being a spare word of 0.
      const uint32_t head = 8 + 2 * (key + 1);
      static const uint32_t kSpare = 0;
      // The stride tells the kind of entry: kGlobalTextStride marks records that begin with a
      // pointer to a text and cannot go as they are.
      if (stride != kGlobalTextStride) {
        const uint32_t size = head + records * stride + 4;
        if (!out_.U32(size) || !out_.Write(entry, size - 4) || !out_.Write(&kSpare, 4)) return false;
        continue;
      }
      // Text records go as {0, size in bytes, paragraph}, their texts after.
      if (!out_.U32(head + records * kFileTextStride + 4) || !out_.U32(records) || !out_.U32(kFileTextStride) ||
          !out_.Write(entry + 8, head - 8))
        return false;
      for (uint32_t r = 0; r < records; ++r) {
        const uint8_t* record = entry + head + static_cast<size_t>(r) * stride;
        // Writes 4 bytes of 0 for the pointer and the 8 bytes behind it, 12 in all, which
        // kFileTextStride has to match. The size word stays here, and the texts come after the
        // spare word in the same order.
        if (!out_.U32(0) || !out_.Write(record + sizeof(void*), 8)) return false;
      }
      if (!out_.Write(&kSpare, 4)) return false;
      for (uint32_t r = 0; r < records; ++r) {
        const uint8_t* record = entry + head + static_cast<size_t>(r) * stride;
        const void* text;
        // Copied as bytes because the key's length can leave the records unaligned.
        memcpy(&text, record, sizeof text);
        const uint32_t chars = text ? ReadU32(record + sizeof(void*)) / 2 : 0;
        if (!out_.U32(chars) || !out_.Write(text, 2 * chars)) return false;
      }
    }
    return true;
  }

  bool EventStates() {
    const uint8_t* program = frame_->eventProgram;
    // The file does not hold the event program, just its size and the state bytes that
    // ForEachEventState points out, so the program in memory at loading supplies the rest. A frame
    // without a program writes a size of 0.
    const uint32_t size = program ? frame_->eventProgramSize : 0;
    return out_.U32(size) &&
           ForEachEventState(program, size, [&](size_t at, uint32_t n) { return out_.Write(program + at, n); });
  }

  bool Effect() {
    const bool has = frame_->FrameEffect && frame_->FrameEffectSize >= 8;
    if (!out_.U32(has ? 1 : 0)) return false;
    if (!has) return true;
    const uint32_t code = ReadU32(frame_->FrameEffect);
    // The low 16 bits hold the kind of ink. For a shader the parameter goes as 0 and the shader's
    // block follows, as with the sprites.
    const bool shader = (code & 0xFFFF) == kInkShader;
    if (!out_.U32(code) || !out_.U32(shader ? 0 : ReadU32(frame_->FrameEffect + 4))) return false;
    if (!shader) return true;
    ShaderBlock block;
    FillShaderBlock(static_cast<CEffectEx*>(frame_->FrameEffectObject), &block);
    return WriteShaderBlock(out_, block);
  }

  HANDLE file_;
  PositionFileWriter out_;
  PlayerApp* app_;
  FrameData* frame_;
  RunFrame* run_;
};

}  // namespace

// Saves the running frame and gives 1 on success. With INVALID_HANDLE_VALUE it chooses a file
// itself and replaces it at the end; with a real handle it writes at the handle's position and
// leaves the file open, which lets a position be part of a larger file. A cancelled choice gives 0
// without a message.
int SaveAppPosition(HANDLE file) {
  PlayerApp* app = CurrentApp();
  FrameData* frame = CurrentFrame();
  RunFrame* run = CurrentRunFrame();
  if (!app || !frame || !run) return 0;
  wchar_t name[MAX_PATH], temp[MAX_PATH];
  const bool chosen = file == INVALID_HANDLE_VALUE;
  if (chosen && !CreatePositionFile(&file, name, temp)) return 0;
  bool saved = PositionSaver(file, app, frame, run).Save();
  if (chosen) {
    // The handle does not share deletion, so the temporary file must be closed before it can be
    // moved. If saving or moving fails, the temporary file is deleted and an earlier position
    // under that name stays as it was.
    CloseHandle(file);
    saved = saved && MoveFileExW(temp, name, MOVEFILE_REPLACE_EXISTING);
    if (!saved) DeleteFileW(temp);
  }
  if (!saved) {
    PositionSeams.ShowMessage(app, kWriteErrorString);
    return 0;
  }
  // The pass is marked after a successful save, with the same counter that a load uses for
  // PositionLoadMark.
  run->PositionSaveMark = run->LoopCount;
  return 1;
}


namespace {

// ---- Loading --------------------------------------------------------------------------

ObjectRecord* Live(RunFrame* run, uint16_t number) {
  ObjectRecord* o = run && number < run->MaxObjects ? run->ObjectTable[number].object : nullptr;
  // A creation number of 0 counts as no object, by the same rule with which PositionSaver::Objects
  // picks what it writes.
  return o && o->CreationNumber ? o : nullptr;
}

// Two object strings alike; null and the empty text are one.
bool SameText(const wchar_t* a, const wchar_t* b) {
  if (!a || !b) return (!a || !*a) && (!b || !*b);
  return wcscmp(a, b) == 0;
}

void SetFadeTime(void* fade, uint32_t time) {
  auto* t = static_cast<ObjectTransition*>(fade);
  // Takes off the one that TransitionTime added. The time must not be 0, which would wrap;
  // FinishObject tests for that before it calls.
  if (t && t->Transition) t->Transition->SetElapsed(time - 1);
}

// The running frame as the load rebuilds it.
class FrameTarget final : public PositionTarget {
 public:
  // The run may still be null here, when a position is loaded before the frame has started. The
  // reader and the handle are two views of one file, so a method that lets other code use the
  // handle has to call SyncFile before and ResumeFile after.
  FrameTarget(PlayerApp* app, FrameData* frame, PositionFileReader& in, HANDLE file)
      : run_(frame->Run), app_(app), frame_(frame), in_(in), file_(file) {}

  bool SameApplication(const uint8_t* name, uint32_t bytes, uint32_t word) override {
    const wchar_t* own = app_->Name ? app_->Name : L"";
    // Without a run the options come from StartPositionOptions, which RunPositionRequest stored
    // together with the file name before it asked for the jump to this frame.
    const uint32_t expected = run_ ? run_->PositionOptions : app_->StartPositionOptions;
    // The sizes are compared first, so memcmp does not read beyond the application's own name.
    return bytes == NameBytes(own) && !memcmp(name, own, bytes) && word == expected;
  }
  uint16_t FrameNumber() override { return static_cast<uint16_t>(app_->CurrentFrame); }

  // Takes the frame's run down and makes an empty one. The objects are destroyed while the run
  // still exists, and run_ is null until the new run is there, since the old pointer is no longer
  // valid. False leaves the frame without a usable run, and LoadPosition reports it as a lack of
  // memory.
  bool EmptyFrame() override {
    Media.StopSound(app_->Media, 1, 0);
    Media.StopSound(app_->Media, 2, 0);
    ReleaseLayerSprites(frame_, false);
    if (!(app_->Header.flags2 & kFlags2KeepSounds) && Hooks.StopAllSounds) Hooks.StopAllSounds();
    if (frame_->Run) DestroyAllObjects();
    if (Hooks.FreeEventProgramArrays) Hooks.FreeEventProgramArrays();
    if (frame_->Run) EndMouseCapture();
    FreeRunFrame();
    run_ = nullptr;
    const uint32_t used = UsedDefinitionCount(app_, frame_) + 1;
    // Grown when needed and not shrunk, and capped at 65535 because the count has 16 bits.
    if (used > frame_->objectInfoCount) frame_->objectInfoCount = static_cast<uint16_t>(used > 0xFFFF ? 0xFFFF : used);
    if (AllocRunFrame()) return false;
    run_ = frame_->Run;
    ClearObjectTable();
    ReleaseLayerSprites(frame_, false);
    if (ResetEventProgram()) return false;
    if (Hooks.PrepareEventProgram && Hooks.PrepareEventProgram()) return false;
    InitFrameRun();
    return true;
  }

  void FrameRun(const FrameRunRecord& r) override {
    run_->PlayerCount = r.PlayerCount;
    run_->MousePlayers = r.MousePlayers;
    run_->RunFrameFlags = r.RunFrameFlags;
    run_->ScrollX = r.ScrollX;
    run_->ScrollY = r.ScrollY;
    run_->LoopCount = r.LoopCount;
    run_->ElapsedMs = r.ElapsedMs;
    run_->FrameStartMs = static_cast<uint32_t>(r.StartMsDelta) + GetElapsedMilliseconds();
    run_->ControlsMask = r.InitWord;
    run_->CreationCounter = r.CreationCounter;
    run_->RandomSeed = r.RandomSeed;
    run_->PendingScrollX = r.PendingScrollX;
    run_->PendingScrollY = r.PendingScrollY;
    run_->WindowWidth = r.WindowWidth;
    run_->WindowHeight = r.WindowHeight;
    memcpy(run_->HandleRect, r.HandleRect, sizeof r.HandleRect);
    memcpy(run_->ActivityRect, r.ActivityRect, sizeof r.ActivityRect);
    run_->CatchUpPasses = static_cast<int32_t>(r.CatchUpPasses);
    run_->CatchUpTarget = r.CatchUpTarget;
    run_->PassCounter = r.PassCounter;
    run_->ScrollDeltaX = r.ScrollDeltaX;
    run_->ScrollDeltaY = r.ScrollDeltaY;
    run_->MouseIdleMs = r.MouseIdleMs;
    run_->PositionLoadMark = run_->LoopCount;
    // Kept aside because making the objects again advances the run's own counter; LinksDone puts
    // this value back.
    creationCounter_ = r.CreationCounter;
  }
  void Frame(const FrameRecord& r) override {
    memcpy(frame_->FrameScroll, r.Scroll, sizeof r.Scroll);
    frame_->Header.Width = r.Width;
    frame_->Header.Height = r.Height;
    memcpy(frame_->VirtualRect, r.VirtualRect, sizeof r.VirtualRect);
    frame_->Header.BackgroundColour = r.Background;
  }
  uint32_t LayerCount() override { return frame_->LayerCount > 0 ? static_cast<uint32_t>(frame_->LayerCount) : 0; }
  void Layer(uint32_t index, const LayerRecord& r) override {
    FrameLayer& layer = frame_->Layers[index];
    layer.OffsetX = r.OffsetX;
    layer.OffsetY = r.OffsetY;
    layer.PendingOffsetX = r.PendingOffsetX;
    layer.PendingOffsetY = r.PendingOffsetY;
    layer.Flags = r.Flags;
    layer.CoefX = r.CoefX;
    layer.CoefY = r.CoefY;
  }
  void Players(const int32_t scores[4], const int32_t lives[4]) override {
    if (app_->PlayersScores) memcpy(app_->PlayersScores, scores, 16);
    if (app_->PlayersLives) memcpy(app_->PlayersLives, lives, 16);
  }
  // Values and strings set while the application ran grew its arrays: a
  // fresh run holds fewer until they are read back.
  void ReserveGlobalValues(uint32_t count) override { GrowGlobalValues(app_, count); }
  void ReserveGlobalStrings(uint32_t count) override { GrowGlobalStrings(GetGlobalStringsOwner(app_), count); }
  uint32_t GlobalValueCount() override { return GetGlobalValuesOwner(app_)->GlobalValueCount; }
  void GlobalValue(uint32_t index, const RunValue& v) override {
    RunValue value = v;
    // A stored value of the string type becomes a default RunValue instead of entering the global
    // values.
    if (value.Type == kValueString) value = RunValue{};
    GetGlobalValuesOwner(app_)->GlobalValues[index] = value;
  }
  void GlobalValuesEnd(uint32_t stored) override {
    PlayerApp* owner = GetGlobalValuesOwner(app_);
    // Values beyond the stored ones are reset, so none survives from before the load: with 10
    // values and 6 in the file, numbers 6 to 9 go back to the default.
    for (uint32_t i = stored; i < owner->GlobalValueCount; ++i) owner->GlobalValues[i] = RunValue{};
  }
  uint32_t GlobalStringCount() override { return GetGlobalStringsOwner(app_)->GlobalStringCount; }
  void GlobalString(uint32_t index, uint16_t* text) override {
    PlayerApp* owner = GetGlobalStringsOwner(app_);
    FreeBlock(owner->GlobalStrings[index]);
    // Takes over the block, which is not copied: the caller must not free it, and it must be a
    // block that FreeBlock can release later.
    owner->GlobalStrings[index] = reinterpret_cast<wchar_t*>(text);
  }
  void GlobalStringsEnd(uint32_t stored) override {
    PlayerApp* owner = GetGlobalStringsOwner(app_);
    for (uint32_t i = stored; i < owner->GlobalStringCount; ++i) FreeAndClear(owner->GlobalStrings[i]);
  }
  uint32_t UsedDefinitions() override { return UsedDefinitionCount(app_, frame_); }
  uint32_t ObjectTableSize() override { return run_->MaxObjects; }

  // Makes the object in its old slot, then overwrites what the creation chose with the stored
  // fields. The number must be below ObjectTableSize, and an occupied slot means that the file
  // names the same object twice. The motion record is given along when there is one, because the
  // creation needs its direction.
  int CreateObject(const CommonRecord& c, const MotionRecord* motion) override {
    if (run_->ObjectTable[c.Number].object) return kPositionReadError;
    const ObjectDef* def = ObjectDefByHandle(c.DefHandle);
    if (!def || def->Type < kTypeAnimated) return kPositionAppVersion;
    // The definition's appearing fade waits unless it was running.
    auto fades = ObjectCalls.StartObjectTransition;
    const bool appearing = (c.RunFlags & kRunAppearing) != 0;
    if (!appearing) ObjectCalls.StartObjectTransition = nullptr;
    // The sprite record that follows makes the sprite again with its stored
    // settings: an animated object without a fade to start gets it made
    // there only, instead of made here and again there. A plug-in movement's
    // load may look at the sprite: its object's is made here as before.
    const bool spriteLater = !appearing && (c.ObjectFlags & kObjSprite) && motion && motion->MoveType != kMovePlugin;
    const int32_t number = CreateObjectInstance(c.PlacementIndex, c.DefHandle, c.X, c.Y,
                                                motion ? motion->Direction : -1, spriteLater ? kCreateSpriteLater : 0,
                                                c.Layer, c.Number);
    // Put back before the first return below; otherwise later objects would be made without their
    // fades.
    ObjectCalls.StartObjectTransition = fades;
    if (number != c.Number) return kPositionAppVersion;
    ObjectRecord* o = run_->ObjectTable[number].object;
    // The object is flagged as having a sprite but got none yet. Sprite takes this as its cue to
    // make one.
    spriteOwed_ = o->Motion() && (o->RunFlags & kRunHasSprite) && !o->Motion()->Sprite;
    // The parts the record holds are the definition's: a file that says
    // otherwise does not describe this object.
    constexpr uint32_t kParts = kObjMotionArea | kObjValues;
    // The exclusive or leaves the bits in which the two differ. A difference in a part bit would
    // make the following records write into parts that the object does not have.
    if ((o->ObjectFlags ^ c.ObjectFlags) & kParts) return kPositionReadError;
    o->CreationNumber = c.CreationNumber;
    o->XFraction = c.XFraction;
    o->X = c.X;
    o->YFraction = c.YFraction;
    o->Y = c.Y;
    o->HotX = c.HotX;
    o->HotY = c.HotY;
    o->Width = c.Width;
    o->Height = c.Height;
    memcpy(o->Rect, c.Rect, sizeof o->Rect);
    // The part bits come from the object just made, the other bits from the file.
    o->ObjectFlags = (c.ObjectFlags & ~kParts) | (o->ObjectFlags & kParts);
    o->RunFlags = c.RunFlags;
    o->Identifier = c.Identifier;
    return kPositionOk;
  }

  int ObjectList(uint16_t number, const uint8_t* bytes, uint32_t size) override {
    ObjectRecord* o = run_->ObjectTable[number].object;
    // When the scratch area has no room for the list, the object goes on without one and the load
    // does not fail.
    o->CurrentConditions = nullptr;
    // The list lives in the pass's scratch area like the lists a pass makes.
    if (!size || !run_->ValueBufferPos || run_->ValueBufferLimit - run_->ValueBufferPos < static_cast<ptrdiff_t>(size))
      return kPositionOk;
    memcpy(run_->ValueBufferPos, bytes, size);
    o->CurrentConditions = run_->ValueBufferPos;
    run_->ValueBufferPos += size;
    return kPositionOk;
  }

  int Motion(uint16_t number, const MotionRecord& r) override {
    ObjectRecord* o = run_->ObjectTable[number].object;
    MotionArea* m = o->Motion();
    // Without a movement part nothing starts another movement: the object
    // keeps the type its creation gave, or takes a shot's, which the shoot
    // actions give any shot with a motion area and nothing moves it by.
    if (!(o->ObjectFlags & kObjMovements)) {
      if (r.MoveType != m->MoveType && r.MoveType != kMoveShot) return kPositionReadError;
      m->MoveType = r.MoveType;
    }
    // Code 0 leaves the routine that the object's creation set.
    if (r.MoveRoutineKind == 1) m->MoveRoutine = OnObjectDisappearDone;
    if (r.AnimateRoutineKind == 1) m->AnimateRoutine = OnObjectAppearDone;
    if (r.AnimateRoutineKind == 2) m->AnimateRoutine = OnObjectDisappearDone;
    m->Player = r.Player;
    m->WantedAnimation = r.WantedAnimation;
    m->Image = r.Image;
    m->ScaleX = r.ScaleX;
    m->ScaleY = r.ScaleY;
    m->Angle = r.Angle;
    // Directions run from 0 to 31, and a larger number is folded into that range: 33 becomes 1.
    m->Direction = r.Direction & 31;
    m->Speed = r.Speed;
    m->MinSpeed = r.MinSpeed;
    m->MaxSpeed = r.MaxSpeed;
    m->PreviousX = r.PreviousX;
    m->PreviousY = r.PreviousY;
    m->PreviousImage = r.PreviousImage;
    m->PreviousAngle = r.PreviousAngle;
    m->PreviousDirection = r.PreviousDirection;
    memcpy(m->PreviousRect, r.PreviousRect, sizeof m->PreviousRect);
    m->Moved = 1;
    // Remembered for the movement record of the same object, which follows and has to end up with
    // this type.
    wantedMoveType_ = r.MoveType;
    return kPositionOk;
  }

  int Movement(uint16_t number, const MovementRecord& r, PositionReader&) override {
    ObjectRecord* o = run_->ObjectTable[number].object;
    MovementPart* part = o->Movement();
    // The movement it had: another of its definition's, or a shot's (index
    // -1 starts one without its shooter, whose number the record gives back).
    const bool shot = wantedMoveType_ == kMoveShot && o->Motion()->MoveType != kMoveShot;
    // The index is stored without a sign, so it is turned back for the comparison: 0xFFFF is -1.
    if (shot || part->MovementIndex != static_cast<int16_t>(r.MovementIndex)) {
      FreeObjectMovement(o);
      CreationInfo info = {};
      info.X = o->X;
      info.Y = o->Y;
      info.Value = o->Motion()->Direction;
      info.Layer = o->Layer;
      StartObjectMovement(shot ? -1 : static_cast<int16_t>(r.MovementIndex), o, o->DefData, &info);
    }
    // Checked before the private fields are read, which would otherwise be taken for those of
    // another movement.
    if (o->Motion()->MoveType != wantedMoveType_) return kPositionReadError;
    part->Acceleration = r.Acceleration;
    part->Deceleration = r.Deceleration;
    part->AccelerationStep = r.AccelerationStep;
    part->MoveInterrupted = r.MoveInterrupted;
    part->WrapSides = r.WrapSides;
    // Comes after the start of the movement, which would overwrite the restored fields and which
    // supplies the path data that the check needs.
    if (int code = UnpackMovementOwn(o, r.Own)) return code;
    if (o->Motion()->MoveType == kMovePlugin) {
      if (PluginMovementInstance* plugin = ObjectPluginMovement(o)) {
        if (!in_.SyncFile()) return kPositionReadError;
        // The plug-in must read exactly what it wrote when saving, because reading goes on from
        // the place where it leaves the handle.
        const intptr_t done = plugin->Service(o, kPluginMovementLoad, reinterpret_cast<intptr_t>(file_));
        in_.ResumeFile();
        if (!done) return kPositionReadError;
      }
    }
    return kPositionOk;
  }

  int Animation(uint16_t number, const AnimationRecord& r) override {
    ObjectRecord* o = run_->ObjectTable[number].object;
    AnimationPart* a = o->Animation();
    uint32_t size = 0;
    const uint8_t* data = ObjectDefinitionData(o, &size);
    const uint32_t record = static_cast<uint32_t>(r.Words[kAnimationRecordWord]);
    const uint32_t direction = static_cast<uint32_t>(r.Words[kDirectionRecordWord]);
    // The offsets become pointers below and the frame numbers index the direction's frames, so all
    // of them are checked against the current definition before the first field is written.
    if (!a || !IsAnimationOffset(data, size, record) || !IsDirectionOffset(data, size, record, direction) ||
        !AnimationFramesFit(r, DirectionFrameCount(data, size, record, direction)))
      return kPositionReadError;
    const int32_t* w = r.Words;
    a->ForcedAnimation = w[0];
    a->ForcedDirection = w[1];
    a->ForcedSpeed = w[2];
    a->AnimationStopped = w[3];
    a->CurrentAnimation = w[4];
    a->AnimationRecord = record ? const_cast<uint8_t*>(data) + record : nullptr;
    a->CurrentDirection = w[6];
    a->LastDefinedDirection = w[7];
    // Relative to the animation, not to the definition's data. An offset of 0 gives back a null
    // pointer.
    a->DirectionRecord = direction ? a->AnimationRecord + direction : nullptr;
    a->SpeedUsed = w[9];
    a->MinAnimSpeed = w[10];
    a->MaxAnimSpeed = w[11];
    a->AnimSpeedRange = w[12];
    a->FrameAccumulator = w[13];
    a->AnimSpeed = w[14];
    a->RepeatCount = w[15];
    a->LoopBackFrame = w[16];
    a->CurrentAnimFrame = w[17];
    a->FrameCount = w[18];
    a->ForcedFrame = w[19];
    return kPositionOk;
  }

  int Sprite(uint16_t number, const SpriteRecord& r, const ShaderBlock* shader) override {
    ObjectRecord* o = run_->ObjectTable[number].object;
    SpritePart* p = o->Sprite();
    if (!p) return kPositionReadError;
    // The sprite is made again with the part's settings (or made for the
    // first time, when its creation left it to this record).
    const bool owed = spriteOwed_;
    spriteOwed_ = false;
    const bool hadSprite = owed || o->Motion()->Sprite != nullptr;
    if (hadSprite) ReleaseObjectSprite(o);
    // The object has no sprite so far, so the flag is set again after the release to have one made
    // below.
    if (owed) o->RunFlags |= kRunHasSprite;
    CEffectEx* effect = nullptr;
    if (shader) {
      // Builds a separate effect for this object from the application's bank. It can be null, and
      // the lines below then fall back to an ink without a shader.
      effect = CreateEffectFromBank(app_, static_cast<uint32_t>(shader->Index));
      if (effect) ApplyShaderBlock(effect, *shader);
    }
    // The old effect must go before the fields change, because InkEffect and State still say here
    // whether the object owns it and InkParam still points to it.
    if (IsShaderInk(p->InkEffect) && (p->State & kSpriteOwnEffect))
      DeleteEffect(reinterpret_cast<CEffectEx*>(p->InkParam));
    p->FlashInterval = r.FlashInterval;
    p->FlashCountdown = r.FlashCountdown;
    p->Layer = r.Layer;
    p->Order = r.Order;
    p->SpriteFlags = r.SpriteFlags;
    p->BackgroundColour = r.BackgroundColour;
    p->InkEffect = r.InkEffect;
    p->InkParam = shader ? reinterpret_cast<uintptr_t>(effect) : r.InkParam;
    p->State = shader && effect ? (r.State | kSpriteOwnEffect) : (r.State & ~kSpriteOwnEffect);
    // Clears the kind of ink when the shader could not be made; otherwise InkParam, now 0, would
    // be used as the address of an effect. The upper 16 bits stay.
    if (shader && !effect) p->InkEffect &= ~0xFFFFu;
    p->FirstFlags = r.FirstFlags;
    if (hadSprite) {
      // Its fade comes back with the motion record's times, not from here.
      auto fades = ObjectCalls.StartObjectTransition;
      ObjectCalls.StartObjectTransition = nullptr;
      RecreateObjectSprite(o);
      ObjectCalls.StartObjectTransition = fades;
    }
    return kPositionOk;
  }

  int Values(uint16_t number, const RunValue* values, uint32_t valueCount, const uint16_t* const* strings,
             uint32_t stringCount, uint32_t flags) override {
    ObjectRecord* o = run_->ObjectTable[number].object;
    ValuesPart* v = o->Values();
    // The parts count with signed 32-bit numbers, which is why larger counts are refused.
    bool ok = v && valueCount <= 0x7FFFFFFF && stringCount <= 0x7FFFFFFF && SetObjectValues(v, values, valueCount);
    // A string the object was made with and still holds is kept as it is.
    for (uint32_t i = 0; i < stringCount && ok; ++i) {
      const auto* text = reinterpret_cast<const wchar_t*>(strings[i]);
      if (static_cast<int32_t>(i) < v->StringCount && SameText(v->Strings[i], text)) continue;
      ok = SetObjectString(v, static_cast<int32_t>(i), text);
    }
    if (v) v->Flags = flags;
    return ok ? kPositionOk : kPositionReadError;
  }

  int KindData(uint16_t number, int16_t type, const uint8_t* data, uint16_t* text) override {
    ObjectRecord* o = run_->ObjectTable[number].object;
    // Restores the packed fields for each kind. The text belongs to this call for a text object:
    // it is either kept as the object's buffer or freed.
    UnpackKindData(o, data);
    if (type != kTypeText) return kPositionOk;
    TextObjectData* t = velm::KindData<TextObjectData>(o);
    if (!t) {
      FreeBlock(text);
      return kPositionReadError;
    }
    // A text of size 0 leaves none.
    FreeBlock(t->TextBuffer);
    t->TextBuffer = reinterpret_cast<wchar_t*>(text);
    // The size is that of the allocated block in bytes, and 0 when there is no text.
    t->TextBufferSize = text ? static_cast<uint32_t>(BlockSize(text)) : 0;
    t->TextChanged = 1;
    return kPositionOk;
  }

  int OwnData(uint16_t number, int16_t type, uint8_t flag, uint32_t identifier, PositionReader&) override {
    ObjectRecord* o = run_->ObjectTable[number].object;
    int (*load)(ObjectRecord*, HANDLE) = nullptr;
    PluginSaveRoutine plugin = nullptr;
    if (type == kTypeRichText) load = PositionKinds.LoadRichText;
    if (type == kTypeSubApplication) load = PositionKinds.LoadSubApp;
    if (type >= kTypeFirstExtension) {
      ExtensionRoutines* routines = ExtensionRoutinesOfType(app_, type);
      // The number of an extension's type can stand for another extension in another application,
      // so the stored identifier decides.
      if (!routines || routines->Info.Identifier != identifier) return kPositionOtherApp;
      if (flag) plugin = reinterpret_cast<PluginSaveRoutine>(routines->LoadRunObject);
      // The file holds a block that nothing here can read, and since its length is not stored it
      // cannot be skipped either.
      if (flag && !plugin) return kPositionReadError;
    }
    if (!load && !plugin) return kPositionOk;
    if (!in_.SyncFile()) return kPositionReadError;
    const int done = load ? load(o, file_) : plugin(o, file_);
    // Called before the result is looked at, so the reader does not go on with stale bytes after a
    // failure.
    in_.ResumeFile();
    return done ? kPositionOk : kPositionReadError;
  }

  int16_t ObjectType(uint16_t number) override { return run_->ObjectTable[number].object->ObjectType; }

  int FinishObject(uint16_t number, const MotionRecord* motion) override {
    ObjectRecord* o = run_->ObjectTable[number].object;
    if (!motion) return kPositionOk;
    MotionArea* m = o->Motion();
    // Brings a running fade back to its stored time. When both times are set, the appearing one is
    // taken. This waits until the object's other records are in place, because the fade needs its
    // sprite.
    if (motion->AppearTime) {
      if (!m->AppearTransition && o->Sprite()) StartObjectFade(o, 0);
      SetFadeTime(m->AppearTransition, motion->AppearTime);
    } else if (motion->DisappearTime) {
      // The stored RunFlags may already say that the object is disappearing. They are cleared so
      // that the disappearance below starts afresh.
      o->RunFlags &= ~(kRunAppearing | kRunDisappearing | kRunDestroying);
      if (o->Sprite() && StartObjectFade(o, 1)) SetFadeTime(m->DisappearTransition, motion->DisappearTime);
      StartObjectDisappear(o);
    }
    return kPositionOk;
  }

  bool IsLive(uint16_t number) override { return Live(run_, number) != nullptr; }
  void LayerOrder(uint32_t layer, const uint16_t* numbers, uint32_t count) override {
    // Moving each sprite to the front in turn leaves the last of the list in front. The walk
    // through the display is saved when the order is already right.
    if (InStoredOrder(layer, numbers, count)) return;
    for (uint32_t i = 0; i < count; ++i)
      if (SpriteRec* sprite = ShownSprite(numbers[i])) MoveSpriteToFront(run_->Display, sprite);
  }
  uint32_t ObjectInfoCount() override {
    uint32_t n = 0;
    while (n < run_->ObjectInfoCount && run_->ObjectInfos[n].Handle != 0xFFFF) ++n;
    return n;
  }
  bool InstanceList(uint32_t index, const uint16_t* numbers, uint32_t count) override {
    RunObjectInfo* info = &run_->ObjectInfos[index];
    // The whole list is checked first, so a list with an object of another definition changes
    // nothing. The numbers must name existing objects, which IsLive can tell.
    for (uint32_t i = 0; i < count; ++i)
      if (run_->ObjectTable[numbers[i]].object->ObjectInfo != info) return false;
    info->FirstInstance = count ? static_cast<int16_t>(numbers[0]) : kNoInstance;
    info->InstanceCount = static_cast<int32_t>(count);
    ++info->InstanceStamp;
    for (uint32_t i = 0; i < count; ++i) {
      ObjectRecord* o = run_->ObjectTable[numbers[i]].object;
      // The first instance points back to its definition: for index 5 it holds 0x8005, which is
      // negative as a 16-bit number and so ends a walk backwards. For the list 4, 9, object 4 has
      // 9 as its next, and object 9 has 4 before it and kNoInstance after it.
      o->PreviousInstance = i ? static_cast<int16_t>(numbers[i - 1]) : static_cast<int16_t>(0x8000 | index);
      o->NextInstance = i + 1 < count ? static_cast<int16_t>(numbers[i + 1]) : kNoInstance;
    }
    return true;
  }
  // The objects made again counted their creations: the saved count holds.
  void LinksDone() override {
    // Needs the complete object table, so it cannot run while objects are still being made.
    ResolveMovementLinks(run_);
    run_->CreationCounter = creationCounter_;
  }

  bool NewGlobalStore(uint32_t count) override {
    // The old store goes in any case. False means that there is no new one to fill, either because
    // the file holds no entries or because memory ran out.
    FreeGlobalObjects(app_);
    if (!count) return false;
    // Rounds the count up to a multiple of the growth step: with a step of 10, a count of 23 would
    // give room for 30. The block is zeroed, so entries that the file leaves empty are null, as
    // saving expects.
    const uint32_t capacity = (count + kGlobalStoreGrowth - 1) / kGlobalStoreGrowth * kGlobalStoreGrowth;
    auto* store = static_cast<GlobalObjectStore*>(
        AllocZeroBlock(offsetof(GlobalObjectStore, Entries) + capacity * sizeof(uint8_t*)));
    if (!store) return false;
    store->EntryCount = count;
    store->Capacity = capacity;
    app_->GlobalObjects = store;
    return true;
  }
  void GlobalEntry(uint32_t index, uint8_t* entry) override {
    static_cast<GlobalObjectStore*>(app_->GlobalObjects)->Entries[index] = entry;
  }

  uint8_t* EventProgram(uint32_t* size) override {
    *size = frame_->eventProgram ? frame_->eventProgramSize : 0;
    return frame_->eventProgram;
  }
  void EventStatesDone() override {
    // An event that waits for a key press must not take a key held through
    // the load for a new press.
    uint8_t* program = frame_->eventProgram;
    const uint32_t size = program ? frame_->eventProgramSize : 0;
    size_t at = 0;
    for (;;) {
      events::EventSpan event;
      // Stops at the end of the program or at the first event that cannot be read.
      if (events::ReadEvent(program, size, at, &event) != events::Step::kNext) break;
      const size_t end = event.offset + event.length;
      size_t itemAt = event.offset + events::kEventHeader;
      for (int i = 0; i < event.conditions; ++i) {
        events::ItemSpan item;
        if (!events::ReadItem(program, end, itemAt, true, &item)) break;
        if (ReadU32(program + itemAt + 2) == ConditionCode(kObjTypeKeyboard, 0)) {
          // Writes the present pass into the event's own word, where it stands as the last pass in
          // which the key was seen. One such condition is enough for the event, so the search
          // through its items ends here.
          events::StoreI32(program + at + 8, static_cast<int32_t>(run_->LoopCount));
          break;
        }
        itemAt += item.length;
      }
      at = end;
    }
  }

  bool FrameEffect(uint32_t code, uint32_t param, const ShaderBlock* shader) override {
    // False says that this frame has no effect block to take the stored one.
    if (!frame_->FrameEffect || frame_->FrameEffectSize < 8) return false;
    memcpy(frame_->FrameEffect, &code, 4);
    memcpy(frame_->FrameEffect + 4, &param, 4);
    auto* instance = static_cast<CEffectEx*>(frame_->FrameEffectObject);
    if (shader) {
      // An instance of the same shader is kept and just gets its parameters again; for another
      // shader it is freed and made anew.
      if (!instance || instance->GetUserValue() != shader->Index) {
        FreeFrameEffectInstance(frame_);
        instance = CreateEffectFromBank(app_, static_cast<uint32_t>(shader->Index));
        frame_->FrameEffectObject = instance;
      }
      if (instance) ApplyShaderBlock(instance, *shader);
    } else if (instance) {
      FreeFrameEffectInstance(frame_);
    }
    // Marks the effect as changed, since its code and parameter were written straight into the
    // block.
    frame_->EffectDirty = 1;
    return true;
  }

  RunFrame* run_;

 private:
  // The sprite an object shows, or null.
  SpriteRec* ShownSprite(uint16_t number) const {
    // The slot must hold an object, because it is read without a test.
    ObjectRecord* o = run_->ObjectTable[number].object;
    return o->Motion() && (o->RunFlags & kRunHasSprite) ? o->Motion()->Sprite : nullptr;
  }
  // Whether bringing the objects' sprites to the front one after another
  // would leave the layer as it is: in each of the layer's two sprite groups
  // (behind and in front of its backdrops) the sprites of the list already
  // end the group in the list's order. The objects made again mostly are.
  bool InStoredOrder(uint32_t layer, const uint16_t* numbers, uint32_t count) const {
    DisplayWindow* display = run_->Display;
    if (!display) return false;
    for (int back = 0; back < 2; ++back) {
      SpriteRec* at = GetLastSprite(display, static_cast<int>(layer), back);
      // Runs through the list from its end while `at` walks from the front of the group backwards.
      // With sprites A, B, C in the group, the list B, C fits: C is last and B comes before it.
      // The list A, C does not, because B stands where A is expected.
      for (uint32_t i = count; i-- > 0;) {
        SpriteRec* sprite = ShownSprite(numbers[i]);
        if (!sprite) continue;
        if (GetSpriteLayer(display, sprite) != static_cast<int>(layer)) return false;
        // Belongs to the other group, which has its own turn of the outer loop.
        if (((GetSpriteFlags(display, sprite) & SPR_BACK) != 0) != (back != 0)) continue;
        if (sprite != at) return false;
        at = GetPreviousSprite(display, at, 2 | back);
      }
    }
    return true;
  }

  PlayerApp* app_;
  FrameData* frame_;
  PositionFileReader& in_;
  HANDLE file_;
  // Motion sets it and Movement reads it for the same object, so the motion record has to come
  // first.
  int32_t wantedMoveType_ = -1;
  // The object just made has no sprite yet: its sprite record makes it.
  bool spriteOwed_ = false;
  uint16_t creationCounter_ = 0;
};

// A load's code is shown as string code + 129.
constexpr int kMessageBase = 129;

}  // namespace

// Loads a position, or reads its header alone when *frameWord is not 0 on entry; the file's frame
// number is then returned in it with a result of 0. Otherwise 1 means that the frame can go on,
// either loaded or refused before it was touched, and 0 that it was emptied and has to start
// again. *chosen is false when no file was picked, which also gives 0.
int LoadPosition(HANDLE file, int32_t* frameWord, bool* chosen) {
  PlayerApp* app = CurrentApp();
  FrameData* frame = CurrentFrame();
  *chosen = true;
  if (!app || !frame) return 0;
  wchar_t name[MAX_PATH];
  int32_t storedFrame = -1;
  const bool opened = file == INVALID_HANDLE_VALUE;
  if (opened && !OpenPositionFile(name, &file, &storedFrame)) {
    *chosen = false;
    return 0;
  }
  int message = 0;
  int result = 1;
  if (file == INVALID_HANDLE_VALUE) {
    message = kPositionReadError + kMessageBase;
  } else {
    PositionFileReader in(file);
    FrameTarget target(app, frame, in, file);
    uint16_t stored = 0;
    if (int code = ReadPositionHeader(in, target, &stored)) {
      message = code + kMessageBase;
    } else if (*frameWord) {
      *frameWord = stored;
      // The header has been accepted and nothing of the running frame was changed.
      result = 0;
    } else if (stored != target.FrameNumber()) {
      message = kPositionOtherFrame + kMessageBase;
    } else {
      // From here the frame is emptied: a failure asks for a fresh start.
      app->LoadingPosition = 1;
      const bool made = target.EmptyFrame();
      int code = kPositionOk;
      if (made) {
        // The objects come back all at once, as at the frame's start.
        DisplayWindow* display = frame->Run->Display;
        // The flags are kept and set back after the objects are made, also when reading them
        // failed.
        const int kept = GetWindowFlags(display);
        SetWindowFlags(display, kept | kWindowFlagManyObjects);
        code = ReadPositionBody(in, target);
        SetWindowFlags(display, kept);
      }
      app->LoadingPosition = 0;
      if (!made) {
        // Out of memory while the run was made again.
        message = kErrMemory;
        result = 0;
      } else {
        message = code ? code + kMessageBase : 0;
        result = code ? 0 : 1;
      }
      // There may be no run when making it again failed.
      if (RunFrame* run = frame->Run) {
        run->MarkedObject = nullptr;
        if (made) {
          // The pending scroll is set equal to the present one, so no move is left over from the
          // load. The flags 0x006 are kUpdNoPresent and kUpdFullRedraw: the backdrops are drawn
          // anew, but not yet presented.
          run->PendingScrollX = run->ScrollX;
          run->PendingScrollY = run->ScrollY;
          UpdateLayerBackdrops(0x006);
          BeginMouseCapture();
        }
      }
    }
    // A file handed over goes on right after the position (a nested
    // application's position inside its parent's file).
    if (opened)
      CloseHandle(file);
    else
      in.SyncFile();
  }
  if (message) PositionSeams.ShowMessage(app, message);
  return result;
}

// The form that Hooks.LoadAppPosition takes, without the answer whether a file was chosen.
int LoadAppPosition(HANDLE file, int32_t* frameWord) {
  bool chosen = true;
  return LoadPosition(file, frameWord, &chosen);
}

// Carries out a request to load a position from the running frame. The result is 0 when the frame
// goes on, kEndJump when the position belongs to another frame, or whatever RestartFrameInPlace
// gives after a failed load has emptied the frame.
int32_t RunPositionRequest(int32_t request) {
  PlayerApp* app = CurrentApp();
  RunFrame* run = CurrentRunFrame();
  if (!app || !run) return 0;
  run->EndRequest = 0;
  if (request == kEndLoadPosition) {
    // Only the header: the file's frame, kept with its name for the start of
    // that frame (or for the load below). No file, or one refused: the frame
    // goes on.
    wchar_t name[MAX_PATH];
    name[0] = 0;
    HANDLE file = INVALID_HANDLE_VALUE;
    int32_t ignored = -1;
    if (!OpenPositionFile(name, &file, &ignored)) return 0;
    if (file == INVALID_HANDLE_VALUE) {
      PositionSeams.ShowMessage(app, kPositionReadError + kMessageBase);
      return 0;
    }
    // A value other than 0 asks LoadPosition for the header alone. It stays negative unless the
    // header was accepted, which the test below relies on.
    int32_t frame = -1;
    const int refused = LoadAppPosition(file, &frame);
    CloseHandle(file);
    if (refused || frame < 0) return 0;
    // The name was used up when the file was opened. Storing it again lets the next choice find it
    // without a second dialog, be it at the start of the other frame or in the load below.
    FreeBlock(app->StartPosition);
    app->StartPosition = AllocTextCopy(name, wcslen(name));
    app->StartPositionOptions = run->PositionOptions;
    if (frame != app->CurrentFrame) {
      run->EndRequest = kEndJump;
      // The frame number goes with the top bit of 16 set: frame 3 is requested as 0x8003.
      run->EndRequestParam = static_cast<uint32_t>(frame) | 0x8000;
      return kEndJump;
    }
  }
  bool chosen = true;
  int32_t frameWord = 0;
  // A loaded position, one refused before the frame was emptied and a cancelled choice all let the
  // frame go on; what remains is an emptied frame.
  if (LoadPosition(INVALID_HANDLE_VALUE, &frameWord, &chosen) == 1 || !chosen) return 0;
  return RestartFrameInPlace();
}

void InstallPositionFiles() {
  Hooks.LoadAppPosition = LoadAppPosition;
  Hooks.SaveAppPosition = SaveAppPosition;
  Hooks.PositionRequest = RunPositionRequest;
}

}  // namespace velm
