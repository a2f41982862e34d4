// The pass harness: a running frame of synthetic objects without a window,
// event program or clock. Definitions are written with the application-file
// writer and loaded by the player's own loader; the run frame is allocated,
// reset and started by the frame runtime; objects are made by the real
// creation and run by the frame loop's own handler pass. The harness injects
// what the frame loop would read from the outside world (the players' input,
// the random seed, the pass's duration and time factor) and stands in for the
// areas the objects call but do not own: the border check (counted, with a
// hook of the test's own), raised object events (logged), and obstacles
// (rectangles of the background, and other objects by their boxes for the
// definitions an object stops at).
//
// Drawing goes to a display window over a 32-bit memory surface (or a DIB
// section, for text drawn through GDI); images are plain rectangles added to
// the context's image bank.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "definitions.h"
#include "ground/records/app_state.h"
#include "velm/media.h"
#include "window/display_window.h"

namespace velmtest {

// A definition of an animated object showing one image in one direction,
// with the given movements (flags: movements, animations, values, sprite).
velm::appwriter::ObjectData MovingDefinition(uint16_t image, std::vector<velm::appwriter::Movement> movements);

class ObjectPass {
 public:
  struct Options {
    int width = 640, height = 480;  // the window and the playfield
    uint32_t maxObjects = 300;      // the object table
    int surfaceType = 0;            // of the window surface: memory, or a DIB section (1) for GDI text
    int layers = 1;                 // of the frame, each visible
  };
  // A raised event: the object and the event code, with the event value it
  // was raised with.
  struct RaisedEvent {
    velm::ObjectRecord* object;
    uint32_t code;
    int32_t value;
  };

  ObjectPass();
  explicit ObjectPass(const Options& options);
  ~ObjectPass();
  ObjectPass(const ObjectPass&) = delete;
  ObjectPass& operator=(const ObjectPass&) = delete;

  // ---- Before Start ----
  // A rectangle image of the bank with its hot spot: its handle.
  uint32_t AddImage(int width, int height, int hotX, int hotY, uint32_t colour = 0x0000FF);
  // A definition (type 2 and above: the writer's object data; types 0 and 1:
  // backdrop data): its handle.
  uint16_t AddDefinition(const velm::appwriter::ObjectData& data, uint16_t type = 2, uint32_t inkEffect = 0,
                         uint32_t inkParam = 0);
  uint16_t AddDefinitionBytes(const std::vector<uint8_t>& stored, uint16_t type);
  // The timer-based movements flag of the application header.
  void SetTimerBased(bool on);
  // Loads the definitions, allocates, resets and starts the run frame; the
  // frame then places no object until Create.
  void Start();

  // ---- Running ----
  velm::RunFrame* Run() const { return run_; }
  velm::PlayerApp* App() const { return app_; }
  velm::FrameData* Frame() const { return frame_; }
  DisplayWindow* Display() { return &display_; }
  MediaContext* Context() const { return context_; }
  // The definition's record in the run frame and its loaded definition.
  velm::RunObjectInfo* Info(uint16_t def) const;
  velm::ObjectDef* Definition(uint16_t def) const;
  // A new object (null when creation fails); direction 32 or more: random.
  velm::ObjectRecord* Create(uint16_t def, int32_t x, int32_t y, int32_t direction = 0, uint16_t flags = 0,
                             int32_t layer = 0);
  velm::ObjectRecord* Object(uint32_t number) const;
  // One pass of the objects: the injected input, duration and time factor,
  // every handler, the redisplay of moved objects and the destructions.
  void Pass(int count = 1);
  // The two halves of a pass: the handlers (movements and animations), then
  // the display's part (the redisplay of moved objects) and the destructions.
  void Handlers();
  void Redisplay();
  // The redraw of the frame's objects (sprites and background chain).
  void Draw();

  // ---- Injected input and time ----
  void SetInput(int player, uint8_t bits) { input_[player - 1] = bits; }
  void SetSeed(uint16_t seed) { run_->RandomSeed = seed; }
  void SetTimeFactor(double factor) { timeFactor_ = factor; }
  void SetFrameDuration(uint32_t ms) { durationMs_ = ms; }

  // ---- Obstacles ----
  // A rectangle of the background that blocks (playfield coordinates,
  // right and bottom excluded), on both planes unless platformOnly.
  void AddBackdropObstacle(int32_t left, int32_t top, int32_t right, int32_t bottom, bool platformOnly = false);
  // A ladder zone (window coordinates, right and bottom excluded) of a layer.
  void AddLadder(int32_t layer, int32_t left, int32_t top, int32_t right, int32_t bottom);
  // The definition handles the objects of `def` stop at.
  void SetObstacleList(uint16_t def, const std::vector<int16_t>& handles);

  // ---- What the objects asked ----
  // Border checks so far, and the test's own work at each (null: none).
  int borderChecks = 0;
  std::function<void(velm::ObjectRecord*)> onBorderCheck;
  std::vector<RaisedEvent> events;

 private:
  struct PendingDef {
    uint16_t handle, type;
    uint32_t ink, inkParam;
    std::vector<uint8_t> stored;
  };
  struct Box {
    int32_t left, top, right, bottom;
    bool platformOnly;
  };
  void InstallHooks();
  bool BoxHitsBackdrop(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t plane) const;

  Options options_;
  MediaContext* context_ = nullptr;
  cSurfaceHandle* prototype_ = nullptr;
  DisplayWindow display_{};
  UpdateList updates_{};
  velm::PlayerApp* app_ = nullptr;
  velm::FrameData* frame_ = nullptr;
  velm::RunFrame* run_ = nullptr;
  std::vector<velm::FrameLayer> layers_;
  std::vector<PendingDef> defs_;
  std::vector<uint8_t> dummyProgram_;
  std::vector<Box> obstacles_;
  std::vector<std::pair<int32_t, Box>> ladders_;
  std::map<uint16_t, std::vector<int16_t>> obstacleLists_;
  uint8_t input_[4] = {};
  double timeFactor_ = 1.0;
  uint32_t durationMs_ = 20;
};

}  // namespace velmtest
