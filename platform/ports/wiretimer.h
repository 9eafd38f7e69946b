// How a thread keeps to the moments of a simulated wire without owning a CPU.
//
// A timer wake-up comes late by what the CPU takes to leave its idle state and the
// scheduler to run the thread: some microseconds on a quiet machine, tens on a
// virtual one, more on a busy one. A thread that slept to the moment itself would add
// that to every character of a byte-by-byte exchange; one that slept to a fixed
// margin before it and spun the rest would burn the margin every character (most of
// a simulated driver's CPU). So each thread learns how late its own wake-ups come,
// sleeps until that much before the moment and waits out only what is left awake.
// A spin that loses its CPU to another task (two looks at the clock far apart) finds
// the machine busy, as the event waits do: the thread then sleeps to the moment
// itself for a while, and leaves the CPU to the threads that need it.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstddef>

namespace win::detail {

class WireTimer {
 public:
  using Clock = std::chrono::steady_clock;

  // When a sleep for a character due then should end.
  Clock::time_point WakeFor(Clock::time_point due) const;
  // A sleep planned to end at `planned` ended, by its timer, at `woke`.
  void Woke(Clock::time_point planned, Clock::time_point woke);
  // Waits awake until due; false when the CPU was found contended on the way (the
  // caller sleeps the rest).
  bool SpinUntil(Clock::time_point due);

  // How long before a moment sleeps end now.
  Clock::duration Lead() const { return lead_; }

 private:
  Clock::duration lead_ = std::chrono::microseconds(50);
  Clock::time_point contendedUntil_{};
};

// The calling thread's.
WireTimer &ThisThreadWireTimer();

// Sleeps until due (max: no time limit), or until one of fds is readable; a character
// crossing a simulated wire (wireDue) is kept to its moment with the calling thread's
// wire timer, while time-outs and modem-line polls keep plain timers: they need no
// precision. What ppoll returned (revents set): 0 when due came.
int SleepUntilDue(pollfd *fds, size_t count, std::chrono::steady_clock::time_point due, bool wireDue);

}  // namespace win::detail
