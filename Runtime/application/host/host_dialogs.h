// Host callbacks through which plug-ins register their modeless dialogs, so that
// the message pump gives them their keyboard navigation.
#pragma once

#include <windows.h>

namespace velm {

void HostAddModelessDialog(HWND dialog);
void HostRemoveModelessDialog(HWND dialog);

}  // namespace velm
