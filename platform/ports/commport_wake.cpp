// The port's wake-ups: who drives it when (its I/O thread, or a waiter that drives
// it through its event), when each wakes next, what it tells the threads that wait
// for it, and the low-latency hold while transfers run. The port's Windows behaviour
// is commport.cpp.
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>

#include "platform/ports/commport.h"
#include "platform/ports/waithint.h"
#include "platform/ports/wakelatency.h"
#include "platform/ports/wiretimer.h"
#include "platform/win/wakefd.h"

namespace win::detail {
namespace {

// How often lines are re-read when the backend cannot signal their changes: while a
// write waits for CTS, and otherwise while line events are watched.
constexpr auto FlowPoll = std::chrono::milliseconds(2);
constexpr auto ModemPoll = std::chrono::milliseconds(10);
constexpr auto TxEmptyPoll = std::chrono::milliseconds(2);
// How long the low-latency request outlives the last transfer. The exchanges of one
// card command follow each other within milliseconds; a command's final message box
// or the next click leaves the CPUs free to sleep again.
constexpr auto LatencyLinger = std::chrono::milliseconds(500);
// A waiter that stops driving the port usually drives it again within a character's
// time or two (the next transfer of a byte-by-byte exchange): the I/O thread, which
// stood down for it, takes the port back only once this long has passed without a
// driver, rather than be woken (and wake a CPU) twice per transfer. Whatever falls
// due meanwhile without a driver waits at most this long.
constexpr auto HandBack = std::chrono::milliseconds(2);

}  // namespace

void CommPort::Wake() {
  const Clock::time_point now = Clock::now();
  if (driving_) {
    if (NextWake(now) < driveDue_) platform::Poke(driveFd_);
    return;
  }
  // Standing down, the I/O thread takes the port back by itself soon enough.
  if (ioStandsDown_) return;
  if (NextWake(now) < ioDue_) platform::Poke(wakeFd_);
}

void CommPort::SleepUntil(std::unique_lock<std::mutex> &lock, std::vector<pollfd> &fds,
                          Clock::time_point due, bool wireDue) {
  lock.unlock();
  SleepUntilDue(fds.data(), fds.size(), due, wireDue);
  lock.lock();
}

// ---- the I/O thread ----

void CommPort::Loop() {
  // Paced simulated lines and time-outs wake this thread by timer; the default 50 us
  // of timer slack would be added to every simulated character.
  prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
  std::unique_lock lock(mutex_);
  std::vector<pollfd> fds;
  while (!closing_) {
    // The backend is watched whenever no waiter drives, as a driver's queue fills
    // whatever the program does; while one drives, the backend and the times are its
    // to keep (it takes the backend's news), and this thread stands down until it has
    // left for HandBack.
    Clock::time_point now = Clock::now();
    Clock::time_point due = Clock::time_point::max();
    bool wireDue = false;
    ioStandsDown_ = driving_ || now < leftAt_ + HandBack;
    if (ioStandsDown_) {
      due = driving_ ? now + HandBack : leftAt_ + HandBack;
    } else {
      Progress(now);
      due = NextWake(now);
      wireDue = due != Clock::time_point::max() && due == line_->NextArrival();
    }
    ioDue_ = due;
    if (ioStandsDown_) ThisThreadHint()->SetDue(WaitHint::Unknown);
    else PublishExpectation(due);
    fds.assign({{wakeFd_, POLLIN, 0}, {dead_ || ioStandsDown_ ? -1 : line_->WaitFd(), POLLIN, 0}});
    if (fds[1].fd < 0) fds.pop_back();
    SleepUntil(lock, fds, due, wireDue);
    ThisThreadHint()->SetDue(WaitHint::Awake);
    ioDue_ = Clock::time_point::max();
    if (fds[0].revents & POLLIN) platform::Drain(wakeFd_);
    if (fds.size() > 1 && fds[1].revents != 0 && !dead_) {
      line_->Woke(fds[1].revents);
      // A waiter began to drive meanwhile: the news are its to act on.
      if (driving_) platform::Poke(driveFd_);
    }
  }
  ioStandsDown_ = false;
}

// ---- a waiter that drives ----

bool CommPort::Drive(std::vector<pollfd> &fds, const std::vector<Event *> &sleepers,
                     Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  const auto self = std::this_thread::get_id();
  if (closing_ || dead_) {
    if (driving_ && driver_ == self) {
      driving_ = false;
      completed_.notify_all();
    }
    return false;
  }
  if (driving_ && driver_ != self) return false;
  if (!driving_) {
    driving_ = true;
    driver_ = self;
    PreferQuickWakeups();
    // The I/O thread stands down now rather than wake for what falls due and race
    // the waiter for it, or take the backend's news from it (unless it stands down
    // still, since a driver left).
    if (!ioStandsDown_) platform::Poke(wakeFd_);
  }
  Clock::time_point now = Clock::now();
  const uint64_t before = completions_;
  Progress(now);
  // Something completed (the waiter looks at its events), or the device went.
  if (completions_ != before || dead_) return true;
  const Clock::time_point due = std::min(NextWake(now), deadline);
  const bool wireDue = due != Clock::time_point::max() && due == line_->NextArrival();
  driveDue_ = due;
  PublishExpectation(due);
  const size_t own = fds.size();
  fds.push_back({driveFd_, POLLIN, 0});
  fds.push_back({line_->WaitFd(), POLLIN, 0});
  for (Event *e : sleepers) e->AddSleeper();
  SleepUntil(lock, fds, due, wireDue);
  for (Event *e : sleepers) e->RemoveSleeper();
  driveDue_ = Clock::time_point::max();
  if (fds[own].revents & POLLIN) platform::Drain(driveFd_);
  const short news = fds[own + 1].revents;
  if (fds[own + 1].fd >= 0 && news != 0 && !dead_) line_->Woke(news);
  if (!closing_) Progress(Clock::now());
  return true;
}

void CommPort::Leave() {
  std::lock_guard lock(mutex_);
  if (!driving_ || driver_ != std::this_thread::get_id()) return;
  driving_ = false;
  driver_ = {};
  completed_.notify_all();  // Closed waits for the driver to leave
  // The I/O thread takes up the backend and the times after HandBack, unless a
  // driver comes back first.
  leftAt_ = Clock::now();
}

Clock::time_point CommPort::NextWake(Clock::time_point now) {
  if (dead_) return Clock::time_point::max();
  Clock::time_point due = line_->NextDue();
  if (!reads_.empty() && reads_.front()->started) {
    const Op &r = *reads_.front();
    due = std::min(due, r.total);
    if (r.done > 0) due = std::min(due, r.interval);
  }
  if (!writes_.empty() && writes_.front()->started) due = std::min(due, writes_.front()->total);
  if (line_->NeedsModemPolling()) {
    if (flowHold_) due = std::min(due, now + FlowPoll);
    else if (mask_ & ModemEvents) due = std::min(due, now + ModemPoll);
  }
  if (txPending_ && (mask_ & EV_TXEMPTY)) due = std::min(due, now + TxEmptyPoll);
  if (latencyHeld_ && reads_.empty() && writes_.empty())
    due = std::min(due, lastTransfer_ + LatencyLinger);
  return due;
}

// What the thread that sleeps until due tells the threads that wait for the events it
// sets (waithint.h). While a read or write is pending: the moment it may complete the
// transfer (a character arrives, the transmitter takes the next byte, a time-out ends
// it), or one to look again when a byte only reaches the device then, which answers
// (or not) after some delay. Nothing is expected of it when no transfer is pending.
void CommPort::PublishExpectation(Clock::time_point due) {
  WaitHint &hint = *ThisThreadHint();
  // Where this thread sleeps, and likely wakes: a waiter on the same CPU does not spin.
  hint.NoteCpu();
  if (due == Clock::time_point::max() || (reads_.empty() && writes_.empty())) {
    hint.SetDue(WaitHint::Unknown);
    return;
  }
  const bool delivery = writes_.empty() && due == line_->NextDue() && due != line_->NextArrival();
  hint.SetDue(WaitHint::Ticks(due), !delivery);
}

void CommPort::NoteTransfer(Clock::time_point now) {
  PreferQuickWakeups();
  lastTransfer_ = now;
  if (!latencyHeld_) {
    latencyHeld_ = true;
    HoldWakeLatency();
  }
}

// Ends the request: at once (idleOnly false), or once the port has had no transfer
// pending for LatencyLinger.
void CommPort::EndLatencyHold(bool idleOnly, Clock::time_point now) {
  if (!latencyHeld_) return;
  if (idleOnly && (!reads_.empty() || !writes_.empty() || now < lastTransfer_ + LatencyLinger))
    return;
  latencyHeld_ = false;
  ReleaseWakeLatency();
}

// A synchronous transfer (a handle opened without overlapped I/O, or no record) is
// carried out by its caller, as a waiter on an event carries its pending transfer
// (Drive): the byte that completes it arrives in this thread, with no hand-over to
// the port's thread and back (a futex wake and two waits a byte). While another
// waiter drives, it waits for the completion instead.
void CommPort::AwaitSynchronous(std::unique_lock<std::mutex> &lock, const OpPtr &op) {
  std::vector<pollfd> fds;
  bool drove = false;
  while (!op->complete) {
    lock.unlock();
    fds.clear();
    const bool driving = Drive(fds, {}, Clock::time_point::max());
    lock.lock();
    if (driving) {
      drove = true;
      continue;
    }
    completed_.wait(lock, [&] { return op->complete || !driving_ || closing_; });
    if (closing_) completed_.wait(lock, [&] { return op->complete; });
  }
  if (drove) {
    lock.unlock();
    Leave();
    lock.lock();
  }
}

}  // namespace win::detail
