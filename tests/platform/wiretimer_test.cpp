// The simulated wire's timer learns how late its wake-ups come: it sleeps that much
// before a character's moment, never more than the fixed margin it replaced.
#include "platform/ports/wiretimer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using win::detail::WireTimer;

TEST(WireTimer, LeadFollowsTheWakeUpsLateness) {
  const struct {
    const char *name;
    WireTimer::Clock::duration late;
    WireTimer::Clock::duration lead;
  } cases[] = {
      {"a virtual CPU's tens of microseconds", 23us, 23us},
      {"a quiet machine's wake-ups on time", 0us, 0us},
      {"a wake-up later than any margin is worth", 2ms, 150us},
  };
  for (const auto &c : cases) {
    WireTimer timer;
    const auto now = WireTimer::Clock::now();
    for (int i = 0; i < 400; ++i) timer.Woke(now, now + c.late);
    EXPECT_LE(timer.Lead() - c.lead, 1us) << c.name;
    EXPECT_GE(timer.Lead() - c.lead, -1us) << c.name;
    const auto due = now + 1ms;
    EXPECT_EQ(timer.WakeFor(due), due - timer.Lead()) << c.name;
  }
}

}  // namespace
