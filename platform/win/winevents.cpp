// Events and the waits on them.
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/win/wakefd.h"
#include "platform/win/winhandles.h"

namespace win {
namespace detail {
namespace {

using Clock = std::chrono::steady_clock;

// When this thread last woke a thread that slept on one of its events.
thread_local Clock::time_point wokeSleeperAt{};
// Until when this thread does not spin: its CPU was found busy.
thread_local Clock::time_point contendedUntil{};

}  // namespace

Event::Event(bool manualReset, bool signalled) : manualReset_(manualReset) {
  if (signalled) Set();
}

Event::~Event() {
  if (fd_ >= 0) close(fd_);
}

int Event::Fd() {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) fd_ = platform::NewWakeFd();
  return fd_;
}

void Event::Arm() {
  if (armed_ || fd_ < 0) return;
  armed_ = true;
  platform::Poke(fd_);
}

void Event::Disarm() {
  if (!armed_) return;
  armed_ = false;
  platform::Drain(fd_);
}

void Event::Set() {
  const std::shared_ptr<WaitHint> &self = ThisThreadHint();
  self->NoteCpu();
  std::lock_guard lock(mutex_);
  if (setters_[0] != self) {
    setters_[1] = std::move(setters_[0]);
    setters_[0] = self;
  }
  if (signalled_) return;
  signalled_ = true;
  if (!sleepers_.empty() && !armed_) {
    Arm();
    // The woken threads are as good as awake: a waiter asking them now need not
    // wait for their wake-up to hear it.
    for (WaitHint *h : sleepers_) h->SetDue(WaitHint::Awake);
    wokeSleeperAt = Clock::now();
  }
}

void Event::Reset() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
  Disarm();
}

bool Event::TryTake() {
  std::lock_guard lock(mutex_);
  if (!signalled_) return false;
  if (!manualReset_) {
    signalled_ = false;
    Disarm();
  }
  return true;
}

void Event::AddSleeper() {
  std::lock_guard lock(mutex_);
  sleepers_.push_back(ThisThreadHint().get());
  if (signalled_) Arm();  // set since the last look: poll() returns at once
}

void Event::RemoveSleeper() {
  std::lock_guard lock(mutex_);
  auto it = std::find(sleepers_.begin(), sleepers_.end(), ThisThreadHint().get());
  if (it != sleepers_.end()) sleepers_.erase(it);
}

bool Event::TakeAll(const std::vector<std::shared_ptr<Event>> &events) {
  std::vector<Event *> order;
  for (auto &e : events) order.push_back(e.get());
  std::sort(order.begin(), order.end());  // one lock order for every caller
  std::vector<std::unique_lock<std::mutex>> locks;
  for (Event *e : order) locks.emplace_back(e->mutex_);
  for (Event *e : order)
    if (!e->signalled_) return false;
  for (Event *e : order) {
    if (e->manualReset_) continue;
    e->signalled_ = false;
    e->Disarm();
  }
  return true;
}

void Event::SetPump(std::weak_ptr<Pump> pump) {
  std::lock_guard lock(mutex_);
  hasPump_ = !pump.expired();
  pump_ = std::move(pump);
}

std::shared_ptr<Pump> Event::GetPump() {
  if (!hasPump_.load(std::memory_order_relaxed)) return nullptr;
  std::lock_guard lock(mutex_);
  return pump_.lock();
}

void Event::Setters(std::shared_ptr<WaitHint> (&setters)[2]) {
  std::lock_guard lock(mutex_);
  setters[0] = setters_[0];
  setters[1] = setters_[1];
}

bool Event::Signalled() {
  std::lock_guard lock(mutex_);
  return signalled_;
}

