// The player's frame fades and plug-in broadcasts against the plain work
// underneath them, in the same run:
// - one step of a frame's fade-out (velmwipe's fade, at half its duration,
//   on a 640 x 480 window without a display module: the waiting messages,
//   the completion test, the transition's step into the window surface and
//   the changed area marked and shown), against one 640 x 480 blit of the
//   same image into the window surface, shown the same way; both again
//   without showing (the window's presenting suspended), with the step's
//   parts apart (the transition's own step; the message pump, also as a pump
//   taking its keyboard snapshot at once, and each question it asks the
//   window system; presenting the whole window), and the pump once more
//   right after the window was shown;
// - the StartFrame broadcast to 20 plug-ins against calling the same 20
//   entry points directly.
//
//   bench_fades_broadcasts [ROUNDS [fade|broadcast]]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app.h"
#include "application/app/player_app.h"
#include "application/transitions/frame_transitions.h"
#include "bench_player.h"
#include "bench_timing.h"
#include "common/seams.h"
#include "display/windows/player_windows.h"
#include "ground/process/shell_state.h"
#include "ground/records/current_app.h"
#include "scene/plugins/extension_binding.h"
#include "shell/input/message_pump.h"
#include "shell/startup/command_line.h"
#include "shell/startup/display_mode.h"
#include "velm/display_window.h"
#include "velm/media.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"
#include "velm/transition.h"

namespace aw = velm::appwriter;
using velmbench::TempPath;
using velmbench::WriteWholeFile;

namespace {

constexpr uint32_t kFadeMs = 1000;
uint32_t g_clock = 0;
uint32_t Clock() { return g_clock; }

template <typename F>
double Best(int rounds, int calls, F fn) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const double t0 = velmbench::Now();
    for (int i = 0; i < calls; ++i) fn();
    best = std::min(best, (velmbench::Now() - t0) / calls);
  }
  return best;
}

uint32_t Code(const char* id) {
  return uint32_t(uint8_t(id[0])) | uint32_t(uint8_t(id[1])) << 8 | uint32_t(uint8_t(id[2])) << 16 |
         uint32_t(uint8_t(id[3])) << 24;
}

// Patterned pixels, so that no copy is cheaper for being uniform.
void Pattern(cSurfaceHandle* surface, int seed) {
  for (int y = 0; y < surface->GetHeight(); ++y)
    for (int x = 0; x < surface->GetWidth(); ++x)
      surface->SetPixelFast(x, y, RGB((x * 7 + seed) & 0xFF, (y * 5 + seed * 3) & 0xFF, (x + y + seed) & 0xFF));
}

