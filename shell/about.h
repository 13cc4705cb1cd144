// "About Palmdex": the facts a bug report needs (version and build, the settings file, the
// panel, the driver library, the log), in the menu's language, with a button that copies them.
#pragma once

#include "platform/win.h"

// The window's text, lines ending in CR LF; its length. Japanese where the menu is and the
// ANSI code page reads it, else English.
size_t ComposeAboutText(LPSTR text, size_t size);

// Modal: returns once the window is closed.
void ShowAbout(HWND owner);
