// A driver that reports its output lines faster than any supervisor takes them in, and
// ends: 30000 OUTLINES reports in a burst, then exit 0. Its supervisor holds a deep
// backlog when it sees the end; the last report must still count.
//   gadatliwy_sterownik INPUT OUTPUT SETTINGS
#include <cstdio>
#include <cstdlib>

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
  for (uint32_t n = 1; n <= 30000; ++n)
    if (!WyslanieKomunikatu(StronaSterownika, 'O', n)) return 1;
  return 0;
}
