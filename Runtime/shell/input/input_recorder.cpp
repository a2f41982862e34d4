/*
 * Records the input of each pass into a growing buffer, or plays such a stream back. Both uses
 * share the buffer: when recording, position_ is the end of what was written; when playing,
 * capacity_ is the stream's length and position_ the next byte to read. A recording runs from
 * StartRecording through RecordFrame to the destructor, which writes the file. Playback starts
 * with LoadRecording or LoadRecordingData, and each PlayFrame then refreshes the state that the
 * getters and SetCursor use.
 */
#include "shell/input/input_recorder.h"

#include <cstring>
#include <cwchar>

#include "ground/process/input_seams.h"
#include "ground/records/app_state.h"
#include "ground/records/current_app.h"
#include "ground/records/runtime_hooks.h"
#include "shell/input/input_devices.h"
#include "velm/memory.h"

namespace velm {
namespace {
constexpr uint32_t kFirstCapacity = 1024;

// Recording and playback leave the first pass of a frame alone.
bool FirstPass(const RunFrame* run) { return run->LoopCount < 2; }
}  // namespace

InputRecorder::InputRecorder(RunFrame* owner, const wchar_t* fileName) : owner_(owner) {
  if (fileName) SetFileName(fileName);
}

InputRecorder::~InputRecorder() {
  if (recording_) {
    const uint8_t end = kRecEnd;
    // A full buffer refuses this byte as well; playback also ends at a stream that stops short.
    Append(&end, 1);
    if (fileName_) {
      const HANDLE file =
          CreateFileW(fileName_, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        // The seed is stored low byte first: 0x1234 becomes 0x34, 0x12.
        const uint8_t header[2] = {static_cast<uint8_t>(header_), static_cast<uint8_t>(header_ >> 8)};
        DWORD written = 0;
        if (WriteFile(file, header, 2, &written, nullptr) && position_)
          WriteFile(file, buffer_, position_, &written, nullptr);
        CloseHandle(file);
      }
    }
  }
  MemFreeT(&fileName_);
  MemFreeT(&buffer_);
}

void InputRecorder::SetFileName(const wchar_t* fileName) {
  MemFreeT(&fileName_);
  // Naming a file ends a recording in progress, and the destructor then writes nothing, so the
  // name has to be set before StartRecording.
  recording_ = 0;
  if (!fileName) return;
  const size_t length = std::wcslen(fileName) + 1;
  if (MemAllocT(length, &fileName_)) std::memcpy(fileName_, fileName, length * sizeof(wchar_t));
}

bool InputRecorder::StartRecording() {
  MemFreeT(&buffer_);
  capacity_ = position_ = 0;
  full_ = false;
  if (!MemAllocT(kFirstCapacity, &buffer_)) return false;
  capacity_ = kFirstCapacity;
  ResetStates();
  std::memset(previousKeys_, 0, sizeof(previousKeys_));
  // The seed is taken at the start, since the owner's may have changed by the time the file is
  // written.
  header_ = owner_->RandomSeed;
  recording_ = 1;
  return true;
}

void InputRecorder::ResetStates() { inputs_ = {}; }

// Appends all n bytes or none. The buffer doubles, so a long recording costs a
// logarithmic number of copies. Once it cannot grow, nothing more is appended:
// the recording ends cleanly at the last complete entry instead of losing
// entries from its middle.
bool InputRecorder::Append(const uint8_t* bytes, uint32_t n) {
  if (!buffer_ || full_) return false;
  // position_ does not exceed capacity_, so the subtraction cannot wrap.
  if (capacity_ - position_ < n) {
    // Doubled in 64 bits so that it cannot overflow. From 1024 the largest size reached is 2^30,
    // as the next doubling passes the limit.
    const uint64_t wanted = static_cast<uint64_t>(capacity_) * 2;
    if (wanted > 0x7FFFFFFF || !MemReallocT(static_cast<size_t>(wanted), &buffer_)) {
      full_ = true;
      return false;
    }
    capacity_ = static_cast<uint32_t>(wanted);
  }
  std::memcpy(buffer_ + position_, bytes, n);
  position_ += n;
  return true;
}

void InputRecorder::RecordFrame() {
  if (FirstPass(owner_)) return;
  Platform().getKeyboardState(inputs_.keys);
  ReadPlayerControls();
  POINT cursor = {0, 0};
  PassCursorPos(&cursor);
  // Positions are kept relative to the frame window, so they still fit if the window is elsewhere
  // at playback; SetCursor converts them back.
  ScreenToClient(owner_->FrameWindow, &cursor);
  RecordPassEntries(
      previousKeys_, &inputs_, owner_->PlayersInput, cursor.x, cursor.y,
      [](void* self, const uint8_t* entry, uint32_t size) { static_cast<InputRecorder*>(self)->Append(entry, size); },
      this);
}

void InputRecorder::RecordMouseButton(uint8_t messageLowByte) {
  const uint8_t entry[2] = {kRecButton, messageLowByte};
  Append(entry, 2);
}

bool InputRecorder::LoadRecording() {
  if (!fileName_) return false;
  const HANDLE file =
      CreateFileW(fileName_, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool loaded = false;
  LARGE_INTEGER size;
  uint8_t header[kRecordingHeaderBytes];
  DWORD read = 0;
  if (GetFileSizeEx(file, &size) && size.QuadPart >= kRecordingHeaderBytes && size.QuadPart <= 0x7FFFFFFF &&
      ReadFile(file, header, kRecordingHeaderBytes, &read, nullptr) && read == kRecordingHeaderBytes) {
    const uint32_t length = static_cast<uint32_t>(size.QuadPart - kRecordingHeaderBytes);
    uint8_t* block = nullptr;
    // A file with nothing after its header loads as an empty stream with a null block.
    if (length == 0) {
      loaded = true;
    } else if (MemAllocT(length, &block)) {
      loaded = ReadFile(file, block, length, &read, nullptr) && read == length;
      if (!loaded) MemFreeT(&block);
    }
    // The buffer, seed and states are replaced only after a full read; a failed load leaves them
    // as they were.
    if (loaded) AdoptPlayback(block, length, RecordingSeed(header));
  }
  CloseHandle(file);
  return loaded;
}

bool InputRecorder::LoadRecordingData(const uint8_t* data, uint32_t size) {
  if (size < kRecordingHeaderBytes) return false;
  const uint32_t length = size - kRecordingHeaderBytes;
  uint8_t* block = nullptr;
  if (length && !MemAllocT(length, &block)) return false;
  if (block) std::memcpy(block, data + kRecordingHeaderBytes, length);
  AdoptPlayback(block, length, RecordingSeed(data));
  return true;
}

void InputRecorder::AdoptPlayback(uint8_t* block, uint32_t length, uint16_t seed) {
  MemFreeT(&buffer_);
  // The recorder now owns the block and frees it in the destructor or when another buffer replaces
  // it.
  buffer_ = block;
  capacity_ = length;
  position_ = 0;
  owner_->RandomSeed = seed;
  ResetStates();
  // With the flag cleared, the destructor does not write over the file that was played.
  recording_ = 0;
}

void InputRecorder::EndPlayback() { owner_->RecorderState = kRecorderNone; }

void InputRecorder::PlayFrame() {
  if (FirstPass(owner_)) return;
  // A stream that stops short or holds an unknown opcode ends the playback.
  const auto raise = [](void*, uint32_t message) {
    // The hook may be unset; the recorded button is then passed over and playback goes on.
    if (CurrentRunFrame() && Hooks.RaiseMouseButton) Hooks.RaiseMouseButton(message);
  };
  if (!PlayRecordedPass(buffer_, capacity_, &position_, &inputs_, raise, nullptr)) EndPlayback();
}

uint32_t InputRecorder::GetPlayerInputs() const {
  uint32_t word;
  // Player 0 lands in the lowest byte of the word on little-endian Windows.
  std::memcpy(&word, inputs_.players, 4);
  return word;
}

void InputRecorder::GetMousePos(POINT* point) const {
  point->x = inputs_.mouseX;
  point->y = inputs_.mouseY;
}

void InputRecorder::SetCursor() const {
  POINT point = {inputs_.mouseX, inputs_.mouseY};
  ClientToScreen(owner_->FrameWindow, &point);
  PassSetCursorPos(point.x, point.y);
}

}  // namespace velm
