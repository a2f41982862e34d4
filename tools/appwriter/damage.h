// Damaged forms of an application file, for the tests that must see a clear
// refusal (never an overrun or a hang) and for fuzzing seed corpora.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app.h"

namespace velm::appwriter {

struct Variant {
  std::string name;
  Bytes bytes;
};

// The file cut after `size` bytes.
Bytes Truncated(const Bytes& file, size_t size);

// The application written after `change` was applied to a copy of it.
Variant Changed(const std::string& name, const Application& app, const std::function<void(Application&)>& change);

// The application written with the nth chunk of this id (depth first) edited.
Variant ChunkEdited(const std::string& name, const Application& app, uint16_t id, int nth,
                    const std::function<void(ChunkToWrite&)>& edit);

// A catalogue of damaged forms of the application, each named by what it breaks:
// wrong magic and version; cuts at every chunk boundary and inside each body;
// size fields too large and too small; packed and unpacked sizes that do not
// match the stream; a wrong key; more frame chunks than the header counts;
// text without its terminator; counts beyond their blocks (global values and
// strings, layers, placements, definitions, bank offsets, image data); event
// blocks that disagree, damaged event programs (event_damage.h); a wrong data
// check and placements check word; and, for each further stored form the
// application holds, its offsets beyond the block, counts beyond it, texts
// without terminators and sizes that wrap: plug-in lists, embedded files, the
// effect bank and the effect records, font, sound and music items, fades, and
// the blocks inside definition data.
std::vector<Variant> DamagedVariants(const Application& app);

}  // namespace velm::appwriter
