// Whether the window program has a display to open its window on, and what it says
// when it has none.
#pragma once

// Exit statuses of the window program besides 0 (the window was closed), as
// sysexits.h numbers them.
constexpr int StatusBleduWywolania = 64;  // EX_USAGE: an argument neither the program nor Qt takes
constexpr int StatusBrakuEkranu = 69;     // EX_UNAVAILABLE: no display to open the window on

// False when nothing names a display: neither DISPLAY nor WAYLAND_DISPLAY is set, and
// no platform is chosen (QT_QPA_PLATFORM, or -platform among the arguments). Qt would
// abort then, telling the user to reinstall the program.
bool WskazanoEkran(int argc, char **argv);

// Tells the user that the window cannot open, why (English, after the Polish message),
// and that morvidt-cli does the card commands without a display.
void ZgloszenieBrakuEkranu(const char *powod);

// For its lifetime, a fatal failure of Qt's platform (a display named but not
// reachable, a platform plugin that does not load) ends the program with
// StatusBrakuEkranu and ZgloszenieBrakuEkranu, in place of Qt's abort. Qt's other
// messages pass on as before.
class StrazPlatformy {
 public:
  StrazPlatformy();
  ~StrazPlatformy();
  StrazPlatformy(const StrazPlatformy &) = delete;
  StrazPlatformy &operator=(const StrazPlatformy &) = delete;
};
