// The command line of morvidt-cli.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

enum class Command : uint8_t { Read, Write, Status, Diff, Issue, Ports, PortsSet };

// Where write and issue keep the card as it was before they write it.
enum class Backup : uint8_t { StateDirectory, Named, None };

struct Options {
  Command command = Command::Status;
  uint8_t port = 1;   // the reader's port: MORVIDT_COM<port>
  std::string file;   // read: -o FILE; write, diff, issue: the card data file
  bool hasFile = false;
  Backup backup = Backup::StateDirectory;
  std::string backupFile;  // Backup::Named
  int count = 0;           // issue: cards to write and verify; 0 until input ends
  unsigned setPort = 0;    // ports set: the port, 1 to 255
  std::string setValue;    // and its value
};

constexpr int MostCards = 100000;  // the highest --count

enum class Parsed : uint8_t { Run, Help, Version, Bad };

// Parses argv; for Bad, error says what is wrong.
Parsed ParseOptions(int argc, char **argv, Options &out, std::string &error);

// The command lines, and the rest of the help after them.
extern const char *const Synopsis;
extern const char *const Details;

}  // namespace cli
