// Nested pause and resume of the current application's running frame.
#pragma once

namespace velm {
void EnterFramePause();
void LeaveFramePause();
}  // namespace velm
