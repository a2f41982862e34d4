/*
 * Keeps the message pump's list of modeless dialogs. The first registration creates the list, a
 * repeated one changes nothing, and a failed allocation leaves the dialog unregistered.
 */
#include "application/host/host_dialogs.h"

#include <new>

#include "shell/input/message_pump.h"
#include "velm/containers.h"

namespace velm {

void HostAddModelessDialog(HWND dialog) {
  if (!ModelessDialogList) ModelessDialogList = new (std::nothrow) IndexList;
  if (!ModelessDialogList) return;
  const intptr_t value = reinterpret_cast<intptr_t>(dialog);
  if (!ModelessDialogList->Find(value)) ModelessDialogList->AddTail(value);
}

void HostRemoveModelessDialog(HWND dialog) {
  if (!ModelessDialogList) return;
  const int node = ModelessDialogList->Find(reinterpret_cast<intptr_t>(dialog));
  // Find gives 0 for a window that is not listed.
  if (node) ModelessDialogList->RemoveAt(node);
}

}  // namespace velm
