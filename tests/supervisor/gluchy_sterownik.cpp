// A driver that reports AVAILABLE and then never reads the server link again: what a
// hung driver looks like to the supervisor. It ends only by a signal.
//   gluchy_sterownik INPUT OUTPUT SETTINGS
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/serwer.h"

int main(int argc, char **argv) {
  if (argc < 4) return 250;
  FILE *f = std::fopen(argv[3], "rb");
  if (!f) return 54;
  char linia[512];
  for (int i = 1; i <= 7 && std::fgets(linia, sizeof linia, f); ++i) {
    if (i < 7) continue;
    char *dwukropek = nullptr;
    IdKomunikatu = static_cast<uint32_t>(std::strtoul(linia + 1, &dwukropek, 10));
    IdSterownika =
        *dwukropek == ':' ? static_cast<uint32_t>(std::strtoul(dwukropek + 1, nullptr, 10)) : 0;
  }
  std::fclose(f);
  WyslanieKomunikatu(StronaSterownika, 'A', 0);
  std::fprintf(stderr, "gluchy_sterownik: AVAILABLE %u, now deaf\n", IdSterownika);
  for (;;) pause();
}
