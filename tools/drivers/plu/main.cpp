// morvidt-plu: a register driver that dumps the register's article (PLU) table into a
// text file, built on the register driver framework.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/powod.h"
#include "driver/start.h"
#include "driver/wynik.h"
#include "support/plikiliniowe.h"
#include "tools/drivers/plu/plu.h"

namespace {

// Exit status for a command line the driver cannot take (EX_USAGE of sysexits.h); the
// framework's results never take it. Nothing is read or written then.
constexpr int StatusZleArgumenty = 64;

const char *const Skladnia = "Usage: morvidt-plu INPUT OUTPUT [SETTINGS]\n"
                             "       morvidt-plu \"INPUT;OUTPUT[;SETTINGS]\"\n";

const char *const Opis =
    "\n"
    "Dumps the article (PLU) table of the cash register named in INPUT into OUTPUT,\n"
    "one data line per article, and leaves a report.\n"
    "\n"
    "INPUT    three header lines (\"#\"), the first holding the register's number\n"
    "         (1 to 99), then optional data lines \"$LOWEST<TAB>HIGHEST\", each a range\n"
    "         of article numbers (1 to 65535, LOWEST <= HIGHEST) to dump in the order\n"
    "         given. Without data lines: 1 to the register's record count.\n"
    "OUTPUT   replaced by the three header lines (the run, the result, the device)\n"
    "         and one line per article:\n"
    "           $NUMBER NAME GROUP DEPT RATE UNIT FLAG AMOUNT CODE FLAG2\n"
    "         TAB-separated (NUMBER five digits, AMOUNT thirteen); registers of the\n"
    "         types 0x75 and 0x76 give NUMBER NAME GROUP DEPT AMOUNT CODE, price\n"
    "         checkers NUMBER NAME [NUMBER] AMOUNT CODE. An article the register\n"
    "         refuses with an error of its own becomes \"$NUMBER<TAB>ERROR\"; one it does\n"
    "         not have is left out.\n"
    "SETTINGS optional settings file of the driver framework (line end, paths of the\n"
    "         configuration files, server link, trace).\n"
    "\n"
    "The register is the one whose line in KONFIG.TXT (in the current directory when\n"
    "it is there, else next to INPUT, or where SETTINGS says) carries its number:\n"
    "serial port, speed and multiplexer, e.g. \"$7<TAB>COM1:9600:MUX0:1<TAB>0\".\n"
    "Serial port n is the device named by the environment variable MORVIDT_COM<n>:\n"
    "a serial device (/dev/ttyUSB0), sim:register:FILE or sim:mux:FILE for a\n"
    "simulated register or multiplexer, rfc2217://HOST:PORT for a network serial\n"
    "server; unset, it is /dev/ttyS<n-1>.\n"
    "\n"
    "At start the driver reads the register's type, identifier and number; the number\n"
    "must be the one in INPUT. A register met for the first time is searched for its\n"
    "record count and noted in ECRTBUF.TXT, so that the next run skips the search.\n"
    "\n"
    "Every run ends with the report RAPORT.TXT: the run, the result line \"CODE<TAB>;\n"
    "TEXT (FILE)\" with the text from KOMENT.TXT, the device. When a directory \"$$$\"\n"
    "exists in the current directory, copies of INPUT, OUTPUT, the report, KONFIG.TXT\n"
    "and SETTINGS are appended to $$$/<INPUT's base name>.IN, .OUT, .RAP, .KON, .SER.\n"
    "\n"
    "SIGTERM, SIGINT (Ctrl-C) or SIGHUP ends the run in order, as the server's break\n"
    "does: the exchange on the line finishes, no further one is made, and the run ends\n"
    "with its whole report, the archive and result 56. A second such signal ends the\n"
    "program at once (no report).\n"
    "\n"
    "The exit status is the result code of the report:\n"
    "  0          success\n"
    "  1 ... 19   files: names (2, 4, 5: INPUT or OUTPUT names, by any spelling or\n"
    "             link, one of the configuration files or each other), opening,\n"
    "             input and configuration format (12: a data line of INPUT is not a\n"
    "             range)\n"
    "  20 ... 26  the register: 20 and 21 time-out, 22 the register has another\n"
    "             number, 23 wrong answer or article data, 24 NAK\n"
    "  33 ... 45  the framed multiplexer link\n"
    "  54, 56     settings file wrong, or the server's unknown command; 56 the\n"
    "             server's break or a stop signal\n"
    "  59 ... 62  ECRTBUF.TXT cannot be written or is wrong, the port cannot be opened\n"
    "  63         the run did its work, but a copy could not be appended to $$$\n"
    "  64         wrong command line: no arguments, more than three names, a name\n"
    "             longer than 255 characters, an unknown option (nothing is read or\n"
    "             written)\n"
    "  101 ...    an error the register reports (100 + its status)\n"
    "On a failure standard error repeats the report's result line, and a second line\n"
    "says what went wrong and where: the file and its line (and field), the system's\n"
    "reason, the command byte and the port, the article.\n"
    "\n"
    "Options (before \"--\"; every other argument is a file name, and \"--\" ends the\n"
    "options, so that \"morvidt-plu -- --WE.TXT WY.TXT\" reads the file --WE.TXT):\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "Without arguments the driver prints its usage and exits with 64. An empty INPUT\n"
    "(\"\") is a run without an input name: result 1, with its report.\n"
    "\n"
    "While articles are read, a terminal on standard error shows one line of progress\n"
    "(articles read of the ranges, the current number, the rate, the time left); it is\n"
    "cleared at the end. Nothing is shown when standard error is not a terminal.\n";

// What went wrong and where, as the failing step told it: a line of its own under the
// result line (the report file keeps its format).
void WypisaniePowoduBledu() {
  const char *powod = PowodBledu();
  if (powod[0] == '\0') return;
  // File names in it are the command line's own bytes: they go out as they came.
  std::fprintf(stderr, "morvidt-plu: %s\n", WidocznyTekst(powod).c_str());
}

// A command line the driver cannot take: one line that says why, and where to look.
int ZleArgumenty(const std::string &powod) {
  std::fprintf(stderr, "morvidt-plu: %s; try 'morvidt-plu --help'\n", WidocznyTekst(powod.c_str()).c_str());
  return StatusZleArgumenty;
}

}  // namespace

