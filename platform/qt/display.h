// Whether a window program has a display to open its window on, and a guard over Qt's
// start: left alone, Qt aborts (status 134) when the display does not answer, telling
// the user to reinstall the program. Each window says in its own words what to do
// instead; the check and the guard are the same for all of them.
#pragma once

namespace vcl {

// False when nothing names a display: neither DISPLAY nor WAYLAND_DISPLAY is set, and
// no platform is chosen (QT_QPA_PLATFORM, or -platform among the arguments).
bool DisplayNamed(int argc, char **argv);

// The reason a window gives, after its own words, when DisplayNamed is false.
inline constexpr char kNoDisplayNamed[] =
    "no display found: neither DISPLAY nor WAYLAND_DISPLAY is set, nor QT_QPA_PLATFORM";

// Tells the user, on standard error, that the window cannot open and what to use
// instead; `reason` (English) says why.
using NoDisplayReport = void (*)(const char *reason);

// For its lifetime (the construction of the application object), a fatal failure of
// Qt's platform (a display named but not reachable, a platform plugin that does not
// load) ends the program with `report` and exit status `status`, in place of Qt's
// abort; the reason names the display variables set and what Qt said. Qt's other
// messages are held meanwhile and pass on, where they would have gone, at its end.
class PlatformGuard {
 public:
  PlatformGuard(NoDisplayReport report, int status);
  ~PlatformGuard();
  PlatformGuard(const PlatformGuard &) = delete;
  PlatformGuard &operator=(const PlatformGuard &) = delete;
};

}  // namespace vcl
