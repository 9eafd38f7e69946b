// The command line of morvidt-cli.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

enum class Command : uint8_t { Read, Write, Status };

struct Options {
  Command command = Command::Status;
  uint8_t port = 1;   // the reader's port: MORVIDT_COM<port>
  std::string file;   // read: -o FILE; write: the input file
  bool hasFile = false;
};

enum class Parsed : uint8_t { Run, Help, Bad };

// Parses argv; for Bad, error says what is wrong.
Parsed ParseOptions(int argc, char **argv, Options &out, std::string &error);

// The three command lines, and the rest of the help after them.
extern const char *const Synopsis;
extern const char *const Details;

}  // namespace cli
