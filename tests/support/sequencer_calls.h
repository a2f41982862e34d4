// The system's MCI sequencer behind the library's seam (SetMciSender), each
// call recorded: tests that play music through it see what was asked of the
// real sequencer and what it answered.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velmtest {

// A call and its answer, with the element an open named (an ANSI name
// widened with the system's code page).
struct SequencerCall {
  UINT message;
  std::wstring element;
  MCIERROR result;
};

inline std::vector<SequencerCall>& SequencerCalls() {
  static std::vector<SequencerCall> calls;
  return calls;
}

// How many of the recorded calls sent `message`.
inline size_t SequencerCallCount(UINT message) {
  const auto& calls = SequencerCalls();
  return size_t(std::count_if(calls.begin(), calls.end(), [message](const SequencerCall& c) { return c.message == message; }));
}

// The sender to install: passes each call to the system and records it.
inline MCIERROR SendToSequencer(MCIDEVICEID device, UINT message, DWORD_PTR flags, void* params, bool wide) {
  const auto parameters = reinterpret_cast<DWORD_PTR>(params);
  const MCIERROR result =
      wide ? mciSendCommandW(device, message, flags, parameters) : mciSendCommandA(device, message, flags, parameters);
  SequencerCall call{message, {}, result};
  if (message == MCI_OPEN && wide) {
    const wchar_t* element = static_cast<MCI_OPEN_PARMSW*>(params)->lpstrElementName;
    call.element = element ? element : L"";
  } else if (message == MCI_OPEN) {
    wchar_t element[MAX_PATH] = {};
    if (const char* ansi = static_cast<MCI_OPEN_PARMSA*>(params)->lpstrElementName)
      MultiByteToWideChar(CP_ACP, 0, ansi, -1, element, MAX_PATH - 1);
    call.element = element;
  }
  SequencerCalls().push_back(call);
  return result;
}

// The ANSI bytes of a recorded element with its terminator, as the
// sequencer's ANSI entry would take it.
inline int AnsiBytes(const std::wstring& element) {
  return WideCharToMultiByte(CP_ACP, 0, element.c_str(), -1, nullptr, 0, nullptr, nullptr);
}

}  // namespace velmtest
