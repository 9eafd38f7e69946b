// When the network port looks for a reply: once the server's wire has carried what
// was sent and one character more, for a short watch after that.
#include "platform/ports/replyguess.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using win::detail::ReplyGuess;
using Clock = ReplyGuess::Clock;

TEST(ReplyGuess, WatchOpensOnceTheWireHasCarriedTheBytesAndAReply) {
  const auto t = Clock::now();
  const auto ch = 573us;  // 11 bits at 19200 bit/s
  const struct {
    const char *name;
    Clock::duration secondSendAfter;  // negative: one send only
    size_t n;
    Clock::duration from;  // after t
  } cases[] = {
      {"one byte", -1us, 1, 2 * ch},
      {"three bytes at once", -1us, 3, 4 * ch},
      // The second byte waits for the first to leave the server's wire.
      {"a second byte while the first is on the wire", 100us, 1, 3 * ch},
      {"a second byte after the first has left", 2ms, 1, 2ms + 2 * ch},
  };
  for (const auto &c : cases) {
    ReplyGuess guess;
    guess.Sent(t, c.n, ch);
    if (c.secondSendAfter >= 0us) guess.Sent(t + c.secondSendAfter, c.n, ch);
    EXPECT_EQ(guess.From(t), t + c.from) << c.name;
    EXPECT_EQ(guess.Until(t), t + c.from + ReplyGuess::Watch) << c.name;
  }
}

TEST(ReplyGuess, NothingIsGuessedAfterTheReplyOrTheWatch) {
  const auto t = Clock::now();
  ReplyGuess idle;
  EXPECT_EQ(idle.From(t), ReplyGuess::Never);
  EXPECT_EQ(idle.Until(t), ReplyGuess::Never);

  ReplyGuess answered;
  answered.Sent(t, 1, 1ms);
  answered.Received();
  EXPECT_EQ(answered.From(t), ReplyGuess::Never);

  ReplyGuess silent;
  silent.Sent(t, 1, 1ms);
  const auto from = silent.From(t);
  // Within the watch the moments hold still (the comm layer compares them); after it
  // the device that did not answer is slept on again.
  EXPECT_EQ(silent.From(from + ReplyGuess::Watch / 2), from);
  EXPECT_EQ(silent.Until(from + ReplyGuess::Watch / 2), from + ReplyGuess::Watch);
  EXPECT_EQ(silent.Until(from + ReplyGuess::Watch), ReplyGuess::Never);
  EXPECT_EQ(silent.From(from), ReplyGuess::Never);
}

}  // namespace
