// The wide/ANSI compatibility layer, internal side.
#pragma once

#include <windows.h>
#include <commdlg.h>

// Wrappers of the layer that the library uses but does not export.
UINT GetDlgItemTextUni(HWND dialog, int item, wchar_t* buffer, int capacity);
BOOL SetDlgItemTextUni(HWND dialog, int item, const wchar_t* text);
BOOL SetWindowTextUni(HWND window, const wchar_t* text);
BOOL GetOpenFileNameUni(OPENFILENAMEW* ofn);
BOOL GetSaveFileNameUni(OPENFILENAMEW* ofn);

namespace velm {
// The current Unicode flag: 1 when the wide system calls are used.
int UnicodeFlag();
// True on the NT family (and when the system does not say), asked once.
bool IsNTPlatform();
// Character offset in the wide form of `text` of the ANSI byte offset `bytes`
// (the file dialog reports its offsets in bytes).
WORD AnsiOffsetToWide(const char* text, WORD bytes, UINT codePage);
}  // namespace velm
