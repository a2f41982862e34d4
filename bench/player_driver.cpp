// Runs a packed player the way a user would and reports what it does: that it
// extracted its pack into its "Qzt" folder, opened its main window (its title,
// what it says, the size of its frame window and how many of the frame's pixels
// change in a second while the application runs), every box it shows, whenever
// it shows it, and how it ended: its exit code and whether its temporary folder
// is gone. The player gets a temporary folder of its own, so that what it
// leaves is known and removed.
//
// By default the display is the Wine environment's Xvfb, which nobody sees:
// each box is answered as its default button would be, the player runs N
// seconds after its main window opened (3 unless --seconds says), gets the
// Quit command (menu command 1008) unless it has ended by itself, and is ended
// when it has not ended 30 s later; with --screenshot the frame as it shows
// after one second is written into a PNG file. With --until-closed the
// display is a person's: boxes are left to the person, and the driver waits
// until the player ends. Ctrl-C ends the player (Quit, then the process after
// a few seconds) and removes what it left.
//
// Output is UTF-8 with plain line ends. Exit code 0 when the player opened its
// main window, showed no box (with --until-closed: none of its own messages,
// the texts of its string table), ended with code 0 and removed its folder;
// 1 otherwise, with a closing line that says why ("the run fails: ..."), or
// with --verdict that reason written into FILE instead, for a caller that
// closes its own output with it; 130 after Ctrl-C; 2 for a wrong command line.
//
// A program whose path is too long for the system to start (260 characters
// and more) is started by the path's short form when that fits; else the
// driver says why it cannot start it.
//
//   velm_player_driver [--seconds N] [--screenshot FILE.png] [--until-closed]
//                      [--verdict FILE] PROGRAM [PLAYER ARGUMENTS...]
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include <zlib.h>

#include "support/player_messages.h"
#include "support/player_process.h"

namespace {

constexpr const char* kUsage =
    "usage: velm_player_driver [--seconds N] [--screenshot FILE.png] [--until-closed] [--verdict FILE] PROGRAM "
    "[PLAYER ARGUMENTS...]\n";

std::string Utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                       nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], size, nullptr, nullptr);
  return bytes;
}

// One line of the report, in UTF-8 whatever the system's code pages. A
// console takes wide text; a pipe or a file gets the bytes as they are.
void Say(const std::wstring& line) {
  const std::wstring text = L"velm_player_driver: " + line + L"\n";
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0, written = 0;
  if (GetConsoleMode(out, &mode)) {
    WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  const std::string bytes = Utf8(text);
  WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// The system's text for an error code, without its line end.
std::wstring SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring said = text ? text : L"";
  LocalFree(text);
  while (!said.empty() && (said.back() == L'\n' || said.back() == L'\r' || said.back() == L'.')) said.pop_back();
  return said.empty() ? L"error " + std::to_wstring(error) : said;
}

// The path by which the system starts `program`: the path itself when it is
// short enough, else its short form, when that fits, as a path the system
// takes as it stands (the \\?\ form: no further lookup of the short names, which
// under Wine find the file for the first open only); empty when neither fits.
// The player keeps its own path in a buffer of MAX_PATH characters.
std::wstring StartablePath(const std::wstring& program) {
  if (program.size() < MAX_PATH) return program;
  std::vector<wchar_t> shortPath(32768);
  const DWORD length = GetShortPathNameW(program.c_str(), shortPath.data(), static_cast<DWORD>(shortPath.size()));
  const std::wstring prefix = L"\\\\?\\";
  if (length == 0 || length >= shortPath.size() || prefix.size() + length >= MAX_PATH) return std::wstring();
  return prefix + std::wstring(shortPath.data(), length);
}

// A command line argument as the system's rule reads it back whole: quoted
// when it is empty or holds a blank, a tab or a quote; inside the quotes a
// quote is escaped with a backslash, and the backslashes before a quote (or
// before the closing one) are doubled.
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

volatile LONG g_interrupted = 0;

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  InterlockedExchange(&g_interrupted, 1);
  return TRUE;
}

std::wstring TempFolder() {
  wchar_t path[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, path);
  std::wstring folder = path;
  if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return folder;
}

