// The text of the dump's progress line: the rate once a second has passed, the time
// left from it, and a line that never passes the terminal's width.
#include "driver/postep.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/common/env.h"

namespace {

TEST(Postep, Text) {
  const struct {
    uint64_t done, total;
    uint32_t number;
    double seconds;
    unsigned width;
    const char *text;
  } cases[] = {
      {0, 1000, 1, 0.0, 0, "plu: 0/1000 articles, no. 1"},
      {3, 1000, 4, 0.9, 0, "plu: 3/1000 articles, no. 4"},  // too early for a rate
      {250, 1000, 251, 10.0, 0, "plu: 250/1000 articles, no. 251, 25.0/s, 0:30 left"},
      {10, 40000, 500, 10.0, 0, "plu: 10/40000 articles, no. 500, 1.0/s, 11:06:30 left"},
      {1000, 1000, 1000, 16.0, 0, "plu: 1000/1000 articles, no. 1000, 62.5/s, 0:00 left"},
      {0, 1000, 1, 5.0, 0, "plu: 0/1000 articles, no. 1, 0.0/s"},  // nothing read: no time to tell
      {250, 0, 251, 10.0, 0, "plu: 250 articles, no. 251, 25.0/s"},  // total unknown
      {250, 1000, 251, 10.0, 20, "plu: 250/1000 articl"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TekstPostepu("plu", c.done, c.total, c.number, c.seconds, c.width), c.text);
}

// Standard error on a pseudo-terminal for the length of a test; what it shows.
class Terminal {
 public:
  Terminal() {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
    fcntl(master_, F_SETFL, O_NONBLOCK);
    saved_ = dup(STDERR_FILENO);
    dup2(slave_, STDERR_FILENO);
  }
  ~Terminal() {
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
    if (master_ >= 0) {
      close(master_);
      close(slave_);
    }
  }
  bool Open() const { return saved_ >= 0; }

  // The line drawn last since the previous look, without its CR and the spaces that
  // cover a longer line before it; empty when nothing was drawn.
  std::string Line() {
    std::string shown;
    char buffer[1024];
    ssize_t n;
    while ((n = read(master_, buffer, sizeof buffer)) > 0) shown.append(buffer, static_cast<size_t>(n));
    const size_t start = shown.rfind("\r" + std::string(program_invocation_short_name) + ": ");
    if (start == std::string::npos) return "";
    std::string line = shown.substr(start + 1);
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
  }

 private:
  int master_ = -1, slave_ = -1, saved_ = -1;
};

// How far a dump is, over ranges met one after another: a new range, or the same range
// again, adds the one before; numbers the register skips count as done. The total is
// the announced one, or grows with the ranges. Each step clears the line first, as
// another message would, so that the next record draws at once.
TEST(Postep, RangesOnATerminal) {
  testcommon::ScopedEnv noTrace("MORVIDT_TRACE", nullptr);
  for (const uint64_t announced : {uint64_t{0}, uint64_t{10}}) {
    SCOPED_TRACE(announced);
    Terminal terminal;
    ASSERT_TRUE(terminal.Open());
    PostepLiczbaArtykulow(announced);
    const struct {
      uint32_t number, lowest, highest;
      uint64_t done, total;
    } steps[] = {
        {8, 8, 9, 0, 2}, {9, 8, 9, 1, 2}, {2, 2, 5, 2, 6}, {5, 2, 5, 5, 6}, {2, 2, 5, 6, 10},
    };
    const std::string who = std::string(program_invocation_short_name) + ": ";
    for (const auto &s : steps) {
      PostepWyczyszczenie();
      PostepArtykul(s.number, s.lowest, s.highest);
      EXPECT_EQ(terminal.Line(), who + std::to_string(s.done) + "/" + std::to_string(announced ? announced : s.total) +
                                     " articles, no. " + std::to_string(s.number));
    }
    // The end forgets the dump: the next one starts from nothing.
    PostepKoniec();
    PostepArtykul(1, 1, 3);
    EXPECT_EQ(terminal.Line(), who + "0/3 articles, no. 1");
    PostepKoniec();
  }
}

}  // namespace
