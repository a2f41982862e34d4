// Reading a damaged application file with the stored-data readers while the
// file's bytes and every block the readers make end against a guard page.
#pragma once

#include <cstdint>
#include <cstring>

#include "bytes.h"
#include "core/seams.h"
#include "data/reader/app_reader.h"
#include "data/reader/frame_reader.h"

namespace velmtest {

// Reads the header and the chunk table of `file`, then each frame; after a
// frame is read (before it is freed) `perFrame(stored, frame, source)` runs
// and may answer a code. The first code that is not 0 ends the reading and
// is returned. Guard-page mode is the caller's.
template <typename PerFrame>
int ReadGuarded(const velm::appwriter::Bytes& file, velm::ReaderHost& host, PerFrame perFrame) {
  uint8_t* bytes = static_cast<uint8_t*>(velm::GuardAlloc(file.size() + 1, 1));
  std::memcpy(bytes, file.data(), file.size());
  velm::MemorySource source(bytes, static_cast<uint32_t>(file.size()));
  velm::StoredApp stored;
  std::memset(&stored, 0, sizeof stored);
  int rc = velm::ReadAppDataHeader(source, &stored, false, 0);
  if (!rc) rc = velm::ReadAppChunks(source, &stored, host);
  for (uint32_t f = 0; !rc && f < stored.FramesSeen; ++f) {
    velm::StoredFrame frame;
    std::memset(&frame, 0, sizeof frame);
    velm::BeginFrameDefinitionMarks(&stored);
    rc = source.Seek(stored.FrameOffsets[f]);
    if (!rc) rc = velm::ReadFrameChunks(source, stored.FrameEnds[f], &stored, &frame, host);
    if (!rc) rc = perFrame(stored, frame, source);
    velm::FreeStoredFrame(&frame);
  }
  velm::FreeStoredApp(&stored);
  velm::GuardFree(bytes);
  return rc;
}

}  // namespace velmtest
