// morvidt-plu: a register driver that dumps the register's article (PLU) table into a
// text file, built on the register driver framework.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/powod.h"
#include "driver/start.h"
#include "driver/wynik.h"
#include "platform/text/cp1250.h"
#include "support/plikiliniowe.h"
#include "tools/drivers/plu/plu.h"

namespace {

// Exit status for a command line the driver cannot take; the framework's results lie
// below it.
constexpr int StatusZleArgumenty = 250;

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
    "             (62: a second line on standard error tells the port and why)\n"
    "  101 ...    an error the register reports (100 + its status)\n"
    "  250        wrong command line (nothing is written)\n";

// What went wrong and where, as the failing step told it: a line of its own under the
// result line (the report file keeps its format).
void WypisaniePowoduBledu() {
  const char *powod = PowodBledu();
  if (powod[0] == '\0') return;
  // File names in it are the command line's own bytes: they go out as they came.
  std::fprintf(stderr, "morvidt-plu: %s\n", WidocznyTekst(powod).c_str());
}

}  // namespace

int main(int argc, char **argv) {
  std::setlocale(LC_CTYPE, "");
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(Skladnia, stdout);
    std::fputs(Opis, stdout);
    return 0;
  }
  if (argc > 4) {
    std::fputs(Skladnia, stderr);
    return StatusZleArgumenty;
  }

  for (int i = 1; i < argc; ++i) {
    if (std::strlen(argv[i]) > 255) {
      std::fprintf(stderr, "morvidt-plu: a file name longer than 255 characters\n");
      return StatusZleArgumenty;
    }
  }
  PrzechwycenieSygnalowZakonczenia();
  PracaSterownikaPlu(argv + 1, argc - 1);

  if (KodWyniku != Wynik::Sukces) {
    if (argc == 1) std::fputs(Skladnia, stderr);
    std::fprintf(stderr, "morvidt-plu: %s\n", cp1250::ToTerminal(TekstyNaglowka[1]).c_str());
    WypisaniePowoduBledu();
  }
  return KodWyniku;
}
