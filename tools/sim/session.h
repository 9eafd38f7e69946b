// One client of morvidt-sim: the access-server end of RFC 2217 over a connected
// socket, in front of a serial port opened through the platform's comm functions (the
// simulated device's port).
//
// Everything happens on the calling thread, driven by WaitForMultipleObjects over the
// port's overlapped operations and an event that a small watcher thread signals when
// the socket has data. The client's data and line settings are applied in the order
// they came: a setting waits until the data before it has been handed to the port,
// and the port lets the bytes already written leave before a new setting takes
// effect, so the device sees each byte with the settings the client had made for it.
// Control lines, purges and masks act at once, as on a UART.
#pragma once

#include <string>

namespace simserver {

// Serves the client on socket until it disconnects. False, with error set, when the
// port cannot be opened or fails; the socket is left open for the caller to close.
// unansweredQueries: questions about the line settings (value 0) get no answer.
bool Serve(int socket, const std::string &portValue, bool unansweredQueries, std::string &error);

// The system's reason why the last port opening on this thread failed, a line to go
// under the failure's own: "morvidt-sim: sim:reader:x.img: <reason>".
std::string PortReason();

}  // namespace simserver
