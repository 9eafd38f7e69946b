// For tests that need a program the project's scripts install (scripts/deps.sh):
// where it is missing, the test fails in CI (CI=true), since a skipped test there
// would pass in silence what was never tried; elsewhere it is skipped with the reason.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace testcommon {

inline bool InCi() {
  const char *ci = std::getenv("CI");
  return ci != nullptr && (std::string(ci) == "true" || std::string(ci) == "1");
}

}  // namespace testcommon

// In a test body or SetUp: ends the test when `present` is false.
#define MORVIDT_REQUIRE_TOOL(present, what)                                               \
  do {                                                                                    \
    if (!(present)) {                                                                     \
      if (::testcommon::InCi()) {                                                          \
        FAIL() << what << " is missing, and CI needs it (scripts/deps.sh installs it)";   \
      } else {                                                                            \
        GTEST_SKIP() << what << " is not installed (scripts/deps.sh installs it)";        \
      }                                                                                   \
    }                                                                                     \
  } while (0)
