// When a reply from a network serial server may land: once the server's wire has
// carried the bytes sent last and one character more, the answer of a device that
// replies at once. A guess, not a promise (the device may take its time, or not
// answer at all), so it opens a short watch: from that moment the comm layer looks
// at the socket awake (commport_wake.cpp) rather than sleep through the landing and
// pay a wake-up for it; after the watch it sleeps on the socket as before.
#pragma once

#include <chrono>
#include <cstddef>

namespace win::detail {

class ReplyGuess {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::time_point Never = Clock::time_point::max();
  // How long the socket is watched after the guessed moment: the server's own hop
  // (its wake-ups and the loopback) takes tens of microseconds.
  static constexpr auto Watch = std::chrono::microseconds(200);

  // n bytes were handed to the network at `now`, each taking `character` on the wire.
  void Sent(Clock::time_point now, size_t n, Clock::duration character);
  // Something arrived: the reply is in, nothing more is guessed.
  void Received() { at_ = Never; }
  // The guessed moment, and the end of its watch; Never for both once the watch is
  // over (or nothing was sent since the last arrival).
  Clock::time_point From(Clock::time_point now);
  Clock::time_point Until(Clock::time_point now);

 private:
  Clock::time_point wireFree_{};
  Clock::time_point at_ = Never;
};

}  // namespace win::detail
