// Event programs made by code for the tests, through the application-file
// writer (tools/appwriter/events.h), which encodes the stored layouts of
// events, items, parameters and expression tokens on its own: the program
// bytes of a frame and its stored blocks. The event program tests and the
// seeds of the native fuzz targets build their programs with these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "events.h"

namespace velmtest {

namespace aw = velm::appwriter;
using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, int v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, static_cast<int>(v & 0xFFFF));
  Put16(b, static_cast<int>(v >> 16));
}

// A parameter whose data the test gives whole: a code whose data only its
// routine reads, or data cut short or left odd on purpose.
inline aw::EventParam Param(int code, Bytes data) { return aw::RawParam(static_cast<int16_t>(code), std::move(data)); }

// The program bytes of the events, without the end word.
inline Bytes Program(std::vector<aw::EventGroup> events, aw::TextForm form = aw::TextForm::Wide) {
  aw::EventProgram program;
  program.events = std::move(events);
  return program.EncodeEvents(form);
}

// One condition's or action's bytes, as the program of one event holds them.
inline Bytes ItemOf(aw::EventItem item) {
  const bool condition = item.condition;
  aw::EventGroup event;
  (condition ? event.conditions : event.actions).push_back(std::move(item));
  aw::EventProgram program;
  program.events.push_back(std::move(event));
  std::vector<aw::EventPlace> places;
  const Bytes bytes = program.EncodeEvents(aw::TextForm::Wide, &places);
  const size_t at = condition ? places[0].conditions[0].at : places[0].actions[0].at;
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
}

// The stored blocks of a frame's program as the writer writes them: "ER>>"
// (the maximum number of objects, 12 object-info records, the engine's value
// 0x0777, the condition counts 1 to 17 of types -7 to 9, the qualifiers),
// "ERes", the program in "ERev" blocks, "<<ER". `cuts` split the program into
// more "ERev" blocks at those byte offsets, wherever they fall in an event
// (the reader joins the blocks, whatever they cut).
struct Blocks {
  uint16_t maxObjects = 120;
  std::vector<std::pair<uint16_t, uint16_t>> qualifiers = {{0x8001, 2}, {0x8005, 7}};
  aw::TextForm form = aw::TextForm::Wide;

  aw::EventProgram Frame(std::vector<aw::EventGroup> events) const {
    aw::EventProgram program;
    program.maxObjects = maxObjects;
    program.objectInfoCount = 12;
    program.playerCount = 0x0777;
    for (size_t i = 0; i < program.conditionCounts.size(); ++i) program.conditionCounts[i] = static_cast<uint16_t>(i + 1);
    program.qualifiers = qualifiers;
    program.events = std::move(events);
    return program;
  }
  // The "ER>>" block alone.
  Bytes Header() const {
    const Bytes empty = Frame({}).Encode(0, form);
    return Bytes(empty.begin(), empty.end() - static_cast<std::ptrdiff_t>(kSizeBlock + kEndTag));
  }
  Bytes Stream(std::vector<aw::EventGroup> events, const std::vector<size_t>& cuts = {}) const {
    const Bytes whole = Frame(std::move(events)).Encode(0, form);
    if (cuts.empty()) return whole;
    // The writer wrote one "ERev" block after "ERes": its program is cut again.
    const size_t programAt = Header().size() + kSizeBlock + kBlockHead;
    const Bytes program(whole.begin() + static_cast<std::ptrdiff_t>(programAt),
                        whole.end() - static_cast<std::ptrdiff_t>(kEndTag));
    Bytes b(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(programAt - kBlockHead));
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(program.size());
    for (size_t to : ends) {
      const Bytes tag = {'E', 'R', 'e', 'v'};
      b.insert(b.end(), tag.begin(), tag.end());
      Put32(b, static_cast<uint32_t>(to - from));
      b.insert(b.end(), program.begin() + static_cast<std::ptrdiff_t>(from), program.begin() + static_cast<std::ptrdiff_t>(to));
      from = to;
    }
    b.insert(b.end(), whole.end() - static_cast<std::ptrdiff_t>(kEndTag), whole.end());
    return b;
  }

 private:
  static constexpr size_t kBlockHead = 8;      // a tag and a u32 size
  static constexpr size_t kSizeBlock = 8;      // "ERes" and the size
  static constexpr size_t kEndTag = 4;         // "<<ER"
};

// A valid program with one parameter of every code that the widening of ANSI
// programs rewrites, and a group pointer over a group: to be stored in ANSI.
inline std::vector<aw::EventGroup> SampleProgram() {
  aw::EventGroup group = aw::Event({aw::Condition(1, 17, 0, {aw::GroupParam(u"g", 0x3344, 0x1122, u"second", 0xCAFEF00D)})}, {});
  group.label = "group";
  aw::EventItem tested = aw::Condition(2, 2, 0, {aw::ShortTextParam(1, u"x"), aw::NameParam(u"n")});
  tested.modifiers = aw::evt::kNegated;
  const aw::EventGroup first = aw::Event(
      {tested},
      {aw::Action(2, 2, 0,
                  {aw::SoundParam(6, u"boom", 1, 2), aw::SoundParam(7, u"tune", 1, 2),
                   aw::ExpressionParam(22, {aw::StringToken(u"abc"), aw::OperandToken(3, 0, 42)}, 7),
                   aw::ProgramParam(u"C:\\Work\\tool.exe", u"-x"), aw::TextParam(u"s"), Param(99, {1, 2, 3})})});
  const aw::EventGroup pointer = aw::Event({}, {aw::Action(2, 5, 0, {aw::GroupPointerParam("group")})});
  return {first, group, pointer};
}

}  // namespace velmtest
