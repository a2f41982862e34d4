// The keyboard and up to four joysticks, polled once per pass of the frame loop
// and turned into one input byte per player: bit 0 up, 1 down, 2 left, 3 right,
// bits 4-7 fire 1-4. Input counts only while one of the running frame's windows
// is active.
#pragma once

#include <windows.h>

#include <cstdint>

namespace velm {

enum : uint8_t {
  kInputUp = 0x01,
  kInputDown = 0x02,
  kInputLeft = 0x04,
  kInputRight = 0x08,
};

// Control kinds of PlayerControls.
enum : uint16_t { kControlNone = 0, kControlJoystick1 = 1, kControlJoystick4 = 4, kControlKeyboard = 5 };

// 1 while the active window is the running frame's frame window, main window or
// the main window's top-level ancestor; 0 otherwise (then nothing is read).
extern int32_t InputFocusFlag;

// Calibrated axis ranges of joysticks 1 to 4.
struct JoystickRangeRec {
  uint32_t minX, maxX, minY, maxY;
  uint32_t spare[4];
};
extern JoystickRangeRec JoystickRange[4];

void UpdateInputFocus();

// The focus test asks the system for the active window at the start of every
// pass and again after the objects' handlers; under Wine each question is a
// round trip to the server. While a hook of the player's thread passes it
// every message sent to the thread's windows (`WatchActivation`), the test
// keeps the window it was told until a message that comes with a change of
// the active window arrives (activation and deactivation, of a window or of
// the application, or a destruction), and asks again only then.
void WatchActivation(bool on);
void NoteSentMessage(UINT message);

// Answers kept for a pass. The top application's pass asks the system for the
// cursor, the keys and the joysticks it reads; a nested application that one
// of its objects steps during that pass takes the same answers instead of
// asking again (under Wine each question is a round trip to the server, the
// cursor's often one to the display too). Each application still turns them
// into what it sees: the cursor in its own frame window's coordinates, the
// keys of its own players' controls, nothing without its own focus. The
// answers are dropped when the pass ends, when messages are pumped or waited
// for (a modal nested application waits for its frames inside its parent's
// pass) and when an activation message comes; outside a top application's
// pass every question goes to the system.
class InputPassScope {
 public:
  // `open`: the pass is a top application's; otherwise the scope does nothing.
  explicit InputPassScope(bool open);
  ~InputPassScope();
  InputPassScope(const InputPassScope&) = delete;
  InputPassScope& operator=(const InputPassScope&) = delete;

 private:
  bool open_;
};
void DropInputAnswers();
// The questions, answered from the pass's answers when it has them. Every
// move of the cursor by the player goes through PassSetCursorPos (or drops the
// answers), so that what is read after it is asked again.
BOOL PassCursorPos(POINT* point);
BOOL PassSetCursorPos(int x, int y);
SHORT PassAsyncKeyState(int key);
SHORT PassKeyState(int key);

// A key's state in the form of GetKeyState: 0 without input focus, the snapshot
// byte times 256 when the snapshot is valid, else GetKeyState.
int16_t GetSnapshotKeyState(int key);

// The direction and button bits of a joystick position (quarter zones at the
// ends of each axis) and its buttons 1 to 4.
uint8_t JoystickInputBits(const JoystickRangeRec& range, uint32_t x, uint32_t y, uint32_t buttons);

// Fills the four player bytes of the current run record.
void ReadPlayerControls();

// True with input focus when a joystick of some player has a button down.
bool IsJoystickButtonDown();

}  // namespace velm
