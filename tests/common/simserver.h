// morvidt-sim serving a simulated device over RFC 2217 on a loopback port of its own
// choosing; url is the rfc2217:// address it printed (empty when it did not start).
// Needs the test program to be given morvidt-sim (morvidt_test_paths).
#pragma once

#include <string>
#include <vector>

#include "tests/common/child.h"
#include "tests/common/paths.h"

namespace testcommon {

struct SimServer {
  Child child;
  std::string url;

  // args: what follows "--listen 127.0.0.1:0" ("--device", "mux:FILE", ...). quiet:
  // what it says on standard error is dropped (a benchmark's report stays readable).
  explicit SimServer(const std::vector<std::string> &args = {}, bool quiet = false) {
    std::vector<std::string> argv{BuiltFile("morvidt-sim"), "--listen", "127.0.0.1:0"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOptions options;
    if (quiet) options.errors = ChildOptions::Errors::Discarded;
    if (child.Start(argv, options)) url = child.ReadLine();
  }
};

}  // namespace testcommon
