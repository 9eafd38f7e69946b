// A program run as a child process by a test: standard input empty, standard output
// and error read line by line as they come, never outliving the test. The driver
// tests' names for testcommon::Child.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tests/common/child.h"

namespace proces {

class Proces {
 public:
  // Starts argv[0] (a path) in the directory `katalog` (empty: the test's own), with
  // the test's environment and `srodowisko`'s changes (testcommon::EnvironmentWith).
  explicit Proces(const std::vector<std::string> &argv, const std::string &katalog = "",
                  const std::map<std::string, std::string> &srodowisko = {}) {
    testcommon::ChildOptions opcje;
    opcje.env = srodowisko;
    opcje.dir = katalog;
    opcje.input = testcommon::ChildOptions::Input::Empty;
    opcje.errors = testcommon::ChildOptions::Errors::Apart;
    dziecko_.Start(argv, opcje);
  }

  pid_t Pid() const { return dziecko_.Pid(); }

  // The next line (without its LF) of standard output (0) or error (1), waiting up to
  // `limit` for it; false when none came in time or the stream ended.
  bool Linia(int ktory, std::string &linia, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return dziecko_.ReadLine(ktory, linia, limit);
  }

  // Waits for the end, up to `limit` (then kills it); the exit status, or -1. What the
  // streams still held stays readable with Linia and Reszta.
  int Koniec(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return dziecko_.Wait(limit);
  }

  // All that is left unread of one stream so far.
  std::string Reszta(int ktory) { return dziecko_.Unread(ktory); }

 private:
  testcommon::Child dziecko_;
};

}  // namespace proces
