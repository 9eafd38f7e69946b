// What the port map made of the last port a thread opened, so that a program can tell
// its user more than a Windows error code: the port-map value, the device it resolved
// to and, when the opening failed, the system's reason in one line of English.
//
// CreateFileA keeps the record for every port name ("Com<n>"), every "sim:" and
// "rfc2217://" value, and every path that opened as a tty. Per thread, like
// GetLastError: the thread that opened asks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace portmap {

enum class Problem : uint8_t {
  None,        // opened
  NoDevice,    // no such device, or its hardware does not answer
  Permission,  // the user may not open the device
  Busy,        // held by another program, or by this one already
  Refused,     // the network serial server refused the connection
  NoAnswer,    // the network serial server did not answer
  BadValue,    // the port-map value is malformed or names no known device
  NotSerial,   // it opened, but it is not a serial port (a plain file, say)
  Other,
};

struct Opening {
  unsigned port = 0;      // n of "Com<n>"; 0 for a value opened by name
  std::string variable;   // MORVIDT_COM<n>; empty for port 0
  bool fromVariable = false;  // the value is the variable's (else the default /dev/ttyS<n-1>)
  std::string value;      // the port-map value
  std::string device;     // what it resolved to (a tty's own path and driver, a simulated
                          // device, a server's address); may be empty on failure
  Problem problem = Problem::None;
  std::string reason;     // empty when opened
  // What the reason is made of, for a program that tells it in words of its own:
  std::string group;                 // Permission: the group whose members may open the device
  std::string user;                  // Permission: this process's user
  bool relogin = false;              // Permission: the user is in that group from the next login on
  std::vector<std::string> holders;  // Busy: the programs that hold it, "name (pid N)"
  bool heldBySelf = false;           // Busy: this program holds it
};

// The calling thread's last port opening; port 0 and an empty value before the first.
Opening LastOpening();

// Where the port map pointed, for a message: "MORVIDT_COM1=/dev/ttyUSB0",
// "/dev/ttyS0 (MORVIDT_COM1 is not set)", or the value alone for port 0.
std::string Where(const Opening &opening);

}  // namespace portmap

namespace win::detail {

// Used by CreateFileA and the openers of the kinds of port (portmap.h).

// Starts the record of an opening (port 0 for a value opened by name).
void BeginOpening(unsigned port, const std::string &value);
// What the value resolved to.
void NoteDevice(std::string device);
// Why the opening fails; the first note of an opening stands, as the opener closest to
// the cause notes first.
void NoteFailure(portmap::Problem problem, std::string reason);
// Why opening the path failed with errno err: a missing device, a permission with the
// group that would grant it, a device held by another program (named where the system
// lets us see it).
void NotePathFailure(const std::string &path, int err);
// A tty that opened, but that another opener holds (its lock, or TIOCEXCL).
void NoteBusy(const std::string &path);
// Ends the record; a failure nobody explained gets the Windows error code's meaning.
void EndOpening(bool opened, uint32_t error);

// The path of a tty and its driver ("/dev/ttyUSB0, driver ftdi_sio").
std::string DescribeTty(const std::string &path);

}  // namespace win::detail
