// libmorvidt.so must export exactly the functions that include/morvidt.h declares:
// nothing missing (a caller would fail to load) and nothing more (internals stay
// private and can change).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include "tests/common/paths.h"

namespace {

std::set<std::string> HeaderNames() {
  std::ifstream in(testcommon::SourcePath("include/morvidt.h"));
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  std::set<std::string> names;
  std::regex decl(R"((?:^|\n)MORVIDT_API\s+[^;(]*?\b([A-Za-z_][A-Za-z0-9_]*)\s*\()");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), decl); it != std::sregex_iterator(); ++it)
    names.insert((*it)[1]);
  return names;
}

std::set<std::string> ExportedNames() {
  std::set<std::string> names;
  std::string cmd = "nm -D --defined-only " + testcommon::BuiltFile("morvidt_lib");
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return names;
  char buf[1024];
  while (std::fgets(buf, sizeof buf, p)) {
    std::istringstream line(buf);
    std::string addr, type, name;
    line >> addr >> type >> name;
    // Text symbols are what callers link against; the rest is the toolchain's own.
    if (type == "T" || type == "W" || type == "i") names.insert(name);
  }
  pclose(p);
  return names;
}

}  // namespace

TEST(LibraryExports, ExactlyThePublicHeader) {
  std::set<std::string> header = HeaderNames();
  ASSERT_GT(header.size(), 10u) << "could not read the public header";
  std::set<std::string> exported = ExportedNames();
  for (const std::string &n : header) EXPECT_TRUE(exported.count(n)) << n << " is declared but not exported";
  for (const std::string &n : exported) {
    if (n.rfind("_init", 0) == 0 || n.rfind("_fini", 0) == 0) continue;
    EXPECT_TRUE(header.count(n)) << n << " is exported but not declared in the public header";
  }
}
