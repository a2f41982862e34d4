// A program that the external-program tests run: it lives at least 300 ms,
// then writes into the file its first argument names whether the window whose
// handle its second argument gives is hidden, and every further argument as
// it received it, one a line; an argument "exit=N" is not written but makes N
// its exit code (0 without one).
//
// The player hides its window after the system has started this program, so
// on a loaded machine the hiding may come late: a window still shown is asked
// again until it is hidden, for up to a minute, before "visible" is written.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  Sleep(300);
  HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::wcstoull(argv[2], nullptr, 10)));
  bool visible = IsWindowVisible(window);
  for (int waited = 0; visible && waited < 60000; waited += 20) {
    Sleep(20);
    visible = IsWindowVisible(window);
  }
  FILE* out = _wfopen(argv[1], L"w, ccs=UTF-8");
  if (!out) return 3;
  std::fwprintf(out, L"%ls\n", visible ? L"visible" : L"hidden");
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
