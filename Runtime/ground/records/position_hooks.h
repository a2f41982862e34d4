// What position files ask of the object kinds that keep data of their own
// there: the rich-text object (kind 8) and the sub-application object (kind 9)
// each fill their pair when their area is installed. A routine writes or reads
// its object's data at the file's current position and returns nonzero on
// success (0 ends the save or the load as a write or read error). The position
// file's own buffers are flushed before a save routine runs and the file is
// positioned right after what was read before a load routine runs, so the
// routines use the file directly, with the primitives below or velmkit's
// file-handle calls. An empty entry writes and reads nothing.
//
// The sub-application's routines save and load the nested application's whole
// position into the same file through Hooks.SaveAppPosition and
// Hooks.LoadAppPosition (runtime_hooks.h) with that application current.
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/object_record.h"
#include "velm/stream.h"

namespace velm {

struct PositionKindHooks {
  int (*SaveRichText)(ObjectRecord* object, HANDLE file);
  int (*LoadRichText)(ObjectRecord* object, HANDLE file);
  int (*SaveSubApp)(ObjectRecord* object, HANDLE file);
  int (*LoadSubApp)(ObjectRecord* object, HANDLE file);
};
extern PositionKindHooks PositionKinds;

// Exactly n bytes written at the file's position: true on success.
inline bool WritePositionBytes(HANDLE file, const void* data, uint32_t n) {
  return n == 0 || WriteFileHandle(file, data, static_cast<int>(n)) == FILE_OK;
}
// Exactly n bytes read at the file's position: false on a read error or when
// the file ends first.
inline bool ReadPositionBytes(HANDLE file, void* data, uint32_t n) {
  return n == 0 || ReadFileHandleExact(file, data, static_cast<int>(n)) == FILE_OK;
}

}  // namespace velm
