// Runs a packed player the way a user would and reports what it does: that it
// extracted its pack into its "Qzt" folder, opened its main window (its title,
// what it says, the size of its frame window and how many of the frame's pixels
// change in a second while the application runs), and, after the Quit command
// (menu command 1008), ended with its temporary folder removed. The Xvfb display of the Wine environment is not
// seen by anyone, so the driver quits the player after a few seconds; with
// --screenshot it writes the frame as it shows after one second into a PNG
// file. A player that shows a message box instead of its window has the
// box's texts reported, the box closed, and the driver ends with code 1.
//
//   velm_player_driver PROGRAM [--seconds N] [--screenshot FILE.png] [PLAYER ARGUMENTS...]
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include <zlib.h>

#include "support/player_process.h"

namespace {

std::wstring TempFolder() {
  wchar_t path[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, path);
  std::wstring folder = path;
  if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return folder;
}

std::vector<std::wstring> NewNames(const std::vector<std::wstring>& before, const std::vector<std::wstring>& after) {
  std::vector<std::wstring> added;
  for (const auto& name : after) {
    bool seen = false;
    for (const auto& old : before) seen = seen || old == name;
    if (!seen) added.push_back(name);
  }
  return added;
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

// The texts a message box shows (its static items, not its buttons).
BOOL CALLBACK CollectText(HWND child, LPARAM p) {
  wchar_t text[512] = {}, kind[32] = {};
  GetClassNameW(child, kind, 32);
  if (_wcsicmp(kind, L"Static") != 0) return TRUE;
  GetWindowTextW(child, text, 512);
  auto* texts = reinterpret_cast<std::wstring*>(p);
  if (text[0]) *texts += (texts->empty() ? L"" : L" ") + std::wstring(text);
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: velm_player_driver PROGRAM [--seconds N] [--screenshot FILE.png] [PLAYER ARGUMENTS...]\n");
    return 2;
  }
  const std::wstring program = argv[1];
  int seconds = 3;
  std::wstring arguments, screenshot;
  for (int i = 2; i < argc; ++i) {
    if (std::wcscmp(argv[i], L"--seconds") == 0 && i + 1 < argc) {
      seconds = _wtoi(argv[++i]);
      continue;
    }
    if (std::wcscmp(argv[i], L"--screenshot") == 0 && i + 1 < argc) {
      screenshot = argv[++i];
      continue;
    }
    arguments += (arguments.empty() ? L"" : L" ") + std::wstring(argv[i]);
  }
  const std::wstring temp = TempFolder();
  const auto before = velmtest::FindNames(temp, L"Qzt*.tmp");

  velmtest::PlayerProcess player;
  if (!player.Start(program, arguments, temp)) {
    std::printf("velm_player_driver: cannot start %ls\n", program.c_str());
    return 1;
  }
  // The main window, or a message box that the player shows instead.
  HWND window = nullptr, box = nullptr;
  for (int waited = 0; waited < 30000 && !window && !box; waited += 50) {
    window = player.FindWindowOfClass(L"VrxMainClassTh");
    box = window ? nullptr : player.FindWindowOfClass(L"#32770");
    DWORD ended = 0;
    if (!window && !box && player.WaitForExit(50, &ended)) break;
  }
  DWORD code = 0;
  if (box) {
    // Its texts are filled in after the box appears.
    std::wstring texts;
    for (int tries = 0; tries < 100 && texts.empty(); ++tries) {
      Sleep(50);
      texts.clear();
      EnumChildWindows(box, CollectText, reinterpret_cast<LPARAM>(&texts));
    }
    std::printf("velm_player_driver: the player says: %ls\n", texts.c_str());
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    const bool ended = player.WaitForExit(30000, &code);
    std::printf("velm_player_driver: the player %s (exit code %lu)\n", ended ? "ended" : "did not end", code);
    return 1;
  }
  if (!window) {
    const bool ended = player.WaitForExit(0, &code);
    std::printf("velm_player_driver: the player %s without opening its main window (exit code %lu)\n",
                ended ? "ended" : "is still running", code);
    return 1;
  }
  const auto folders = NewNames(before, velmtest::FindNames(temp, L"Qzt*.tmp"));
  for (const auto& folder : folders) {
    std::printf("velm_player_driver: the player extracted its pack into %ls:", folder.c_str());
    for (const auto& name : velmtest::FindNames(temp + L"\\" + folder, L"*"))
      if (name != L"." && name != L"..") std::printf(" %ls", name.c_str());
    std::printf("\n");
  }
  // The title comes with the application, once its frame window shows.
  HWND frame = nullptr;
  for (int tries = 0; tries < 200 && !frame; ++tries) {
    frame = FindWindowExW(window, nullptr, L"VrxEditClassTh", nullptr);
    if (!frame || !IsWindowVisible(frame)) frame = nullptr, Sleep(25);
  }
  wchar_t title[256] = {};
  GetWindowTextW(window, title, 256);
  std::printf("velm_player_driver: main window \"%ls\" is open (class VrxMainClassTh)\n", title);
  if (frame) {
    RECT client;
    GetClientRect(frame, &client);
    const int width = client.right, height = client.bottom;
    const auto before = velmtest::Screenshot(frame, width, height);
    Sleep(1000);
    const auto after = velmtest::Screenshot(frame, width, height);
    size_t changed = 0;
    for (size_t i = 0; i < before.size() && i < after.size(); ++i) changed += before[i] != after[i];
    std::printf("velm_player_driver: frame window %d x %d; %zu of its pixels changed in one second\n", width,
                height, changed);
    if (!screenshot.empty()) {
      if (WritePng(screenshot, after, width, height))
        std::printf("velm_player_driver: screenshot of the frame written to %ls\n", screenshot.c_str());
      else
        std::printf("velm_player_driver: cannot write the screenshot %ls\n", screenshot.c_str());
    }
    seconds = seconds > 1 ? seconds - 1 : 0;
  } else {
    std::printf("velm_player_driver: no frame window is shown\n");
  }
  std::fflush(stdout);
  Sleep(seconds * 1000);
  std::printf("velm_player_driver: sending the Quit command (1008)\n");
  PostMessageW(window, WM_COMMAND, 1008, 0);
  if (!player.WaitForExit(30000, &code)) {
    std::printf("velm_player_driver: the player did not end\n");
    return 1;
  }
  const bool clean = NewNames(before, velmtest::FindNames(temp, L"Qzt*.tmp")).empty();
  std::printf("velm_player_driver: the player ended with code %lu; its temporary folder is %s\n", code,
              clean ? "removed" : "still there");
  return code == 0 && clean && !folders.empty() ? 0 : 1;
}
