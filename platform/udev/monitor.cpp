/*
 * Listens to udev for tty announcements; when a step of the set-up fails, monitor_ is left null,
 * so that Fd gives -1 and Changed false.
 */
#include "platform/udev/monitor.h"

#include <libudev.h>

namespace devices {

Monitor::Monitor() : udev_(udev_new()) {
  if (udev_ == nullptr) return;
  monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
  if (monitor_ == nullptr) return;
  // The filter is set before receiving starts, so that devices of other subsystems do not queue up
  // and make Changed report true.
  if (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor_) < 0) {
    udev_monitor_unref(monitor_);
    monitor_ = nullptr;
  }
}

Monitor::~Monitor() {
  if (monitor_) udev_monitor_unref(monitor_);
  if (udev_) udev_unref(udev_);
}

int Monitor::Fd() const { return monitor_ ? udev_monitor_get_fd(monitor_) : -1; }

bool Monitor::Changed() {
  bool changed = false;
  if (monitor_ == nullptr) return false;
  // The monitor's socket does not block: it ends when nothing more is waiting.
  while (udev_device *d = udev_monitor_receive_device(monitor_)) {
    changed = true;
    udev_device_unref(d);
  }
  return changed;
}

}  // namespace devices
