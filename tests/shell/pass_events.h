// Events run on the pass harness's frame: one event of system condition 0
// with the actions given (or a program written as text), prepared and raised
// as the frame's program, with the evaluator's operands (constants and
// operators) and the common object routines registered; the routine tables
// and the frame's program are put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event_text.h"

#include "events/dispatch/event_dispatch.h"
#include "events/evaluation/event_evaluation.h"
#include "events/preparation/event_preparation.h"
#include "events/values/expression_evaluator.h"
#include "object_events/common_objects/common_objects.h"
#include "shell/event_test_programs.h"
#include "support/object_pass.h"

namespace velmtest {

class PassEvents {
 public:
  explicit PassEvents(ObjectPass& pass) : saved_(velm::EventRoutines), savedTypes_(velm::TypeTables) {
    velm::RegisterEvaluatorRoutines();
    velm::RegisterCommonObjectRoutines();
    velm::SystemRoutinesOf(-1).Conditions[0] = velm::ConditionTrue;
    frame_ = pass.Frame();
    program_ = frame_->eventProgram;
    size_ = frame_->eventProgramSize;
  }
  ~PassEvents() {
    velm::FreeEventProgramArrays();
    frame_->eventProgram = program_;
    frame_->eventProgramSize = size_;
    velm::EventRoutines = saved_;
    velm::TypeTables = savedTypes_;
  }
  PassEvents(const PassEvents&) = delete;
  PassEvents& operator=(const PassEvents&) = delete;
  void Run(const std::vector<aw::EventItem>& actions) { RunProgram(Program({Ev({Cnd(-1, 0)}, actions)})); }
  // A program written as text; the events whose first condition is "always"
  // (system 0) run.
  void RunText(const std::string& text) { RunProgram(velm::appwriter::AssembleEvents(text).EncodeEvents()); }

 private:
  void RunProgram(const Bytes& events) {
    velm::FreeEventProgramArrays();
    bytes_ = events;
    bytes_.insert(bytes_.end(), {0, 0, 0xFF, 0xFF});
    frame_->eventProgram = bytes_.data();
    frame_->eventProgramSize = static_cast<uint32_t>(bytes_.size());
    ASSERT_EQ(0, velm::PrepareEventProgram());
    ASSERT_TRUE(velm::RaiseSystemList(velm::ConditionCode(-1, 0)));
  }

  velm::EventRoutineTables saved_;
  velm::DispatchTypeTables savedTypes_;
  velm::FrameData* frame_;
  uint8_t* program_;
  uint32_t size_;
  Bytes bytes_;
};

}  // namespace velmtest
