// Resource identifiers of the player's dialogs and of the strings they use;
// shared by dialogs.rc, shell/startup/player_strings.rc and the dialog
// procedures.
#pragma once

#define IDD_PAUSED 700
#define IDD_KEYBOARD_SETUP 701
#define IDD_MESSAGE 702
#define IDD_PASSWORD 703
#define IDD_PLAYER_CONTROLS 704
#define IDD_ABOUT 705

#define IDI_PLAYER 100

/* Keyboard setup: key buttons, key-name labels, the capture prompt. */
#define IDC_KEY_FIRST 101
#define IDC_KEY_LAST 108
#define IDC_KEY_NAME_FIRST 110
#define IDC_KEY_NAME_LAST 117
#define IDC_KEY_PROMPT 120
#define IDC_KEY_PROMPT_EXTRA 121

#define IDC_MESSAGE_TEXT 101
#define IDC_PASSWORD_EDIT 101

/* Players' controls: the grid area and the group box. */
#define IDC_CONTROLS_GRID 121
#define IDC_CONTROLS_GROUP 701

/* About box. */
#define IDC_ABOUT_ICON 101
#define IDC_ABOUT_NAME 102
#define IDC_ABOUT_TEXT1 104
#define IDC_ABOUT_TEXT2 105

#define IDS_JOYSTICK_NOT_CONNECTED 22
#define IDS_NUMPAD_KEY 101
