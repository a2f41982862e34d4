// A pass of a frame holding a sub-application object whose nested frame
// has 100 moving balls, against a pass of that nested frame run alone as the
// application (goal within 1.15x). Both passes leave the display out (catch-up
// passes; the sprites are drawn between passes, untimed, without presenting),
// so that what the ratio shows is what the object adds: the parent frame's own
// pass, the object's handler, the window tracking and the switches of the
// current application. Measured twice: with the cursor, keyboard and
// joystick answered by stand-ins, and with the system's answers (under Wine
// every question goes to the server, the cursor's often to the display too;
// the nested pass takes the answers its parent's pass asked).
//
//   bench_sub_application [ROUNDS]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app.h"
#include "application/app/player_app.h"
#include "application/frame_loop/frame_pass.h"
#include "application/sub_application/sub_app_object.h"
#include "bench_player.h"
#include "bench_timing.h"
#include "definitions.h"
#include "display/windows/player_windows.h"
#include "ground/process/input_seams.h"
#include "ground/process/shell_state.h"
#include "ground/records/current_app.h"
#include "kinds.h"
#include "scene/frames/frame_start.h"
#include "shell/startup/command_line.h"
#include "shell/startup/display_mode.h"
#include "sprite/sprite_engine.h"
#include "velm/display_window.h"
#include "velm/media.h"
#include "velm/sprite.h"
#include "velm/surface_library.h"

