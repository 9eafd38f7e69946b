// How a thread waits for its events when the ports are in the process: the events'
// seam (waitseam.h) as the port room fills it. A waiter carries out itself the pending
// transfer whose completion sets its event (pump.h); else it asks the threads that set
// its events last when they will set them again (waithint.h), spins when that is
// within a few microseconds, and sleeps until just before a moment told.
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ports/pump.h"
#include "platform/ports/waithint.h"
#include "platform/win/waitseam.h"
#include "platform/win/winhandles.h"

namespace win::detail {
namespace {

using Clock = std::chrono::steady_clock;

// When this thread last woke a thread that slept on one of its events.
thread_local Clock::time_point wokeSleeperAt{};
// Until when this thread does not spin: its CPU was found busy.
thread_local Clock::time_point contendedUntil{};

// A waiter expecting its event sleeps until this long before the moment and waits out
// the rest awake: a timer wakes a sleeping (virtual) CPU some tens of microseconds late.
constexpr auto Lead = std::chrono::microseconds(150);
// How long a waiter keeps spinning for a setter that is late (one that sets at all
// sets within microseconds of its moment; one that does not may be waiting for the
// spinner's CPU).
constexpr auto Grace = std::chrono::microseconds(40);
// A setter that looks again at a moment is asked again this long after it, and then
// as often until it tells more, for at most LookAgainGrace.
constexpr auto LookAgain = std::chrono::microseconds(100);
constexpr auto LookAgainGrace = std::chrono::milliseconds(1);
// The most one wait spins for awake setters, which need not set its events at all (a
// spin for a moment ends with its grace).
constexpr auto MaxSpin = std::chrono::microseconds(100);
// A spin that lost its CPU this long to another task (two looks at the clock so far
// apart) finds the machine busy: a spinning waiter would only take turns from the
// threads it waits for. It sleeps instead, is woken as usual, and this thread spins
// no more for a while. (It never yields: a yield on a virtual CPU may hand the CPU
// to the host for milliseconds.)
constexpr auto Contended = std::chrono::microseconds(200);
constexpr auto ContendedPause = std::chrono::milliseconds(5);

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// A real-time spinner holds off any fair-scheduled thread on its CPU until it stops.
// Looked up once in a while: the priority of a thread seldom changes.
bool RealTime() {
  thread_local bool realTime = false;
  thread_local Clock::time_point checked{};
  const Clock::time_point now = Clock::now();
  if (now - checked > std::chrono::milliseconds(100)) {
    const int policy = sched_getscheduler(0);
    realTime = policy == SCHED_FIFO || policy == SCHED_RR;
    checked = now;
  }
  return realTime;
}

// The last setters of events, without the waiter itself, each once. Every party an
// event keeps is a thread's hint: this seam's Setting gave it.
void GatherSetters(const std::vector<std::shared_ptr<Event>> &events, const WaitHint *self,
                   std::vector<std::shared_ptr<WaitHint>> &setters) {
  setters.clear();
  std::shared_ptr<WaitParty> last[2];
  for (auto &e : events) {
    e->Setters(last);
    for (auto &p : last) {
      if (!p || p.get() == self) continue;
      auto s = std::static_pointer_cast<WaitHint>(std::move(p));
      if (std::find(setters.begin(), setters.end(), s) == setters.end()) setters.push_back(std::move(s));
    }
  }
}

struct Expectation {
  Clock::time_point at;
  bool firm;   // false: a moment to ask again
  bool awake;  // a setter runs: any moment, maybe never
};

// When the events are expected to be set, as their setters tell: an awake setter may
// set them now, one that waits for something due sets them when it is due; one that
// looks again at a moment is asked again after it. None when nothing is expected, or
// the setter is late past its grace.
std::optional<Expectation> Expected(const std::vector<std::shared_ptr<WaitHint>> &setters,
                                    Clock::time_point now) {
  std::optional<Expectation> best;
  const int cpu = sched_getcpu();
  for (auto &s : setters) {
    const int64_t due = s->Due();
    if (due == WaitHint::Unknown) continue;
    Expectation e{now, true, due == WaitHint::Awake};
    if (!e.awake) {
      e.firm = s->Firm();
      e.at = WaitHint::Time(due);
      if (e.at + (e.firm ? Grace : LookAgainGrace) < now) continue;
    }
    // A spinner would keep a setter that runs (or is about to) on the same CPU from
    // running until the spin ends: it sleeps instead, and the CPU is the setter's.
    if (e.firm && e.at - now <= Lead && s->Cpu() == cpu) continue;
    // A firm moment comes before a look again at the same time.
    if (!best || e.at < best->at || (e.at == best->at && e.firm)) best = e;
  }
  return best;
}

// Spins while the events are expected within Lead. Returns when one may be signalled,
// when the expectation moves on (the caller looks again), or, setting `done`, when
// spinning is not worth it in this wait any more: spun for MaxSpin on awake setters,
// or the CPU is wanted by another task.
void SpinForExpected(const std::vector<std::shared_ptr<Event>> &events,
                     const std::vector<std::shared_ptr<WaitHint>> &setters, Clock::time_point deadline,
                     Clock::duration &spent, bool &done) {
  Clock::time_point last = Clock::now();
  for (;;) {
    for (auto &e : events)
      if (e->MaybeSignalled()) return;
    if (last >= deadline) return;
    const std::optional<Expectation> expected = Expected(setters, last);
    if (!expected || !expected->firm || expected->at - last > Lead) return;
    for (int i = 0; i < 32; ++i) CpuRelax();
    const Clock::time_point now = Clock::now();
    if (expected->awake) spent += now - last;
    if (now - last >= Contended) contendedUntil = now + ContendedPause;
    if (spent >= MaxSpin || now < contendedUntil) {
      done = true;
      return;
    }
    last = now;
  }
}

// Sleeps with fine timer precision, once per thread, as the expected moments need.
void FineTimers() {
  thread_local bool done = false;
  if (done) return;
  done = true;
  prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
}

// What one wait has spun so far.
struct SpinState {
  std::vector<std::shared_ptr<WaitHint>> setters;
  Clock::duration spent{};
  bool done = false;  // spinning is not worth it in this wait any more
};

// The events' setters tell when they will set them: spins when that is now or within
// Lead (true: the caller looks again); else tells what this thread expects and sets
// `wake` to when its sleep ends, just before a firm moment or once the setter has had
// time to look again and tell (at the latest the deadline).
bool SpinOrPlanSleep(const std::vector<std::shared_ptr<Event>> &events, WaitHint &self, bool realTime,
                     Clock::time_point deadline, SpinState &spin, Clock::time_point &wake) {
  wake = deadline;
  // A real-time thread that has just woken a sleeping thread does not spin: the
  // system may have put the woken thread on its CPU, next to its waker.
  if (realTime && !spin.done && Clock::now() - wokeSleeperAt < MaxSpin) spin.done = true;
  if (!spin.done && Clock::now() < contendedUntil) spin.done = true;
  if (spin.done || events.empty()) {
    self.SetDue(WaitHint::Unknown);
    return false;
  }
  GatherSetters(events, &self, spin.setters);
  const Clock::time_point now = Clock::now();
  const std::optional<Expectation> expected = Expected(spin.setters, now);
  if (!expected) {
    self.SetDue(WaitHint::Unknown);
    return false;
  }
  if (expected->firm && expected->at - now <= Lead) {
    self.SetDue(WaitHint::Ticks(std::max(expected->at, now)));
    self.NoteCpu();
    SpinForExpected(events, spin.setters, deadline, spin.spent, spin.done);
    return true;
  }
  self.SetDue(WaitHint::Ticks(expected->at), expected->firm);
  FineTimers();
  wake = std::min(deadline, expected->firm ? expected->at - Lead : std::max(expected->at, now) + LookAgain);
  return false;
}

// The pump of the first of events that has one.
std::shared_ptr<Pump> PumpOf(const std::vector<std::shared_ptr<Event>> &events) {
  for (auto &e : events)
    if (std::shared_ptr<EventSource> source = e->GetSource())
      if (auto pump = std::dynamic_pointer_cast<Pump>(source)) return pump;
  return nullptr;
}

// One wait: while it waits, this thread tells what it expects; awake again once the
// wait is over.
class PortWait final : public WaitPass {
 public:
  PortWait() : self_(ThisThreadHint()), realTime_(RealTime()) {}
  ~PortWait() override {
    if (driven_) driven_->Leave();
    self_->NoteCpu();
    self_->SetDue(WaitHint::Awake);
  }

