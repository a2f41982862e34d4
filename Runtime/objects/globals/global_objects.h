// Global objects: the values of objects whose definition is marked global
// carry over from one frame to the next frame that holds objects of the same
// name and kind. Each application (a sub-application too) keeps a store of
// them, keyed by "name::type" without regard to letter case: the frame end
// saves the objects' values into it, the frame start writes them back into
// the new frame's objects. Three kinds are carried: text objects (their text
// and paragraph), counters (value, value type and limits) and objects with
// alterable values (values, flags and strings).
#pragma once

#include <cstdint>

#include "ground/records/app_state.h"

namespace velm {

// The store (PlayerApp::GlobalObjects): a header, then `Capacity` entry
// pointers (256 at first, 256 more each time it is full). Each entry is one
// block: {u32 record count, u32 stride, the key as NUL-ended UTF-16, then the
// records one after the other at `stride` bytes}. The records follow the key
// at any byte offset: they are read and written field by field.
struct GlobalObjectStore {
  uint32_t EntryCount;
  uint32_t Capacity;
  uint8_t* Entries[1];  // Capacity pointers
};
constexpr uint32_t kGlobalStoreGrowth = 256;
// The definition option that marks a definition global.
constexpr uint16_t kDefOptionGlobal = 0x0004;

// Record strides: a text object's {owned copy of its text, u32 the copy's
// size in bytes, i32 its paragraph}, a counter's 40 bytes, and at least 424
// bytes for objects with alterable values.
constexpr uint32_t kGlobalTextStride = sizeof(void*) + 8;
constexpr uint32_t kGlobalCounterStride = 40;
constexpr uint32_t kGlobalValuesLeastStride = 424;

// Saves the global objects of the current run frame into the current
// application's store (made on first use). Every allocation is retried once;
// when it still fails the save stops and what it saved stays.
void SaveGlobalObjects();
// Writes the store's records back into the current run frame's global
// objects, the newest instance first; nothing without a store.
void RestoreGlobalObjects();
// Frees the application's store with the text copies it owns.
void FreeGlobalObjects(PlayerApp* app);

// The entry of a key ("name::type", letter case not regarded), or null.
const uint8_t* FindGlobalEntry(const PlayerApp* app, const wchar_t* key);

}  // namespace velm
