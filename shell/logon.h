// "Start at logon", the user's own choice: HKEY_CURRENT_USER\Software\Palmdex, DWORD
// StartAtLogon, 0 for "not at my logon". Absent (the default), the machine's start at logon
// (the installer's option) applies. UserSetup.exe /start reads the same value.
#pragma once

#include "platform/win.h"

char const kUserKey[] = "Software\\Palmdex";
char const kStartAtLogonValue[] = "StartAtLogon";

bool StartAtLogon();
// Flips the choice, stores it, and sets the menu's check mark; the new choice.
bool ToggleStartAtLogon(HWND window);
// The menu's check mark for the stored choice.
void ShowStartAtLogon(HWND window);
