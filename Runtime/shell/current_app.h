// The current application: the one whose windows and frame the shell's code
// works on.
#pragma once

namespace velm {
struct PlayerApp;
PlayerApp* GetCurrentApp();
// Makes `app` current; returns the previously current application.
PlayerApp* SetCurrentApp(PlayerApp* app);
}  // namespace velm
