/*
 * Prints the serial devices with the port map, and saves the value of one port. ListPorts gathers
 * its whole text in one string from the device list and a lookup of ports 1 to 255, then writes it
 * once. SetPort checks the form of the value, puts a device's saved name in place of its path,
 * saves, and looks the port up again to see what now wins. Results go to standard output, notes
 * and errors to standard error.
 */
#include "tools/cli/ports.h"

#include <unistd.h>

#include <set>
#include <vector>

#include "platform/ports/portmap.h"
#include "platform/udev/serialdevices.h"
#include "tools/cli/cli.h"
#include "tools/cli/messages.h"

namespace cli {
namespace {

constexpr int ExitCannotSave = 73;  // EX_CANTCREAT

// An empty value adds no line, so a property the device lacks is left out. Printable is applied
// here, so callers pass the raw text.
void Field(std::string &out, const char *name, const std::string &value) {
  if (!value.empty()) out += std::string("    ") + name + ": " + Printable(value) + "\n";
}

std::string PortNames(const std::vector<unsigned> &ports) {
  std::string text;
  for (unsigned n : ports) {
    const portmap::Entry e = portmap::Lookup(n);
    if (!text.empty()) text += ", ";
    text += "COM" + std::to_string(n) + " (" + portmap::OriginText(n, e.origin) + ")";
  }
  return text;
}

std::string DeviceText(const devices::SerialDevice &d) {
  std::string out = Printable(d.node) + "\n";
  Field(out, "by-id", d.byId);
  for (const std::string &link : d.links) Field(out, "link", link);
  Field(out, "driver", d.driver);
  if (!d.vendorId.empty()) Field(out, "usb", d.vendorId + ":" + d.productId);
  Field(out, "manufacturer", d.manufacturer);
  Field(out, "product", d.product);
  Field(out, "serial", d.serial);
  // The hint carries the value SetPort would store for this device, so either spelling saves the
  // same entry.
  Field(out, "port", d.ports.empty() ? "none (morvidt-cli ports set N " + devices::SavedValue(d) + ")" : PortNames(d.ports));
  Field(out, "access", d.accessProblem.empty() ? "yes" : "no: " + d.accessProblem);
  return out;
}

// The ports that the variables and files name, beside the default /dev/ttyS<n-1>;
// a file with a bad line once, as it stops every port it could name.
std::string MapText() {
  std::string out;
  std::set<std::string> badFiles;
  for (unsigned n = 1; n <= 255; ++n) {
    const portmap::Entry e = portmap::Lookup(n);
    if (e.origin.source == portmap::Source::Default) continue;
    if (!e.problem.empty()) {
      // The insert succeeds only the first time a file name is seen: a file that spoils ports 1 to
      // 255 gives one line, not 255.
      if (badFiles.insert(e.origin.file).second)
        out += "  " + Printable(portmap::OriginText(n, e.origin)) + ": " + Printable(e.problem) + "\n";
      continue;
    }
    out += "  COM" + std::to_string(n) + " = " + Printable(e.value) + "  (" + Printable(portmap::OriginText(n, e.origin)) + ")\n";
  }
  return out;
}

}  // namespace

int ListPorts() {
  const std::vector<devices::SerialDevice> list = devices::List();
  std::string out;
  for (const devices::SerialDevice &d : list) out += DeviceText(d);
  out += list.size() == 1 ? "1 serial device\n" : std::to_string(list.size()) + " serial devices\n";
  const std::string map = MapText();
  out += "\nport map (MORVIDT_COMn, then " + Printable(portmap::UserFile()) + ", then " +
         Printable(portmap::SystemFile()) + ", else /dev/ttyS<n-1>):\n";
  out += map.empty() ? "  no port is named; COMn opens /dev/ttyS<n-1>\n" : map;
  return WriteAll(STDOUT_FILENO, out) ? 0 : NumerBleduWyjscia;
}

int SetPort(unsigned n, const std::string &given) {
  std::string value = given;
  std::string note;
  // These two forms name no local path, so they skip the device search and are saved as given.
  // "/dev/ttyUSB0" goes through the search; "ttyUSB0" is refused.
  const bool scheme = value.starts_with("sim:") || value.starts_with("rfc2217://");
  if (!scheme && !value.starts_with("/")) {
    WriteAll(STDERR_FILENO, "morvidt-cli: '" + Printable(value) +
                                "' is not a port map value: a device's full path (/dev/...), sim:DEVICE[:ARGUMENT] "
                                "or rfc2217://HOST:PORT\n");
    return ExitUsage;
  }
  if (!scheme) {
    const std::vector<devices::SerialDevice> list = devices::List();
    // The pointer leads into list, which must outlive its use. An access problem or an absent path
    // only adds a note; the value is still saved.
    if (const devices::SerialDevice *d = devices::Find(list, value)) {
      value = devices::SavedValue(*d);
      if (!d->accessProblem.empty()) note += "morvidt-cli: note: " + Printable(d->node) + ": " + Printable(d->accessProblem) + "\n";
    } else if (access(value.c_str(), F_OK) != 0) {
      note += "morvidt-cli: note: " + Printable(value) + " is not there now; COM" + std::to_string(n) +
              " opens it once it is\n";
    }
  }
  std::string error;
  // On failure the notes gathered so far are dropped, as they speak of a saved value.
  if (!portmap::SaveUserEntry(n, value, error)) {
    WriteAll(STDERR_FILENO, "morvidt-cli: COM" + std::to_string(n) + " was not saved: " + Printable(error) + "\n");
    return ExitCannotSave;
  }
  const portmap::Entry now = portmap::Lookup(n);
  // The entry is saved all the same and the status stays 0, but the variable hides it here.
  if (now.origin.source == portmap::Source::Variable)
    note += "morvidt-cli: note: MORVIDT_COM" + std::to_string(n) + " is set in this environment and goes first\n";
  WriteAll(STDERR_FILENO, note);
  return WriteAll(STDOUT_FILENO, "COM" + std::to_string(n) + " = " + Printable(value) + "  saved in " +
                                     Printable(portmap::UserFile()) + "\n")
             ? 0
             : NumerBleduWyjscia;
}

}  // namespace cli
