/*
 * Turns the command line into an Options value, or into a request for help or the version, or into
 * an error text. ParseOptions first looks for help and version, hands ports to ParsePorts, and
 * then walks the words once, looking options up in kOptions and taking the first bare word as the
 * command. Checks that need the whole line, such as whether the command takes an option or whether
 * two files collide, wait until the walk is over, because options may stand before the command.
 * The usage and help texts are kept here too.
 */
#include "tools/cli/options.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace cli {

const char *const Synopsis =
    "Usage: morvidt-cli read [--port N] [-o FILE]\n"
    "       morvidt-cli write [--port N] [--backup FILE | --no-backup] [FILE]\n"
    "       morvidt-cli status [--port N]\n"
    "       morvidt-cli diff [--port N] [FILE]\n"
    "       morvidt-cli issue [--port N] [--count N] [--no-backup] [FILE]\n"
    "       morvidt-cli ports\n"
    "       morvidt-cli ports set N VALUE\n";

// The limits named in this text are also written in the code below: 99 for --port is
// NajwyzszyPort, and 255 for ports set is the bound in ParsePorts. Change both together.
const char *const Details =
    "\n"
    "Reads, writes and checks a WIRGA discount card in the card reader on serial\n"
    "port N, with the same steps and messages as the editor's window.\n"
    "\n"
    "  read    reads the whole card, as \"Odczytaj\" does, and prints it in the format\n"
    "          of morvidt.txt on standard output, or saves it in FILE (replaced as a\n"
    "          whole: never left half-written). A terminal is shown control bytes as\n"
    "          \\xHH and a backslash as \\\\; a pipe or FILE gets the card's bytes as\n"
    "          they are, and nothing when a record holds a TAB, CR, LF or zero byte\n"
    "          (status 240, naming the record)\n"
    "  write   takes the card from FILE (default morvidt.txt; its lines may end in\n"
    "          CR LF or LF), checks it as the window checks its fields, first keeps\n"
    "          the card as it was in a backup file (below), then writes the card,\n"
    "          reads it back to verify it and only then saves it in morvidt.txt in\n"
    "          the working directory (CR LF), as \"Zapisz\" does\n"
    "  status  tests that the reader answers and holds an accessible card of the\n"
    "          right type\n"
    "  diff    reads the card and compares it with FILE (default morvidt.txt, checked\n"
    "          as write checks it): prints \"the card equals FILE\", or one line for\n"
    "          each field that differs, the card's value and the file's side by\n"
    "          side; record N is the file's line $N, the window's Rekord N-1\n"
    "  issue   writes FILE to one card after another: waits for a card, keeps its\n"
    "          backup, writes and verifies it, says to take it out, waits until it\n"
    "          is out and for the next one, and counts the cards written and\n"
    "          verified. A card that fails its verification, or that is locked, of\n"
    "          the wrong type or taken out too early, is reported and not counted,\n"
    "          and the next card is waited for. Ends after --count cards, at end of\n"
    "          input (Ctrl-D; standard input is watched when it is a terminal or a\n"
    "          pipe) or on Ctrl-C, always between cards: a card being written is\n"
    "          finished first. Then a summary: cards written and verified, cards\n"
    "          refused and why. A reader failure ends it at once. morvidt.txt is\n"
    "          saved after the first card verified.\n"
    "  ports   lists the machine's serial devices: each device with its\n"
    "          /dev/serial/by-id/ name, kernel driver, USB vendor:product, maker,\n"
    "          product and serial number, the COM numbers that open it and whether\n"
    "          this user may open it (if not, why); then every port that\n"
    "          MORVIDT_COMn or a port map file names\n"
    "  ports set N VALUE\n"
    "          saves VALUE for COM N (1 to 255) in the user's port map file: a\n"
    "          device is saved by its /dev/serial/by-id/ name where it has one,\n"
    "          which stays the same in another USB socket\n"
    "\n"
    "  --port N            the reader's serial port, 1 to 99 (default 1)\n"
    "  -o, --output FILE   read: save the card in FILE instead of printing it\n"
    "  --backup FILE       write: keep the card as it was in FILE (replaced whole;\n"
    "                      not the input file nor morvidt.txt)\n"
    "  --no-backup         write, issue: keep no backup; also writes a card that\n"
    "                      cannot be read\n"
    "  --count N           issue: end after N cards written and verified\n"
    "  -h, --help          show this help and exit\n"
    "      --version       show the version and exit\n"
    "\n"
    "Backups: before write or issue changes a card, it reads the whole card and\n"
    "saves it in the format of morvidt.txt (write FILE puts it back; a record that\n"
    "is not 13 digits, as on a blank card, is kept as hex: and its bytes), by\n"
    "default as $XDG_STATE_HOME/morvidt/backups/card-DATE-TIME.txt, or under\n"
    "~/.local/state/morvidt/ when XDG_STATE_HOME is unset (local time, a -2, -3 ...\n"
    "added when the name is taken), and prints \"backup: PATH\" on standard output.\n"
    "A card that cannot be read is not written: its message is followed by a line\n"
    "that says so, and --no-backup writes it anyway.\n"
    "\n"
    "issue appends a line for each card to $XDG_STATE_HOME/morvidt/issue.log\n"
    "(~/.local/state/morvidt/issue.log): the local time, the outcome, the file\n"
    "written, the backup file or - for none, and blank for a card that was blank\n"
    "or - for another, separated by TABs.\n"
    "\n"
    "Port N is the device that the port map names for COM N: a serial device\n"
    "(/dev/ttyUSB0, /dev/serial/by-id/...), sim:reader:IMAGE for a simulated reader\n"
    "whose card lives in the file IMAGE (taking IMAGE away takes the card out,\n"
    "putting a card image there puts that card in), or rfc2217://HOST:PORT for a\n"
    "network serial server. The first of these names it: the environment variable\n"
    "MORVIDT_COM<N>; the user's file $XDG_CONFIG_HOME/morvidt/porty.conf\n"
    "(~/.config/morvidt/porty.conf); the administrator's /etc/morvidt/porty.conf;\n"
    "else it is /dev/ttyS<N-1>. A file holds lines \"COM1 = VALUE\" and # comments;\n"
    "a file with a bad line opens none of its ports, and says which line.\n"
    "When the port does not open, the message is followed by the reason. status\n"
    "also prints the value and the device it resolved to.\n"
    "\n"
    "With MORVIDT_TRACE=FILE (or - for standard error) every event on the port is\n"
    "appended to FILE, one line each: settings, control lines, every byte each way\n"
    "with its parity, time-outs, line errors.\n"
    "\n"
    "Messages go to standard error. The exit status is the message's number:\n"
    "  0        success; diff: the card equals the file; issue: every card\n"
    "           written and verified\n"
    "  6        the input file cannot be opened\n"
    "  8        the output file (morvidt.txt, FILE of read -o, issue's log) cannot\n"
    "           be written\n"
    "  11, 12   the input file has a wrong layout (or passes 1 MiB), wrong data;\n"
    "           the line is named\n"
    "  17       standard output cannot be written\n"
    "  44..56   the reader or the card: 44 the port cannot be opened, 45 no reader,\n"
    "           46 and 47 time-out, 48..50 NAK, 51 wrong answer, 52 address out of\n"
    "           range, 53 no card, 54 and 55 card of the wrong type, 56 card locked\n"
    "  58       the reader's device went away mid-command (pulled out, switched\n"
    "           off, its network serial server's connection lost)\n"
    "  64       wrong arguments\n"
    "  73       ports set: the user's port map file cannot be saved\n"
    "  70       a failure without a message (a fault of the program)\n"
    "  129, 130, 143  stopped by SIGHUP, SIGINT (Ctrl-C), SIGTERM: the port is\n"
    "           closed; read, write and diff leave morvidt.txt unchanged (a write\n"
    "           may have changed part of the card); issue ends between cards,\n"
    "           after its summary\n"
    "  233      the network number is not 0 to 15\n"
    "  234      a record is not 13 digits\n"
    "  235, 236 verification failed: the network number, a record read back differs\n"
    "  237      diff: the card and the file differ\n"
    "  238      the backup could not be saved: the card was not written\n"
    "  239      issue: one or more cards were refused (the summary says why)\n"
    "  240      read: a record holds a TAB, CR, LF or zero byte, which a card file\n"
    "           cannot carry: nothing was written\n"
    "  241      write, issue: the reader's device went away while the card was\n"
    "           being written: the card may be partly written; the line after the\n"
    "           message says how to put its backup back\n";

