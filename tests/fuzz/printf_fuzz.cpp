// Printf on arbitrary formats and arguments. The log files it writes go to a directory
// of the target's own, emptied after every run; each must stay in that directory,
// keep a name of at most 15 characters and hold no more than one message can make.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "tests/fuzz/katalog.h"
#include "support/debug.h"

namespace {

namespace fs = std::filesystem;

using fuzz::Katalog;
using fuzz::Wymagane;

struct Zrodlo {
  FuzzedDataProvider *dane;
  std::deque<std::string> teksty;  // alive until the call returns
};

const char *Tekst(void *kontekst) {
  auto *z = static_cast<Zrodlo *>(kontekst);
  z->teksty.push_back(z->dane->ConsumeRandomLengthString(400));
  return z->teksty.back().c_str();
}

int Liczba(void *kontekst) { return static_cast<Zrodlo *>(kontekst)->dane->ConsumeIntegral<int>(); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::KatalogRoboczy("printf");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider dane(data, size);
  const std::string format = dane.ConsumeRandomLengthString(1000);
  Zrodlo zrodlo{&dane, {}};
  PrintfZArgumentow(format.c_str(), ArgumentyPrintf{Tekst, Liczba, &zrodlo});

  // One message of at most 200 characters with its line ends, all as CR LF, and the
  // closing two line ends.
  constexpr uintmax_t kNajwiecej = 2 * (200 + 1) + 4;
  for (const auto &e : fs::directory_iterator(Katalog())) {
    const std::string nazwa = e.path().filename().string();
    Wymagane(nazwa.size() <= 15 && nazwa.rfind("debug.txt", 0) == 0);
    Wymagane(e.file_size() <= kNajwiecej);
    std::ifstream plik(e.path(), std::ios::binary);
    const std::string tresc{std::istreambuf_iterator<char>(plik), {}};
    for (size_t i = 0; i < tresc.size(); ++i) {
      if (tresc[i] == '\n') Wymagane(i > 0 && tresc[i - 1] == '\r');
    }
    fs::remove(e.path());
  }
  return 0;
}
