// morvidt-cli ports: the machine's serial devices and the port map, and saving a
// port's value in the user's map file.
#pragma once

#include <string>

namespace cli {

// Lists the serial devices, then every port the variables and map files name.
// Returns the exit status.
int ListPorts();

// Saves value for port n in the user's map file; a device is saved by its
// /dev/serial/by-id/ name where it has one. Returns the exit status.
int SetPort(unsigned n, const std::string &value);

}  // namespace cli
