/*
 * Finds the ttys that have hardware behind them and ties them to the port map. List scans udev,
 * drops what Listed rejects, has Describe copy the rest into plain values that outlive the udev
 * objects, and then asks Names which ports' values lead to each device. Names is also the test
 * behind Find, so both agree on what counts as the same device.
 */
#include "platform/udev/serialdevices.h"

#include <libudev.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/ports/portmap.h"
#include "platform/trace/portopening.h"

namespace devices {
namespace {

struct UdevDeleter {
  void operator()(udev *u) const { udev_unref(u); }
  void operator()(udev_enumerate *e) const { udev_enumerate_unref(e); }
  void operator()(udev_device *d) const { udev_device_unref(d); }
};
template <typename T>
using Owned = std::unique_ptr<T, UdevDeleter>;

std::string Text(const char *s) { return s ? s : ""; }

bool Is(const char *text, const char *what) { return text != nullptr && std::strcmp(text, what) == 0; }

// The device the tty stands for: its parent, past the devices of the kernel's own
// serial core ("serial-base": a port, its controller), which newer kernels put between
// a UART's tty and the UART.
udev_device *Hardware(udev_device *tty) {
  // A parent belongs to its child in libudev: it takes no unref and must not be used after the tty
  // is released.
  udev_device *d = udev_device_get_parent(tty);
  while (d != nullptr && Is(udev_device_get_subsystem(d), "serial-base")) d = udev_device_get_parent(d);
  return d;
}

// The kernel driver closest to the tty: the hardware's, else a parent's.
std::string Driver(udev_device *tty) {
  // Starting at Hardware keeps a serial-base driver from being taken for the UART's own.
  for (udev_device *d = Hardware(tty); d != nullptr; d = udev_device_get_parent(d))
    if (const char *driver = udev_device_get_driver(d)) return driver;
  return Text(udev_device_get_property_value(tty, "ID_USB_DRIVER"));
}

// The names udev made: its list where the udev database holds one, else the
// DEVLINKS property (all an emulated or freshly announced device may carry).
std::vector<std::string> Links(udev_device *tty) {
  std::vector<std::string> links;
  udev_list_entry *entry;
  udev_list_entry_foreach(entry, udev_device_get_devlinks_list_entry(tty)) links.push_back(udev_list_entry_get_name(entry));
  if (links.empty()) {
    const std::string all = Text(udev_device_get_property_value(tty, "DEVLINKS"));
    // min turns "no more spaces" into the end of the text: "/dev/a /dev/b" gives 0 to 6, then 7 to
    // 13, and at = 14 ends the loop. Doubled spaces give empty pieces, which are skipped.
    for (size_t at = 0; at < all.size();) {
      const size_t end = std::min(all.find(' ', at), all.size());
      if (end > at) links.push_back(all.substr(at, end - at));
      at = end + 1;
    }
  }
  // Sorted so that Describe picks the same by-id link each time when a device has several.
  std::sort(links.begin(), links.end());
  return links;
}

bool Listed(udev_device *tty) {
  udev_device *hardware = Hardware(tty);
  // Describe puts the node into a std::string, which must not be given null, so a tty without one
  // has to be rejected here.
  return hardware != nullptr && udev_device_get_devnode(tty) != nullptr &&
         !Is(udev_device_get_subsystem(hardware), "platform");
}

SerialDevice Describe(udev_device *tty) {
  SerialDevice d;
  d.node = udev_device_get_devnode(tty);
  d.number = udev_device_get_devnum(tty);
  for (std::string &link : Links(tty)) {
    if (d.byId.empty() && link.starts_with("/dev/serial/by-id/"))
      d.byId = std::move(link);
    else
      d.links.push_back(std::move(link));
  }
  d.driver = Driver(tty);
  // The ids and names are attributes of the whole USB device, not of the interface the tty hangs
  // on. Without such a parent the five texts stay empty.
  if (udev_device *usb = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device")) {
    d.vendorId = Text(udev_device_get_sysattr_value(usb, "idVendor"));
    d.productId = Text(udev_device_get_sysattr_value(usb, "idProduct"));
    d.manufacturer = Text(udev_device_get_sysattr_value(usb, "manufacturer"));
    d.product = Text(udev_device_get_sysattr_value(usb, "product"));
    d.serial = Text(udev_device_get_sysattr_value(usb, "serial"));
  }
  d.accessProblem = portmap::AccessProblem(d.node);
  return d;
}

}  // namespace

std::vector<SerialDevice> List() {
  std::vector<SerialDevice> list;
  Owned<udev> u(udev_new());
  if (!u) return list;
  Owned<udev_enumerate> e(udev_enumerate_new(u.get()));
  if (!e || udev_enumerate_add_match_subsystem(e.get(), "tty") < 0 || udev_enumerate_scan_devices(e.get()) < 0)
    return list;
  udev_list_entry *entry;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e.get())) {
    // Null when the device went away after the scan; it is then left out.
    Owned<udev_device> tty(udev_device_new_from_syspath(u.get(), udev_list_entry_get_name(entry)));
    if (tty && Listed(tty.get())) list.push_back(Describe(tty.get()));
  }
  // Plain text order: /dev/ttyUSB10 comes before /dev/ttyUSB2.
  std::sort(list.begin(), list.end(), [](const SerialDevice &a, const SerialDevice &b) { return a.node < b.node; });
  // Which ports open each: one look at the map for all of them.
  for (unsigned n = 1; n <= 255; ++n) {
    const std::string value = portmap::Value(n);
    for (SerialDevice &d : list)
      if (Names(d, value)) d.ports.push_back(n);
  }
  return list;
}

bool Names(const SerialDevice &device, const std::string &value) {
  // Without this an empty value would match a device that has no by-id link.
  if (value.empty()) return false;
  if (value == device.node || value == device.byId) return true;
  if (std::find(device.links.begin(), device.links.end(), value) != device.links.end()) return true;
  // stat follows links, so a symbolic link udev knows nothing of still matches through the device
  // number it leads to.
  struct stat st{};
  return device.number != 0 && value.front() == '/' && stat(value.c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
         st.st_rdev == device.number;
}

// The result points into list and holds only while that vector lives unchanged.
const SerialDevice *Find(const std::vector<SerialDevice> &list, const std::string &value) {
  for (const SerialDevice &d : list)
    if (Names(d, value)) return &d;
  return nullptr;
}

// The by-id link is preferred because it stays with the adapter, while a node such as /dev/ttyUSB0
// may go to another one after replugging.
std::string SavedValue(const SerialDevice &device) { return device.byId.empty() ? device.node : device.byId; }

std::string Summary(const SerialDevice &device) {
  std::string text;
  if (!device.product.empty()) {
    text = device.product;
    if (!device.manufacturer.empty()) text += " (" + device.manufacturer + ")";
    return text + ", " + device.node;
  }
  return device.driver.empty() ? device.node : device.node + ", " + device.driver;
}

}  // namespace devices
