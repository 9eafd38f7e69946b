// A driver that reports its output lines faster than any supervisor takes them in, and
// ends: 30000 OUTLINES reports in a burst, then exit 0. Its supervisor holds a deep
// backlog when it sees the end; the last report must still count.
//   gadatliwy_sterownik INPUT OUTPUT SETTINGS
#include <cstdio>
#include <cstdlib>

#include "tests/supervisor/sterownik_testowy.h"

int main(int argc, char **argv) {
  if (argc < 4) return 250;
  if (!LaczeZUstawien(argv[3])) return 54;
  WyslanieKomunikatu(StronaSterownika, 'A', 0);
  for (uint32_t n = 1; n <= 30000; ++n)
    if (!WyslanieKomunikatu(StronaSterownika, 'O', n)) return 1;
  return 0;
}
