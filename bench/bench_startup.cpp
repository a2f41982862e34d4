// Start-up and exit of a packed player with a 5 MB pack, driven from outside:
// from launch to its main window, and from the Quit command to the end of the
// process. The player plays the demo game, which the benchmark writes and
// names with the player's switch F. References measured in the same run: a
// program that only opens a window (the floor of process start and exit under
// Wine) and zlib inflating the same pack's entries into files directly.
//
// Goals: start-up within the floor plus 1.2 x the direct inflate time; exit
// within the floor's own exit time plus 100 ms of clean-up.
//
//   bench_startup.exe [PACKED_PLAYER MINIMAL_WINDOW_PROGRAM] [rounds] [OTHER_PLAYER]
//
// With OTHER_PLAYER (another build packed the same way) every round launches
// both players and the floor, each in turn first: an A/B comparison in one
// session on a machine whose speed drifts between runs.
#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app.h"
#include "bench_timing.h"
#include "demo.h"
#include "support/player_process.h"

namespace {

using velmbench::Now;
using Bytes = std::vector<uint8_t>;

Bytes ReadWholeFile(const std::wstring& path) {
  Bytes out;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return out;
  out.resize(GetFileSize(file, nullptr));
  DWORD got = 0;
  if (!ReadFile(file, out.data(), static_cast<DWORD>(out.size()), &got, nullptr) || got != out.size()) out.clear();
  CloseHandle(file);
  return out;
}

// A new folder in the system temporary folder, removed with its files.
struct ScratchFolder {
  ScratchFolder() {
    wchar_t base[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, base);
    path = std::wstring(base) + L"velmbench_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++count);
    CreateDirectoryW(path.c_str(), nullptr);
  }
  ~ScratchFolder() {
    for (const auto& name : velmtest::FindNames(path, L"*"))
      if (name != L"." && name != L"..") DeleteFileW((path + L"\\" + name).c_str());
    RemoveDirectoryW(path.c_str());
  }
  std::wstring path;
  static inline int count = 0;
};

struct Timing {
  double start = 0, exit = 0;
  bool ok = false;
};

// One launch: time to the main window, then from Quit to the process's end.
Timing Drive(const std::wstring& program, const std::wstring& arguments, const std::wstring& temp) {
  Timing t;
  velmtest::PlayerProcess process;
  const double t0 = Now();
  if (!process.Start(program, arguments, temp)) return t;
  HWND window = nullptr;
  while (!window && Now() - t0 < 60) {
    window = process.FindWindowOfClass(L"VrxMainClassTh");
    if (!window) Sleep(1);
  }
  const double t1 = Now();
  if (!window) return t;
  PostMessageW(window, WM_COMMAND, 1008, 0);
  DWORD code = 0;
  t.ok = process.WaitForExit(60000, &code) && code == 0;
  t.start = t1 - t0;
  t.exit = Now() - t1;
  return t;
}

// Every entry of the pack written into the folder, the compressed ones through
// zlib's inflate; seconds, or a negative value when the pack is not read.
double InflateDirectly(const Bytes& program, const std::wstring& folder) {
  const size_t at = velmtest::FindPackOffset(program);
  if (!at) return -1;
  const std::vector<velmtest::PackEntry> entries = velmtest::PackEntries(program, at);
  const double t0 = Now();
  std::vector<uint8_t> out(1 << 16);
  for (const velmtest::PackEntry& e : entries) {
    std::wstring name = e.name;
    for (auto& c : name)
      if (c == L'\\') c = L'_';
    HANDLE file = CreateFileW((folder + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (_wcsicmp(name.c_str(), L"velmkit.dll") == 0) {
      WriteFile(file, &program[e.data], e.size, &written, nullptr);
    } else {
      z_stream z = {};
      inflateInit(&z);
      z.next_in = const_cast<uint8_t*>(&program[e.data]);
      z.avail_in = e.size;
      int r = Z_OK;
      while (r == Z_OK) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        r = inflate(&z, Z_NO_FLUSH);
        WriteFile(file, out.data(), static_cast<DWORD>(out.size() - z.avail_out), &written, nullptr);
      }
      inflateEnd(&z);
    }
    CloseHandle(file);
  }
  return Now() - t0;
}

using velmbench::Median;

std::wstring BesideThisProgram(const wchar_t* name) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder = path;
  folder.resize(folder.find_last_of(L'\\') + 1);
  return folder + name;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring player = argc > 2 ? argv[1] : BesideThisProgram(L"bench-startup\\game5mb.exe");
  const std::wstring floor = argc > 2 ? argv[2] : BesideThisProgram(L"bench_minimal_window.exe");
  const int rounds = argc > 3 ? _wtoi(argv[3]) : argc == 2 ? _wtoi(argv[1]) : 7;

  const Bytes program = ReadWholeFile(player);
  if (program.empty()) {
    std::fprintf(stderr, "bench_startup: cannot read %ls\n", player.c_str());
    return 1;
  }
  const std::wstring other = argc > 4 ? argv[4] : L"";
  ScratchFolder temp;
  // The application the players play: the demo game, beside the scratch
  // folder's other files (the path is plain ASCII).
  ScratchFolder data;
  const std::wstring demo = data.path + L"\\demo.dat";
  if (!velm::appwriter::SaveBytes(std::string(demo.begin(), demo.end()),
                                  velm::appwriter::WriteApplication(velm::appwriter::MakeDemo().app).bytes)) {
    std::fprintf(stderr, "bench_startup: cannot write %ls\n", demo.c_str());
    return 1;
  }
  const std::wstring playerArguments = L"/F \"" + demo + L"\"";
  std::vector<double> inflate, floorStart, floorExit, playerStart, playerExit, otherStart, otherExit;
  // The first window program after the environment started also waits for the
  // window system's own start: one launch of each, not counted.
  if (!Drive(floor, L"", temp.path).ok || !Drive(player, playerArguments, temp.path).ok) {
    std::fprintf(stderr, "bench_startup: the first launches failed\n");
    return 1;
  }
  for (int r = 0; r < rounds; ++r) {
    {
      ScratchFolder out;
      inflate.push_back(InflateDirectly(program, out.path));
    }
    // The programs take turns at each place in the round (the first launch
    // follows the direct inflate's file writes), so no place favours one.
    const std::wstring* programs[3] = {&floor, &player, other.empty() ? nullptr : &other};
    const int count = other.empty() ? 2 : 3;
    Timing times[3];
    for (int i = 0; i < count; ++i) {
      const int which = (r + i) % count;
      times[which] = Drive(*programs[which], which == 0 ? L"" : playerArguments, temp.path);
    }
    const Timing& f = times[0];
    const Timing& p = times[1];
    const Timing& o = times[2];
    if (!f.ok || !p.ok || (!other.empty() && !o.ok) || inflate.back() < 0) {
      std::fprintf(stderr, "bench_startup: round %d failed (floor %d, player %d, other %d)\n", r, f.ok, p.ok, o.ok);
      return 1;
    }
    floorStart.push_back(f.start);
    floorExit.push_back(f.exit);
    playerStart.push_back(p.start);
    playerExit.push_back(p.exit);
    otherStart.push_back(o.start);
    otherExit.push_back(o.exit);
  }
  const double ms = 1000;
  const double inf = Median(inflate), fs = Median(floorStart), fe = Median(floorExit);
  const double ps = Median(playerStart), pe = Median(playerExit);
  std::printf("pack %.1f MB, %d rounds, medians\n",
              (program.size() - velmtest::FindPackOffset(program)) / 1048576.0, rounds);
  std::printf("  zlib inflating the pack directly   %8.1f ms\n", inf * ms);
  std::printf("  floor: launch to window            %8.1f ms, quit to end %8.1f ms\n", fs * ms, fe * ms);
  std::printf("  player: launch to main window      %8.1f ms, quit to end %8.1f ms\n", ps * ms, pe * ms);
  if (!other.empty()) {
    const double os = Median(otherStart), oe = Median(otherExit);
    std::printf("  other player: launch to main window%8.1f ms, quit to end %8.1f ms\n", os * ms, oe * ms);
    std::printf("other player's start-up above the floor / direct inflate: %.2f\n", (os - fs) / inf);
    // The two players of one round ran seconds apart: the median of their
    // differences is the steadier measure of which one starts faster.
    std::vector<double> differences;
    for (size_t i = 0; i < playerStart.size(); ++i) differences.push_back(playerStart[i] - otherStart[i]);
    std::printf("player minus other player, median of the rounds: start-up %+.1f ms\n", Median(differences) * ms);
  }
  std::printf("start-up above the floor / direct inflate: %.2f (goal <= 1.20)\n", (ps - fs) / inf);
  std::printf("exit above the floor: %.1f ms (goal <= 100)\n", (pe - fe) * ms);
  return 0;
}
