// The command line of morvidt-sim.
#pragma once

#include <string>

namespace simserver {

struct Options {
  std::string host = "127.0.0.1";  // where to listen: a name or a numeric address
  std::string port = "2217";       // decimal; 0 lets the system choose
  std::string device = "reader";   // a simulated device registered under this name
  std::string argument;            // the device's argument (--device NAME:ARGUMENT)
  std::string card;                // the reader's card image file, its argument too
  bool unansweredQueries = false;  // questions about settings (value 0) get no answer
  // A client that sends nothing and is sent no data for this long is disconnected, so
  // that a forgotten client does not hold the port; 0: never.
  unsigned idleLimit = 300;
};

enum class Parsed { Run, Help, Version, Bad };

// The exit status of a usage error (sysexits' EX_USAGE).
constexpr int UsageStatus = 64;

// Parses argv; for Bad, error says what is wrong.
Parsed ParseOptions(int argc, char **argv, Options &out, std::string &error);

// HOST:PORT, [IPV6]:PORT or PORT (on 127.0.0.1); false when malformed.
bool ParseListen(const std::string &value, std::string &host, std::string &port);

// The port-map value of the device: sim:<device>[:<argument or card>].
std::string DeviceValue(const Options &o);

extern const char *const Usage;

}  // namespace simserver
