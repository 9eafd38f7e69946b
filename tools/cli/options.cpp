#include "tools/cli/options.h"

#include <string_view>

namespace cli {

const char *const Synopsis =
    "Usage: morvidt-cli read [--port N] [-o FILE]\n"
    "       morvidt-cli write [--port N] [FILE]\n"
    "       morvidt-cli status [--port N]\n";

const char *const Details =
    "\n"
    "Reads, writes and checks a WIRGA discount card in the card reader on serial\n"
    "port N, with the same steps and messages as the editor's window.\n"
    "\n"
    "  read    reads the whole card, as \"Odczytaj\" does, and prints it in the format\n"
    "          of morvidt.txt on standard output, or saves it in FILE (replaced as a\n"
    "          whole: never left half-written)\n"
    "  write   takes the card from FILE (default morvidt.txt; its lines may end in\n"
    "          CR LF or LF), checks it as the window checks its fields, writes the\n"
    "          card, reads it back to verify it and only then saves it in\n"
    "          morvidt.txt in the working directory (CR LF), as \"Zapisz\" does\n"
    "  status  tests that the reader answers and holds an accessible card of the\n"
    "          right type\n"
    "\n"
    "  --port N            the reader's serial port, 1 to 99 (default 1)\n"
    "  -o, --output FILE   read: save the card in FILE instead of printing it\n"
    "  -h, --help          this text\n"
    "\n"
    "Port N is the device that the environment variable MORVIDT_COM<N> names: a\n"
    "serial device (/dev/ttyUSB0, /dev/serial/by-id/...), sim:reader:IMAGE for a\n"
    "simulated reader whose card lives in the file IMAGE, or rfc2217://HOST:PORT for\n"
    "a network serial server. Unset, it is /dev/ttyS<N-1>. When the port does not\n"
    "open, the message is followed by the reason. status also prints the value and\n"
    "the device it resolved to.\n"
    "\n"
    "With MORVIDT_TRACE=FILE (or - for standard error) every event on the port is\n"
    "appended to FILE, one line each: settings, control lines, every byte each way\n"
    "with its parity, time-outs, line errors.\n"
    "\n"
    "Messages go to standard error. The exit status is the message's number:\n"
    "  0        success\n"
    "  6        the input file cannot be opened\n"
    "  8        the output file (morvidt.txt, or FILE of read -o) cannot be written\n"
    "  11, 12   the input file has a wrong layout, wrong data\n"
    "  17       standard output cannot be written\n"
    "  44..56   the reader or the card: 44 the port cannot be opened, 45 no reader,\n"
    "           46 and 47 time-out, 48..50 NAK, 51 wrong answer, 52 address out of\n"
    "           range, 53 no card, 54 and 55 card of the wrong type, 56 card locked\n"
    "  64       wrong arguments\n"
    "  70       a failure without a message (a fault of the program)\n"
    "  129, 130, 143  stopped by SIGHUP, SIGINT (Ctrl-C), SIGTERM: the port is\n"
    "           closed and morvidt.txt is unchanged (a write may have changed part\n"
    "           of the card)\n"
    "  233      the network number is not 0 to 15\n"
    "  234      a record is not 13 digits\n"
    "  235, 236 verification failed: the network number, a record read back differs\n";

namespace {

constexpr int NajwyzszyPort = 99;  // the highest port the reader link opens

bool ParsePort(std::string_view text, uint8_t &port) {
  if (text.empty() || text.size() > 2) return false;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > NajwyzszyPort) return false;
  port = static_cast<uint8_t>(n);
  return true;
}

bool ParseCommand(std::string_view word, Command &command) {
  if (word == "read") command = Command::Read;
  else if (word == "write") command = Command::Write;
  else if (word == "status") command = Command::Status;
  else return false;
  return true;
}

}  // namespace

Parsed ParseOptions(int argc, char **argv, Options &out, std::string &error) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--") break;
    if (a == "--help" || a == "-h") return Parsed::Help;
  }
  if (argc >= 2 && std::string_view(argv[1]) == "help") return Parsed::Help;

  bool haveCommand = false;
  bool optionsEnded = false;
  bool hasOutput = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (!optionsEnded && a.size() > 1 && a[0] == '-') {
      if (a == "--") {
        optionsEnded = true;
        continue;
      }
      // An option with its value: --name=VALUE, or --name VALUE / -o VALUE.
      std::string_view name = a, value;
      bool inlineValue = false;
      if (size_t eq = a.find('='); a.starts_with("--") && eq != std::string_view::npos) {
        name = a.substr(0, eq);
        value = a.substr(eq + 1);
        inlineValue = true;
      }
      if (name != "--port" && name != "--output" && name != "-o") {
        error = "unknown option '" + std::string(a) + "'";
        return Parsed::Bad;
      }
      if (!inlineValue) {
        if (i + 1 >= argc) {
          error = "option '" + std::string(name) + "' needs a value";
          return Parsed::Bad;
        }
        value = argv[++i];
      }
      if (name == "--port") {
        if (!ParsePort(value, out.port)) {
          error = "--port takes a port number from 1 to 99, not '" + std::string(value) + "'";
          return Parsed::Bad;
        }
      } else {
        if (value.empty()) {
          error = "option '" + std::string(name) + "' needs a file name";
          return Parsed::Bad;
        }
        if (hasOutput) {
          error = "only one output file may be given";
          return Parsed::Bad;
        }
        hasOutput = true;
        out.file = value;
      }
      continue;
    }
    if (!haveCommand) {
      if (!ParseCommand(a, out.command)) {
        error = "unknown command '" + std::string(a) + "'";
        return Parsed::Bad;
      }
      haveCommand = true;
      continue;
    }
    if (out.command != Command::Write || out.hasFile) {
      error = "unexpected argument '" + std::string(a) + "'";
      return Parsed::Bad;
    }
    if (a.empty()) {
      error = "the input file name is empty";
      return Parsed::Bad;
    }
    out.file = a;
    out.hasFile = true;
  }

  if (!haveCommand) {
    error = "no command given (read, write or status)";
    return Parsed::Bad;
  }
  if (hasOutput && out.command != Command::Read) {
    error = "-o is an option of read only";
    return Parsed::Bad;
  }
  if (hasOutput) out.hasFile = true;
  return Parsed::Run;
}

}  // namespace cli
