// A driver that reports AVAILABLE and then never reads the server link again: what a
// hung driver looks like to the supervisor. It ends only by a signal.
//   gluchy_sterownik INPUT OUTPUT SETTINGS
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/supervisor/sterownik_testowy.h"

int main(int argc, char **argv) {
  if (argc < 4) return 250;
  if (!LaczeZUstawien(argv[3])) return 54;
  WyslanieKomunikatu(StronaSterownika, 'A', 0);
  std::fprintf(stderr, "gluchy_sterownik: AVAILABLE %u, now deaf\n", IdSterownika);
  for (;;) pause();
}
