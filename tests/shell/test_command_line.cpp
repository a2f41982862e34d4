// Command-line switches: matching, joined switches, the NO group's blank rule,
// quoted arguments of unknown switches, the F switch, and the program name.
#include <gtest/gtest.h>

#include <string>

#include "ground/process/shell_state.h"
#include "shell/startup/command_line.h"

namespace {

// The option values as one comparable record.
struct Options {
  // The order of these fields is fixed by Parse and kNone, which fill them by position; as all are
  // int, two swapped entries would still compile. mis and misValue are separate so that /MIS0 (1
  // and 0) differs from no /MIS at all (0 and 0).
  int showErrors, displayOverride, displayFlags, debug, mac, mis, misValue, nof, nok, noc, nods, nox, vsync;
  bool operator==(const Options& o) const {
    return showErrors == o.showErrors && displayOverride == o.displayOverride && displayFlags == o.displayFlags &&
           debug == o.debug && mac == o.mac && mis == o.mis && misValue == o.misValue && nof == o.nof &&
           nok == o.nok && noc == o.noc && nods == o.nods && nox == o.nox && vsync == o.vsync;
  }
};

// Lets gtest print both records by field name when a comparison fails. std::dec follows the flags
// because std::hex would otherwise stay in force for the later numbers.
std::ostream& operator<<(std::ostream& out, const Options& o) {
  return out << "R" << o.showErrors << " override " << o.displayOverride << " flags 0x" << std::hex << o.displayFlags
             << std::dec << " DEBUG " << o.debug << " MAC " << o.mac << " MIS " << o.mis << "/" << o.misValue
             << " NOF " << o.nof << " NOK " << o.nok << " NOC " << o.noc << " NODS " << o.nods << " NOX " << o.nox
             << " VSYNC " << o.vsync;
}

// Runs one line from a clean state and copies the resulting globals into a record. The globals
// stay set after the return, and ApplicationFile reads its results from them.
Options Parse(const wchar_t* line) {
  velm::ResetCommandLineOptions();
  // Starting from 0 means that a 1 in the result was set by the parse itself.
  velm::ShowErrors = 0;  // the parser itself turns the boxes on first
  velm::ParseCommandLine(line);
  // Only bit 0 of AppOptionOverride is compared, as vsync.
  return {velm::ShowErrors,   velm::DisplayOverride, velm::OverrideDisplayFlags, velm::DebugTitle,
          static_cast<int>(velm::KeepRunningWhileMoving), static_cast<int>(velm::MisOverride),
          static_cast<int>(velm::MisValue), velm::NoFullScreen, static_cast<int>(velm::NoAspectModeFilter),
          velm::NoImageFlag80, velm::NoSampleFlag100, velm::NoCloseCommand,
          static_cast<int>(velm::AppOptionOverride & 1)};
}

// The leading 1 is showErrors: a line without switches, even a null one, leaves the error boxes
// on.
constexpr Options kNone = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Starts from kNone, so a case names only the fields that its line changes and also checks that
// the others stay untouched.
Options With(std::initializer_list<std::pair<int Options::*, int>> changes) {
  Options o = kNone;
  for (const auto& c : changes) o.*(c.first) = c.second;
  return o;
}

TEST(CommandLine, Switches) {
  struct Case {
    const wchar_t* line;
    Options expected;
  };
  // A later switch overrides an earlier one: "/R0 /R1" ends at 1, "/R /R0" at 0. "/D3D8/MAC" sets
  // both, but "/NOF/NOK" sets only nok, because NOF counts only before a blank or the end of the
  // line. "/Z word" skips its argument and reads on, while a bare word such as "game.dat" ends the
  // parse.
  const Case cases[] = {
      {L"", kNone},
      {nullptr, kNone},
      {L"/R0", With({{&Options::showErrors, 0}})},
      {L"-r0", With({{&Options::showErrors, 0}})},
      {L"/R0 /R", kNone},
      {L"/R0 /R1", kNone},
      {L"/R /R0", With({{&Options::showErrors, 0}})},
      {L"-D3D11", With({{&Options::displayOverride, 1}, {&Options::displayFlags, 0x50}})},
      {L"/d3d8", With({{&Options::displayOverride, 1}, {&Options::displayFlags, 0x90}})},
      {L"/D3D", With({{&Options::displayOverride, 1}, {&Options::displayFlags, 0x10}})},
      {L"/D3DX", With({{&Options::displayOverride, 1}, {&Options::displayFlags, 0x10}})},
      {L"/DIB5", With({{&Options::displayOverride, 1}, {&Options::displayFlags, 0}})},
      {L"/DIB", With({{&Options::displayOverride, 1}, {&Options::displayFlags, 0}})},
      {L"/dib3", With({{&Options::displayOverride, 1}, {&Options::displayFlags, 3}})},
      {L"/DIB8", With({{&Options::displayOverride, 1}, {&Options::displayFlags, 8}})},
      {L"/NOF/NOK", With({{&Options::nok, 1}})},
      {L"/NOF", With({{&Options::nof, 1}})},
      {L"/NOF,", kNone},
      {L"/nof /NOC /NODS /NOX", With({{&Options::nof, 1}, {&Options::noc, 1}, {&Options::nods, 1}, {&Options::nox, 1}})},
      {L"/D3D8/MAC", With({{&Options::displayOverride, 1}, {&Options::displayFlags, 0x90}, {&Options::mac, 1}})},
      {L"/DEBUG -VSYNC", With({{&Options::debug, 1}, {&Options::vsync, 1}})},
      {L"/DEBU", kNone},
      {L"/MIS1", With({{&Options::mis, 1}, {&Options::misValue, 1}})},
      {L"/MIS0", With({{&Options::mis, 1}})},
      {L"/Z \"a b\" /NOF", With({{&Options::nof, 1}})},
      {L"/Z word /NOF", With({{&Options::nof, 1}})},
      {L"game.dat /NOF", kNone},
      {L"   /NOF", With({{&Options::nof, 1}})},
      {L"/NOF\t/R0", With({{&Options::showErrors, 0}})},  // a tab is no separator for NOF; "/" still starts R0
      {L"/", kNone},
      {L"/NOF -", With({{&Options::nof, 1}})},
  };
  for (const Case& c : cases) {
    // The null line is a case of its own, so it must not reach wcslen.
    EXPECT_EQ(c.expected, Parse(c.line)) << (c.line ? std::string(c.line, c.line + wcslen(c.line)) : "null");
  }
  // The last case leaves NOF set; the reset keeps it from later tests in the same process.
  velm::ResetCommandLineOptions();
}

TEST(CommandLine, ApplicationFile) {
  struct Case {
    const wchar_t* line;
    const wchar_t* file;
    int nof;
  };
  // The nof column shows whether the parse got past the file name. F takes a name after a blank or
  // directly in quotes, so "/Fgame.dat" gives none, and the dash inside "x-y.dat" starts no
  // switch.
  const Case cases[] = {
      {L"/F game.dat /NOF", L"game.dat", 1},
      {L"/Fgame.dat", nullptr, 0},
      {L"-fullscreen /NOF", nullptr, 1},
      {L"-fps 60 /NOF", nullptr, 0},  // "60" is no switch: the parse stops there
      {L"/F \"game.dat\" /NOF", L"game.dat", 1},
      {L"-f \"C:\\my games\\a b.dat\" /NOF", L"C:\\my games\\a b.dat", 1},
      {L"/R0 /F\"x-y.dat\"/NOF", L"x-y.dat", 1},
      {L"/F", nullptr, 0},
      {L"game.dat /F other.dat", nullptr, 0},
  };
  for (const Case& c : cases) {
    // Called for the globals it sets; the returned record is not needed. A null file name also
    // requires that the name from the case before is gone.
    Parse(c.line);
    const std::string line(c.line, c.line + wcslen(c.line));
    if (c.file) {
      ASSERT_NE(nullptr, velm::AppFileName) << line;
      EXPECT_STREQ(c.file, velm::AppFileName) << line;
    } else {
      EXPECT_EQ(nullptr, velm::AppFileName) << line;
    }
    EXPECT_EQ(c.nof, velm::NoFullScreen) << line;
  }
  velm::ResetCommandLineOptions();
}

TEST(CommandLine, ProgramName) {
  struct Case {
    const wchar_t* line;
    const wchar_t* options;
  };
  // After a quoted name the rest starts right behind the closing quote, blank included; after an
  // unquoted one it starts past the first blank. With no such end to find, the whole line comes
  // back.
  const Case cases[] = {
      {L"\"C:\\Program Files\\game.exe\" /R0", L" /R0"},
      {L"\"C:\\Program Files\\game.exe\"", L""},
      {L"C:\\game.exe /NOF /R0", L"/NOF /R0"},
      {L"C:\\game.exe", L"C:\\game.exe"},
      {L"\"C:\\unclosed /R0", L"\"C:\\unclosed /R0"},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.options, velm::SkipProgramName(c.line));
}

TEST(CommandLine, NoMemoryReadsNoSwitch) {
  velm::InjectShellAllocFailures(0, 1);
  // Read normally, this line would give showErrors 0 and nof 1. The expected 1 for showErrors
  // shows that the boxes are turned on even when the switches are not read.
  EXPECT_EQ(kNone, Parse(L"/R0 /NOF"));
  velm::InjectShellAllocFailures(0, 0);
}

}  // namespace