namespace {

namespace aw = velm::appwriter;
using velmbench::TempPath;
using velmbench::WriteWholeFile;

constexpr int kBalls = 100;
constexpr int kPasses = 200;

// The nested application: one frame of balls moving at speed 16.
aw::Bytes Balls() {
  aw::Application app;
  velmbench::AddBallFrame(app, kBalls);
  return aw::WriteApplication(app).bytes;
}

// The application holding the object that runs `file`.
aw::Bytes Host(const std::wstring& file) {
  aw::Application app;
  aw::SubApplicationRecord record;
  record.file = std::u16string(file.begin(), file.end());
  aw::ObjectData data;
  data.flags = 0;
  data.kindData = record.Encode(aw::TextForm::Wide);
  const uint16_t def = app.AddDefinition(aw::kSubApplication, u"Sub", data.Encode(aw::TextForm::Wide));
  aw::Frame frame;
  frame.Place(def, 0, 0);
  app.frames.push_back(frame);
  return aw::WriteApplication(app).bytes;
}

velm::PlayerApp* StartApplication(const std::wstring& path) {
  velm::PlayerApp* app = velm::CreatePlayerApp(path.c_str(), 0, nullptr, nullptr, 0x42000000, 4);
  if (!app || velm::StartAppRun(app) != 1) return nullptr;
  velm::StepAppRun(app, 1);
  return velm::BeginFrame() == 0 && velm::CurrentRunFrame() ? app : nullptr;
}

void EndApplication(velm::PlayerApp* app) {
  velm::SetCurrentApp(app);
  if (app->Frame && app->Frame->Run) velm::FinishFrame();
  velm::EndAppRun(app);
  velm::DestroyPlayerApp(app);
}

void DrawAndPump(velm::PlayerApp* app) {
  if (!app || !app->FrameDisplayWindow) return;
  DisplayWindow* display = app->FrameDisplayWindow;
  EraseSprites(display);
  CommitSprites(display);
  DrawSprites(display);
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Seconds per pass over a round of passes of `stepped` (made current), each
// followed, untimed, by drawing `nested` (when given) and `app` with `app`
// current; the frames of both run catch-up passes (no display work).
double PassRound(velm::PlayerApp* stepped, velm::PlayerApp* app, velm::PlayerApp* nested) {
  double t = 0;
  for (int p = 0; p < kPasses; ++p) {
    velm::SetCurrentApp(stepped);
    app->Frame->Run->CatchUpPasses = 2;
    if (nested && nested->Frame && nested->Frame->Run) nested->Frame->Run->CatchUpPasses = 2;
    const double t0 = velmbench::Now();
    velm::UpdateFrame();
    t += velmbench::Now() - t0;
    velm::SetCurrentApp(app);
    if (nested) DrawAndPump(nested);
    DrawAndPump(app);
  }
  return t / kPasses;
}

// Seconds per pass of `app`, the best of the rounds; `nested`, when given, is
// the application its object runs.
double TimePasses(int rounds, velm::PlayerApp* app, velm::PlayerApp* nested) {
  return velmbench::Best(rounds, [&] { return PassRound(app, app, nested); });
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (!velmbench::StartPlayerCode("bench_sub_application")) return 1;
  velm::MisOverride = 1;  // machine-independent speed: passes follow the catch-up count
  velm::MisValue = 1;
  const std::wstring balls = TempPath(L"velm_bench_sub_balls.vln");
  const std::wstring host = TempPath(L"velm_bench_sub_host.dat");
  if (!WriteWholeFile(balls, Balls()) || !WriteWholeFile(host, Host(balls))) {
    std::printf("bench_sub_application: cannot write the applications\n");
    return 1;
  }

  const velm::PlatformInput system = velm::Platform();
  auto standIns = [&](bool on) { velmbench::AnswerInput(system, on); };

  // The nested frame alone.
  velm::PlayerApp* alone = StartApplication(balls);
  if (!alone) {
    std::printf("bench_sub_application: the balls did not start\n");
    return 1;
  }
  double reference[2];
  for (int input = 0; input < 2; ++input) {
    standIns(input == 0);
    reference[input] = TimePasses(rounds, alone, nullptr);
  }
  EndApplication(alone);
  if (velm::Host.MainWindow) DestroyWindow(velm::Host.MainWindow);
  velm::Host.MainWindow = nullptr;
  // The parent's frame without its object: what any frame's pass costs.
  const std::wstring empty = TempPath(L"velm_bench_sub_empty.dat");
  double emptyPass[2] = {0, 0};
  {
    aw::Application emptyApp;
    emptyApp.frames.push_back(aw::Frame{});
    velm::PlayerApp* bare = WriteWholeFile(empty, aw::WriteApplication(emptyApp).bytes) ? StartApplication(empty) : nullptr;
    for (int input = 0; bare && input < 2; ++input) {
      standIns(input == 0);
      emptyPass[input] = TimePasses(rounds, bare, nullptr);
    }
    if (bare) EndApplication(bare);
    if (velm::Host.MainWindow) DestroyWindow(velm::Host.MainWindow);
    velm::Host.MainWindow = nullptr;
    DeleteFileW(empty.c_str());
  }

  // The same frame inside the object; its first pass starts the nested frame.
  velm::PlayerApp* app = StartApplication(host);
  velm::ObjectRecord* object = nullptr;
  for (uint32_t i = 0; app && i < velm::CurrentRunFrame()->MaxObjects && !object; ++i)
    if (velm::ObjectRecord* o = velm::CurrentRunFrame()->ObjectTable[i].object) object = o;
  velm::SubAppData* data = object ? velm::SubAppOf(object) : nullptr;
  if (!data || !data->RunningApp) {
    std::printf("bench_sub_application: the sub-application did not start\n");
    return 1;
  }
  velm::UpdateFrame();
  velm::PlayerApp* nested = data->RunningApp;
  if (!nested || !nested->Frame || !nested->Frame->Run) {
    std::printf("bench_sub_application: the nested frame did not start\n");
    return 1;
  }
  for (int input = 0; input < 2; ++input) {
    standIns(input == 0);
    const double inside = TimePasses(rounds, app, nested);
    std::printf("pass of a frame holding a sub-application of %d moving balls, display left out, %s: %.2f us ="
                " %.3fx the nested frame's pass run alone (%.2f us; goal within 1.15x); the parent's frame"
                " passes %.2f us without the object\n",
                kBalls, input == 0 ? "input answered by stand-ins" : "the system's input", inside * 1e6,
                inside / reference[input], reference[input] * 1e6, emptyPass[input] * 1e6);
    // The same comparison with the load the machine had at the same moment:
    // rounds of the parent's passes alternate with rounds of the nested
    // application's own passes, stepped directly (asking for its input
    // itself, as when it runs alone).
    const velmbench::Comparison c = velmbench::InterleavedRounds(
        rounds, [&] { return PassRound(app, app, nested); }, [&] { return PassRound(nested, app, nested); });
    std::printf("  rounds interleaved with the nested application's own passes: %.2f us = %.3fx (%.2f us),"
                " %d pairs of rounds %.3f-%.3f\n",
                c.a * 1e6, c.ratio, c.b * 1e6, rounds, c.lowest, c.highest);
  }
  standIns(false);
  EndApplication(app);
  DeleteFileW(balls.c_str());
  DeleteFileW(host.c_str());
  return 0;
}
