// What a player shows in boxes, seen from outside: its dialog windows, their
// texts, and whether a text is one of the player's own messages (its string
// table, each format field standing for any text). Used by the play driver
// and the damaged-runs driver.
#pragma once

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

namespace velmtest {

// The visible dialog windows (class "#32770": message boxes and dialogs) of
// the process `process`.
inline std::vector<HWND> DialogsOf(DWORD process) {
  std::vector<HWND> dialogs;
  for (HWND window = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); window;
       window = FindWindowExW(nullptr, window, L"#32770", nullptr)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == process && IsWindowVisible(window)) dialogs.push_back(window);
  }
  return dialogs;
}

// The texts a box shows: its static items that hold text, not its buttons.
inline std::vector<std::wstring> DialogTexts(HWND dialog) {
  std::vector<std::wstring> texts;
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM p) -> BOOL {
        wchar_t kind[64] = {}, text[2048] = {};
        GetClassNameW(child, kind, 64);
        if (_wcsicmp(kind, L"Static") != 0) return TRUE;
        GetWindowTextW(child, text, 2048);
        if (text[0]) reinterpret_cast<std::vector<std::wstring>*>(p)->push_back(text);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  return texts;
}

// Answers a box as its default would: OK where it has that button, else
// Cancel (a close).
inline void AnswerDialog(HWND dialog) {
  if (GetDlgItem(dialog, IDOK))
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  else
    PostMessageW(dialog, WM_CLOSE, 0, 0);
}

// The messages of a player program: the texts of its string table.
class PlayerMessages {
 public:
  // Reads the string table of `program` (a player, packed or not); false
  // when it has none.
  bool Load(const std::wstring& program) {
    HMODULE module =
        LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) return false;
    for (UINT id = 0; id < 0x10000; ++id) {
      const wchar_t* text = nullptr;
      const int length = LoadStringW(module, id, reinterpret_cast<wchar_t*>(&text), 0);
      if (length > 0 && text) strings_.emplace_back(text, static_cast<size_t>(length));
    }
    FreeLibrary(module);
    return !strings_.empty();
  }

  // Whether `shown` is one of the messages (line breaks aside), or one after
  // the name of the file being opened and " : ".
  bool Own(const std::wstring& shown) const {
    std::wstring plain;
    for (wchar_t c : shown)
      if (c != L'\r') plain += c;
    const size_t named = plain.rfind(L" : ");
    for (const std::wstring& own : strings_)
      if (MatchesFormat(own, plain) || (named != std::wstring::npos && MatchesFormat(own, plain.substr(named + 3))))
        return true;
    return false;
  }

 private:
  // Whether `shown` is `pattern` with each format field (%s, %d, %1, ...)
  // standing for any text.
  static bool MatchesFormat(const std::wstring& pattern, const std::wstring& shown) {
    std::vector<std::wstring> parts(1);
    for (size_t i = 0; i < pattern.size(); ++i) {
      if (pattern[i] == L'%' && i + 1 < pattern.size() && pattern[i + 1] != L'%') {
        ++i;
        while (i + 1 < pattern.size() && std::wcschr(L"0123456789.-lhI", pattern[i])) ++i;
        parts.emplace_back();
        continue;
      }
      if (pattern[i] == L'%') ++i;
      if (i >= pattern.size() || pattern[i] == L'\r') continue;
      parts.back() += pattern[i];
    }
    size_t at = 0;
    for (size_t p = 0; p < parts.size(); ++p) {
      if (parts[p].empty()) continue;
      const size_t found = shown.find(parts[p], at);
      if (found == std::wstring::npos || (p == 0 && found != 0)) return false;
      at = found + parts[p].size();
    }
    return parts.size() > 1 || at == shown.size();
  }

  std::vector<std::wstring> strings_;
};

}  // namespace velmtest