// A running application of one 640 x 480 frame whose fade-out is under way
// with velmwipe's fade, its clock held at half the fade.
void BenchFadeStep(int rounds) {
  aw::Application written;
  written.frames.push_back(aw::Frame{});
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const std::wstring path = std::wstring(folder) + L"velm_bench_fades.dat";
  if (!WriteWholeFile(path, aw::WriteApplication(written).bytes)) {
    std::printf("fade step: cannot write %ls\n", path.c_str());
    return;
  }
  velm::PlayerApp* app = velm::CreatePlayerApp(path.c_str(), 0, nullptr, nullptr, 0x42000000, 4);
  if (!app || velm::StartAppRun(app) != 1) {
    std::printf("fade step: the application did not start\n");
    if (app) velm::DestroyPlayerApp(app);
    return;
  }
  velm::StepAppRun(app, 1);
  velm::StepAppRun(app, 0);
  velm::FrameData* frame = app->Frame;
  DisplayWindow* display = app->FrameDisplayWindow;
  cSurfaceHandle* window = frame ? frame->WindowSurface : nullptr;
  if (!window || !display) {
    std::printf("fade step: the frame has no window surface\n");
    velm::DestroyPlayerApp(app);
    return;
  }
  // The fade's two images, as a fade-out starts them: the window's image and
  // black.
  cSurfaceHandle* source = NewSurfaceHandle();
  cSurfaceHandle* destination = NewSurfaceHandle();
  source->CreateCopy(window, -1, -1);
  destination->CreateCopy(window, -1, -1);
  Pattern(source, 1);
  destination->Fill(0);
  frame->FadeSurfaces[0] = source;
  frame->FadeSurfaces[1] = destination;
  CTransition* fade = CreateTransition(0, Code("FADE"), nullptr, 0);
  frame->Transition = fade;
  velm::wipe::SetClockForTest(Clock);
  g_clock = 100000;
  fade->Start(kFadeMs);
  g_clock = 100000 + kFadeMs / 2;
  app->State = velm::kAppFadeOut;

  const int calls = 20;
  RECT all = {0, 0, window->GetWidth(), window->GetHeight()};
  bool going = true;
  auto step = [&] { going = velm::StepFrameTransition() == 1 && going; };
  auto blit = [&] { source->Blit(window, 0, 0, 0, 0, 0, 0); };
  auto blitShown = [&] {
    blit();
    UpdateWindowArea(display, &all);
    PresentWindow(display);
  };
  double shownStep = 0, shownBlit = 0, bareStep = 0, bareBlit = 0;
  for (int r = 0; r < rounds; ++r) {
    // Rounds of each in turn, the best of each counting.
    EnableWindowPresent(display, 1);
    shownBlit = r ? std::min(shownBlit, Best(1, calls, blitShown)) : Best(1, calls, blitShown);
    shownStep = r ? std::min(shownStep, Best(1, calls, step)) : Best(1, calls, step);
    EnableWindowPresent(display, 0);
    bareBlit = r ? std::min(bareBlit, Best(1, calls, blit)) : Best(1, calls, blit);
    bareStep = r ? std::min(bareStep, Best(1, calls, step)) : Best(1, calls, step);
  }
  // Its parts: the transition's own step, the message pump as the step runs
  // it (its keyboard snapshot left to the first read) and as the other pumps
  // do (the snapshot taken at once), each question to the window system such
  // a pump asks (under Wine each is a server round trip), and presenting the
  // whole window.
  RECT* rects = nullptr;
  const double transition = Best(rounds, calls, [&] { fade->Step(window, source, destination, kTransitionOut, &rects); });
  MSG message;
  const double pump = Best(rounds, calls, [&] { velm::PumpMessagesSnapshotLater(&message, velm::kStopAfterCommand); });
  // The two one after the other: the step's rest is mostly the blend running
  // slower after the pump's round trip (other processes run meanwhile).
  const double pumpThenTransition = Best(rounds, calls, [&] {
    velm::PumpMessagesSnapshotLater(&message, velm::kStopAfterCommand);
    fade->Step(window, source, destination, kTransitionOut, &rects);
  });
  const double snapshotPump = Best(rounds, calls, [&] { velm::PumpMessages(&message, velm::kStopAfterCommand); });
  const double peek = Best(rounds, calls, [&] { PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE); });
  const double keyState = Best(rounds, calls, [&] { GetKeyState(0); });
  BYTE keys[256];
  const double keyboard = Best(rounds, calls, [&] { GetKeyboardState(keys); });
  EnableWindowPresent(display, 1);
  const double present = Best(rounds, calls, [&] {
    UpdateWindowArea(display, &all);
    PresentWindow(display);
  });
  // The pump again right after the window was shown: under Wine an idle
  // queue hands the window's new pixels to the X server there.
  const double shownPump = Best(rounds, calls, [&] {
                             blitShown();
                             velm::PumpMessagesSnapshotLater(&message, velm::kStopAfterCommand);
                           }) -
                           shownBlit;
  velm::SettleKeyboardSnapshot();
  if (!going) std::printf("fade step: the fade ended early\n");
  std::printf("fade-out step at 640 x 480 (velmwipe's fade at half its duration, no display module), shown: %.3f ms = "
              "%.2fx one blit of the image into the window shown the same way (%.3f ms; goal within 2x)\n",
              shownStep * 1e3, shownStep / shownBlit, shownBlit * 1e3);
  std::printf("the same step without presenting: %.3f ms = %.2fx one blit into the window surface (%.3f ms); of it "
              "the transition's own step %.3f ms (%.2fx the blit), the message pump %.3f ms (%.2fx), the rest %.3f ms; "
              "the pump and the transition's step one after the other %.3f ms (%.2fx)\n",
              bareStep * 1e3, bareStep / bareBlit, bareBlit * 1e3, transition * 1e3, transition / bareBlit, pump * 1e3,
              pump / bareBlit, (bareStep - transition - pump) * 1e3, pumpThenTransition * 1e3,
              pumpThenTransition / bareBlit);
  std::printf("a pump taking its keyboard snapshot at once: %.3f ms (%.2fx the blit); its questions, each: an empty "
              "peek %.3f ms (%.2fx), GetKeyState(0) %.3f ms (%.2fx), GetKeyboardState %.3f ms (%.2fx); presenting the "
              "whole window %.3f ms (%.2fx)\n",
              snapshotPump * 1e3, snapshotPump / bareBlit, peek * 1e3, peek / bareBlit, keyState * 1e3,
              keyState / bareBlit, keyboard * 1e3, keyboard / bareBlit, present * 1e3, present / bareBlit);
  std::printf("the message pump right after the window was shown: %.3f ms\n", shownPump * 1e3);
  velm::EndFrameTransition(app, 1);
  velm::wipe::SetClockForTest(nullptr);
  velm::EndAppRun(app);
  velm::DestroyPlayerApp(app);
  if (velm::Host.MainWindow) DestroyWindow(velm::Host.MainWindow), velm::Host.MainWindow = nullptr;
  DeleteFileW(path.c_str());
}

