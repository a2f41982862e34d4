// Error messages: the string table's texts, stream codes shown as text 9, the
// file-name prefix of code 4, the named messages with R0 and with translated
// texts that hold more placeholders than there are arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ground/process/shell_state.h"
#include "ground/records/app_state.h"
#include "shell/resources/dialogs.h"
#include "shell/startup/error_messages.h"

namespace {

// Capture has no context argument, so the boxes it records go to this shared list. Anything that
// counts boxes has to clear it first.
std::vector<std::wstring> g_shown;
// Stands in for the system message box, so no window opens. The text is copied into a
// std::wstring, so it stays valid after the caller's buffer is gone.
int Capture(HWND, const wchar_t* text, const wchar_t* caption, UINT type) {
  EXPECT_EQ(nullptr, caption);
  EXPECT_EQ(static_cast<UINT>(MB_ICONINFORMATION), type);
  g_shown.push_back(text);
  return IDOK;
}

class ErrorMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    g_shown.clear();
    velm::DialogSystemFunctions().messageBox = Capture;
    velm::ShowErrors = 1;
    velm::Loader.currentFileName = nullptr;
  }
  // The hook and both settings outlive a test, so they are put back here. Otherwise later tests in
  // the same process would still call Capture.
  void TearDown() override {
    velm::ResetDialogSystemFunctions();
    velm::ShowErrors = 1;
    velm::Loader.currentFileName = nullptr;
  }
  // Exactly one box must appear. Any other number returns a marker such as "<0 boxes>", which
  // matches no expected text and puts the count in the failure message.
  std::wstring Shown(int code) {
    g_shown.clear();
    velm::ShowErrorMessage(nullptr, code);
    return g_shown.size() == 1 ? g_shown[0] : L"<" + std::to_wstring(g_shown.size()) + L" boxes>";
  }
};

TEST_F(ErrorMessages, Texts) {
  struct Case {
    int code;
    const wchar_t* text;
  };
  // An empty text still means that one box was shown, because no box at all would give "<0
  // boxes>". Code 4 appears without a prefix here because SetUp leaves currentFileName null.
  const Case cases[] = {
      {0x40000001, L"File error!"},
      {0x40000002, L"File error!"},
      {0x40000005, L"File error!"},
      {0x40000003, L""},
      {8, L"Not enough memory!"},
      {9, L"File error!"},
      {20, L"This is not an application file!"},
      {23, L"Cannot initialize Application."},
      {14, L"There is not enough available space in the temporary drive. Free some disk space and try again."},
      {19, L"This application has been built with an incompatible version of Brennholt Velmora."},
      {4, L"Error while opening file."},
      {5, L""},
      {140, L"An error has occured while writing the file."},
  };
  for (const Case& c : cases) EXPECT_EQ(std::wstring(c.text), Shown(c.code)) << c.code;
}

TEST_F(ErrorMessages, OpenErrorNamesTheFile) {
  velm::Loader.currentFileName = L"name";
  EXPECT_EQ(L"name : Error while opening file.", Shown(4));
  EXPECT_EQ(L"File error!", Shown(9)) << "only code 4 carries the name";
}

TEST_F(ErrorMessages, NamedMessagesFollowR0) {
  velm::ShowCannotFindMessage(L"velmkit.dll");
  velm::ShowCannotLoadMessage(L"x.vlx");
  // Must be an ASSERT, since the lines below index both entries.
  ASSERT_EQ(2u, g_shown.size());
  EXPECT_EQ(L"Cannot find velmkit.dll!", g_shown[0]);
  EXPECT_EQ(L"Cannot load x.vlx. This object might need an external program or library not yet installed.", g_shown[1]);
  g_shown.clear();
  velm::ShowErrors = 0;
  velm::ShowCannotFindMessage(L"velmkit.dll");
  velm::ShowCannotLoadMessage(L"x.vlx");
  EXPECT_TRUE(g_shown.empty());
}

TEST(FormatWithName, ExtraPlaceholdersReadNothing) {
  struct Case {
    const wchar_t* pattern;
    const wchar_t* expected;
  };
  // Only the first %s takes the name. Later placeholders are copied as they stand, %% becomes a
  // single % and a lone % at the end is kept.
  const Case cases[] = {
      {L"Cannot find %s!", L"Cannot find a.dll!"},
      {L"%s %s %d %n", L"a.dll %s %d %n"},
      {L"100%% %s", L"100% a.dll"},
      {L"no name", L"no name"},
      {L"%", L"%"},
  };
  for (const Case& c : cases) {
    wchar_t out[64];
    velm::FormatWithName(c.pattern, L"a.dll", out, 64);
    EXPECT_STREQ(c.expected, out);
  }
  // Cut to the buffer, never past it.
  wchar_t small[8];
  // The call is told 7 characters although the array holds 8, so this last one is a sentinel.
  // "Cannot" and its terminator fill exactly 7, and a write beyond them would replace the '#'.
  small[7] = L'#';
  velm::FormatWithName(L"Cannot find %s!", L"a.dll", small, 7);
  EXPECT_STREQ(L"Cannot", small);
  EXPECT_EQ(L'#', small[7]);
}

}  // namespace