std::vector<std::wstring> Entries(const std::wstring& folder) {
  std::vector<std::wstring> names;
  for (const auto& name : velmtest::FindNames(folder, L"*"))
    if (name != L"." && name != L"..") names.push_back(name);
  return names;
}

// The frame's pixels (COLORREF, top row first) as an 8-bit RGB PNG file.
bool WritePng(const std::wstring& path, const std::vector<uint32_t>& pixels, int width, int height) {
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(height) * (3 * width + 1));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < width; ++x) {
      const uint32_t c = pixels[static_cast<size_t>(y) * width + x];
      raw.push_back(static_cast<uint8_t>(c));
      raw.push_back(static_cast<uint8_t>(c >> 8));
      raw.push_back(static_cast<uint8_t>(c >> 16));
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) return false;
  packed.resize(packedSize);
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto u32 = [](std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
  };
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    u32(file, static_cast<uint32_t>(data.size()));
    const size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    u32(file, static_cast<uint32_t>(crc32(0, file.data() + start, static_cast<uInt>(file.size() - start))));
  };
  std::vector<uint8_t> header;
  u32(header, static_cast<uint32_t>(width));
  u32(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB
  chunk("IHDR", header);
  chunk("IDAT", packed);
  chunk("IEND", {});
  FILE* out = _wfopen(path.c_str(), L"wb");
  if (!out) return false;
  const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  return std::fclose(out) == 0 && written;
}

// The player's run as the driver sees it.
class Run {
 public:
  Run(bool answer, std::wstring temp) : answer_(answer), temp_(std::move(temp)) {}

  velmtest::PlayerProcess player;
  velmtest::PlayerMessages messages;

  // The main window, once found: reported with its title before anything
  // that follows it (the title comes with the application, once its frame
  // window shows, unless a box comes first).
  void WindowFound(HWND window) { window_ = window; }
  void SayWindow() {
    if (!window_ || windowSaid_) return;
    windowSaid_ = true;
    wchar_t title[256] = {};
    GetWindowTextW(window_, title, 256);
    Say(L"main window \"" + std::wstring(title) + L"\" is open (class VrxMainClassTh)");
  }

  // One look: each box not seen before is reported (and answered, unless a
  // person is there to answer it), and the end is noted. True while the
  // player runs and Ctrl-C has not come.
  bool Look() {
    for (HWND box : velmtest::DialogsOf(player.Id())) {
      bool seen = false;
      for (HWND old : boxes_) seen = seen || old == box;
      if (seen) continue;
      // A box's texts are filled in after it appears.
      std::vector<std::wstring> texts;
      for (int tries = 0; tries < 50 && texts.empty() && IsWindow(box); ++tries) {
        texts = velmtest::DialogTexts(box);
        if (texts.empty()) Sleep(20);
      }
      boxes_.push_back(box);
      SayWindow();
      std::wstring said;
      bool own = !texts.empty();
      for (const std::wstring& text : texts) {
        said += (said.empty() ? L"\"" : L" \"") + text + L"\"";
        own = own && messages.Own(text);
      }
      wchar_t title[256] = {};
      GetWindowTextW(box, title, 256);
      Say(L"the player says: " + (said.empty() ? L"(nothing)" : said) + L" (a box titled \"" + title + L"\"" +
          (answer_ ? L", answered)" : L")"));
      ownMessages_ += own;
      if (answer_) velmtest::AnswerDialog(box);
    }
    if (!ended_ && player.WaitForExit(0, &code_)) ended_ = true;
    return !ended_ && !Interrupted();
  }

  // Looks every 20 ms for `milliseconds` (forever for INFINITE) or until
  // the player ends or Ctrl-C comes; true when it still runs.
  bool Watch(DWORD milliseconds) {
    const DWORD start = GetTickCount();
    while (Look()) {
      if (milliseconds != INFINITE && GetTickCount() - start >= milliseconds) return true;
      player.WaitForExit(20, &code_);
    }
    return false;
  }

  bool Ended() const { return ended_; }
  DWORD Code() const { return code_; }
  size_t Boxes() const { return boxes_.size(); }
  int OwnMessages() const { return ownMessages_; }
  static bool Interrupted() { return g_interrupted != 0; }

