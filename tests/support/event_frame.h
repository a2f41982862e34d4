// An in-memory running frame for the event engine's tests: an application, a
// loaded frame with its event program and a run frame with RunObjectInfo
// records and objects, made current, with the engine installed. No window,
// no display, no application file.
//
// Probe routines stand in for the conditions, actions and expressions that
// other areas register, so that a test sees what the engine calls and on
// which objects:
// - a test kind (object type kProbeKind, its own numbers from 80):
//   condition 80 keeps the selected objects whose answer (SetAnswer) is true
//   (with a trigger: answers for the trigger and selects it); 81 is always
//   true, 82 always false; 83 empties its definition's selection and holds;
//   84, raised with a trigger, selects it and asks for the stop-only pass;
//   action 80 logs (object number, repeat pass) for its action object;
//   action 81 does the same and also logs the value of its first parameter
//   (an expression); expressions 80 to 83 give the expression object's
//   number, x, y and value (SetValue), 0 without an object;
// - a test plug-in (object type kProbePlugin): condition 80 returns the
//   object's value (true when nonzero, or the value compared with a
//   comparison parameter); action 80 logs like the kind's; expression 80
//   gives the object's value.
// Every probe counts its calls (Calls). Probes for other numbers or types
// (a common action 4, a system condition) are installed with the Probe*
// helpers below. The routine tables are put back when the frame is
// destroyed, so probes never leak into another test.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "events/dispatch/event_dispatch.h"
#include "ground/records/app_state.h"
#include "ground/records/runtime_hooks.h"

namespace velmtest {

constexpr int16_t kProbeKind = 2;
constexpr int16_t kProbePlugin = 32;

// What the action probes saw: the object's number (-1 none), the repeat pass,
// and for action 81 its parameter's value.
struct ProbeEntry {
  int32_t object;
  uint32_t pass;
  int32_t value;
  bool operator==(const ProbeEntry& o) const { return object == o.object && pass == o.pass && value == o.value; }
};

class EventFrame {
 public:
  explicit EventFrame(uint32_t maxObjects = 300, uint32_t infoCount = 32);
  ~EventFrame();
  EventFrame(const EventFrame&) = delete;
  EventFrame& operator=(const EventFrame&) = delete;

  // A definition used by the frame: its RunObjectInfo index.
  uint32_t AddDefinition(uint16_t handle, int16_t type = kProbeKind, uint32_t definitionFlags = 0,
                         std::vector<uint16_t> qualifiers = {});
  // An object of a definition, linked first in its instances as creation
  // links it (so the last added is the first instance).
  velm::ObjectRecord* AddObject(uint16_t handle, int32_t x = 0, int32_t y = 0);
  // The objects of a definition in instance order.
  std::vector<velm::ObjectRecord*> Instances(uint16_t handle);

  // The program (the end word 0, 0xFFFF is appended), the header's condition
  // counts of types -7 to 9 and the qualifier table.
  void SetProgram(const std::vector<uint8_t>& events);
  uint16_t* HeaderCounts() { return frame_->programCounts; }
  void AddQualifier(uint16_t code, uint16_t type);
  // PrepareEventProgram: 0 when ready.
  int Prepare();
  uint8_t* Program() { return frame_->eventProgram; }
  size_t ProgramSize() const { return frame_->eventProgramSize; }

  // One frame-loop pass of `ms` milliseconds: clocks, the scratch halves and
  // the condition records, the per-pass lists, the always-list, the
  // temporary strings and the pass's menu command.
  void Pass(uint32_t ms = 20);
  // Evaluates the list of a condition raised with a trigger (an object, or
  // the system trigger for system types); false when no event begins with it.
  bool Raise(uint32_t code, velm::ObjectRecord* trigger = nullptr);

  // Probes.
  void SetAnswer(velm::ObjectRecord* object, bool answer);
  void SetValue(velm::ObjectRecord* object, int32_t value);
  int32_t Value(const velm::ObjectRecord* object) const;
  const std::vector<ProbeEntry>& Log() const { return log_; }
  void ClearLog() { log_.clear(); }
  // Calls of a probe: "c80" kind condition 80, "a80" kind action 80, "p80"
  // plug-in condition, "x81" expression, "a4c" a common action probe...
  int Calls(const std::string& probe) const;
  // Probes in other tables: a common action that logs like action 80, a
  // system condition that counts and answers `answer`.
  void ProbeCommonAction(int n);
  void ProbeSystemCondition(int type, int n, bool answer);

  velm::PlayerApp* App() { return app_; }
  velm::FrameData* Frame() { return frame_; }
  velm::RunFrame* Run() { return run_; }
  velm::RunObjectInfo* Info(uint32_t index) { return &run_->ObjectInfos[index]; }

  // The probe routines reach the frame that is current.
  static EventFrame* Current();
  void Count(const std::string& probe) { ++calls_[probe]; }
  void Record(ProbeEntry entry) { log_.push_back(entry); }
  bool Answer(const velm::ObjectRecord* object) const;
  bool SystemAnswer(int type, int n) const;

 private:
  void RegisterProbes();

  velm::PlayerApp* app_ = nullptr;
  velm::FrameData* frame_ = nullptr;
  velm::RunFrame* run_ = nullptr;
  velm::ExtensionRecord plugin_;
  velm::ExtensionRecord* plugins_[1] = {&plugin_};
  velm::ExtensionRoutines pluginRoutines_{};
  uint8_t* scratch_ = nullptr;
  uint32_t scratchHalf_ = 0;
  uint32_t usedInfos_ = 0;
  std::vector<velm::EventQualifier> qualifiers_;
  std::map<const velm::ObjectRecord*, bool> answers_;
  std::map<const velm::ObjectRecord*, int32_t> values_;
  std::map<std::string, int> calls_;
  std::vector<ProbeEntry> log_;
  std::map<std::pair<int, int>, bool> systemAnswers_;
  // What the frame replaced.
  velm::EventRoutineTables savedRoutines_;
  velm::DispatchTypeTables savedTypes_;
  velm::RuntimeHooks savedHooks_;
  velm::PlayerApp* savedApp_ = nullptr;
  velm::FrameData* savedFrame_ = nullptr;
  velm::RunFrame* savedRun_ = nullptr;
};

}  // namespace velmtest
