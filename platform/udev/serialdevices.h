// The machine's serial devices, found with libudev as a person would want them named:
// the device, its stable /dev/serial/by-id/ name, the kernel driver, the USB adapter's
// vendor, product and serial number, the COM numbers whose port-map value names it,
// and whether this user may open it.
//
// Listed: every tty with hardware behind it. Left out: virtual consoles and
// pseudo-terminals (no device), and the phantom ports of the platform's 8250 driver,
// which the kernel makes whether or not a UART is there (the ttyS ports a BIOS
// announces hang off pnp or pci, and are listed).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace devices {

struct SerialDevice {
  std::string node;                // /dev/ttyUSB0
  std::string byId;                // its /dev/serial/by-id/ name; empty when it has none
  std::vector<std::string> links;  // every other name udev made for it
  dev_t number = 0;                // the device number (0 when udev gave none)
  std::string driver;              // the kernel driver (ftdi_sio, cp210x, 8250_pnp)
  std::string vendorId, productId; // the USB adapter's, four hex digits each; empty off USB
  std::string manufacturer, product, serial;
  std::vector<unsigned> ports;     // COM numbers that open it, lowest first
  std::string accessProblem;       // empty when this user may open it; else why not
};

// The devices, in the order of their nodes.
std::vector<SerialDevice> List();

// Whether a port-map value opens this device: its node, one of its names, or a path
// to the same device number.
bool Names(const SerialDevice &device, const std::string &value);

// The device among those that a value opens; null when none does.
const SerialDevice *Find(const std::vector<SerialDevice> &list, const std::string &value);

// The value to save for a device: its by-id name, which survives plugging it into
// another socket, else its node.
std::string SavedValue(const SerialDevice &device);

// One line for a person: "FT232R USB UART (FTDI), /dev/ttyUSB0" or "/dev/ttyS0, 8250_pnp".
std::string Summary(const SerialDevice &device);

}  // namespace devices
