// A wake-up descriptor: an eventfd that poll() finds readable once poked, until it is
// drained. Pokes between two drains count as one wake-up.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

// Non-blocking and closed on exec; -1 (errno set) when none could be made.
inline int NewWakeFd() { return eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

// Cannot fail in a way that matters: the counter is far from its limit, and a poke
// that finds it there would only find the descriptor readable already.
inline void Poke(int fd) {
  const uint64_t one = 1;
  (void)!write(fd, &one, sizeof one);
}

// Nothing to drain is no failure: the descriptor is non-blocking.
inline void Drain(int fd) {
  uint64_t count;
  (void)!read(fd, &count, sizeof count);
}

}  // namespace platform