// ---- Broadcasts ----

constexpr int kPlugins = 20;
volatile int g_calls[kPlugins];

// Twenty plug-ins' StartFrame entry points, each counting its calls.
template <int N>
void VELM_STDCALL CountStartFrame(velm::HostInfo*, void*, int frame) {
  g_calls[N] += frame;
}

template <int... N>
std::vector<velm::ExtFrameBroadcast> EntryPoints(std::integer_sequence<int, N...>) {
  return {&CountStartFrame<N>...};
}

void BenchBroadcast(int rounds) {
  const std::vector<velm::ExtFrameBroadcast> entries = EntryPoints(std::make_integer_sequence<int, kPlugins>());
  std::vector<velm::ExtensionRecord> records(kPlugins);
  std::vector<velm::ExtensionRecord*> slots(kPlugins);
  for (int i = 0; i < kPlugins; ++i) {
    records[i].StartFrame = entries[i];
    slots[i] = &records[i];
  }
  velm::PlayerApp app{};
  app.ExtensionCount = kPlugins;
  app.Extensions = slots.data();
  velm::ExtFrameBroadcast* volatile direct = const_cast<velm::ExtFrameBroadcast*>(entries.data());
  const int calls = 100000;
  double broadcast = 1e30, calls20 = 1e30;
  for (int r = 0; r < rounds; ++r) {
    calls20 = std::min(calls20, Best(1, calls, [&] {
                         velm::ExtFrameBroadcast* entry = direct;
                         for (int i = 0; i < kPlugins; ++i) entry[i](&velm::Host, &app, 1);
                       }));
    broadcast = std::min(broadcast, Best(1, calls, [&] { velm::BroadcastStartFrame(&app, 1); }));
  }
  std::printf("StartFrame broadcast to %d plug-ins: %.1f ns = %.2fx calling their %d entry points directly "
              "(%.1f ns; goal within 1.5x)\n",
              kPlugins, broadcast * 1e9, broadcast / calls20, kPlugins, calls20 * 1e9);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const std::string only = argc > 2 ? argv[2] : "";
  if (!velmbench::StartPlayerCode("bench_fades_broadcasts")) return 1;
  if (only.empty() || only == "fade") BenchFadeStep(rounds);
  if (only.empty() || only == "broadcast") BenchBroadcast(rounds);
  DestroyMediaContext(velm::DisplayContext);
  FreeSurfaceLibrary();
  return 0;
}
