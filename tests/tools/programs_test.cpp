// The command lines of the programs as a user meets them: --help and --version answer
// with status 0, a bad argument gets one line that names it and says where to look,
// with status 64, and the window program without a display says so with status 69.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/common/paths.h"
#include "tests/common/tempdir.h"
#include "tests/tools/cli_process.h"

namespace {

using namespace clitest;

struct Program {
  const char *name;
  std::string path;
  std::map<std::string, std::string> env;  // what it needs to get as far as its arguments
};

std::vector<Program> Programs() {
  std::vector<Program> all = {{"morvidt-cli", testcommon::BuiltFile("morvidt-cli"), {}}};
  if (!testcommon::BuiltFile("morvidt").empty()) {
    // The window's arguments are looked at once Qt has taken its own: it needs a
    // platform, and the offscreen one needs no display; a runtime directory of its own
    // keeps Qt from warning of a missing one.
    static const testcommon::TempDir runtime("morvidt-programs-test");
    all.push_back({"morvidt",
                   testcommon::BuiltFile("morvidt"),
                   {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_RUNTIME_DIR", runtime.Path()}}});
  }
  if (!testcommon::BuiltFile("morvidt-server").empty())
    all.push_back({"morvidt-server", testcommon::BuiltFile("morvidt-server"), {}});
  return all;
}

Result RunProgram(const Program &p, const std::vector<std::string> &args, std::map<std::string, std::string> env = {}) {
  env.insert(p.env.begin(), p.env.end());
  CliProcess process;
  process.SetProgram(p.path);
  if (!process.Start(args, env)) return {};
  return process.Finish();
}

TEST(Programs, HelpAndVersion) {
  for (const Program &p : Programs()) {
    // Without a display too: they answer before anything else is done.
    Result h = RunProgram(p, {"--help"}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
    EXPECT_EQ(h.status, 0) << p.name << ": " << h.err;
    EXPECT_TRUE(h.out.starts_with(std::string("Usage: ") + p.name + " ")) << h.out;
    EXPECT_EQ(h.err, "") << p.name;
    Result v = RunProgram(p, {"--version"}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
    EXPECT_EQ(v.status, 0) << p.name << ": " << v.err;
    EXPECT_TRUE(v.out.starts_with(std::string(p.name) + " ")) << v.out;
    EXPECT_EQ(v.out.find('\n'), v.out.size() - 1) << v.out;
  }
}

// Per program: arguments that are wrong, and the word the one line must name.
struct Misuse {
  const char *program;
  std::vector<std::string> args;
  std::string named;
};

TEST(Programs, UsageErrorsAreOneLineAndStatus64) {
  const std::vector<Misuse> cases = {
      {"morvidt-cli", {"read", "--bogus"}, "'--bogus'"},
      {"morvidt-cli", {"erase"}, "'erase'"},
      {"morvidt-cli", {"read", "--port", "100"}, "'100'"},
      {"morvidt", {"--bogus"}, "'--bogus'"},
      {"morvidt", {"card.txt"}, "'card.txt'"},
      // Qt's own options are taken: only what follows them is refused.
      {"morvidt", {"-platform", "offscreen", "-reverse", "-x"}, "'-x'"},
      {"morvidt-server", {"--message", "5", "--bogus", "watch"}, "'--bogus'"},
      {"morvidt-server", {"--message", "5", "listen"}, "'listen'"},
  };
  for (const Program &p : Programs()) {
    for (const Misuse &m : cases) {
      if (p.name != std::string(m.program)) continue;
      Result r = RunProgram(p, m.args);
      EXPECT_EQ(r.status, 64) << p.name << " " << ::testing::PrintToString(m.args) << ": " << r.err;
      EXPECT_TRUE(r.err.starts_with(std::string(p.name) + ": ")) << r.err;
      EXPECT_NE(r.err.find(m.named), std::string::npos) << r.err;
      EXPECT_TRUE(r.err.ends_with(" (try '" + std::string(p.name) + " --help')\n")) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
      EXPECT_EQ(r.out, "");
    }
  }
}

// No display named, or one named that does not answer: not Qt's abort, but what is
// missing and what works without it.
TEST(Programs, WindowWithoutDisplay) {
  if (testcommon::BuiltFile("morvidt").empty()) GTEST_SKIP() << "morvidt is not built";
  const Program window{"morvidt", testcommon::BuiltFile("morvidt"), {}};
  const std::vector<std::map<std::string, std::string>> settings = {
      {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}},
      {{"DISPLAY", ":97"}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", "xcb"}, {"XAUTHORITY", "/nonexistent"}},
  };
  for (const auto &env : settings) {
    Result r = RunProgram(window, {}, env);
    EXPECT_EQ(r.status, 69) << r.err;
    EXPECT_TRUE(r.err.starts_with("B\xC5\x81\xC4\x84" "D: Nie znaleziono ekranu")) << r.err;
    EXPECT_NE(r.err.find("\nmorvidt: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("morvidt-cli reads and writes cards without one"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Reinstalling"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
