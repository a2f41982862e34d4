// Qualifiers for the pass harness: the frame's qualifier table and the
// qualifiers each definition belongs to, set once the frame has started and
// before its events are prepared (the definitions the harness writes belong
// to none).
#pragma once

#include <initializer_list>
#include <vector>

#include "support/object_pass.h"

namespace velmtest {

class PassQualifiers {
 public:
  explicit PassQualifiers(ObjectPass& pass) : pass_(pass) {}
  ~PassQualifiers() {
    if (velm::FrameData* frame = pass_.Frame(); frame && frame->qualifiers == table_.data()) {
      frame->qualifiers = nullptr;
      frame->qualifierCount = 0;
    }
  }
  PassQualifiers(const PassQualifiers&) = delete;
  PassQualifiers& operator=(const PassQualifiers&) = delete;

  // Qualifier `code` of the object type, holding the definitions in the
  // frame's order of definitions: the handle events name it by.
  uint16_t Add(uint16_t code, uint16_t type, std::initializer_list<uint16_t> defs) {
    table_.push_back({code, type, 0});
    velm::FrameData* frame = pass_.Frame();
    frame->qualifiers = table_.data();
    frame->qualifierCount = static_cast<uint16_t>(table_.size());
    for (uint16_t def : defs) {
      velm::RunObjectInfo* info = pass_.Info(def);
      if (!info) continue;
      for (uint16_t& q : info->Qualifiers)
        if (q == 0xFFFF) {
          q = code;
          break;
        }
    }
    return static_cast<uint16_t>(0x8000 | code);
  }

 private:
  ObjectPass& pass_;
  std::vector<velm::EventQualifier> table_;
};

}  // namespace velmtest
