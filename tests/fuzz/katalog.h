// What the fuzz targets that work on files share: a directory of their own under the
// system's temporary directory (testcommon::WorkDir), made the current one at start
// and removed at exit, so that what a run writes never lands beside the build; and the
// check that ends the search on a broken invariant. Whole files are read and written
// with tests/common/files.h.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/common/files.h"
#include "tests/common/tempdir.h"

namespace fuzz {

// The target's own directory, the current one for the life of the process (made by
// KatalogRoboczy; the one current before comes back and the directory goes with all
// it holds when the process ends).
inline std::unique_ptr<testcommon::WorkDir> &Roboczy() {
  static std::unique_ptr<testcommon::WorkDir> katalog;
  return katalog;
}

// The target's own directory; empty until KatalogRoboczy made it.
inline std::filesystem::path Katalog() { return Roboczy() ? Roboczy()->Path() : std::string(); }

// Makes "morvidt-fuzz-<nazwa>-XXXXXX" in the temporary directory and enters it.
inline void KatalogRoboczy(const char *nazwa) {
  Roboczy() = std::make_unique<testcommon::WorkDir>(std::string("morvidt-fuzz-") + nazwa);
  if (Roboczy()->Path().empty()) std::abort();
}

inline void Wymagane(bool warunek) {
  if (!warunek) __builtin_trap();
}

}  // namespace fuzz
