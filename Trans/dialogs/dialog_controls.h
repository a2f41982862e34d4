// Reading and setting the controls of the setup dialogs: radio groups,
// trackbars, check boxes, the number edit with its spin button and the
// spot-width label.
#pragma once

#include <windows.h>

#include <cstdint>

namespace velm::wipe {

// Radio buttons first..first + count - 1: checks the one of `index` (none
// when out of range); the index of the checked one, or `current` when none is.
void SetRadio(HWND dialog, int first, int count, uint32_t index);
uint32_t GetRadio(HWND dialog, int first, int count, uint32_t current);

void SetupTrackbar(HWND dialog, int id, int low, int high, uint32_t position);
uint32_t GetTrackbar(HWND dialog, int id);

void SetCheck(HWND dialog, int id, uint32_t on);
uint32_t GetCheck(HWND dialog, int id);

// The number edit with its spin button over [low, high].
void SetupNumber(HWND dialog, int edit, int spin, int low, int high, uint32_t value);
// The edit's number brought into [low, high]; `current` when it holds none.
uint32_t GetNumber(HWND dialog, int edit, int low, int high, uint32_t current);

// The spot-width label: "Spot width: %d%%" with `percent`.
void ShowSpotWidth(HWND dialog, int label, uint32_t percent);

}  // namespace velm::wipe
