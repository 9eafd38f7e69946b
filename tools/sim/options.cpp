/*
 * Turns the simulator's command line into an Options value and joins the device part of that value
 * into a port-map string. ParseOptions walks the arguments once, left to right, and writes
 * accepted settings straight into the caller's Options, so an option not given keeps its default
 * and a repeated one overrides the earlier. ParseListen splits the address for it. DeviceValue
 * expects the Options of a parse that returned Run, since only then have argument and card been
 * checked against each other.
 */
#include "tools/sim/options.h"

#include <cstring>

#include "platform/rfc2217/hostport.h"

namespace simserver {

const char *const Usage =
    "Usage: morvidt-sim [--listen ADDRESS] [--device NAME[:ARGUMENT]] [--card FILE]\n"
    "                   [--idle-limit SECONDS] [--unanswered-queries]\n"
    "\n"
    "Serves one simulated serial device as a network serial port (RFC 2217, the\n"
    "Telnet Com Port Control Option). Point a port at it with\n"
    "'morvidt-cli ports set N rfc2217://HOST:PORT' or, for one program,\n"
    "MORVIDT_COM<n>=rfc2217://HOST:PORT.\n"
    "\n"
    "  --listen ADDRESS  HOST:PORT, [IPV6]:PORT or PORT; default 127.0.0.1:2217.\n"
    "                    Port 0 lets the system choose one.\n"
    "  --device NAME[:ARGUMENT]\n"
    "                    the simulated device; default reader (the card reader).\n"
    "                    register:FILE is the cash register that FILE describes\n"
    "                    (see examples/kasa.txt), mux:FILE the register multiplexer\n"
    "                    that FILE describes (see examples/mux.txt)\n"
    "  --card FILE       the reader's card image file, created blank when missing;\n"
    "                    without it the card lives in memory until the program ends\n"
    "  --idle-limit SECONDS\n"
    "                    a client that sends nothing and is sent no data for this\n"
    "                    long is disconnected, so that a forgotten client does not\n"
    "                    hold the port; default 300, 0 never\n"
    "  --unanswered-queries\n"
    "                    questions about the line settings (speed, data bits,\n"
    "                    parity, stop bits asked with the value 0) get no answer,\n"
    "                    as some device servers do; settings made are answered\n"
    "  --help            this text\n"
    "  --version         the version\n"
    "\n"
    "The first line on standard output is the address served, as a port-map value\n"
    "(rfc2217://127.0.0.1:2217). One client is served at a time. A further client\n"
    "is told at once, in one line of text, that the port is in use and by which\n"
    "address, and is disconnected (as network serial servers refuse a port in use).\n"
    "The server stops on SIGINT or SIGTERM.\n"
    "\n"
    "Exit status: 0 after --help or --version, 1 when the device or the address\n"
    "cannot be used, 64 for a mistake in the command line.\n";

bool ParseListen(const std::string &value, std::string &host, std::string &port) {
  platform::HostPort hp;
  bool portOnly = value.find(':') == std::string::npos && (value.empty() || value[0] != '[');
  if (portOnly) {
    hp.host = "127.0.0.1";
    if (!platform::ParsePortNumber(value, hp.port)) return false;
  } else if (!platform::SplitHostPort(value, hp)) {
    return false;
  }
  // Written only once the whole value has parsed, so a malformed address leaves the caller's host
  // and port as they were.
  host = hp.host;
  port = std::to_string(hp.port);
  return true;
}

Parsed ParseOptions(int argc, char **argv, Options &out, std::string &error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Help and version end the parse at once: later arguments go unchecked, though a mistake
    // before them has already returned Bad.
    if (arg == "--help" || arg == "-h") return Parsed::Help;
    if (arg == "--version") return Parsed::Version;
    if (arg == "--unanswered-queries") {
      out.unansweredQueries = true;
      continue;
    }
    std::string name = arg, value;
    bool hasValue = false;
    size_t eq = arg.find('=');
    // Splits at the first '=' only, so "--card=a=b" yields the value "a=b". hasValue keeps
    // "--listen=" from taking the next argument as its value.
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    if (name != "--listen" && name != "--device" && name != "--card" && name != "--idle-limit") {
      error = "unknown option '" + arg + "'";
      return Parsed::Bad;
    }
    if (!hasValue) {
      if (i + 1 >= argc) {
        error = "option " + name + " needs a value";
        return Parsed::Bad;
      }
      value = argv[++i];
    }
    if (name == "--listen") {
      if (!ParseListen(value, out.host, out.port)) {
        error = "bad --listen address '" + value + "' (expected HOST:PORT, [IPV6]:PORT or PORT)";
        return Parsed::Bad;
      }
    } else if (name == "--device") {
      // Only the first colon separates: "register:a:b" gives the device register and the argument
      // "a:b". Without a colon the argument is cleared, which drops one left by an earlier
      // --device.
      size_t colon = value.find(':');
      std::string device = value.substr(0, colon);
      out.argument = colon == std::string::npos ? "" : value.substr(colon + 1);
      bool ok = !device.empty() && (colon == std::string::npos || !out.argument.empty());
      for (char c : device) {
        ok = ok && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_');
      }
      if (!ok) {
        error = "bad --device name '" + value + "'";
        return Parsed::Bad;
      }
      out.device = device;
    } else if (name == "--idle-limit") {
      // Seven digits at most keep n within 9999999, so the sum cannot overflow; "300" builds up as
      // 3, 30, 300.
      bool ok = !value.empty() && value.size() <= 7;
      unsigned n = 0;
      for (char c : value) {
        ok = ok && c >= '0' && c <= '9';
        if (ok) n = n * 10 + static_cast<unsigned>(c - '0');
      }
      if (!ok) {
        error = "bad --idle-limit '" + value + "' (expected whole seconds, 0 for never)";
        return Parsed::Bad;
      }
      out.idleLimit = n;
    } else {
      if (value.empty()) {
        error = "option --card needs a file name";
        return Parsed::Bad;
      }
      out.card = value;
    }
  }
  // Checked after the loop so that the order of the two options does not matter.
  if (!out.argument.empty() && !out.card.empty()) {
    error = "--card and a --device argument both name the device's file; give one";
    return Parsed::Bad;
  }
  return Parsed::Run;
}

// Argument and card share the same place in the string: sim:register:kasa.txt with an argument,
// plain sim:reader with the defaults.
std::string DeviceValue(const Options &o) {
  std::string v = "sim:" + o.device;
  if (!o.argument.empty()) v += ":" + o.argument;
  if (!o.card.empty()) v += ":" + o.card;
  return v;
}

}  // namespace simserver
