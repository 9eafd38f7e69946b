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

struct Settings {
  bool unansweredQueries = false;  // questions about the line settings (value 0) get no answer
  unsigned idleLimit = 0;          // seconds without traffic before the client is dropped; 0 never
};

// How a client's session ended.
enum class Ended {
  Left,    // the client disconnected
  Idle,    // it sent nothing and was sent no data for the idle limit
  Failed,  // the port could not be opened or failed (error says why)
};

// Serves the client on socket until it disconnects or stays idle too long. The socket
// is left open for the caller to close.
Ended Serve(int socket, const std::string &portValue, const Settings &settings, std::string &error);

// Why opening the device's port (on this thread) failed, in one line:
// "cannot open sim:register:kasa.txt: <the system's reason>".
std::string OpenFailure(const std::string &portValue);

}  // namespace simserver
