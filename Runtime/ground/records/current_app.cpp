/*
 * Switches the shared Host record between applications and frames, and derives tick counts from
 * its current application and random numbers from its current run frame.
 */
#include "ground/records/current_app.h"

#include "ground/process/input_seams.h"
#include "ground/process/media_seams.h"

namespace velm {

HostInfo Host = {};
AppLoaderGlobals Loader = {};
wchar_t* ExtractionFolder = nullptr;

PlayerApp* SetCurrentApp(PlayerApp* app) {
  PlayerApp* previous = Host.CurrentApp;
  // Reselecting the current application refreshes nothing, neither its frame nor its windows.
  if (app == previous) return app;
  FrameData* frame = app ? app->Frame : nullptr;
  // An unchanged frame keeps the current run record, even one set separately through
  // SetCurrentRunFrame.
  if (Host.CurrentFrame != frame) {
    Host.CurrentRunFrame = frame ? frame->Run : nullptr;
    Host.CurrentFrame = frame;
  }
  Host.CurrentApp = app;
  Host.FrameWindow = app ? app->FrameWindow : nullptr;
  Host.FrameDisplayWindow = app ? app->FrameDisplayWindow : nullptr;
  Media.CallWindowSurfaceOp75(Host.FrameDisplayWindow);
  return previous;
}

void ClearCurrentApp() { Host.CurrentApp = nullptr; }

void SetCurrentFrame(FrameData* frame) {
  Host.CurrentFrame = frame;
  Host.CurrentRunFrame = frame ? frame->Run : nullptr;
}

void SetCurrentRunFrame(RunFrame* run) { Host.CurrentRunFrame = run; }

uint32_t GetElapsedMilliseconds() { return Platform().clockMs(); }

uint32_t GetAppTickCount() { return Host.CurrentApp ? AppTickCountAt(GetElapsedMilliseconds()) : 0; }

uint32_t AppTickCountAt(uint32_t nowMs) {
  const PlayerApp* app = Host.CurrentApp;
  if (!app) return 0;
  const PlayerApp* top = app;
  while (top->Parent) top = top->Parent;
  // Unsigned subtraction stays right when the millisecond clock wraps past 2^32. At 50 frames a
  // second, 30 ms gives (1500 + 500) / 1000 = 2 ticks.
  const uint32_t elapsed = nowMs - app->FrameStartMs;
  // In floating point: elapsed x rate passes 2^32 after less than a day at 50
  // frames a second, and the tick count must keep counting.
  return static_cast<uint32_t>(
      static_cast<uint64_t>((static_cast<double>(top->Header.frameRate) * elapsed + 500.0) / 1000.0));
}

// Only the low 16 bits of n count, so 65536 yields 0, though the seed still advances.
uint16_t RandomInRange(uint32_t n) {
  RunFrame* run = CurrentRunFrame();
  return run ? NextRandom(&run->RandomSeed, n) : 0;
}

}  // namespace velm
