/*
 * Turns the player's switches into global option values that other code, such as
 * ChooseDisplayMode, reads. SkipProgramName cuts the program's name off a whole command line;
 * ParseCommandLine then walks a private copy of the options, switch by switch. Apart from
 * ShowErrors, options that no switch names keep their earlier values, so ResetCommandLineOptions
 * is needed to get back to the defaults. AppFileName is a heap block, freed whenever it is
 * replaced or reset.
 */
#include "shell/startup/command_line.h"

#include <cwchar>
#include <cwctype>

#include "ground/process/shell_state.h"

namespace velm {

uint16_t DisplayOverride = 0;
uint16_t OverrideDisplayFlags = 0;
uint16_t DebugTitle = 0;
uint32_t KeepRunningWhileMoving = 0;
uint32_t MisOverride = 0, MisValue = 0;
uint16_t NoFullScreen = 0;
uint32_t NoAspectModeFilter = 0;
uint16_t NoImageFlag80 = 0;
uint16_t NoSampleFlag100 = 0;
uint16_t NoCloseCommand = 0;
uint32_t AppOptionOverride = 0;

namespace {

// A "-" or "/" also ends a word, so switches need no blank between them: "-D3D8-MAC" is read as
// two.
bool IsBreak(wchar_t c) { return c == 0 || c == L' ' || c == L'-' || c == L'/'; }

wchar_t Upper(wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); }

// True when the letters at p match `word` (already upper case).
bool Matches(const wchar_t* p, const wchar_t* word) {
  for (; *word; ++p, ++word) {
    if (*p == 0 || Upper(*p) != *word) return false;
  }
  return true;
}

// The NO switches count only when a blank or the end follows their letters.
bool MatchesAlone(const wchar_t* p, const wchar_t* word) {
  // p[n] is read only after all n letters matched, so it lies at most on the terminator. "-NOF"
  // counts, "-NOFX" and "-NOF-MAC" do not.
  const size_t n = std::wcslen(word);
  return Matches(p, word) && (p[n] == 0 || p[n] == L' ');
}

// The F switch: the file name after the letter and its blanks, quoted or not.
// Returns where the name ends.
wchar_t* TakeAppFileName(wchar_t* p) {
  while (*p == L' ') ++p;
  wchar_t* start = p;
  wchar_t* end;
  if (*p == L'"') {
    start = ++p;
    end = std::wcschr(p, L'"');
    if (!end) end = p + std::wcslen(p);
  } else {
    end = p;
    while (*end && *end != L' ') ++end;
  }
  // An empty name, as in /F "", leaves an earlier AppFileName in place, and so does a failed
  // allocation: the old name is freed only once there is a block for the new one.
  if (end > start) {
    wchar_t* name = static_cast<wchar_t*>(ShellAlloc((end - start + 1) * sizeof(wchar_t)));
    if (name) {
      std::wmemcpy(name, start, end - start);
      ShellFree(AppFileName);
      AppFileName = name;
    }
  }
  return *end == L'"' ? end + 1 : end;
}

}  // namespace

const wchar_t* SkipProgramName(const wchar_t* line) {
  if (!line) return line;
  // For "C:\a b\p.exe" -MAC the result begins at the blank after the closing quote, which
  // ParseCommandLine skips.
  const wchar_t* at = line[0] == L'"' ? std::wcschr(line + 1, L'"') : std::wcschr(line, L' ');
  return at ? at + 1 : line;
}

void ResetCommandLineOptions() {
  DisplayOverride = OverrideDisplayFlags = DebugTitle = 0;
  KeepRunningWhileMoving = MisOverride = MisValue = 0;
  NoFullScreen = NoImageFlag80 = NoSampleFlag100 = NoCloseCommand = 0;
  NoAspectModeFilter = AppOptionOverride = 0;
  ShowErrors = 1;
  ShellFree(AppFileName);
  AppFileName = nullptr;
}

void ParseCommandLine(const wchar_t* options) {
  ShowErrors = 1;
  if (!options || !*options) return;
  while (*options == L' ') ++options;
  wchar_t* copy = ShellCopy(options);
  if (!copy) return;
  wchar_t* p = copy;
  while (*p == L'-' || *p == L'/') {
    const wchar_t a = Upper(p[1]);
    // A lone "-" at the end stops here, since stepping two characters on would pass the
    // terminator.
    if (a == 0) break;
    p += 2;  // at the second letter
    switch (a) {
      case L'D':
        if (*p == L'3' && Upper(p[1]) == L'D') {
          DisplayOverride = 1;
          OverrideDisplayFlags = 0x10;
          // -D3D8 gives 0x10 | 0x80 = 0x90 and -D3D11 gives 0x50; any other ending leaves 0x10.
          if (p[2] == L'8') {
            OverrideDisplayFlags |= 0x80;
          } else if (p[2] == L'1') {
            OverrideDisplayFlags |= 0x40;
          }
        } else if (Matches(p, L"IB")) {
          DisplayOverride = 1;
          OverrideDisplayFlags = 0;
          const wchar_t digit = p[2];
          // -DIB6 gives flags 6. Without a listed digit the flags stay 0, yet DisplayOverride
          // still makes the command line win over the application's header.
          if (digit == L'3' || digit == L'4' || digit == L'6' || digit == L'7' || digit == L'8')
            OverrideDisplayFlags = static_cast<uint16_t>(digit - L'0');
        } else if (Matches(p, L"EBUG")) {
          DebugTitle = 1;
        }
        break;
      case L'M':
        if (Matches(p, L"IS0")) {
          MisOverride = 1;
          MisValue = 0;
        } else if (Matches(p, L"IS1")) {
          MisOverride = 1;
          MisValue = 1;
        } else if (Matches(p, L"AC")) {
          KeepRunningWhileMoving = 1;
        }
        break;
      case L'N':
        if (MatchesAlone(p, L"OF")) {
          NoFullScreen = 1;
        } else if (MatchesAlone(p, L"OK")) {
          NoAspectModeFilter = 1;
        } else if (MatchesAlone(p, L"OC")) {
          NoImageFlag80 = 1;
        } else if (MatchesAlone(p, L"ODS")) {
          NoSampleFlag100 = 1;
        } else if (MatchesAlone(p, L"OX")) {
          NoCloseCommand = 1;
        }
        break;
      case L'R':
        // Only a 0 right after the R clears the bit; -R alone or -R1 sets it again, so the last R
        // switch decides.
        if (*p == L'0') {
          ShowErrors &= ~1;
        } else {
          ShowErrors |= 1;
        }
        break;
      case L'V':
        if (Matches(p, L"SYNC")) AppOptionOverride |= 1;
        break;
      case L'F':
        // F names the application file only when it stands alone: "-fps",
        // "-fullscreen" and the like are switches this player does not know.
        if (*p == L' ' || *p == L'"') {
          p = TakeAppFileName(p);
          break;
        }
        [[fallthrough]];
      default:
        // An unknown switch: a quoted argument after it is its own.
        if (*p == L' ') {
          while (*p == L' ') ++p;
          if (*p == L'"') {
            wchar_t* close = std::wcschr(p + 1, L'"');
            p = close ? close + 1 : p + std::wcslen(p);
          }
        }
        break;
    }
    while (!IsBreak(*p)) ++p;
    while (*p == L' ') ++p;
  }
  ShellFree(copy);
}

}  // namespace velm
