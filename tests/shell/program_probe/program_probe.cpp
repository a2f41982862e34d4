// A program that the external-program tests run: it waits a little, then
// writes into the file its first argument names whether the window whose
// handle its second argument gives is visible, and every further argument
// as it received it, one a line.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  Sleep(300);
  HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::wcstoull(argv[2], nullptr, 10)));
  FILE* out = _wfopen(argv[1], L"w, ccs=UTF-8");
  if (!out) return 3;
  std::fwprintf(out, L"%ls\n", IsWindowVisible(window) ? L"visible" : L"hidden");
  for (int i = 3; i < argc; ++i) std::fwprintf(out, L"%ls\n", argv[i]);
  std::fclose(out);
  return 0;
}
