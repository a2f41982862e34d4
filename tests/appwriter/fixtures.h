// Short builders of the writer's records for the tests (the records are
// plain structs whose optional override fields the tests leave unset).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app.h"

namespace velm::appwriter {

// The defaults give an unnamed node with speed 50 and no pause, so a test that needs only a
// displacement passes dx and dy.
inline PathNode Node(int16_t dx, int16_t dy, uint8_t speed = 50, int16_t pause = 0, std::u16string name = {}) {
  PathNode n;
  n.dx = dx;
  n.dy = dy;
  n.speed = speed;
  n.pause = pause;
  n.name = std::move(name);
  return n;
}

// EveryForm passes effect 0 with one image handle, matching the single image parameter of the
// bank's first effect.
inline EffectParams Params(uint32_t effect, std::vector<uint32_t> values) {
  EffectParams p;
  p.effect = effect;
  p.values = std::move(values);
  return p;
}

// Both arguments are taken by value and then moved, so a caller's named string or buffer stays
// intact.
inline EmbeddedFile Embedded(std::u16string name, Bytes data) {
  EmbeddedFile f;
  f.name = std::move(name);
  f.data = std::move(data);
  return f;
}

// Without `extra` the entry's extra bytes are empty.
inline MovementPluginEntry MovementPlugin(std::u16string name, Bytes extra = {}) {
  MovementPluginEntry e;
  e.name = std::move(name);
  e.extra = std::move(extra);
  return e;
}

inline ExtensionEntry Extension(uint16_t slot, std::u16string name, std::u16string subtitle) {
  ExtensionEntry e;
  e.slot = slot;
  e.name = std::move(name);
  e.subtitle = std::move(subtitle);
  return e;
}

// Also builds music items: EveryForm hands the result to AddMusic as well as AddSound.
inline SoundItem Sound(std::u16string name, Bytes data) {
  SoundItem s;
  s.name = std::move(name);
  s.data = std::move(data);
  return s;
}

}  // namespace velm::appwriter
