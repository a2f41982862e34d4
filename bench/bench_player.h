// What the benchmarks that run the player's own code in this process share:
// a temporary file for each application the writer makes, the player's
// display context and window classes, a frame of moving balls, and stand-ins
// answering the input questions of a pass.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app.h"
#include "definitions.h"
#include "display/windows/player_windows.h"
#include "ground/process/input_seams.h"
#include "ground/process/shell_state.h"
#include "ground/records/app_state.h"
#include "images.h"
#include "movements.h"
#include "shell/startup/display_mode.h"
#include "velm/media.h"
#include "velm/surface_library.h"

namespace velmbench {

// `name` in the system's temporary folder.
inline std::wstring TempPath(const wchar_t* name) {
  wchar_t folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  return std::wstring(folder) + name;
}

inline bool WriteWholeFile(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

// The surface library, a display context without a display module, the
// window classes and the monitor's size; error boxes off. False (after
// saying so under the benchmark's name) when the player cannot start.
inline bool StartPlayerCode(const char* bench) {
  InitSurfaceLibrary();
  velm::DisplayContext = CreateMediaContext(GetModuleHandleW(nullptr), nullptr);
  velm::Host.DisplayFlags = 0;
  if (!velm::DisplayContext || velm::RegisterWindowClasses()) {
    std::printf("%s: no display context or window classes\n", bench);
    return false;
  }
  velm::UpdateMonitorSize();
  velm::ShowErrors = 0;
  return true;
}

// Adds to `app` a frame of `count` balls of 32 x 32 (one still image) moving
// at speed 16, two pixels a pass, each in one of the 32 directions, placed at
// random between 64 and 576 across and 64 and 416 down (a 640 x 480 frame):
// its index. The application's header must leave movements pass-based (the
// first flag word without 0x8000, which also marks compressed bank items).
inline int AddBallFrame(velm::appwriter::Application& app, int count) {
  namespace aw = velm::appwriter;
  aw::Picture picture(32, 32, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      if ((2 * x - 31) * (2 * x - 31) + (2 * y - 31) * (2 * y - 31) < 30 * 30) picture.At(x, y) = 0x3060F0;
  const uint16_t image = app.AddImage(aw::ImageItem::FromPicture(picture, aw::kMode24, 16, 16));
  aw::ObjectData ball;
  ball.movements.push_back(aw::Movement::BouncingBall(16, 0xFFFFFFFF));
  aw::AnimationDirection still;
  still.frames.push_back(image);
  aw::Animation animation;
  animation.directions[0] = still;
  ball.animations = {animation};
  const uint16_t def = app.AddDefinition(aw::kAnimatedObject, u"Ball", ball.Encode(app.text));
  aw::Frame frame;
  frame.name = u"Balls";
  frame.events->maxObjects = static_cast<uint16_t>(count + 10);
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
  for (int i = 0; i < count; ++i)
    frame.Place(def, 64 + static_cast<int32_t>(next() % 512), 64 + static_cast<int32_t>(next() % 352));
  app.frames.push_back(frame);
  return static_cast<int>(app.frames.size()) - 1;
}

// Stand-ins for the questions a pass asks the machine about its input: the
// cursor at (0, 0), every key up, no joystick. Under Wine each real question
// goes to the display server, whose answer on a loaded machine takes from
// microseconds to milliseconds.
inline BOOL WINAPI StandInCursor(POINT* point) {
  point->x = point->y = 0;
  return TRUE;
}
inline SHORT WINAPI StandInKey(int) { return 0; }
inline MMRESULT WINAPI StandInJoystick(UINT, JOYINFOEX*) { return JOYERR_UNPLUGGED; }

// The system's own answers (`system`), or with `standIns` the stand-ins in
// their place.
inline void AnswerInput(const velm::PlatformInput& system, bool standIns) {
  velm::Platform() = system;
  if (!standIns) return;
  velm::Platform().getCursorPos = StandInCursor;
  velm::Platform().getKeyState = velm::Platform().getAsyncKeyState = StandInKey;
  velm::Platform().joyGetPosEx = StandInJoystick;
}

}  // namespace velmbench
