#include "platform/ports/wiretimer.h"

#include <algorithm>

namespace win::detail {
namespace {

using namespace std::chrono_literals;

// The lead follows the median of the wake-ups' lateness, a microsecond at a time: half
// the wake-ups then come a little early (and spin a little), half a little late.
constexpr auto StepUp = 1us;
constexpr auto StepDown = 1us;
// Never more than the fixed margin it replaces, never less than nothing.
constexpr auto MaxLead = 150us;
// As the event waits decide (winevents.cpp): a spin that lost its CPU this long to
// another task finds the machine busy, and this thread then spins no more for a while.
constexpr auto Contended = 200us;
constexpr auto ContendedPause = 5ms;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

WireTimer::Clock::time_point WireTimer::WakeFor(Clock::time_point due) const {
  if (Clock::now() < contendedUntil_) return due;
  return due - lead_;
}

void WireTimer::Woke(Clock::time_point planned, Clock::time_point woke) {
  // A sleep to the moment itself (the CPU contended) says nothing of the lead.
  if (woke < contendedUntil_) return;
  const Clock::duration late = woke - planned;
  if (late > lead_) lead_ = std::min<Clock::duration>(lead_ + StepUp, MaxLead);
  else lead_ = std::max<Clock::duration>(lead_ - StepDown, Clock::duration::zero());
}

bool WireTimer::SpinUntil(Clock::time_point due) {
  Clock::time_point last = Clock::now();
  if (last < contendedUntil_) return last >= due;
  while (last < due) {
    for (int i = 0; i < 8; ++i) CpuRelax();
    const Clock::time_point now = Clock::now();
    if (now - last >= Contended) {
      contendedUntil_ = now + ContendedPause;
      return now >= due;
    }
    last = now;
  }
  return true;
}

WireTimer &ThisThreadWireTimer() {
  thread_local WireTimer timer;
  return timer;
}

int SleepUntilDue(pollfd *fds, size_t count, std::chrono::steady_clock::time_point due, bool wireDue) {
  using Clock = std::chrono::steady_clock;
  for (size_t i = 0; i < count; ++i) fds[i].revents = 0;
  WireTimer &timer = ThisThreadWireTimer();
  timespec ts{};
  timespec *timeout = nullptr;
  Clock::time_point wake = due;
  if (due != Clock::time_point::max()) {
    if (wireDue) {
      wake = timer.WakeFor(due);
      if (Clock::now() >= wake) {
        if (timer.SpinUntil(due)) return 0;
        wake = due;  // the CPU is wanted: the rest is slept
      }
    }
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(wake - Clock::now()).count();
    if (left < 0) left = 0;
    ts.tv_sec = static_cast<time_t>(left / 1000000000);
    ts.tv_nsec = static_cast<long>(left % 1000000000);
    timeout = &ts;
  }
  const int ready = ppoll(fds, count, timeout, nullptr);
  if (ready == 0 && wireDue) timer.Woke(wake, Clock::now());
  return ready;
}

}  // namespace win::detail
