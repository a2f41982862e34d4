// The reader of a stored fade's record: the input's first byte chooses
// whether its module name is read as UTF-16, the rest is the record. The
// name and its terminator and the parameter block must lie inside it.
#include <cstdlib>
#include <cstring>

#include "data/reader/byte_source.h"
#include "data/reader/transition_record.h"
#include "support.h"

namespace {

void CheckInside(const uint8_t* p, uint64_t length, const uint8_t* block, uint32_t size) {
  if (p < block || !velm::Inside(static_cast<uint64_t>(p - block), length, size)) std::abort();
}

void Put32(velmfuzz::Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<velmfuzz::Bytes> velmfuzz::Seeds() {
  std::vector<Bytes> seeds;
  for (uint8_t wide : {0, 1}) {
    Bytes b = {wide};
    for (uint32_t v : {0u, 0x45444146u, 500u, 0x1u | (wide ? 0x2u : 0u), 0xFFu, 32u, wide ? 44u : 37u, 4u}) Put32(b, v);
    const char name[] = "Fade";
    for (char c : name) {
      b.push_back(static_cast<uint8_t>(c));
      if (wide) b.push_back(0);
    }
    for (int i = 0; i < 4; ++i) b.push_back(0x5A);
    seeds.push_back(b);
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const bool wide = data[0] & 1;
  const uint8_t* record = data + 1;
  const uint32_t length = static_cast<uint32_t>(size - 1);
  velm::TransitionRecordView view;
  if (!velm::ReadTransitionRecord(record, length, wide, &view)) return 0;
  const uint32_t unit = (view.Flags & velm::kTransitionWideName) ? 2 : 1;
  CheckInside(view.Name, static_cast<uint64_t>(view.NameUnits + 1) * unit, record, length);
  for (uint32_t i = 0; i < unit; ++i)
    if (view.Name[view.NameUnits * unit + i]) std::abort();
  CheckInside(view.Params, view.ParamsSize, record, length);
  return 0;
}
