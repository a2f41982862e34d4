#include "events.h"


namespace velm::appwriter {

Bytes EventProgram::Encode(uint16_t defaultObjectInfoCount) const {
  ByteWriter out;
  out.Tag("ER>>");
  out.U16(maxObjects);
  out.U16(objectInfoCount.value_or(defaultObjectInfoCount));
  out.U16(playerCount);
  for (uint16_t count : conditionCounts) out.U16(count);
  out.U16(static_cast<uint32_t>(qualifiers.size()));
  for (const auto& [qualifier, type] : qualifiers) {
    out.U16(qualifier);
    out.U16(type);
  }
  size_t total = 0;
  for (const Bytes& e : events) total += e.size();
  out.Tag("ERes");
  out.U32(reservedSize.value_or(static_cast<uint32_t>(total)));
  const size_t perBlock = eventsPerBlock ? eventsPerBlock : events.size();
  for (size_t first = 0; first < events.size(); first += perBlock) {
    ByteWriter block;
    for (size_t i = first; i < events.size() && i < first + perBlock; ++i) block.Raw(events[i]);
    out.Tag("ERev");
    out.U32(static_cast<uint32_t>(block.Size()));
    out.Raw(block.Data());
  }
  out.Tag("<<ER");
  return out.Take();
}

Bytes EventParam(int16_t code, const Bytes& data) {
  ByteWriter out;
  out.I16(static_cast<int16_t>(4 + data.size()));
  out.I16(code);
  out.Raw(data);
  return out.Take();
}

namespace {

Bytes Item(int16_t type, int16_t number, uint16_t handle, const std::vector<Bytes>& params, uint8_t flags,
           uint8_t modifiers, const uint16_t* identifier) {
  ByteWriter out;
  out.U16(0);
  out.I16(type);
  out.I16(number);
  out.U16(handle);
  out.I16(0);
  out.U8(flags);
  out.U8(modifiers);
  out.U8(static_cast<uint32_t>(params.size()));
  out.U8(0);
  if (identifier) out.U16(*identifier);
  for (const Bytes& p : params) out.Raw(p);
  out.PatchU16(0, static_cast<uint32_t>(out.Size()));
  return out.Take();
}

}  // namespace

Bytes EventCondition(int16_t type, int16_t number, uint16_t handle, const std::vector<Bytes>& params, uint8_t flags,
                     uint8_t modifiers, uint16_t identifier) {
  return Item(type, static_cast<int16_t>(~number), handle, params, flags, modifiers, &identifier);
}

Bytes EventAction(int16_t type, int16_t number, uint16_t handle, const std::vector<Bytes>& params, uint8_t flags) {
  return Item(type, number, handle, params, flags, 0, nullptr);
}

Bytes Event(const std::vector<Bytes>& conditions, const std::vector<Bytes>& actions, uint16_t flags) {
  ByteWriter out;
  out.I16(0);
  out.U8(static_cast<uint32_t>(conditions.size()));
  out.U8(static_cast<uint32_t>(actions.size()));
  out.U16(flags);
  out.U16(0);
  out.U32(0);
  out.U32(0);
  for (const Bytes& c : conditions) out.Raw(c);
  for (const Bytes& a : actions) out.Raw(a);
  out.PatchU16(0, static_cast<uint16_t>(-static_cast<int32_t>(out.Size())));
  return out.Take();
}

}  // namespace velm::appwriter
