// The player's life on its one thread: start-up in order (Windows version, host
// callbacks, command line, temporary folder, file pack, window classes, media
// context, application, filter and sound managers), the run, and shut-down with
// clean-up on every path.
#pragma once

#include <windows.h>

namespace velm {

// The whole life of the player; always 0.
int RunPlayer(HINSTANCE instance);
// Tears down what start-up made; safe after any start-up step.
void ShutDownShell();

}  // namespace velm
