#include "platform/ports/replyguess.h"

#include <algorithm>

namespace win::detail {

void ReplyGuess::Sent(Clock::time_point now, size_t n, Clock::duration character) {
  if (n == 0) return;
  // The server's wire carries what it was given before these bytes first.
  wireFree_ = std::max(now, wireFree_) + static_cast<Clock::duration::rep>(n) * character;
  at_ = wireFree_ + character;
}

ReplyGuess::Clock::time_point ReplyGuess::From(Clock::time_point now) {
  if (at_ != Never && now >= at_ + Watch) at_ = Never;
  return at_;
}

ReplyGuess::Clock::time_point ReplyGuess::Until(Clock::time_point now) {
  return From(now) == Never ? Never : at_ + Watch;
}

}  // namespace win::detail
