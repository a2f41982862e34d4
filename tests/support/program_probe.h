// The program that the tests of "start a program and wait" start
// (tests/shell/program_probe), built beside the test programs.
#pragma once

#include <windows.h>

#include <string>

namespace velmtest {

inline std::wstring ProgramProbePath() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring probe(self);
  probe.resize(probe.rfind(L'\\') + 1);
  return probe + L"shell_program_probe.exe";
}

}  // namespace velmtest