namespace {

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

// The last setters of events, without the waiter itself, each once.
void GatherSetters(const std::vector<std::shared_ptr<Event>> &events, const WaitHint *self,
                   std::vector<std::shared_ptr<WaitHint>> &setters) {
  setters.clear();
  std::shared_ptr<WaitHint> last[2];
  for (auto &e : events) {
    e->Setters(last);
    for (auto &s : last) {
      if (!s || s.get() == self) continue;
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

// Waits until one of fds is readable or the deadline (none for max) passes.
void PollUntil(std::vector<pollfd> &fds, Clock::time_point deadline) {
  timespec ts{};
  timespec *timeout = nullptr;
  if (deadline != Clock::time_point::max()) {
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count();
    if (left < 0) left = 0;
    ts.tv_sec = static_cast<time_t>(left / 1000000000);
    ts.tv_nsec = static_cast<long>(left % 1000000000);
    timeout = &ts;
  }
  for (auto &p : fds) p.revents = 0;
  // EINTR simply comes back to the caller's loop, which checks again.
  ppoll(fds.data(), fds.size(), timeout, nullptr);
}

// A sleep on an event whose descriptor could not be made (no descriptors left) looks
// at it again this often.
constexpr auto Unsure = std::chrono::milliseconds(1);

// The descriptors a sleep polls: the events' and the waiter's own descriptor last.
// False when an event has none (its sleep must be short).
bool PollSet(const std::vector<Event *> &polled, bool withFd, int fd, short fdEvents,
             std::vector<pollfd> &fds) {
  fds.clear();
  bool sure = true;
  for (Event *e : polled) {
    const int efd = e->Fd();
    sure = sure && efd >= 0;
    fds.push_back({efd, POLLIN, 0});
  }
  if (withFd) fds.push_back({fd, fdEvents, 0});
  return sure;
}

// True when poll() finds fd in one of the states asked for, in error or hung up.
bool DescriptorReady(short revents, short asked) {
  return (revents & (asked | POLLERR | POLLHUP)) != 0;
}

// The waits: events (all of them, or the first in array order) and, without waitAll,
// a descriptor as object number count, looked at after the events.
DWORD Wait(DWORD count, const HANDLE *handles, BOOL waitAll, DWORD ms, int fd = -1,
           short fdEvents = 0) {
  const bool withFd = fd >= 0;
  if (count > MAXIMUM_WAIT_OBJECTS || (count == 0 && !withFd) || (count > 0 && handles == nullptr))
    return Fail(ERROR_INVALID_PARAMETER, WAIT_FAILED);
  std::vector<std::shared_ptr<Event>> events;
  events.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    auto e = Lookup<Event>(handles[i]);
    if (!e) return Fail(ERROR_INVALID_HANDLE, WAIT_FAILED);
    for (auto &seen : events)
      if (waitAll && seen == e) return Fail(ERROR_INVALID_PARAMETER, WAIT_FAILED);
    events.push_back(std::move(e));
  }
  const bool infinite = ms == INFINITE;
  // Clock::time_point::max() for INFINITE.
  const Clock::time_point deadline = infinite ? Clock::time_point::max()
                                              : Clock::now() + std::chrono::milliseconds(ms);
  std::vector<pollfd> fds;
  std::vector<Event *> polled;  // the event behind each of fds (the descriptor comes last)
  // What the descriptor showed at the last look: a look of its own at first, then the
  // sleeping poll()'s. A spin does not look at it, but the poll() that follows the
  // spin returns at once when it is ready.
  short fdRevents = 0;
  if (withFd) {
    pollfd p{fd, fdEvents, 0};
    if (poll(&p, 1, 0) > 0) fdRevents = p.revents;
  }
  // While it waits, this thread tells what it expects (waithint.h); awake again once
  // the wait is over.
  const std::shared_ptr<WaitHint> &self = ThisThreadHint();
  struct AwakeOnReturn {
    WaitHint &hint;
    ~AwakeOnReturn() {
      hint.NoteCpu();
      hint.SetDue(WaitHint::Awake);
    }
  } awake{*self};
  const bool realTime = RealTime();
  SpinState spin;
  // The work this thread carries while it waits (see Pump), left when the wait ends.
  std::shared_ptr<Pump> driven;
  struct LeaveOnReturn {
    std::shared_ptr<Pump> &pump;
    ~LeaveOnReturn() {
      if (pump) pump->Leave();
    }
  } leave{driven};
  for (;;) {
    polled.clear();
    if (!waitAll) {
      for (DWORD i = 0; i < count; ++i)
        if (events[i]->TryTake()) return WAIT_OBJECT_0 + i;
      if (withFd) {
        if (fdRevents & POLLNVAL) return Fail(ERROR_INVALID_HANDLE, WAIT_FAILED);
        if (DescriptorReady(fdRevents, fdEvents)) return WAIT_OBJECT_0 + count;
      }
      for (auto &e : events) polled.push_back(e.get());
    } else {
      // All at once: a first look, then taking them together under their locks. An
      // event taken by another waiter between the two just sends us round again.
      bool all = true;
      for (auto &e : events) {
        if (!e->Signalled()) {
          all = false;
          polled.push_back(e.get());
        }
      }
      if (all) {
        if (Event::TakeAll(events)) return WAIT_OBJECT_0;
        continue;
      }
    }
    if (!infinite && Clock::now() >= deadline) return WAIT_TIMEOUT;
    // A pending transfer behind one of the events: carry it out here rather than
    // wait for the port's thread to finish it and wake us.
    std::shared_ptr<Pump> pump;
    for (auto &e : events)
      if ((pump = e->GetPump())) break;
    if (driven && driven != pump) {
      // Its transfer ended without ending this wait (another waiter took the event):
      // the port's own thread takes the work back.
      driven->Leave();
      driven = nullptr;
    }
    if (pump) {
      const bool sure = PollSet(polled, withFd, fd, fdEvents, fds);
      const size_t own = fds.size();
      if (pump->Drive(fds, polled, sure ? deadline : std::min(deadline, Clock::now() + Unsure))) {
        driven = pump;
        if (withFd) fdRevents = fds[own - 1].revents;
        continue;
      }
    }
    Clock::time_point wake;
    if (SpinOrPlanSleep(events, *self, realTime, deadline, spin, wake)) continue;
    if (!PollSet(polled, withFd, fd, fdEvents, fds)) wake = std::min(wake, Clock::now() + Unsure);
    for (Event *e : polled) e->AddSleeper();
    PollUntil(fds, wake);
    for (Event *e : polled) e->RemoveSleeper();
    if (withFd) fdRevents = fds.back().revents;
  }
}

}  // namespace
}  // namespace detail

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR) {
  auto event = std::make_shared<detail::Event>(bManualReset != FALSE, bInitialState != FALSE);
  return detail::InsertHandle(std::move(event));
}

BOOL SetEvent(HANDLE hEvent) {
  auto e = detail::Lookup<detail::Event>(hEvent);
  if (!e) return detail::Fail(ERROR_INVALID_HANDLE, FALSE);
  e->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
  auto e = detail::Lookup<detail::Event>(hEvent);
  if (!e) return detail::Fail(ERROR_INVALID_HANDLE, FALSE);
  e->Reset();
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return detail::Wait(1, &hHandle, FALSE, dwMilliseconds);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE *lpHandles, BOOL bWaitAll,
                             DWORD dwMilliseconds) {
  return detail::Wait(nCount, lpHandles, bWaitAll, dwMilliseconds);
}

DWORD WaitForMultipleObjectsAndFd(DWORD nCount, const HANDLE *lpHandles, int fd, short fdEvents,
                                  DWORD dwMilliseconds) {
  return detail::Wait(nCount, lpHandles, FALSE, dwMilliseconds, fd, fdEvents);
}

}  // namespace win
