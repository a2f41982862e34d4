// A program that the external-program tests run: it waits a little, then
// writes into the file its first argument names whether the window whose
// handle its second argument gives is visible, and every further argument
// as it received it, one a line; an argument "exit=N" is not written but
// makes N its exit code (0 without one).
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
  int code = 0;
  for (int i = 3; i < argc; ++i) {
    if (std::wcsncmp(argv[i], L"exit=", 5) == 0)
      code = static_cast<int>(std::wcstol(argv[i] + 5, nullptr, 10));
    else
      std::fwprintf(out, L"%ls\n", argv[i]);
  }
  std::fclose(out);
  return code;
}
