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
    Append(&end, 1);
    if (fileName_) {
      const HANDLE file =
          CreateFileW(fileName_, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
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
  if (capacity_ - position_ < n) {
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
  uint8_t* keys = inputs_.keys;
  Platform().getKeyboardState(keys);
  for (int key = 0; key < 256; ++key) {
    if (((previousKeys_[key] ^ keys[key]) & 0x80) == 0) continue;
    const uint8_t entry[2] = {(keys[key] & 0x80) ? kRecKeyDown : kRecKeyUp, static_cast<uint8_t>(key)};
    Append(entry, 2);
  }
  std::memcpy(previousKeys_, keys, sizeof(previousKeys_));

  ReadPlayerControls();
  if (std::memcmp(owner_->PlayersInput, inputs_.players, 4) != 0) {
    const uint8_t entry[5] = {kRecPlayers, owner_->PlayersInput[0], owner_->PlayersInput[1], owner_->PlayersInput[2],
                              owner_->PlayersInput[3]};
    Append(entry, 5);
    std::memcpy(inputs_.players, owner_->PlayersInput, 4);
  }

  POINT cursor = {0, 0};
  PassCursorPos(&cursor);
  ScreenToClient(owner_->FrameWindow, &cursor);
  if (cursor.x != inputs_.mouseX || cursor.y != inputs_.mouseY) {
    const uint8_t entry[5] = {kRecMouse, static_cast<uint8_t>(cursor.x >> 8), static_cast<uint8_t>(cursor.x),
                              static_cast<uint8_t>(cursor.y >> 8), static_cast<uint8_t>(cursor.y)};
    Append(entry, 5);
    inputs_.mouseX = cursor.x;
    inputs_.mouseY = cursor.y;
  }

  const uint8_t passEnd = kRecPassEnd;
  Append(&passEnd, 1);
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
  uint8_t header[2];
  DWORD read = 0;
  if (GetFileSizeEx(file, &size) && size.QuadPart >= 2 && size.QuadPart <= 0x7FFFFFFF &&
      ReadFile(file, header, 2, &read, nullptr) && read == 2) {
    const uint32_t length = static_cast<uint32_t>(size.QuadPart - 2);
    uint8_t* block = nullptr;
    if (length == 0) {
      loaded = true;
    } else if (MemAllocT(length, &block)) {
      loaded = ReadFile(file, block, length, &read, nullptr) && read == length;
      if (!loaded) MemFreeT(&block);
    }
    if (loaded) AdoptPlayback(block, length, header);
  }
  CloseHandle(file);
  return loaded;
}

bool InputRecorder::LoadRecordingData(const uint8_t* data, uint32_t size) {
  if (size < 2) return false;
  uint8_t* block = nullptr;
  if (size > 2 && !MemAllocT(size - 2, &block)) return false;
  if (block) std::memcpy(block, data + 2, size - 2);
  AdoptPlayback(block, size - 2, data);
  return true;
}

void InputRecorder::AdoptPlayback(uint8_t* block, uint32_t length, const uint8_t* header) {
  MemFreeT(&buffer_);
  buffer_ = block;
  capacity_ = length;
  position_ = 0;
  owner_->RandomSeed = static_cast<uint16_t>(header[0] | header[1] << 8);
  ResetStates();
  recording_ = 0;
}

void InputRecorder::EndPlayback() { owner_->RecorderState = kRecorderNone; }

void InputRecorder::PlayFrame() {
  if (FirstPass(owner_)) return;
  // A stream that stops short or holds an unknown opcode ends the playback.
  for (;;) {
    uint8_t button = 0;
    switch (ReadRecordingEntry(buffer_, capacity_, &position_, &inputs_, &button)) {
      case RecordingEntry::kStop:
        return EndPlayback();
      case RecordingEntry::kPassEnd:
        return;
      case RecordingEntry::kButton:
        if (CurrentRunFrame() && Hooks.RaiseMouseButton) Hooks.RaiseMouseButton(0x200 + button);
        break;
      case RecordingEntry::kInput:
        break;
    }
  }
}

uint32_t InputRecorder::GetPlayerInputs() const {
  uint32_t word;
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
