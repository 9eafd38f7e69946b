// A driver process of its own on a shared line, for the line test: it says "ready",
// waits for a byte on standard input (so that both processes start together), opens
// port 1 and makes exchanges of three bytes ID N ID, each sent byte by byte with a
// pause, that the register answers with ID N. Exits with 62 when the port would not
// open, 20 when the line could not be locked, 23 on a wrong answer, else 0.
//
// A third argument changes how it holds the line: "zamykanie" opens and closes it
// around every exchange; "trzymanie" prints the line's lock file once it is open and
// waits for another byte on standard input before it closes the line.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "driver/laczekasy.h"

int main(int argc, char **argv) {
  if (argc != 3 && argc != 4) return 2;
  const auto id = static_cast<uint8_t>(argv[1][0]);
  const int ile = std::atoi(argv[2]);
  const char *tryb = argc == 4 ? argv[3] : "";
  const bool zamykanie = std::strcmp(tryb, "zamykanie") == 0;
  std::puts("ready");
  std::fflush(stdout);
  char c;
  if (read(STDIN_FILENO, &c, 1) != 1) return 2;
  if (!OtwarcieLacza(1, 9600)) return 62;
  if (std::strcmp(tryb, "trzymanie") == 0) {
    std::puts(PlikBlokadyLacza().c_str());
    std::fflush(stdout);
    if (read(STDIN_FILENO, &c, 1) != 1) return 2;
  }
  for (int n = 0; n < ile; ++n) {
    if (zamykanie && n > 0 && !OtwarcieLacza(1, 9600)) return 62;
    if (!BlokadaLacza()) return 20;
    for (uint8_t b : {id, static_cast<uint8_t>(n), id}) {
      WyslanieBajtuLacza(b);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    uint8_t a = OdebranieBajtuLacza();
    uint8_t b = OdebranieBajtuLacza();
    OdblokowanieLacza();
    if (PrzekroczenieCzasu || a != id || b != n) return 23;
    if (zamykanie) ZamkniecieLacza();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ZamkniecieLacza();
  return 0;
}
