// The application runtime's records as far as the player shell reads and writes
// them: the application object, the loaded frame with its run state, the running
// frame's record and the host block handed to plug-ins. The runtime itself fills
// in the rest of these records; each shell area adds the fields it uses, in its
// own block.
#pragma once

#include <windows.h>

#include <cstdint>

namespace velm {

struct PlayerApp;
struct FrameData;
struct RunFrame;
class InputRecorder;

// The players' controls of an application (72 bytes): a control kind per player
// (0 none, 1-4 joystick 1-4, 5 keyboard; other values read as none), then per
// player the virtual keys up, down, left, right, fire 1-4.
struct PlayerControls {
  uint16_t kind[4];
  uint16_t keys[4][8];
};
static_assert(sizeof(PlayerControls) == 72, "PlayerControls: 72 bytes");

struct PlayerApp {
  // Message pump, frame pacing and input devices.
  FrameData* frame = nullptr;                // the loaded frame (and through it its run state)
  PlayerApp* parent = nullptr;               // null for the top application
  uint32_t startTime = 0;                    // program-clock milliseconds when the run started
  uint32_t frameRate = 0;                    // frames per second, from the application header
  uint32_t subAppOptions = 0;                // 0x1000: a sub-application that paces its own frames
  uint32_t windowBusy = 0;                   // set while the main window re-places the windows
  uint16_t headerFlags2 = 0;                 // second header flags word; 0x4000 MDI application
  const void* shortcutKeys = nullptr;        // menu shortcut-key table, or null
  const uint32_t* extendedOptions = nullptr; // first word bit 28: each frame waits 2 ms longer
  PlayerControls* controls = nullptr;        // may point to the parent application's record
  HWND mainWindow = nullptr;                 // top application's main window
};

struct FrameData {
  // Message pump, frame pacing and input recorder.
  RunFrame* run = nullptr;                   // run state while the frame runs
  uint32_t headerFlags = 0;                  // 0x4000: record the input of this frame
  const wchar_t* recordingFile = nullptr;    // where a recording frame writes its input
};

struct RunFrame {
  // Message pump, frame pacing, input devices and input recorder.
  HWND frameWindow = nullptr;                // the frame's three windows: frame window,
  HWND mainWindow = nullptr;                 // main window and the main window's
  HWND topWindow = nullptr;                  // top-level ancestor
  uint32_t lastSeenTick = 0;                 // application tick at the last pass; 0 before the first
  uint32_t pauseCounter = 0;                 // nonzero while paused
  uint16_t endRequest = 0;                   // nonzero when the frame must end or act
  uint32_t passCounter = 0;                  // frame-loop passes, 1 on the first
  uint8_t playerInput[4] = {};               // one input byte per player, written as one word
  uint16_t randomSeed = 0;
  uint16_t recorderState = 0;                // 0 none, 1 recording, 2 playing back
  InputRecorder* recorder = nullptr;
  uint8_t mouseCapture = 0;                  // the frame captures and hides the mouse
  int32_t mouseX = 0;                        // mouse position over the frame window and the
  int32_t mouseY = 0;                        // left and right buttons, as the pass read them
  uint8_t mouseLeft = 0;
  uint8_t mouseRight = 0;
};

}  // namespace velm