namespace {

constexpr int NajwyzszyPort = 99;  // the highest port the reader link opens

// A decimal number from 1 to highest, digits only.
bool ParseNumber(std::string_view text, int highest, int &number) {
  // Six digits at most keep n within 999999, so the multiplication below cannot overflow an int.
  // Leading zeros count towards the six: 007 gives 7, but 0000001 is refused.
  if (text.empty() || text.size() > 6) return false;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > highest) return false;
  // Written only on success, so a refused number leaves the caller's value as it was.
  number = n;
  return true;
}

// ports is absent because ParseOptions sends it to ParsePorts before any word gets here.
bool ParseCommand(std::string_view word, Command &command) {
  if (word == "read") command = Command::Read;
  else if (word == "write") command = Command::Write;
  else if (word == "status") command = Command::Status;
  else if (word == "diff") command = Command::Diff;
  else if (word == "issue") command = Command::Issue;
  else return false;
  return true;
}

// Whether two names are one file, existing or not: the same path once links and dots
// are resolved, or the same file by its inode.
bool SameFile(const std::string &a, const std::string &b) {
  namespace fs = std::filesystem;
  std::error_code ec1, ec2;
  // weakly_canonical does not need the whole path to exist, so a backup that is still to be made
  // can be compared.
  const fs::path pa = fs::weakly_canonical(a, ec1), pb = fs::weakly_canonical(b, ec2);
  if (!ec1 && !ec2 && pa == pb) return true;
  std::error_code ec;
  // Two hard links have different paths but one inode, which only this test sees. When the files
  // cannot be examined it gives false, and the names count as different.
  return fs::equivalent(a, b, ec);
}

