/*
 * Fills the player and global fields of a PlayerApp, with blocks of its own or with pointers
 * borrowed from its parent, and later reads and writes the global values and strings through the
 * application that owns them. The Share flags tell InitRunGlobals and FreeRunGlobals which blocks
 * are owned. Controls, names, lives and scores are copied as pointers into the child, whereas
 * shared values and strings leave the child's fields null and are looked up along the parent chain
 * at each access, because growth can move the owner's array. A pointer from GetGlobalValue
 * therefore lasts only until the next growth.
 */
#include "scene/frames/run_globals.h"

#include <cstring>
#include <cwchar>

#include "data/reader/byte_source.h"
#include "ground/records/player_memory.h"
#include "shell/frame_services/frame_input.h"

namespace velm {

namespace {

// Callers receive it as a writable pointer, so GetGlobalValue resets it at every call and nothing
// stored in it survives.
RunValue sharedZero;
const wchar_t kEmpty[1] = {0};

}  // namespace

bool GrowGlobalStrings(PlayerApp* owner, uint32_t n) {
  if (n <= owner->GlobalStringCount) return true;
  // The cap of 16777216 slots also bounds the byte count computed below. Pointer and count change
  // only after the reallocation succeeds, so they stay in step on failure.
  if (n > (1u << 24)) return false;
  void* block = owner->GlobalStrings;
  if (!TryRealloc(n * sizeof(wchar_t*), &block)) return false;
  owner->GlobalStrings = static_cast<wchar_t**>(block);
  owner->GlobalStringCount = n;
  return true;
}

// Climbs through several levels when each one shares, and stops at an application without a parent
// even if its flag is set. Null in gives null out.
PlayerApp* GetGlobalValuesOwner(PlayerApp* app) {
  while (app && app->ShareValues && app->Parent) app = app->Parent;
  return app;
}

PlayerApp* GetGlobalStringsOwner(PlayerApp* app) {
  while (app && app->ShareStrings && app->Parent) app = app->Parent;
  return app;
}

// Ownership is judged by the Share flags as they stand now, so a flag must not be cleared while
// its field still holds the parent's pointer, or the parent's block would be freed here.
void FreeRunGlobals(PlayerApp* app, bool all) {
  if (all) FreeAndClear(app->GlobalStringsData);
  if (!app->ShareStrings) {
    for (uint32_t i = 0; app->GlobalStrings && i < app->GlobalStringCount; ++i) FreeBlock(app->GlobalStrings[i]);
    FreeAndClear(app->GlobalStrings);
    app->GlobalStringCount = 0;
  }
  if (all) FreeAndClear(app->GlobalValuesData);
  if (!app->ShareValues) {
    FreeAndClear(app->GlobalValues);
    app->GlobalValueCount = 0;
  }
  if (!app->ShareScores) FreeAndClear(app->PlayersScores);
  if (!app->ShareLives) FreeAndClear(app->PlayersLives);
  if (!app->ShareControls) {
    FreeAndClear(app->PlayersControls);
    FreeAndClear(app->PlayersNames);
  }
  // What is shared belongs to the parent: forget it.
  if (app->ShareStrings) app->GlobalStrings = nullptr, app->GlobalStringCount = 0;
  if (app->ShareValues) app->GlobalValues = nullptr, app->GlobalValueCount = 0;
  if (app->ShareScores) app->PlayersScores = nullptr;
  if (app->ShareLives) app->PlayersLives = nullptr;
  if (app->ShareControls) app->PlayersControls = nullptr, app->PlayersNames = nullptr;
}

void InitRunGlobals(PlayerApp* app) {
  // Makes a repeated call start clean. The stored blocks are kept because the code below parses
  // them again.
  FreeRunGlobals(app, false);
  PlayerApp* parent = app->Parent;
  if (app->ShareControls && parent) {
    app->PlayersControls = parent->PlayersControls;
    app->PlayersNames = parent->PlayersNames;
  } else {
    app->PlayersControls = static_cast<PlayerControls*>(AllocZeroBlock(sizeof(PlayerControls)));
    if (app->PlayersControls) {
      std::memcpy(app->PlayersControls->kind, app->Header.controlTypes, sizeof app->Header.controlTypes);
      std::memcpy(app->PlayersControls->keys, app->Header.controlKeys, sizeof app->Header.controlKeys);
      for (int player = 0; player < 4; ++player) {
        const uint16_t kind = app->PlayersControls->kind[player];
        // Kinds 1 to 4 stand for joysticks numbered from 0, so kind 3 calibrates joystick 2 for
        // this player.
        if (kind >= 1 && kind <= 4) CalibrateJoystick(player, kind - 1);
      }
    }
    app->PlayersNames = static_cast<wchar_t*>(AllocZeroBlock(4 * kPlayerNameLength * sizeof(wchar_t)));
  }
  if (app->ShareLives && parent) {
    app->PlayersLives = parent->PlayersLives;
  } else if ((app->PlayersLives = static_cast<int32_t*>(AllocBlock(4 * sizeof(int32_t))))) {
    for (int i = 0; i < 4; ++i) app->PlayersLives[i] = app->Header.initialLives;
  }
  if (app->ShareScores && parent) {
    app->PlayersScores = parent->PlayersScores;
  } else if ((app->PlayersScores = static_cast<int32_t*>(AllocBlock(4 * sizeof(int32_t))))) {
    for (int i = 0; i < 4; ++i) app->PlayersScores[i] = app->Header.initialScore;
  }
  if (app->ShareValues && parent) {
    app->GlobalValues = nullptr;
  } else if (app->GlobalValuesData && app->GlobalValuesSize >= 2) {
    // {u16 n, n 4-byte slots, n type bytes}, checked when it was read; a
    // floating value's slot holds a 32-bit float.
    const uint8_t* block = app->GlobalValuesData;
    const uint32_t n = ReadU16(block);
    // Each value takes 5 bytes: with n = 3 the slots start at 2, 6 and 10, the types at 14, and
    // the block needs 17 bytes. The spare element lets n = 0 still request a non-empty array.
    if (2 + 5ull * n <= app->GlobalValuesSize && (app->GlobalValues = AllocZeroArray<RunValue>(n + 1))) {
      app->GlobalValueCount = n;
      for (uint32_t i = 0; i < n; ++i) {
        RunValue& value = app->GlobalValues[i];
        const uint32_t slot = ReadU32(block + 2 + 4 * i);
        if (block[2 + 4 * n + i] == 0) {
          value.Type = kValueInteger;
          value.Int = static_cast<int32_t>(slot);
        } else {
          float real;
          // Reinterprets the bits instead of converting the number: 0x3F800000 becomes 1.0, not
          // 1065353216.
          std::memcpy(&real, &slot, 4);
          value.Type = kValueDouble;
          value.Double = real;
        }
      }
    }
  }
  if (!(app->ShareStrings && parent) && app->GlobalStringsData && app->GlobalStringsSize >= 4) {
    // {u32 count, count NUL-ended UTF-16 strings}, checked when it was read.
    const uint8_t* block = app->GlobalStringsData;
    const uint32_t count = ReadU32(block);
    // A string occupies at least its 2-byte terminator, so a larger count cannot be genuine and is
    // refused before allocating.
    if (count <= app->GlobalStringsSize / 2 && (app->GlobalStrings = AllocZeroArray<wchar_t*>(count + 1))) {
      app->GlobalStringCount = count;
      const wchar_t* text = reinterpret_cast<const wchar_t*>(block + 4);
      const size_t units = (app->GlobalStringsSize - 4) / 2;
      size_t at = 0;
      // For the units A B 0 C 0, the first pass copies 2 and moves to 3, the second copies 1 and
      // ends at 5. Slots left over stay null and read as empty.
      for (uint32_t i = 0; i < count && at < units; ++i) {
        size_t n = 0;
        while (at + n < units && text[at + n]) ++n;
        app->GlobalStrings[i] = AllocTextCopy(text + at, n);
        at += n + 1;
      }
    }
  }
  app->ImageFilesDontChange = 0;
  // Needs the strings built above. A sharing child scans its owner's strings but sets the flag on
  // itself.
  if (PlayerApp* owner = GetGlobalStringsOwner(app)) {
    for (uint32_t i = 0; owner->GlobalStrings && i < owner->GlobalStringCount; ++i)
      if (owner->GlobalStrings[i] && std::wcsstr(owner->GlobalStrings[i], L"imgFilesDontChange"))
        app->ImageFilesDontChange = 1;
  }
}

int GrowGlobalValues(PlayerApp* app, uint32_t n) {
  PlayerApp* owner = GetGlobalValuesOwner(app);
  if (!owner) return 0;
  if (n <= owner->GlobalValueCount) return 1;
  if (n > (1u << 24)) return 0;
  void* block = owner->GlobalValues;
  if (!TryRealloc(static_cast<size_t>(n) * sizeof(RunValue), &block)) return 0;
  owner->GlobalValues = static_cast<RunValue*>(block);
  owner->GlobalValueCount = n;
  return 1;
}

// Reading also grows: index 9 in an array of 4 extends it to 10 entries.
RunValue* GetGlobalValue(PlayerApp* app, int32_t index) {
  sharedZero = RunValue{};
  if (!app || index < 0 || !GrowGlobalValues(app, static_cast<uint32_t>(index) + 1)) return &sharedZero;
  return &GetGlobalValuesOwner(app)->GlobalValues[index];
}

void SetGlobalValue(PlayerApp* app, int32_t index, const RunValue& value) {
  if (!app || index < 0 || !GrowGlobalValues(app, static_cast<uint32_t>(index) + 1)) return;
  RunValue& slot = GetGlobalValuesOwner(app)->GlobalValues[index];
  slot.Type = value.Type;
  if (value.Type == kValueDouble)
    slot.Double = value.Double;
  else
    slot.Int = value.Int;
}

// Unlike the value getter, this never grows the array.
const wchar_t* GetGlobalString(PlayerApp* app, int32_t index) {
  PlayerApp* owner = GetGlobalStringsOwner(app);
  if (!owner || index < 0 || static_cast<uint32_t>(index) >= owner->GlobalStringCount) return kEmpty;
  const wchar_t* text = owner->GlobalStrings[index];
  return text ? text : kEmpty;
}

void SetGlobalString(PlayerApp* app, int32_t index, const wchar_t* text) {
  PlayerApp* owner = GetGlobalStringsOwner(app);
  if (!owner || index < 0 || !GrowGlobalStrings(owner, static_cast<uint32_t>(index) + 1)) return;
  // Copied before the old string is freed, so text may be the slot's current string, and a failed
  // copy keeps the old one.
  wchar_t* copy = AllocTextCopy(text ? text : kEmpty, text ? std::wcslen(text) : 0);
  if (!copy) return;
  FreeBlock(owner->GlobalStrings[index]);
  owner->GlobalStrings[index] = copy;
}

}  // namespace velm
