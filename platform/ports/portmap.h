// The port map: what CreateFileA opens for a port name.
//
//   "Com<n>" (any case, also "\\.\COM<n>"), n from 1 to 255, opens the value of the
//   environment variable MORVIDT_COM<n>, or /dev/ttyS<n-1> when it is unset or empty.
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

namespace portmap {

// The value the port map gives port n (1 to 255): MORVIDT_COM<n>, else /dev/ttyS<n-1>.
// For a caller that must know what a port is before it opens it (a driver's line lock).
std::string Value(unsigned n);

}  // namespace portmap

namespace win::detail {

// Opens the port a value names; null with error set (a Windows code) when it cannot.
using PortOpener = std::unique_ptr<PortBackend> (*)(const std::string &value, uint32_t &error);

std::unique_ptr<PortBackend> OpenSimPort(const std::string &value, uint32_t &error);
// Takes over fd, an open tty (O_RDWR | O_NONBLOCK); closes it on failure.
std::unique_ptr<PortBackend> OpenTtyPort(int fd, uint32_t &error);

// The port number of a port name, 0 when the name is not one.
unsigned PortNumber(const char *name);

}  // namespace win::detail
