// The simulator's multiplexer file on arbitrary text, with the register files its
// channels name: parsing ends with the multiplexer or an error naming the line, and
// every multiplexer it accepts keeps the file's limits: a text of at most 12
// characters, a password of 8, and a register on each channel the file describes,
// that of the register file as read alone.
//
// Register files are written to the target's own directory; the bytes "/" never reach
// the text, so every channel's file name stays in it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "sim/muxfile.h"
#include "sim/registerfile.h"
#include "tests/fuzz/katalog.h"

namespace {

using fuzz::Wymagane;

std::string BezUkosnikow(std::string s) {
  for (char &c : s)
    if (c == '/') c = '_';
  return s;
}

const char *const kKasa = "type 0x16\nidentifier \"ABC 12345678\"\narticle 1 \"MASLO\" amount=699\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::KatalogRoboczy("muxfile");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider dane(data, size);
  testcommon::WriteFile(
      "a.txt", dane.ConsumeBool() ? std::string(kKasa) : dane.ConsumeRandomLengthString(300));
  testcommon::WriteFile("b.txt", kKasa);
  const std::string tekst = BezUkosnikow(dane.ConsumeRemainingBytesAsString());
  sim::MuxData mux;
  std::string blad;
  if (!sim::ParseMuxText(tekst, fuzz::Katalog().string(), mux, blad)) {
    Wymagane(blad.rfind("line ", 0) == 0);
    return 0;
  }
  Wymagane(mux.text.size() <= 12 && mux.password.size() == 8);
  for (int k = 0; k < 8; ++k) {
    if (!mux.present[k]) continue;
    // The channel's register is one of the two files, as read alone.
    sim::RegisterData a, b;
    std::string why;
    const bool aDobry = sim::LoadRegisterFile("a.txt", a, why);
    Wymagane(sim::LoadRegisterFile("b.txt", b, why));
    Wymagane(mux.registers[k] == b || (aDobry && mux.registers[k] == a));
  }
  return 0;
}
