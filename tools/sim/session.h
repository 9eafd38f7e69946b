// One client of morvidt-sim: the access-server end of RFC 2217 over a connected
// socket, in front of a serial line opened through the port map (the simulated
// device's port), driven natively (platform/ports/line.h).
//
// Everything happens on the calling thread, in one poll loop over the client's socket
// and the line: the line's descriptor and its next due moment (a paced character
// crossing a simulated wire) wake it, and it moves what it can without waiting. The
// client's data and line settings are applied in the order they came: a setting waits
// until the data before it has been handed to the line, and the line lets the bytes
// already written leave before a new setting takes effect, so the device sees each
// byte with the settings the client had made for it. Control lines, purges and masks
// act at once, as on a UART.
#pragma once

#include <cstdint>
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

// Why opening the device's port (on this thread) failed with the Windows error code
// `error`, in one line: "cannot open sim:register:kasa.txt: <the system's reason>".
std::string OpenFailure(const std::string &portValue, uint32_t error);

}  // namespace simserver