  // Ends a player that is still running: Quit, a few seconds, then the
  // process itself.
  void Stop(HWND window) {
    if (ended_) return;
    if (window && IsWindow(window)) {
      Say(L"sending the Quit command (1008)");
      PostMessageW(window, WM_COMMAND, 1008, 0);
    }
    for (int waited = 0; waited < 5000 && !ended_; waited += 20) {
      if (player.WaitForExit(20, &code_)) ended_ = true;
    }
    if (!ended_) {
      player.Terminate();
      ended_ = player.WaitForExit(10000, &code_);
      Say(L"the player was ended");
    }
  }

  // What the player left in its temporary folder, once Wine has removed what
  // a process leaves a moment after its end; the folder is removed.
  std::vector<std::wstring> Leftovers() {
    std::vector<std::wstring> left = Entries(temp_);
    for (int tries = 0; tries < 50 && !left.empty(); ++tries) {
      Sleep(20);
      left = Entries(temp_);
    }
    velmtest::RemoveTree(temp_);
    return left;
  }

 private:
  bool answer_;
  std::wstring temp_;
  HWND window_ = nullptr;
  bool windowSaid_ = false;
  std::vector<HWND> boxes_;
  int ownMessages_ = 0;
  bool ended_ = false;
  DWORD code_ = 0;
};

// Why a run fails, said last: on its own line, or written into the file
// that --verdict names.
int Fails(const std::wstring& reasons, const std::wstring& verdictFile) {
  if (verdictFile.empty()) {
    Say(L"the run fails: " + reasons);
    return 1;
  }
  const std::string bytes = Utf8(reasons + L"\n");
  HANDLE file = CreateFileW(verdictFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  DWORD written = 0;
  if (file == INVALID_HANDLE_VALUE || !WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                                                 nullptr) || written != bytes.size())
    Say(L"the run fails: " + reasons);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return 1;
}

