// Events and the waits on them.
#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/win/wakefd.h"
#include "platform/win/winhandles.h"

namespace win {
namespace detail {

Event::Event(int fd, bool manualReset, bool signalled) : fd_(fd), manualReset_(manualReset) {
  if (signalled) Set();
}

Event::~Event() { close(fd_); }

void Event::Arm() {
  if (armed_) return;
  armed_ = true;
  platform::Poke(fd_);
}

void Event::Disarm() {
  if (!armed_) return;
  armed_ = false;
  platform::Drain(fd_);
}

void Event::Set() {
  std::lock_guard lock(mutex_);
  if (signalled_) return;
  signalled_ = true;
  if (sleepers_ > 0) Arm();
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
  ++sleepers_;
  if (signalled_) Arm();  // set since the last look: poll() returns at once
}

void Event::RemoveSleeper() {
  std::lock_guard lock(mutex_);
  --sleepers_;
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

bool Event::Signalled() {
  std::lock_guard lock(mutex_);
  return signalled_;
}

namespace {

using Clock = std::chrono::steady_clock;

// Before a waiter sleeps it watches its events for a few microseconds. The transfers
// hand every byte from thread to thread and back; an answer usually comes within that
// time, and a thread put to sleep costs tens of microseconds to wake on an idle machine.
constexpr auto Spin = std::chrono::microseconds(60);

void SpinUntilSignalled(const std::vector<std::shared_ptr<Event>> &events, Clock::time_point deadline) {
  Clock::time_point until = std::min(deadline, Clock::now() + Spin);
  do {
    for (auto &e : events)
      if (e->MaybeSignalled()) return;
    sched_yield();
  } while (Clock::now() < until);
}

// A real-time thread does not spin: it would hold off the fair-scheduled thread it
// waits for when the system woke that one on its CPU (as it likes to, next to the
// thread that woke it), until the spin is over.
bool RealTime() {
  const int policy = sched_getscheduler(0);
  return policy == SCHED_FIFO || policy == SCHED_RR;
}

// Waits until one of fds is readable or the deadline (none for INFINITE) passes.
void PollUntil(std::vector<pollfd> &fds, bool infinite, Clock::time_point deadline) {
  int ms = -1;
  if (!infinite) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    ms = left < 0 ? 0 : static_cast<int>(left);
  }
  for (auto &p : fds) p.revents = 0;
  // EINTR simply comes back to the caller's loop, which checks again.
  poll(fds.data(), fds.size(), ms);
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
  const Clock::time_point deadline = infinite ? Clock::time_point::max()
                                              : Clock::now() + std::chrono::milliseconds(ms);
  std::vector<pollfd> fds;
  std::vector<Event *> polled;  // the event behind each of fds (the descriptor comes last)
  // What the descriptor showed at the last look: a look of its own at first, then the
  // sleeping poll()'s. The spin between the two does not look at it, but the poll()
  // that follows the spin returns at once when it is ready.
  short fdRevents = 0;
  if (withFd) {
    pollfd p{fd, fdEvents, 0};
    if (poll(&p, 1, 0) > 0) fdRevents = p.revents;
  }
  bool spun = false;
  // The work this thread carries while it waits (see Pump), left when the wait ends.
  std::shared_ptr<Pump> driven;
  struct LeaveOnReturn {
    std::shared_ptr<Pump> &pump;
    ~LeaveOnReturn() {
      if (pump) pump->Leave();
    }
  } leave{driven};
  for (;;) {
    fds.clear();
    polled.clear();
    if (!waitAll) {
      for (DWORD i = 0; i < count; ++i)
        if (events[i]->TryTake()) return WAIT_OBJECT_0 + i;
      if (withFd) {
        if (fdRevents & POLLNVAL) return Fail(ERROR_INVALID_HANDLE, WAIT_FAILED);
        if (DescriptorReady(fdRevents, fdEvents)) return WAIT_OBJECT_0 + count;
      }
      for (auto &e : events) {
        fds.push_back({e->Fd(), POLLIN, 0});
        polled.push_back(e.get());
      }
    } else {
      // All at once: a first look, then taking them together under their locks. An
      // event taken by another waiter between the two just sends us round again.
      bool all = true;
      for (auto &e : events) {
        if (!e->Signalled()) {
          all = false;
          fds.push_back({e->Fd(), POLLIN, 0});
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
      if (withFd) fds.push_back({fd, fdEvents, 0});
      const size_t own = fds.size();
      if (pump->Drive(fds, polled, deadline)) {
        driven = pump;
        if (withFd) fdRevents = fds[own - 1].revents;
        continue;
      }
      if (withFd) fds.pop_back();
    }
    if (!spun && !events.empty() && !RealTime()) {
      spun = true;
      SpinUntilSignalled(events, deadline);
      continue;
    }
    if (withFd) fds.push_back({fd, fdEvents, 0});
    for (Event *e : polled) e->AddSleeper();
    PollUntil(fds, infinite, deadline);
    for (Event *e : polled) e->RemoveSleeper();
    if (withFd) fdRevents = fds.back().revents;
  }
}

}  // namespace
}  // namespace detail

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR) {
  int fd = platform::NewWakeFd();
  if (fd < 0) return detail::Fail(detail::ErrorFromErrno(errno), HANDLE{nullptr});
  auto event = std::make_shared<detail::Event>(fd, bManualReset != FALSE, bInitialState != FALSE);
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
