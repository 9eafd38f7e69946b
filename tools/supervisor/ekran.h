// Whether the window has a display to open on, and what the supervisor says when it has
// none: Qt would abort then (status 134), advising to reinstall the program.
#pragma once

// False when nothing names a display: neither DISPLAY nor WAYLAND_DISPLAY is set, and no
// platform is chosen (QT_QPA_PLATFORM, or -platform among the arguments).
bool WskazanoEkran(int argc, char **argv);
// The words for a person, then the reason, on standard error; `flota` for the head
// office's window.
void ZgloszenieBrakuEkranu(const char *powod, bool flota = false);

// While it lives, a display that is named but does not open ends the program with the
// words above and status 69 instead of Qt's abort.
class StrazEkranu {
 public:
  explicit StrazEkranu(bool flota = false);
  ~StrazEkranu();
  StrazEkranu(const StrazEkranu &) = delete;
  StrazEkranu &operator=(const StrazEkranu &) = delete;
};
