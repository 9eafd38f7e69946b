// What a thread tells the threads that wait for it: when it will next set an event.
//
// Waking a sleeping thread costs tens of microseconds on a virtual CPU (the halted CPU
// is resumed by the host before the thread runs), and a ping-pong protocol pays it
// twice a byte: once when the reply has come, once when the next byte is handed to the
// thread that writes it. A waiter that knows its event is about to be set spins
// instead of sleeping; one that knows the moment sleeps until just before it.
//
// Every event remembers the thread that set it last, the likely one to set it again
// (as the events' seam keeps it, waitseam.h: a thread's hint is its party there),
// and every thread publishes what it is doing:
//  - Awake: it runs outside any wait, and may set events at any moment;
//  - a time: it waits for something due then (a character to arrive on a line, or an
//    event of another thread expected then) and will set events right after;
//  - a time to look again: it wakes then to learn more (a byte reaches a device,
//    which answers), and will tell when it expects to set events;
//  - Unknown: it sleeps, and nothing is expected of it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/win/waitseam.h"

namespace win::detail {

class WaitHint final : public WaitParty {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int64_t Unknown = 0;
  static constexpr int64_t Awake = 1;

  // Unknown, Awake, or a time of Clock in nanoseconds since its epoch.
  int64_t Due() const { return due_.load(std::memory_order_relaxed); }
  // False when the time of Due is one to look again.
  bool Firm() const { return firm_.load(std::memory_order_relaxed); }
  // The CPU the thread last ran on, as far as it told (-1: not known).
  int Cpu() const { return cpu_.load(std::memory_order_relaxed); }

  void SetDue(int64_t due, bool firm = true) {
    firm_.store(firm, std::memory_order_relaxed);
    due_.store(due, std::memory_order_relaxed);
  }
  void NoteCpu();
  // Woken from a sleep on an event: as good as awake, so that a waiter asking now need
  // not wait for the wake-up to hear it.
  void Woken() override { SetDue(Awake); }

  static int64_t Ticks(Clock::time_point t) { return static_cast<int64_t>(t.time_since_epoch().count()); }
  static Clock::time_point Time(int64_t ticks) { return Clock::time_point(Clock::duration(ticks)); }

 private:
  std::atomic<int64_t> due_{Awake};
  std::atomic<bool> firm_{true};
  std::atomic<int> cpu_{-1};
};

// The calling thread's hint (made on first use; events that name the thread keep it
// after the thread has ended, frozen as it last was).
const std::shared_ptr<WaitHint> &ThisThreadHint();
// The same hint, as the events keep their setters.
const std::shared_ptr<WaitParty> &ThisThreadParty();

}  // namespace win::detail
