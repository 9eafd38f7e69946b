// The port map: what CreateFileA opens for a port name.
//
//   "Com<n>" (any case, also "\\.\COM<n>"), n from 1 to 255, opens the first value
//   found for it in
//     the environment variable MORVIDT_COM<n> (unless empty): scripts, tests, jobs
//     the user's map file, $XDG_CONFIG_HOME/morvidt/porty.conf (~/.config/...)
//     the administrator's, /etc/morvidt/porty.conf, for every user of the machine
//     /dev/ttyS<n-1>
//   (the files' text: portmapfile.h). A file with a bad line gives no value for any
//   port until it is mended: a port that opens something else than what the file
//   meant would be worse than one that does not open, and the reason names the line.
//   A value is
//     sim:<device>[:<argument>]  a simulated device in this process (simdevice.h)
//     rfc2217://<host>:<port>    a port on a network serial server (rfc2217port.h)
//     anything else              a path: a tty opens as a serial port (ttyport.h);
//                                 any other file opens as a plain file, which
//                                 GetFileType tells apart (FILE_TYPE_DISK, _CHAR, _PIPE)
//   Any other name is opened as a path in the same way.
//
// Adding a kind of port: a file with an opener, and one line in the table of
// portmap.cpp.
#pragma once

#include <memory>
#include <string>

#include "platform/ports/portbackend.h"
#include "platform/trace/portopening.h"

namespace portmap {

// The map files. The administrator's directory is MORVIDT_SYSCONFDIR where that is
// set (so that tests, and an administrator trying a map before installing it, never
// touch /etc; it grants nothing MORVIDT_COM<n> does not); neither variable is
// honoured by a program running set-user-ID.
std::string UserFile();
std::string SystemFile();

struct Entry {
  std::string value;    // empty when a bad map file gave none
  Origin origin;
  std::string problem;  // set when the file origin names cannot be used: what is wrong
                        // with its line (line 0: with the file itself)
};

// Where port n (1 to 255) finds its value, in the order above.
Entry Lookup(unsigned n);

// The value the port map gives port n, empty when a bad map file stands in the way.
// For a caller that must know what a port is before it opens it (a driver's line lock).
std::string Value(unsigned n);

// Saves value for port n in the user's map file, which is replaced whole; the file's
// other lines and comments stay. False with error (English) when it cannot: the file
// cannot be read or written, or it has a bad line (saving past it would change
// nothing the user could see).
bool SaveUserEntry(unsigned n, const std::string &value, std::string &error);

// Why the device of this process's port that last went away did (English: a network
// serial server that closed, reset or stopped reading), as its backend told it; empty
// when it told no more than that the device is gone. A card editor and a driver have
// one port each, so the last is theirs.
std::string LastGoneReason();

}  // namespace portmap

namespace win::detail {

// Opens the port a value names; null with error set (a Windows code) when it cannot.
using PortOpener = std::unique_ptr<PortBackend> (*)(const std::string &value, uint32_t &error);

std::unique_ptr<PortBackend> OpenSimPort(const std::string &value, uint32_t &error);
// Takes over fd, an open tty (O_RDWR | O_NONBLOCK); closes it on failure.
std::unique_ptr<PortBackend> OpenTtyPort(int fd, uint32_t &error);

// The port number of a port name, 0 when the name is not one.
unsigned PortNumber(const char *name);

// Keeps why a port's device went away, for portmap::LastGoneReason.
void NoteGoneReason(const std::string &why);

}  // namespace win::detail
