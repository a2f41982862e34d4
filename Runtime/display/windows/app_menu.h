// The application's menu: loaded from the menu block of the application data,
// drawn by the player (owner-drawn items with right-aligned shortcut texts),
// attached to and removed from the main window without changing its client
// size, and its table of shortcut keys, which the player matches itself.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace velm {

// Wide characters of the menu-text buffer before it is trimmed.
constexpr size_t kMenuTextCapacity = 100000;
// Longest item text kept in an owner-draw record.
constexpr int kMenuItemTextMax = 256;

// One entry of the shortcut-key table (the accelerator-resource layout).
struct ShortcutKeyEntry {
  uint16_t flags;  // 0x04 Shift, 0x08 Control, 0x10 Alt, 0x40 see MatchShortcutKey, 0x80 last entry
  uint16_t key;
  uint16_t command;
  uint16_t filler;
};
static_assert(sizeof(ShortcutKeyEntry) == 8, "ShortcutKeyEntry: 8 bytes");

// Loads the current application's menu and shortcut keys from its menu block
// (`size` bytes; null or too short: no menu). Parts that lie outside the block
// are ignored.
void LoadAppMenu(const uint8_t* block, size_t size);
void FreeAppMenu();
void ShowAppMenu();
void HideAppMenu();
// True when the main window has a menu attached.
bool AppMenuAttached();

// Makes the items of `menu` owner-drawn with their records written from
// `position` on, never at or past `end`; items whose record does not fit stay
// as they are. Returns the position after the last record, or null when the
// buffer is null or the menu is empty.
wchar_t* BuildOwnerDrawMenu(HMENU menu, wchar_t* position, const wchar_t* end, int topLevel);

void MeasureMenuItem(MEASUREITEMSTRUCT* item);
void DrawMenuItem(const DRAWITEMSTRUCT* item);

// Grows (or shrinks) the main window by the menu's height, half at the top
// and half at the bottom, so that its client area keeps its size when the
// menu is attached (or removed).
void ResizeMainForMenu(HWND main, bool grow);

// Ticks menu items 1020 and 1021 from the sound switches.
void TickSoundItems(HMENU menu);

// Matches a key against the shortcut-key table and posts its menu command to
// `window`; 1 when a command was posted.
int MatchShortcutKey(HWND window, int alt, int key, const void* table);

}  // namespace velm
