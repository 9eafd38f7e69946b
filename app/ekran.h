// What the window program says when it has no display to open its window on
// (platform/qt/display.h finds that out), and its exit statuses.
#pragma once

// Exit statuses of the window program besides 0 (the window was closed), as
// sysexits.h numbers them.
constexpr int StatusBleduWywolania = 64;  // EX_USAGE: an argument neither the program nor Qt takes
constexpr int StatusBrakuEkranu = 69;     // EX_UNAVAILABLE: no display to open the window on

// Tells the user that the window cannot open, why (English, after the Polish message),
// and that morvidt-cli does the card commands without a display.
void ZgloszenieBrakuEkranu(const char *powod);
