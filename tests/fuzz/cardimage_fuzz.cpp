// The simulated card's image file on arbitrary contents: a file of exactly the card's
// size loads as those bytes, any other is damaged and leaves the card as it was; a
// saved image loads back the same, and a save over any file leaves exactly the image.
#include <cstdint>
#include <string>

#include "sim/cardimage.h"
#include "tests/fuzz/katalog.h"

using fuzz::Wymagane;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::KatalogRoboczy("cardimage");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string bajty(reinterpret_cast<const char *>(data), size);
  testcommon::WriteFile("karta.bin", bajty);
  sim::CardMemory karta;
  karta.fill(0xA5);
  const sim::CardMemory przed = karta;
  const sim::ImageLoad wynik = sim::LoadCardImage("karta.bin", karta);
  if (size == sim::CardSize) {
    Wymagane(wynik == sim::ImageLoad::Loaded);
    Wymagane(std::string(karta.begin(), karta.end()) == bajty);
  } else {
    Wymagane(wynik == sim::ImageLoad::Damaged && karta == przed);
  }
  for (size_t i = 0; i < karta.size(); ++i) karta[i] = static_cast<uint8_t>(size > 0 ? data[i % size] ^ i : i);
  Wymagane(sim::SaveCardImage("karta.bin", karta));
  Wymagane(testcommon::ReadFile("karta.bin") == std::string(karta.begin(), karta.end()));
  sim::CardMemory znowu{};
  Wymagane(sim::LoadCardImage("karta.bin", znowu) == sim::ImageLoad::Loaded && znowu == karta);
  return 0;
}
