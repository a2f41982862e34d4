// Event programs made by code: the stored blocks of a frame's program and its
// events, items and parameters, laid out as data/event_program/event_program_layout.h
// reads them, with ANSI parameter data. The event program tests and the seeds
// of the native fuzz target build their programs with these.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace velmtest {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, int v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, static_cast<int>(v & 0xFFFF));
  Put16(b, static_cast<int>(v >> 16));
}
inline void PutText(Bytes& b, const std::string& text, size_t width) {
  Bytes field(width, 0);
  std::memcpy(field.data(), text.data(), std::min(text.size(), width));
  b.insert(b.end(), field.begin(), field.end());
}

// A parameter: size, code, data.
inline Bytes Param(int code, const Bytes& data) {
  Bytes p;
  Put16(p, static_cast<int>(data.size() + 4));
  Put16(p, code);
  p.insert(p.end(), data.begin(), data.end());
  return p;
}
// An item with its parameters; conditions carry two more header bytes.
inline Bytes Item(bool condition, uint32_t code, const std::vector<Bytes>& params, uint8_t negate = 0) {
  Bytes body;
  for (const Bytes& p : params) body.insert(body.end(), p.begin(), p.end());
  Bytes item;
  const size_t header = condition ? 16 : 14;
  Put16(item, static_cast<int>(header + body.size()));
  Put32(item, code);
  item.resize(header, 0);
  item[11] = negate;
  item[12] = static_cast<uint8_t>(params.size());
  item.insert(item.end(), body.begin(), body.end());
  return item;
}
inline Bytes Event(const std::vector<Bytes>& conditions, const std::vector<Bytes>& actions) {
  Bytes body;
  for (const Bytes& i : conditions) body.insert(body.end(), i.begin(), i.end());
  for (const Bytes& i : actions) body.insert(body.end(), i.begin(), i.end());
  Bytes event;
  Put16(event, -static_cast<int>(16 + body.size()));
  event.push_back(static_cast<uint8_t>(conditions.size()));
  event.push_back(static_cast<uint8_t>(actions.size()));
  event.resize(16, 0);
  event.insert(event.end(), body.begin(), body.end());
  return event;
}
inline Bytes Program(const std::vector<Bytes>& events) {
  Bytes program;
  for (const Bytes& e : events) program.insert(program.end(), e.begin(), e.end());
  return program;
}

// ANSI parameter data.
inline Bytes SampleData(const std::string& name) {
  Bytes d = {1, 0, 2, 0};
  PutText(d, name, name.size() + 1);
  return d;
}
inline Bytes GroupData(const std::string& name) {
  Bytes d;
  Put32(d, 0x11223344);
  PutText(d, name, 80);
  PutText(d, "second", 16);
  Put32(d, 0xCAFEF00D);
  return d;
}
inline Bytes PointerData(int32_t offset) {
  Bytes d;
  Put32(d, static_cast<uint32_t>(offset));
  return d;
}
// An expression of one string constant and one number token.
inline Bytes ExpressionData(const std::string& text) {
  Bytes d = {7, 0};
  Put32(d, 0x3FFFF);
  Put16(d, static_cast<int>(6 + text.size() + 1));
  PutText(d, text, text.size() + 1);
  Put32(d, 0x00000003);
  Put16(d, 10);
  Put32(d, 42);
  Put32(d, 0);
  Put16(d, 0);
  return d;
}

// The blocks of a stored program: header, size, the program in `pieces` event
// blocks, end.
struct Blocks {
  int maxObjects = 120;
  std::vector<std::pair<uint16_t, uint16_t>> qualifiers = {{0x8001, 2}, {0x8005, 7}};
  Bytes Header() const {
    Bytes b = {'E', 'R', '>', '>'};
    Put16(b, maxObjects);
    Put16(b, 12);
    Put16(b, 0x0777);
    for (int i = 0; i < 17; ++i) Put16(b, i + 1);
    Put16(b, static_cast<int>(qualifiers.size()));
    for (auto& q : qualifiers) {
      Put16(b, q.first);
      Put16(b, q.second);
    }
    return b;
  }
  Bytes Stream(const Bytes& program, const std::vector<size_t>& cuts = {}) const {
    Bytes b = Header();
    const Bytes size = {'E', 'R', 'e', 's'};
    b.insert(b.end(), size.begin(), size.end());
    Put32(b, static_cast<uint32_t>(program.size()));
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(program.size());
    for (size_t to : ends) {
      const Bytes tag = {'E', 'R', 'e', 'v'};
      b.insert(b.end(), tag.begin(), tag.end());
      Put32(b, static_cast<uint32_t>(to - from));
      b.insert(b.end(), program.begin() + from, program.begin() + to);
      from = to;
    }
    const Bytes end = {'<', '<', 'E', 'R'};
    b.insert(b.end(), end.begin(), end.end());
    return b;
  }
};

// Builds a valid ANSI program with one parameter of every kind that is rewritten.
inline Bytes SampleProgram() {
  const Bytes group = Event({Item(true, 0xFFEE0001u, {Param(38, GroupData("g"))})}, {});
  Bytes program33 = {0, 0};
  PutText(program33, "C:\\Work\\tool.exe", 260);
  PutText(program33, "-x", 108);
  const Bytes first = Event(
      {Item(true, 0xFFFD0002u, {Param(10, Bytes{1, 0, 'x', 0}), Param(57, Bytes{0, 0, 'n', 0})}, 1)},
      {Item(false, 0x20002,
            {Param(6, SampleData("boom")), Param(7, SampleData("tune")), Param(22, ExpressionData("abc")),
             Param(33, program33), Param(64, Bytes{'s', 0}), Param(99, Bytes{1, 2, 3})})});
  const Bytes pointer = Event({}, {Item(false, 0x50002, {Param(39, PointerData(-static_cast<int32_t>(group.size()) - 30))})});
  return Program({first, group, pointer});
}

}  // namespace velmtest
