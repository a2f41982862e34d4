// The input side of the event engine as far as the shell drives it: mouse-button
// messages reaching the running frame, the action that plays a recording back,
// and how the keyboard conditions read a key.
#pragma once

#include <cstdint>

namespace velm {

// A mouse-button message (0x201, 0x203, 0x204, 0x206, 0x207, 0x209) while the
// frame runs and is not paused; a recording frame records it.
void OnMouseButtonEvent(uint32_t message);

// Loads a recording into the running frame and starts playing it back, unless
// the frame already has a recorder. True when playback started.
bool PlayInputRecording(const wchar_t* fileName);

// A key as the keyboard conditions read it: from the recording while one plays
// back, else from the keyboard snapshot (or GetKeyState) with input focus.
bool KeyDownCondition(int key);

}  // namespace velm
