// The text of the dump's progress line: the rate once a second has passed, the time
// left from it, and a line that never passes the terminal's width.
#include "driver/postep.h"

#include <gtest/gtest.h>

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

}  // namespace
