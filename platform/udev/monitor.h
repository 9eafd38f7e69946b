// Serial devices coming and going: udev's announcements of the tty subsystem on a
// descriptor a window's loop can watch (QSocketNotifier, poll).
#pragma once

struct udev;
struct udev_monitor;

namespace devices {

class Monitor {
 public:
  Monitor();
  ~Monitor();
  Monitor(const Monitor &) = delete;
  Monitor &operator=(const Monitor &) = delete;

  // The descriptor that becomes readable when udev announces a change; -1 when no
  // monitor could be made (no udev daemon to listen to, say).
  int Fd() const;
  // Takes every announcement waiting; true when a tty was added, removed or changed.
  bool Changed();

 private:
  ::udev *udev_ = nullptr;
  ::udev_monitor *monitor_ = nullptr;
};

}  // namespace devices
