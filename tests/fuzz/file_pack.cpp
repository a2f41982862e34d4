// The byte-level parts of the file pack as the player reads them
// (Runtime/shell/startup/pack_format.cpp). The input's first two bytes pick
// where the signature search starts and ends inside the rest, which is a
// search window: the search must give the earliest signature in that range,
// as a plain search does. From the signature found (or the window's start),
// the window is read as the pack's entries: the player accepts exactly the
// names the system makes as they are (every component non-empty, not ending
// in a blank or a dot, no character a file name cannot hold, none a device),
// so that the file is made and removed under the name the pack gives. The
// checksum of an entry's bytes summed in blocks of whole words equals the
// one-shot sum.
#include <cstdlib>
#include <set>
#include <string>

#include "shell/startup/pack_format.h"
#include "support.h"

namespace {

constexpr uint32_t kSecond = 0x12478749;

void Put16(velmfuzz::Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(velmfuzz::Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

int64_t PlainSearch(const uint8_t* window, size_t from, size_t to) {
  for (size_t i = from; i <= to; ++i)
    if (velm::PackWord(window + i) == velm::kPackFirstSignature && velm::PackWord(window + i + 4) == kSecond)
      return static_cast<int64_t>(i);
  return -1;
}

// Whether the system opens a device for the component: its part before the
// first dot, without trailing blanks and in capitals, is a device's name.
bool NamesADevice(const std::wstring& component) {
  static const std::set<std::wstring> devices = [] {
    std::set<std::wstring> names = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* port : {L"COM", L"LPT"})
      for (wchar_t number : std::wstring(L"123456789\u00B9\u00B2\u00B3")) names.insert(port + std::wstring(1, number));
    return names;
  }();
  std::wstring stem = component.substr(0, component.find(L'.'));
  while (!stem.empty() && stem.back() == L' ') stem.pop_back();
  for (wchar_t& c : stem)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
  return devices.count(stem) != 0;
}

// Whether the system keeps every component of `name` as it is.
bool MadeAsItIs(const std::wstring& name) {
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    const wchar_t c = i < name.size() ? name[i] : L'\\';
    if (c == L'\\' || c == L'/') {
      if (i == start || name[i - 1] == L' ' || name[i - 1] == L'.') return false;
      if (NamesADevice(name.substr(start, i - start))) return false;
      start = i + 1;
    } else if (c < 0x20 || c == L':' || c == L'?' || c == L'*' || c == L'"' || c == L'<' || c == L'>' || c == L'|') {
      return false;
    }
  }
  return true;
}

velmfuzz::Bytes Pack(const std::vector<std::u16string>& names) {
  velmfuzz::Bytes b = {0, 0};
  for (int i = 0; i < 7; ++i) b.push_back(0x77);  // a run of the first byte before the signature
  Put32(b, velm::kPackFirstSignature);
  Put32(b, kSecond);
  for (uint32_t v : {32u, 0u, 0u, 0u, 0u}) Put32(b, v);
  Put32(b, static_cast<uint32_t>(names.size()));
  for (const std::u16string& name : names) {
    Put16(b, static_cast<uint32_t>(name.size()));
    for (char16_t c : name) Put16(b, c);
    Put32(b, 0);
    Put32(b, 5);
    for (uint8_t x : {1, 2, 3, 4, 5}) b.push_back(x);
  }
  b[1] = static_cast<uint8_t>(b.size() - 10 < 255 ? b.size() - 10 : 255);
  return b;
}

}  // namespace

std::vector<velmfuzz::Bytes> velmfuzz::Seeds() {
  return {Pack({u"velmkit.dll", u"plugins\\probe.vlx"}), Pack({u"Dat \\Sub\\level.dat", u"level.dat."}),
          Pack({u"..\\evil", u"NUL", u"sub\\com1.txt", u"a b\\c d.txt"}),
          Pack({u"COM9", u"lpt0.txt", u"com\u00B9 .x", u"LPT\u00B3\\a", u"Com10"})};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 + 8 || size > (1u << 20)) return 0;
  const uint8_t* window = data + 2;
  const size_t length = size - 2;
  // The search range, as the extraction gives it while the window fills.
  const size_t last = length - 8;
  const size_t from = data[0] % (last + 1);
  const size_t to = from + data[1] % (last - from + 1);
  const int64_t found = velm::FindPackSignature(window, from, to, kSecond);
  if (found != PlainSearch(window, from, to)) std::abort();

  // The entries after the pack header (or from the window's start).
  size_t at = found >= 0 ? static_cast<size_t>(found) + 32 : 0;
  while (at + 2 <= length) {
    const size_t count = window[at] | window[at + 1] << 8;
    at += 2;
    if (count == 0 || at + 2 * count > length) break;
    std::wstring name;
    for (size_t i = 0; i < count; ++i) name += static_cast<wchar_t>(window[at + 2 * i] | window[at + 2 * i + 1] << 8);
    at += 2 * count;
    if (velm::IsSafePackName(name.data(), name.size()) != MadeAsItIs(name)) std::abort();
    if (at + 8 > length) break;
    const size_t stored = velm::PackWord(window + at + 4);
    at += 8;
    const size_t bytes = stored < length - at ? stored : length - at;
    uint32_t blocks = 0;
    for (size_t done = 0; done < bytes; done += 12) blocks = velm::ExtensionChecksum(blocks, window + at + done,
                                                                                       bytes - done < 12 ? bytes - done : 12);
    if (blocks != velm::ExtensionChecksum(0, window + at, bytes)) std::abort();
    at += bytes;
  }
  return 0;
}