// The commands that accept a bare file name as their input. read is not among them: its file is an
// output and comes through -o.
bool TakesFile(Command c) { return c == Command::Write || c == Command::Diff || c == Command::Issue; }

// Options and the commands that take them.
struct OptionUse {
  std::string_view name;
  // Whether the option needs a value, either after = or as the next word.
  bool value;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  bool (*takes)(Command);
  const char *commands;  // for the message when a command does not take it
};
// The two spellings of the output option have a row each, as the lookup compares whole names.
// --port needs no command text, since its test accepts every command and the message is never
// built for it.
const OptionUse kOptions[] = {
    {"--port", true, [](Command) { return true; }, ""},
    {"--output", true, [](Command c) { return c == Command::Read; }, "read"},
    {"-o", true, [](Command c) { return c == Command::Read; }, "read"},
    {"--backup", true, [](Command c) { return c == Command::Write; }, "write"},
    {"--no-backup", false, [](Command c) { return c == Command::Write || c == Command::Issue; }, "write and issue"},
    {"--count", true, [](Command c) { return c == Command::Issue; }, "issue"},
};

// ports, or ports set N VALUE.
Parsed ParsePorts(int argc, char **argv, Options &out, std::string &error) {
  // argc counts the program's name, so 2 means ports alone; from here on argv[2] exists.
  if (argc == 2) {
    out.command = Command::Ports;
    return Parsed::Run;
  }
  if (std::string_view(argv[2]) != "set") {
    error = "ports takes no '" + std::string(argv[2]) + "' (ports, or ports set N VALUE)";
    return Parsed::Bad;
  }
  int port = 0;
  // The count is tested first, so argv[3] and argv[4] are read only when there are exactly five
  // words. An empty value is refused as if it were missing.
  if (argc != 5 || !ParseNumber(argv[3], 255, port) || *argv[4] == '\0') {
    // With five words and a value that is not empty, only the number can be wrong, so it is
    // quoted; otherwise the message shows the expected form.
    error = argc == 5 && *argv[4] != '\0' ? "ports set takes a port number from 1 to 255, not '" + std::string(argv[3]) + "'"
                                             : "ports set takes a port number and a value (ports set N VALUE)";
    return Parsed::Bad;
  }
  out.command = Command::PortsSet;
  out.setPort = static_cast<unsigned>(port);
  out.setValue = argv[4];
  return Parsed::Run;
}

}  // namespace

