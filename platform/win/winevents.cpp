// Events and the waits on them; how a wait passes its time may be decided above
// (waitseam.h).
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/win/wakefd.h"
#include "platform/win/waitseam.h"
#include "platform/win/winhandles.h"

namespace win {
namespace detail {
namespace {

using Clock = std::chrono::steady_clock;

constinit std::atomic<WaitSeam *> seam{nullptr};

}  // namespace

void InstallWaitSeam(WaitSeam *s) { seam.store(s, std::memory_order_release); }

WaitSeam *InstalledWaitSeam() { return seam.load(std::memory_order_acquire); }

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
  WaitSeam *const above = InstalledWaitSeam();
  const std::shared_ptr<WaitParty> *self = above ? &above->Setting() : nullptr;
  std::lock_guard lock(mutex_);
  if (self && setters_[0] != *self) {
    setters_[1] = std::move(setters_[0]);
    setters_[0] = *self;
  }
  if (signalled_) return;
  signalled_ = true;
  if (!sleepers_.empty() && !armed_) {
    Arm();
    for (WaitParty *p : sleepers_)
      if (p) p->Woken();
    if (above) above->WokeSleepers();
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

namespace {

// The sleeper is the seam's party for the calling thread; without a seam a null one
// still counts, as a thread in poll() on fd_.
WaitParty *ThisSleeper() {
  WaitSeam *const above = InstalledWaitSeam();
  return above ? above->Sleeper() : nullptr;
}

}  // namespace

void Event::AddSleeper() {
  WaitParty *const self = ThisSleeper();
  std::lock_guard lock(mutex_);
  sleepers_.push_back(self);
  if (signalled_) Arm();  // set since the last look: poll() returns at once
}

void Event::RemoveSleeper() {
  WaitParty *const self = ThisSleeper();
  std::lock_guard lock(mutex_);
  auto it = std::find(sleepers_.begin(), sleepers_.end(), self);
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

void Event::SetSource(std::weak_ptr<EventSource> source) {
  std::lock_guard lock(mutex_);
  hasSource_ = !source.expired();
  source_ = std::move(source);
}

std::shared_ptr<EventSource> Event::GetSource() {
  if (!hasSource_.load(std::memory_order_relaxed)) return nullptr;
  std::lock_guard lock(mutex_);
  return source_.lock();
}

void Event::Setters(std::shared_ptr<WaitParty> (&setters)[2]) {
  std::lock_guard lock(mutex_);
  setters[0] = setters_[0];
  setters[1] = setters_[1];
}

bool Event::Signalled() {
  std::lock_guard lock(mutex_);
  return signalled_;
}

namespace {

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

}  // namespace

bool WaitRound::PollSet() {
  fds.clear();
  bool sure = true;
  for (Event *e : polled) {
    const int efd = e->Fd();
    sure = sure && efd >= 0;
    fds.push_back({efd, POLLIN, 0});
  }
  if (fd >= 0) fds.push_back({fd, fdEvents, 0});
  return sure;
}

void WaitRound::Sleep(Clock::time_point wake) {
  if (!PollSet()) wake = std::min(wake, Clock::now() + Unsure);
  for (Event *e : polled) e->AddSleeper();
  PollUntil(fds, wake);
  for (Event *e : polled) e->RemoveSleeper();
  if (fd >= 0) fdRevents = fds.back().revents;
}

namespace {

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
  // sleeping poll()'s. A round that does not sleep in poll() (waitseam.h) may not look
  // at it, but the poll() that follows returns at once when it is ready.
  short fdRevents = 0;
  if (withFd) {
    pollfd p{fd, fdEvents, 0};
    if (poll(&p, 1, 0) > 0) fdRevents = p.revents;
  }
  // How the wait passes its time, when a room above decides it (waitseam.h).
  WaitSeam *const above = InstalledWaitSeam();
  const std::unique_ptr<WaitPass> pass = above ? above->Begin() : nullptr;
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
    WaitRound round{events, polled, fd, fdEvents, deadline, fds, fdRevents};
    if (pass) pass->Round(round);
    else round.Sleep(deadline);
    fdRevents = round.fdRevents;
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
