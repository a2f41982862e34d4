/*
 * Builds the player's message texts and shows them in boxes. FormatErrorMessage turns a code into
 * a text of the string table, while the two messages that name a file pass their pattern through
 * FormatWithName. ShowNamed tests ShowErrors bit 0 itself; ShowErrorMessage shows its box without
 * that test.
 */
#include "shell/startup/error_messages.h"

#include <cwchar>

#include "ground/process/shell_state.h"
#include "ground/records/app_state.h"
#include "shell/resources/dialogs.h"
#include "velm/result_codes.h"

namespace velm {

namespace {

// Boxes go through the dialogs' system functions, which tests replace.
int Show(HWND owner, const wchar_t* text) {
  return DialogSystemFunctions().messageBox(owner, text, nullptr, MB_ICONINFORMATION);
}

HINSTANCE PlayerModule() { return Host.PlayerModule ? Host.PlayerModule : GetModuleHandleW(nullptr); }

void ShowNamed(int id, const wchar_t* name) {
  if (!(ShowErrors & 1)) return;
  // Zeroed, so that a text missing from the string table gives an empty message.
  wchar_t pattern[129] = {};
  LoadStringW(PlayerModule(), id, pattern, 129);
  wchar_t text[516];
  FormatWithName(pattern, name ? name : L"", text, 516);
  Show(Host.MainWindow, text);
}

}  // namespace

void FormatErrorMessage(int code, wchar_t* text, int capacity) {
  if (capacity <= 0) return;
  text[0] = 0;
  int id = code;
  if (code == ERR_READ || code == ERR_EOF || code == ERR_OPEN || code == ERR_BAD_DATA) id = kErrFile;
  int used = 0;
  if (code == kErrOpenFile && Loader.currentFileName && Loader.currentFileName[0]) {
    used = _snwprintf(text, capacity - 1, L"%ls : ", Loader.currentFileName);
    // When the text is cut, _snwprintf returns a negative value and writes no terminator, so the
    // length and the final 0 are set by hand.
    if (used < 0) used = capacity - 1;
    text[used] = 0;
  }
  // With 20 characters used of 1024, room is 1004. LoadStringW must not get a size of 0, for which
  // it stores a pointer instead of text.
  const int room = capacity - used;
  // Resource identifiers are 16-bit: a larger code (another library result)
  // has no text rather than the text of its low 16 bits.
  if (room > 1 && id >= 0 && id <= 0xFFFF) LoadStringW(PlayerModule(), id, text + used, room < 257 ? room : 257);
}

void ShowErrorMessage(HWND owner, int code) {
  wchar_t* text = static_cast<wchar_t*>(ShellAlloc(1024 * sizeof(wchar_t)));
  if (!text) return;
  FormatErrorMessage(code, text, 1024);
  Show(owner, text);
  ShellFree(text);
}

void ShowCannotFindMessage(const wchar_t* name) { ShowNamed(kErrCannotFind, name); }
void ShowCannotLoadMessage(const wchar_t* name) { ShowNamed(kErrCannotLoad, name); }

void FormatWithName(const wchar_t* pattern, const wchar_t* name, wchar_t* out, size_t capacity) {
  if (capacity == 0) return;
  size_t n = 0;
  bool named = false;
  auto put = [&](wchar_t c) {
    // One place is kept back for the final 0.
    if (n + 1 < capacity) out[n++] = c;
  };
  for (const wchar_t* p = pattern; *p; ++p) {
    // The name is copied without being scanned, so a "%" in it stands: "%s: 5%%" with the name
    // "a%s" gives "a%s: 5%".
    if (p[0] == L'%' && p[1] == L's' && !named) {
      for (const wchar_t* q = name; *q; ++q) put(*q);
      named = true;
      ++p;
    } else if (p[0] == L'%' && p[1] == L'%') {
      put(L'%');
      ++p;
    } else {
      put(*p);
    }
  }
  out[n] = 0;
}

}  // namespace velm
