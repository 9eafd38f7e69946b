// What the fuzz targets that work on files share: a directory of their own under the
// system's temporary directory, made the current one at start and removed at exit, so
// that what a run writes never lands beside the build; whole-file reads and writes; and
// the check that ends the search on a broken invariant.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace fuzz {

// The target's own directory, empty until KatalogRoboczy made it.
inline std::filesystem::path &Katalog() {
  static std::filesystem::path katalog;
  return katalog;
}

// Makes "morvidt-fuzz-<nazwa>-XXXXXX" in the temporary directory, enters it, and
// removes it with all it holds when the process ends.
inline void KatalogRoboczy(const char *nazwa) {
  namespace fs = std::filesystem;
  std::string wzor =
      (fs::temp_directory_path() / (std::string("morvidt-fuzz-") + nazwa + "-XXXXXX")).string();
  if (mkdtemp(wzor.data()) == nullptr) std::abort();
  Katalog() = wzor;
  fs::current_path(Katalog());
  std::atexit([] {
    std::error_code blad;
    fs::current_path(Katalog().parent_path(), blad);
    fs::remove_all(Katalog(), blad);
  });
}

inline void Wymagane(bool warunek) {
  if (!warunek) __builtin_trap();
}

inline void Zapis(const char *nazwa, const std::string &bajty) {
  std::ofstream(nazwa, std::ios::binary) << bajty;
}

inline std::string Odczyt(const char *nazwa) {
  std::ifstream plik(nazwa, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(plik), {});
}

}  // namespace fuzz
