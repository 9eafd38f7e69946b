// Not a Windows function: the waits' one seam to a room above that knows more than the
// events do about when an event will be set.
//
// An event is only what Windows says of it: set, reset, taken, slept on. How a thread
// passes the time until one of its events is signalled may be decided above: it may
// carry out itself the work whose completion sets the event, stay awake for an event
// about to be set, or sleep until just before one is due. A room that can tell installs
// a WaitSeam; events then keep, for it, the threads that last set them and those asleep
// on them (as WaitParty), and what will set them (an EventSource it attached). Without
// a seam, a wait sleeps in poll() until an event is set or its time runs out.
#pragma once

#include <poll.h>

#include <chrono>
#include <memory>
#include <vector>

namespace win::detail {

class Event;

// A thread, as the seam knows it.
class WaitParty {
 public:
  virtual ~WaitParty() = default;
  // A Set woke the thread from its sleep on an event.
  virtual void Woken() = 0;
};

// What will set an event when it completes, as the room that attached it knows it.
class EventSource {
 public:
  virtual ~EventSource() = default;
};

// One round of a wait that found none of its events signalled and its time not over.
struct WaitRound {
  using Clock = std::chrono::steady_clock;
  // A sleep on an event whose descriptor could not be made (no descriptors left) looks
  // at it again this often.
  static constexpr auto Unsure = std::chrono::milliseconds(1);

  const std::vector<std::shared_ptr<Event>> &events;  // the wait's, in array order
  const std::vector<Event *> &polled;                  // those a sleep waits on
  int fd;                                              // the waiter's own (-1: none)
  short fdEvents;
  Clock::time_point deadline;                          // max: none
  // The descriptors of a sleep: PollSet makes them, and a sleep in poll() fills in
  // what each showed.
  std::vector<pollfd> &fds;
  // What the waiter's descriptor showed, set by a round that looked at it.
  short fdRevents = 0;

  // Makes fds: the polled events' descriptors, then the waiter's own. False when an
  // event has none, so that a sleep on it must be short (Unsure).
  bool PollSet();
  // Sleeps in poll() on the polled events and the waiter's descriptor until one is
  // ready or wake (max: no limit), and takes what the descriptor showed.
  void Sleep(Clock::time_point wake);
};

// The state of one wait: made when the wait begins, dropped when it ends.
class WaitPass {
 public:
  virtual ~WaitPass() = default;
  // Passes some time: at most until the deadline, and returns when an event may be
  // signalled (the wait looks again).
  virtual void Round(WaitRound &round) = 0;
};

class WaitSeam {
 public:
  virtual ~WaitSeam() = default;
  // The calling thread sets an event: its party, kept by the event as its last setter.
  virtual const std::shared_ptr<WaitParty> &Setting() = 0;
  // The calling thread's party as a sleeper (lives as long as the thread does).
  virtual WaitParty *Sleeper() = 0;
  // A Set of the calling thread has woken threads asleep on the event.
  virtual void WokeSleepers() = 0;
  virtual std::unique_ptr<WaitPass> Begin() = 0;
};

// Once, before any thread waits (a static object of the room that installs it); the
// seam lives until the process ends.
void InstallWaitSeam(WaitSeam *seam);
WaitSeam *InstalledWaitSeam();

}  // namespace win::detail
