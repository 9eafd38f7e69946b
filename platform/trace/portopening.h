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

// Where the port map found a port's value.
enum class Source : uint8_t {
  Default,     // /dev/ttyS<n-1>: neither the variable nor a map file names the port
  Variable,    // MORVIDT_COM<n>
  UserFile,    // the user's map file
  SystemFile,  // the administrator's map file
};

struct Origin {
  Source source = Source::Default;
  std::string file;   // UserFile, SystemFile: the map file
  unsigned line = 0;  // and the line in it
};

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
  Origin origin;          // where the value came from (for port 0, Default)
  std::string value;      // the port-map value; empty when a bad map file gave none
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
// "/dev/ttyUSB0 (/home/ola/.config/morvidt/porty.conf line 3)",
// "/dev/ttyS0 (the default: MORVIDT_COM1 is not set and no port map file names COM1)",
// or the value alone for port 0.
std::string Where(const Opening &opening);
// The origin of port n's value alone: "MORVIDT_COM1", "FILE line 3", "the default".
std::string OriginText(unsigned port, const Origin &origin);

// Why this user may not open the device at path for reading and writing: empty when
// they may; otherwise the reason, with the group that would grant it.
std::string AccessProblem(const std::string &path);

}  // namespace portmap

namespace win::detail {

// Used by CreateFileA and the openers of the kinds of port (portmap.h).

// Starts the record of an opening (port 0 for a value opened by name), with where the
// port map found the value.
void BeginOpening(unsigned port, const std::string &value, const portmap::Origin &origin = {});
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

// Why the user may not open path: the device's owner, group and mode, and the group to
// join where that would grant it.
std::string PermissionReason(const std::string &path);

// The path of a tty and its driver ("/dev/ttyUSB0, driver ftdi_sio").
std::string DescribeTty(const std::string &path);

}  // namespace win::detail
