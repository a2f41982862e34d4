// The player's command-line switches. They begin with "-" or "/", may follow
// one another without blanks, and their letters are compared without regard to
// case. Parsing stops at the first word that is not a switch; unknown switches
// are skipped. The switch F, standing alone and followed by a blank or a
// quote ("/F game.dat"), names an application file to run in place of the
// application data appended to the player; words that only begin with F
// ("-fullscreen") are unknown switches.
#pragma once

#include <cstdint>

namespace velm {

extern uint16_t DisplayOverride;       // D3D or DIB given
extern uint16_t OverrideDisplayFlags;  // the display flags they ask for
extern uint16_t DebugTitle;            // DEBUG
extern uint32_t KeepRunningWhileMoving;  // MAC
extern uint32_t MisOverride, MisValue;   // MIS0, MIS1
extern uint16_t NoFullScreen;            // NOF
extern uint32_t NoAspectModeFilter;      // NOK
extern uint16_t NoImageFlag80;           // NOC
extern uint16_t NoSampleFlag100;         // NODS
extern uint16_t NoCloseCommand;          // NOX
extern uint32_t AppOptionOverride;       // bit 0: VSYNC

// The options of a whole command line: what follows the program's name (after
// its closing double quote when quoted, else after the first blank; the whole
// line when neither is found).
const wchar_t* SkipProgramName(const wchar_t* line);
// Sets the option values from the options (ShowErrors first returns to 1) and
// AppFileName from the F switch. Never fails.
void ParseCommandLine(const wchar_t* options);
// Every option value back to its default; AppFileName freed.
void ResetCommandLineOptions();

}  // namespace velm