  void Round(WaitRound &round) override {
    // A pending transfer behind one of the events: carry it out here rather than
    // wait for the port's thread to finish it and wake us.
    std::shared_ptr<Pump> pump = PumpOf(round.events);
    if (driven_ && driven_ != pump) {
      // Its transfer ended without ending this wait (another waiter took the event):
      // the port's own thread takes the work back.
      driven_->Leave();
      driven_ = nullptr;
    }
    if (pump) {
      const bool sure = round.PollSet();
      const size_t own = round.fds.size();
      const Clock::time_point until =
          sure ? round.deadline : std::min(round.deadline, Clock::now() + WaitRound::Unsure);
      if (pump->Drive(round.fds, round.polled, until)) {
        driven_ = pump;
        if (round.fd >= 0) round.fdRevents = round.fds[own - 1].revents;
        return;
      }
    }
    Clock::time_point wake;
    if (SpinOrPlanSleep(round.events, *self_, realTime_, round.deadline, spin_, wake)) return;
    round.Sleep(wake);
  }

 private:
  const std::shared_ptr<WaitHint> &self_;
  const bool realTime_;
  SpinState spin_;
  // The work this thread carries while it waits, left when the wait ends.
  std::shared_ptr<Pump> driven_;
};

class PortWaits final : public WaitSeam {
 public:
  const std::shared_ptr<WaitParty> &Setting() override {
    const std::shared_ptr<WaitParty> &self = ThisThreadParty();
    static_cast<WaitHint &>(*self).NoteCpu();
    return self;
  }
  WaitParty *Sleeper() override { return ThisThreadParty().get(); }
  void WokeSleepers() override { wokeSleeperAt = Clock::now(); }
  std::unique_ptr<WaitPass> Begin() override { return std::make_unique<PortWait>(); }
};

// Installed before main, and never destroyed: threads set events while the process's
// static objects go.
[[maybe_unused]] WaitSeam *const installed = [] {
  auto *seam = new PortWaits;
  InstallWaitSeam(seam);
  return seam;
}();

}  // namespace
}  // namespace win::detail
