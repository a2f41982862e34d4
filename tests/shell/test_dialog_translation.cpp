// The player's own translation ("velmrun.txt"): loading it redirects the
// program's resource functions, so its dialogs and key names come out
// translated. The whole program stays translated once the first test loads it.
#include <gtest/gtest.h>

#include <string>

#include "shell/resources/dialog_ids.h"
#include "shell/resources/dialogs.h"
#include "shell/resources/resource_translator.h"
#include "support/files.h"

namespace {

class PlayerTranslation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = new velmtest::TempFolder;
    const std::string json =
        "{\"lang\":1036,\"dialog_700\":{\"Continue\":\"Continuer\"},"
        "\"general\":{\"Page Down\":\"Page suivante\","
        "\"Page Up\":\"Page pr\xC3\xA9" "c\xC3\xA9" "dente, suivie d'un texte bien trop long pour la place "
        "qu'on lui donne\","
        "\"%d (Num. keypad)\":\"%s%s%s%n%d (pav\xC3\xA9 num\xC3\xA9rique)\"}}";
    const std::wstring path = folder->Make(L"velmrun.txt", velmtest::Bytes(json.begin(), json.end()));
    loaded = velm::ResourceTranslator.LoadTranslation(GetModuleHandleW(nullptr), path.c_str(), 0);
  }
  static void TearDownTestSuite() {
    delete folder;
    folder = nullptr;
  }
  static velmtest::TempFolder* folder;
  static int loaded;
};
velmtest::TempFolder* PlayerTranslation::folder = nullptr;
int PlayerTranslation::loaded = 0;

// The pause dialog this thread shows. Other test programs share the desktop
// and may show a window of the same title at the same time: closing theirs
// would leave this one waiting for ever.
BOOL CALLBACK FindPausedDialog(HWND window, LPARAM found) {
  wchar_t title[32] = {};
  GetWindowTextW(window, title, 32);
  if (std::wstring(title) != L"Application paused") return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

std::wstring pausedButton;
void CALLBACK ReadAndClosePause(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND paused = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindPausedDialog, reinterpret_cast<LPARAM>(&paused));
  if (!paused) return;
  KillTimer(nullptr, timer);
  wchar_t text[64] = {};
  GetDlgItemTextW(paused, IDOK, text, 64);
  pausedButton = text;
  PostMessageW(paused, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

TEST_F(PlayerTranslation, PauseDialogButtonReadsTheTranslation) {
  ASSERT_EQ(1, loaded);
  const UINT_PTR timer = SetTimer(nullptr, 0, 20, ReadAndClosePause);
  EXPECT_EQ(1, velm::RunPauseDialog(nullptr));
  KillTimer(nullptr, timer);
  EXPECT_EQ(L"Continuer", pausedButton);
}

TEST_F(PlayerTranslation, KeyNamesComeFromTheTranslatedStrings) {
  ASSERT_EQ(1, loaded);
  wchar_t name[64];
  velm::GetKeyName(name, VK_NEXT);
  EXPECT_STREQ(L"Page suivante", name);
  // A translation longer than the name's buffer leaves the untranslated name.
  velm::GetKeyName(name, VK_PRIOR);
  EXPECT_STREQ(L"Page Up", name);
  // The number format is the translation's text as loaded: only its "%d" is
  // filled in, nothing reads further arguments.
  velm::GetKeyName(name, VK_NUMPAD5);
  EXPECT_STREQ(L"%s%s%s%n5 (pav\u00E9 num\u00E9rique)", name);
}

}  // namespace