// Fills out as it goes and relies on the defaults already in it for whatever the command line
// leaves out. After Parsed::Bad, error holds the message and out may be half filled, so it must
// not be run.
Parsed ParseOptions(int argc, char **argv, Options &out, std::string &error) {
  // Help and version win over any mistake elsewhere on the line: write --bogus --help shows the
  // help. The scan does not know which words are option values, so -o -h also asks for help; a --
  // ends it, and names after that are left alone.
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--") break;
    if (a == "--help" || a == "-h") return Parsed::Help;
    if (a == "--version") return Parsed::Version;
  }
  if (argc >= 2 && std::string_view(argv[1]) == "help") return Parsed::Help;
  // ports is recognised only as the first word, and its arguments do not go through the option
  // loop.
  if (argc >= 2 && std::string_view(argv[1]) == "ports") return ParsePorts(argc, argv, out, error);

  bool haveCommand = false;
  bool optionsEnded = false;
  bool hasOutput = false;
  bool hasBackup = false, noBackup = false;
  // Remembered until the command is known: in --count 3 issue the option comes first.
  std::vector<const OptionUse *> given;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // A lone - is an ordinary word, and so is anything after --, which is how a file whose name
    // begins with a dash can be given.
    if (!optionsEnded && a.size() > 1 && a[0] == '-') {
      if (a == "--") {
        optionsEnded = true;
        continue;
      }
      // An option with its value: --name=VALUE, or --name VALUE / -o VALUE.
      std::string_view name = a, value;
      bool inlineValue = false;
      // Only long options are split at =. --port=3 gives the name --port and the value 3, while
      // -o=x is looked up whole and is unknown.
      if (size_t eq = a.find('='); a.starts_with("--") && eq != std::string_view::npos) {
        name = a.substr(0, eq);
        value = a.substr(eq + 1);
        inlineValue = true;
      }
      const OptionUse *use = nullptr;
      for (const OptionUse &u : kOptions)
        if (u.name == name) use = &u;
      if (use == nullptr) {
        error = "unknown option '" + std::string(a) + "'";
        return Parsed::Bad;
      }
      given.push_back(use);
      if (!use->value) {
        if (inlineValue) {
          error = "option '" + std::string(name) + "' takes no value";
          return Parsed::Bad;
        }
        // --no-backup is the only row of the table without a value, so its name is not tested
        // here. A second such option would need a test.
        noBackup = true;
        continue;
      }
      if (!inlineValue) {
        if (i + 1 >= argc) {
          error = "option '" + std::string(name) + "' needs a value";
          return Parsed::Bad;
        }
        // The next word is taken whatever it looks like, and moving i keeps the loop from reading
        // it again. In --port -1 the value is -1, which ParseNumber then refuses.
        value = argv[++i];
      }
      if (name == "--port") {
        // Parsed into an int because out.port is a uint8_t; the bound of 99 makes the cast below
        // lossless. A repeated --port is accepted and the last one counts, unlike a repeated file
        // option.
        int port = 0;
        if (!ParseNumber(value, NajwyzszyPort, port)) {
          error = "--port takes a port number from 1 to 99, not '" + std::string(value) + "'";
          return Parsed::Bad;
        }
        out.port = static_cast<uint8_t>(port);
      } else if (name == "--count") {
        // Goes straight into out.count, which ParseNumber leaves alone on failure. Its six-digit
        // limit applies here too, so a MostCards above 999999 could not be reached.
        if (!ParseNumber(value, MostCards, out.count)) {
          error = "--count takes a number of cards from 1 to " + std::to_string(MostCards) + ", not '" +
                  std::string(value) + "'";
          return Parsed::Bad;
        }
      } else {
        if (value.empty()) {
          error = "option '" + std::string(name) + "' needs a file name";
          return Parsed::Bad;
        }
        // Only the file options are left at this point. -o and --output share one flag, so giving
        // both is refused like giving either twice.
        bool &had = name == "--backup" ? hasBackup : hasOutput;
        if (had) {
          error = "only one " + std::string(name == "--backup" ? "backup" : "output") + " file may be given";
          return Parsed::Bad;
        }
        // The output name goes into out.file, the field that also holds an input name. They cannot
        // be confused in a run: read refuses a bare name, and the commands that take one are
        // refused for having -o after the loop.
        had = true;
        (name == "--backup" ? out.backupFile : out.file) = value;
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
    // Refuses a bare word after read or status, and a second file name after the other commands.
    if (!TakesFile(out.command) || out.hasFile) {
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
    error = "no command given (read, write, status, diff, issue or ports)";
    return Parsed::Bad;
  }
  // Only now is the command certain, so each option given is checked against it. The checks below
  // rely on this: past this loop, a backup file means write and an output file means read.
  for (const OptionUse *use : given) {
    if (!use->takes(out.command)) {
      error = std::string(use->name) + " is an option of " + use->commands + " only";
      return Parsed::Bad;
    }
  }
  if (hasBackup && noBackup) {
    error = "--backup and --no-backup exclude each other";
    return Parsed::Bad;
  }
  // Done after the loop because FILE may follow --backup. Without FILE the input is morvidt.txt,
  // so the first comparison uses that name; the second is needed when FILE is another file, since
  // a verified write still saves morvidt.txt.
  if (hasBackup && (SameFile(out.backupFile, out.hasFile ? out.file : "morvidt.txt") ||
                    SameFile(out.backupFile, "morvidt.txt"))) {
    // The input is read before the backup is saved, and morvidt.txt replaced after it:
    // either would lose a file.
    error = "--backup must name a file other than the input file and morvidt.txt";
    return Parsed::Bad;
  }
  // With neither option, out.backup keeps the value it came in with.
  if (hasBackup) out.backup = Backup::Named;
  if (noBackup) out.backup = Backup::None;
  // Set only here, so that inside the loop hasFile means a bare file name was seen. For read it
  // now says that out.file names the output.
  if (hasOutput) out.hasFile = true;
  return Parsed::Run;
}

}  // namespace cli
