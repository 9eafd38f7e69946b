// morvidt: the card editor's window.
#include <cstdio>
#include <cstring>

#include "morvidt.h"

namespace {

// The window takes no arguments of its own (Qt takes its -platform, -style and the
// like); --help and --version answer on the terminal without opening a display.
const char *const Usage =
    "Usage: morvidt [QT-OPTION...]\n"
    "\n"
    "Reads, edits, writes and verifies WIRGA discount cards in a card reader on a\n"
    "serial port, in one window. A card holds a network number from 0 to 15 and\n"
    "sixteen discount records of 13 digits each.\n"
    "\n"
    "  Odczytaj  reads the card into the window\n"
    "  Zapisz    checks the fields, writes the card, reads it back to verify it and\n"
    "            only then keeps it in morvidt.txt\n"
    "  Anuluj    closes the window\n"
    "\n"
    "The last card verified is kept in the file morvidt.txt in the working directory,\n"
    "and the window is filled from it when it opens.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "The window's port number N (1 to 4) is the device that the environment variable\n"
    "MORVIDT_COM<N> names: a serial device (/dev/ttyUSB0, /dev/serial/by-id/...),\n"
    "sim:reader:IMAGE for a simulated reader whose card lives in the file IMAGE, or\n"
    "rfc2217://HOST:PORT for a network serial server. Unset, it is /dev/ttyS<N-1>.\n"
    "The user needs access to that device (on Debian, the group dialout).\n"
    "\n"
    "\n"
    "Qt's own options are taken as well (-platform NAME, -style NAME, -reverse and\n"
    "the like); any other argument is refused.\n"
    "\n"
    "Exit status: 0 the window was closed, 64 an argument neither morvidt nor Qt\n"
    "takes, 69 no display to open the window on (neither DISPLAY nor\n"
    "WAYLAND_DISPLAY set, as over SSH, or the display could not be opened).\n"
    "\n"
    "See morvidt-cli(1) for the same card commands without the window and without a\n"
    "display.\n";

}  // namespace

// The arguments are searched before anything of Qt is started, which is why help and version work
// with no display. The whole line is looked through, so --help is also found after Qt's options.
// Whichever comes first decides: "--version --help" prints only the version.
int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    // Only exact spellings match; "--helpme" falls through and is left for the editor to judge.
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(Usage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("morvidt %s\n", MORVIDT_VERSION);
      return 0;
    }
  }
  // argc and argv go on unchanged, because Qt must still find its own options in them.
  // UruchomienieEdytora refuses what Qt leaves over, and its result becomes the exit status: 0, 64
  // or 69 as the usage text lists them.
  return UruchomienieEdytora(argc, argv);
}
