// Recording and playback of a frame's input, in the file form that
// shell/input/recording_stream.h describes.
#pragma once

#include <windows.h>

#include <cstdint>

#include "shell/input/recording_stream.h"

namespace velm {

struct RunFrame;

enum : uint16_t { kRecorderNone = 0, kRecorderRecording = 1, kRecorderPlaying = 2 };

class InputRecorder {
 public:
  InputRecorder(RunFrame* owner, const wchar_t* fileName);
  // Writes the file when recording (opcode 0 appended first).
  ~InputRecorder();
  InputRecorder(const InputRecorder&) = delete;
  InputRecorder& operator=(const InputRecorder&) = delete;

  void SetFileName(const wchar_t* fileName);
  // False when the buffer cannot be allocated (then nothing is recorded).
  bool StartRecording();
  void RecordFrame();
  void RecordMouseButton(uint8_t messageLowByte);

  // Loads the file named at construction: the header word goes into the owner's
  // random seed. False when the file is missing, too short or unreadable.
  bool LoadRecording();
  // Playback from bytes in memory, laid out as a file.
  bool LoadRecordingData(const uint8_t* data, uint32_t size);
  // Plays one pass: the key states, player bytes and mouse position of the
  // pass. At the end of the stream, or at damaged data, the owner's recorder
  // state goes to none.
  void PlayFrame();

  uint32_t GetPlayerInputs() const;
  int GetKeyState(int key) const { return inputs_.keys[key & 255] ? -1 : 0; }
  void GetMousePos(POINT* point) const;
  void SetCursor() const;

  // Recording buffer, for inspection.
  const uint8_t* Data() const { return buffer_; }
  uint32_t Size() const { return position_; }
  uint32_t Capacity() const { return capacity_; }

 private:
  bool Append(const uint8_t* bytes, uint32_t n);
  void ResetStates();
  void EndPlayback();
  // Takes `block` (length bytes, may be null when empty) as the stream to play,
  // with the random seed of its file's header word.
  void AdoptPlayback(uint8_t* block, uint32_t length, uint16_t seed);

  RunFrame* owner_;
  PassInputs inputs_ = {};
  uint8_t previousKeys_[256] = {};
  uint8_t* buffer_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t position_ = 0;
  uint16_t header_ = 0;
  wchar_t* fileName_ = nullptr;
  uint32_t recording_ = 0;
  bool full_ = false;  // the buffer could not grow: the recording ends here
};

}  // namespace velm