int main(int argc, char **argv) {
  std::setlocale(LC_CTYPE, "");
  // Options come before "--"; every other argument is a file name for the framework's
  // slots, whose own checks (and result numbers) judge it. The help and the version
  // answer wherever they stand; any other word that starts with "--" is a mistake, not
  // a file name.
  std::vector<const char *> nazwy;
  const char *nieznana = nullptr;
  bool opcje = true;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (opcje && std::strcmp(a, "--") == 0) {
      opcje = false;
    } else if (opcje && (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0)) {
      std::fputs(Skladnia, stdout);
      std::fputs(Opis, stdout);
      return 0;
    } else if (opcje && std::strcmp(a, "--version") == 0) {
      std::printf("morvidt-plu %s (driver framework %s)\n", MORVIDT_VERSION, WersjaSterownika);
      return 0;
    } else if (opcje && std::strncmp(a, "--", 2) == 0) {
      if (nieznana == nullptr) nieznana = a;
    } else {
      nazwy.push_back(a);
    }
  }
  if (nieznana != nullptr) return ZleArgumenty("unknown option '" + std::string(nieznana) + "'");
  // A run needs its files: without any, the usage, and no report overwritten.
  if (nazwy.empty()) {
    std::fputs(Skladnia, stderr);
    std::fputs("Try 'morvidt-plu --help' for more.\n", stderr);
    return StatusZleArgumenty;
  }
  if (nazwy.size() > 3) return ZleArgumenty("more than three file names");
  for (const char *n : nazwy)
    if (std::strlen(n) > 255) return ZleArgumenty("a file name longer than 255 characters");

  PrzechwycenieSygnalowZakonczenia();
  PracaSterownikaPlu(nazwy.data(), static_cast<int>(nazwy.size()));

  if (KodWyniku != Wynik::Sukces) {
    // The text comes from KOMENT.TXT: no byte of it reaches the terminal as a control.
    std::fprintf(stderr, "morvidt-plu: %s\n", WidocznaLiniaWyniku(TekstyNaglowka[1]).c_str());
    WypisaniePowoduBledu();
  }
  return KodWyniku;
}
