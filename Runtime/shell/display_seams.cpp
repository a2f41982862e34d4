/*
 * Builds the default table of display calls from velmkit's exports, with an empty routine for
 * freeing banks.
 */
#include "shell/display_seams.h"

namespace velm {
namespace {

void NoBankToFree(MediaContext*, int) {}

}  // namespace

DisplaySeams DefaultDisplaySeams() {
  // The entries are matched by position, so their order must follow the fields of DisplaySeams.
  return {::CreateDisplayWindowW,    ::DisplayWindowProcW,    ::GetWindowHandle,      ::GetWindowFlags,
          ::SetWindowFlags,          ::GetMdiClientWindow,    ::SetWindowMenu,        ::ControlDisplayWindow,
          ::AttachWindowSurface,     ::GetWindowSurface,      ::CallWindowSurfaceOp81, ::UpdateWindowArea,
          ::CopyScreenToWindowSurface, ::GetPlayfieldRect,    ::PresentWindow,        NoBankToFree};
}

DisplaySeams Display = DefaultDisplaySeams();

}  // namespace velm
