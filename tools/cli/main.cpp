// morvidt-cli: reads, writes and checks a WIRGA card without the window.
#include <clocale>

#include "tools/cli/cli.h"

int main(int argc, char **argv) {
  // Messages are shown in the terminal's encoding, which the locale names.
  std::setlocale(LC_CTYPE, "");
  return cli::Main(argc, argv);
}
