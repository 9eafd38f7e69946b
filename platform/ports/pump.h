// Work that a thread waiting for an event can carry out itself instead of sleeping
// until another thread has done it: the port behind a pending overlapped transfer,
// whose completion sets the event. The port attaches itself to the event as its source
// (waitseam.h); the events' wait (eventwaits.cpp) finds it there, and the waiter then
// completes the transfer in its own thread, without a hand-over (and a wake-up) per
// byte.
#pragma once

#include <poll.h>

#include <chrono>
#include <vector>

#include "platform/win/waitseam.h"

namespace win::detail {

class Pump : public EventSource {
 public:
  // One round of the work: runs what is due, then sleeps until more falls due, one of
  // fds (the waiter's own, events' Fd() among them) is readable, or deadline. The
  // events in sleepers are registered around the sleep (Event::AddSleeper). False
  // when another thread carries the work already: the waiter sleeps as usual.
  virtual bool Drive(std::vector<pollfd> &fds, const std::vector<Event *> &sleepers,
                     std::chrono::steady_clock::time_point deadline) = 0;
  // The waiter that drove stops waiting; the work goes back to its own thread.
  virtual void Leave() = 0;
};

}  // namespace win::detail