// Reports the end and gives the driver's exit code.
int Finish(Run& run, bool windowOpened, bool mustSayNothing, const std::wstring& verdictFile) {
  const std::vector<std::wstring> left = run.Leftovers();
  std::wstring leftText;
  for (const auto& name : left) leftText += L" " + name;
  if (run.Ended()) {
    Say(L"the player ended with code " + std::to_wstring(run.Code()) + L"; its temporary folder is " +
        (left.empty() ? L"removed" : L"still there, with" + leftText + L" (now removed)"));
  }
  if (Run::Interrupted()) {
    Say(L"interrupted");
    return 130;
  }
  std::vector<std::wstring> reasons;
  if (!windowOpened) reasons.push_back(L"the player opened no main window");
  if (mustSayNothing && run.Boxes() > 0)
    reasons.push_back(L"the player showed " + std::to_wstring(run.Boxes()) + (run.Boxes() == 1 ? L" box" : L" boxes"));
  if (!mustSayNothing && run.OwnMessages() > 0)
    reasons.push_back(L"the player showed " + std::to_wstring(run.OwnMessages()) +
                      (run.OwnMessages() == 1 ? L" message" : L" messages") + L" of its own");
  if (!run.Ended())
    reasons.push_back(L"the player did not end");
  else if (run.Code() != 0)
    reasons.push_back(L"the player ended with code " + std::to_wstring(run.Code()));
  if (!left.empty()) reasons.push_back(L"the player left files in its temporary folder");
  if (reasons.empty()) return 0;
  std::wstring text;
  for (const auto& reason : reasons) text += (text.empty() ? L"" : L"; ") + reason;
  return Fails(text, verdictFile);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int seconds = 3;
  bool untilClosed = false;
  std::wstring screenshot, verdict;
  int at = 1;
  for (; at < argc && argv[at][0] == L'-' && argv[at][1] == L'-'; ++at) {
    const std::wstring option = argv[at];
    if (option == L"--until-closed") {
      untilClosed = true;
    } else if (option == L"--seconds" && at + 1 < argc && std::wcsspn(argv[at + 1], L"0123456789") ==
                                                               std::wcslen(argv[at + 1]) && argv[at + 1][0]) {
      seconds = _wtoi(argv[++at]);
    } else if (option == L"--screenshot" && at + 1 < argc) {
      screenshot = argv[++at];
    } else if (option == L"--verdict" && at + 1 < argc) {
      verdict = argv[++at];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (at >= argc) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::wstring given = argv[at++];
  const std::wstring program = StartablePath(given);
  std::wstring arguments;
  for (; at < argc; ++at) arguments += (arguments.empty() ? L"" : L" ") + Quoted(argv[at]);
  SetConsoleCtrlHandler(OnControl, TRUE);

  // A folder of its own for the player's temporary folder.
  const std::wstring temp = TempFolder() + L"\\velmplay" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(temp.c_str(), nullptr);
  Run run(!untilClosed, temp);
  if (program.empty()) {
    run.Leftovers();
    return Fails(L"cannot start " + given + L": its path is " + std::to_wstring(given.size()) +
                     L" characters long, and the system starts no program by a path of " +
                     std::to_wstring(MAX_PATH) + L" or more, nor has this path a short form that fits; move it "
                     L"to a shorter path",
                 verdict);
  }
  run.messages.Load(program);
  // Ctrl-C is the driver's to handle: the player is ended as above.
  if (!run.player.Start(program, arguments, temp, std::wstring(), CREATE_NEW_PROCESS_GROUP)) {
    const DWORD error = GetLastError();
    run.Leftovers();
    return Fails(L"cannot start " + given + L": " + SystemMessage(error), verdict);
  }
  // The main window, with every box shown before it.
  HWND window = nullptr;
  const DWORD start = GetTickCount();
  while (!window && run.Look() && (untilClosed || GetTickCount() - start < 30000)) {
    window = run.player.FindWindowOfClass(L"VrxMainClassTh");
    if (!window) run.player.WaitForExit(20, nullptr);
  }
  if (!window) {
    if (!run.Ended() && !Run::Interrupted()) {
      Say(L"the player opened no main window in 30 s");
      run.Stop(nullptr);
    } else if (run.Ended()) {
      Say(L"the player ended without opening its main window");
    } else {
      run.Stop(nullptr);
    }
    return Finish(run, false, !untilClosed, verdict);
  }
  for (const auto& folder : Entries(temp)) {
    std::wstring files;
    for (const auto& name : Entries(temp + L"\\" + folder)) files += L" " + name;
    Say(L"the player extracted its pack into " + folder + L":" + files);
  }
  run.WindowFound(window);
  HWND frame = nullptr;
  for (int tries = 0; tries < 200 && !frame && run.Watch(25); ++tries) {
    frame = FindWindowExW(window, nullptr, L"VrxEditClassTh", nullptr);
    if (frame && !IsWindowVisible(frame)) frame = nullptr;
  }
  run.SayWindow();
  if (untilClosed) {
    Say(L"waiting until the player ends");
    run.Watch(INFINITE);
    if (Run::Interrupted()) run.Stop(window);
    return Finish(run, true, false, verdict);
  }
  DWORD quietMs = static_cast<DWORD>(seconds) * 1000;
  if (frame && !run.Ended()) {
    RECT client;
    GetClientRect(frame, &client);
    const int width = client.right, height = client.bottom;
    const auto before = velmtest::Screenshot(frame, width, height);
    if (run.Watch(1000)) {
      const auto after = velmtest::Screenshot(frame, width, height);
      size_t changed = 0;
      for (size_t i = 0; i < before.size() && i < after.size(); ++i) changed += before[i] != after[i];
      Say(L"frame window " + std::to_wstring(width) + L" x " + std::to_wstring(height) + L"; " +
          std::to_wstring(changed) + L" of its pixels changed in one second");
      if (!screenshot.empty()) {
        if (WritePng(screenshot, after, width, height))
          Say(L"screenshot of the frame written to " + screenshot);
        else
          Say(L"cannot write the screenshot " + screenshot);
      }
    }
    quietMs = quietMs > 1000 ? quietMs - 1000 : 0;
  } else if (!frame && !run.Ended()) {
    Say(L"no frame window is shown");
  }
  if (run.Watch(quietMs)) {
    Say(L"sending the Quit command (1008)");
    PostMessageW(window, WM_COMMAND, 1008, 0);
    if (run.Watch(30000)) {
      Say(L"the player did not end within 30 s of the Quit command");
      run.Stop(nullptr);
    }
  }
  if (Run::Interrupted()) run.Stop(window);
  return Finish(run, true, true, verdict);
}
