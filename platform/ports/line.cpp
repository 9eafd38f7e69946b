// The native line: the backend's bytes and lines, by deadlines or without waiting,
// with the byte trace written as the comm layer writes it.
#include "platform/ports/line.h"

#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/ports/opener.h"
#include "platform/ports/portmap.h"
#include "platform/ports/wiretimer.h"
#include "platform/ports/wakelatency.h"
#include "platform/win/win32.h"

namespace port {
namespace {

using win::detail::PortBackend;
using win::detail::PortTrace;

constexpr Clock::time_point Never = Clock::time_point::max();
// A tty's transmitter that took nothing says no more about when it will: it is asked
// again this soon.
constexpr auto SendRetry = std::chrono::milliseconds(1);
// A timer wake-up after a long sleep comes later than one after a character's time,
// which is what the wire timer learns from: a sleep for several bytes ends this long
// before the last of them, and the last stretch is slept as for one byte.
constexpr auto FinalApproach = std::chrono::milliseconds(1);

// The default 50 us of timer slack would be added to every timed wake-up, and so to
// every character of a byte-by-byte exchange.
void FineTimers() {
  thread_local bool done = false;
  if (done) return;
  done = true;
  prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
}

int Sleep(pollfd *fds, size_t count, Clock::time_point due, bool wireDue) {
  return win::detail::SleepUntilDue(fds, count, due, wireDue);
}

}  // namespace

Line::Line(std::unique_ptr<PortBackend> backend, PortTrace trace)
    : backend_(std::move(backend)), trace_(trace) {
  const win::LineSettings s = backend_->Settings();
  parity_ = s.parity;
  if (trace_) {
    // The port as the opening left it: the trace starts from a known state.
    trace_.Settings(s, win::detail::FlowNone);
    trace_.OutputLine("rts", true);
    trace_.OutputLine("dtr", true);
    tracedModemKnown_ = backend_->ModemStatus(tracedModem_) == 0;
    if (tracedModemKnown_) trace_.InputLines(0, tracedModem_, true);
  }
}

Line::~Line() { Close(); }

void Line::Close() {
  if (closed_) return;
  closed_ = true;
  if (latencyHeld_) win::detail::ReleaseWakeLatency();
  latencyHeld_ = false;
  backend_->Close();
  trace_.Closed();
  gone_ = true;
  goneError_ = win::ERROR_INVALID_HANDLE;
}

std::unique_ptr<Line> Line::Open(const std::string &name, uint32_t &error) {
  win::detail::OpenedPort opened;
  if (!win::detail::OpenByName(name.c_str(), win::GENERIC_READ | win::GENERIC_WRITE, win::OPEN_EXISTING,
                               opened)) {
    error = win::GetLastError();
    return nullptr;
  }
  if (!opened.backend) {
    // It opened, but it is no serial port (the opening's record says so).
    close(opened.fd);
    error = win::ERROR_INVALID_FUNCTION;
    return nullptr;
  }
  error = 0;
  return std::make_unique<Line>(std::move(opened.backend), opened.trace);
}

// ---- settings and lines ----

win::LineSettings Line::Settings() { return backend_->Settings(); }

bool SettingsPossible(const win::LineSettings &s) {
  return s.baudRate != 0 && s.dataBits >= 5 && s.dataBits <= 8 && s.parity <= win::SPACEPARITY &&
         s.stopBits <= win::TWOSTOPBITS && (s.stopBits != win::ONE5STOPBITS || s.dataBits == 5) &&
         (s.stopBits != win::TWOSTOPBITS || s.dataBits != 5);
}

uint32_t Line::Configure(const win::LineSettings &asked, uint8_t flow) {
  if (!SettingsPossible(asked)) return win::ERROR_INVALID_PARAMETER;
  if (gone_) return goneError_;
  // Settings asked for are meant, whatever the ones in force were copied from: one
  // the device never told (assumed) is sent all the same.
  win::LineSettings settings = asked;
  settings.assumed = false;
  const bool changed = !(backend_->Settings() == settings);
  if (changed) {
    const uint32_t r = backend_->Configure(settings);
    if (r != 0) return r;
    parity_ = settings.parity;
  }
  if (trace_ && (changed || flow != flow_)) trace_.Settings(settings, flow);
  flow_ = flow;
  return 0;
}

uint32_t Line::SetRts(bool on) {
  if (gone_) return goneError_;
  const uint32_t r = backend_->SetRts(on);
  if (r == 0) trace_.OutputLine("rts", on);
  return r;
}

uint32_t Line::SetDtr(bool on) {
  if (gone_) return goneError_;
  const uint32_t r = backend_->SetDtr(on);
  if (r == 0) trace_.OutputLine("dtr", on);
  return r;
}

uint32_t Line::SetBreak(bool on) {
  if (gone_) return goneError_;
  const uint32_t r = backend_->SetBreak(on);
  if (r == 0) trace_.OutputLine("break", on);
  return r;
}

uint32_t Line::ModemStatus(uint32_t &status, bool traced) {
  if (gone_) return goneError_;
  const uint32_t r = backend_->ModemStatus(status);
  if (r == 0 && traced) TraceInputLines(status);
  return r;
}

void Line::TraceInputLines(uint32_t status) {
  if (!trace_) return;
  trace_.InputLines(tracedModem_, status, !tracedModemKnown_);
  tracedModem_ = status;
  tracedModemKnown_ = true;
}

bool Line::NeedsModemPolling() { return !gone_ && backend_->NeedsModemPolling(); }

// ---- taking bytes in ----

bool Line::TakeIn(size_t want) {
  if (gone_) return false;
  if (batch_.begin < batch_.end || batch_.errors != 0) return true;
  uint32_t errors = 0, error = 0;
  const long n = backend_->Receive(batch_.bytes, std::min(want, sizeof batch_.bytes), errors, error);
  if (n < 0) {
    MarkGone(error ? error : win::ERROR_BAD_COMMAND);
    return false;
  }
  if (n == 0 && errors == 0) {
    // A hang-up with nothing to read: the device is gone (a pulled USB adapter keeps
    // reporting it, so it must not send the caller round again).
    if (hangup_) {
      MarkGone(win::ERROR_BAD_COMMAND);
      return false;
    }
    return true;
  }
  hangup_ = false;
  batch_.begin = 0;
  batch_.end = static_cast<size_t>(n);
  batch_.errors = errors;
  if (trace_) {
    for (size_t i = 0; i < batch_.end; ++i)
      trace_.Received(batch_.bytes[i], parity_, i + 1 == batch_.end ? errors : 0);
    if (n == 0) trace_.LineError(errors);
  }
  return true;
}

Transfer Line::Take(uint8_t *data, size_t n) {
  Transfer t;
  const size_t left = batch_.end - batch_.begin;
  t.count = std::min(left, n);
  if (t.count > 0) std::memcpy(data, batch_.bytes + batch_.begin, t.count);
  batch_.begin += t.count;
  // The errors go with the batch's last byte, or alone when it had none.
  if (batch_.begin == batch_.end && (t.count > 0 || left == 0)) t.errors = std::exchange(batch_.errors, 0);
  return t;
}

size_t Line::Queued() const { return batch_.end - batch_.begin; }

void Line::Drain() {
  for (;;) {
    if (!TakeIn(sizeof batch_.bytes)) return;
    if (batch_.begin == batch_.end && batch_.errors == 0) return;
    pending_ |= batch_.errors;
    batch_ = {};
  }
}

void Line::MarkGone(uint32_t error) {
  goneReason_ = backend_->GoneReason();
  trace_.Gone(error, goneReason_);
  win::detail::NoteGoneReason(goneReason_);
  gone_ = true;
  goneError_ = error;
}

// ---- non-waiting transfers ----

Transfer Line::TryReceive(uint8_t *data, size_t n) {
  if (!TakeIn(n)) return {0, 0, Status::Gone};
  return Take(data, n);
}

Transfer Line::TrySend(const uint8_t *data, size_t n) {
  if (gone_) return {0, 0, Status::Gone};
  uint32_t error = 0;
  const long r = backend_->Send(data, n, error);
  if (r < 0) {
    MarkGone(error ? error : win::ERROR_BAD_COMMAND);
    return {0, 0, Status::Gone};
  }
  if (trace_)
    for (long i = 0; i < r; ++i) trace_.Sent(data[i], parity_);
  return {static_cast<size_t>(r), 0, Status::Done};
}

bool Line::OutputEmpty() { return gone_ || backend_->OutputEmpty(); }

int Line::WaitFd() { return gone_ ? -1 : backend_->WaitFd(); }

void Line::Woke(short revents) {
  if (gone_ || revents == 0) return;
  backend_->Acknowledge();
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) hangup_ = true;
}

Clock::time_point Line::NextDue() { return gone_ ? Never : backend_->NextDue(); }

Clock::time_point Line::NextArrival() { return gone_ ? Never : backend_->NextArrival(); }

// ---- waiting transfers ----

// The thread that waits for the line's bytes is the one an exchange waits on: it gets
// quick wake-ups, and the CPUs stay ready to run it while the line is open.
void Line::NoteTransfer() {
  win::detail::PreferQuickWakeups();
  FineTimers();
  if (!latencyHeld_) {
    latencyHeld_ = true;
    win::detail::HoldWakeLatency();
  }
}

bool Line::Wait(pollfd *others, size_t count, Clock::time_point deadline) {
  return WaitFor(others, count, deadline, 1);
}

bool Line::WaitFor(pollfd *others, size_t count, Clock::time_point deadline, size_t awaited) {
  if (gone_ || Queued() > 0 || batch_.errors != 0) return true;
  Clock::time_point next = backend_->NextDue();
  Clock::time_point arrival = backend_->NextArrival();
  if (awaited > 1 && arrival != Never && next == arrival) {
    // A host byte due meanwhile reaches the device late, which costs the wire nothing:
    // the device's answer leaves from the moment that byte arrived.
    arrival = backend_->ArrivalOf(awaited, deadline - Clock::now());
    next = arrival;
  }
  const Clock::time_point due = std::min(deadline, next);
  const bool wireDue = due != Never && due == arrival;
  const int fd = backend_->WaitFd();
  pollfd local[4];
  std::vector<pollfd> many;
  pollfd *fds = local;
  if (count + 1 > std::size(local)) {
    many.resize(count + 1);
    fds = many.data();
  }
  std::copy_n(others, count, fds);
  fds[count] = {fd, POLLIN, 0};
  const size_t polled = fd >= 0 ? count + 1 : count;
  int ready = 0;
  const bool several = wireDue && awaited > 1;
  if (several && due - Clock::now() > 2 * FinalApproach) ready = Sleep(fds, polled, due - FinalApproach, false);
  if (ready == 0) ready = Sleep(fds, polled, due, wireDue);
  // Woken just before the last of several bytes: the rest is waited out here, or the
  // caller would take those before it and sleep once more for it.
  if (ready == 0 && several && Clock::now() < due) ready = Sleep(fds, polled, due, wireDue);
  for (size_t i = 0; i < count; ++i) others[i].revents = fds[i].revents;
  if (fd >= 0) Woke(fds[count].revents);
  return ready != 0 || next <= deadline;
}

Transfer Line::Receive(uint8_t *data, size_t n, Clock::time_point deadline, size_t awaited) {
  NoteTransfer();
  for (;;) {
    // What has arrived is taken whole: a burst costs one take, not one a byte.
    if (!TakeIn(sizeof batch_.bytes)) return {0, 0, Status::Gone};
    Transfer t = Take(data, n);
    if (t.count > 0 || t.errors != 0) return t;
    if (Clock::now() >= deadline) {
      trace_.Timeout(true, 0, n);
      t.status = Status::TimedOut;
      return t;
    }
    WaitFor(nullptr, 0, deadline, awaited);
  }
}

Transfer Line::Send(const uint8_t *data, size_t n, Clock::time_point deadline) {
  NoteTransfer();
  Transfer t;
  bool looked = false;
  for (;;) {
    const Transfer s = TrySend(data + t.count, n - t.count);
    t.count += s.count;
    if (s.status == Status::Gone) {
      t.status = Status::Gone;
      return t;
    }
    if (t.count == n) return t;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      trace_.Timeout(false, t.count, n);
      t.status = Status::TimedOut;
      return t;
    }
    if (s.count > 0) {
      looked = false;
      continue;
    }
    // The transmitter is full. A paced line takes the next byte once the one on the
    // wire has reached the device, which asking whether the output has gone lets it
    // see: asked once, and tried again at once, before a sleep to the next moment.
    // Bytes arriving meanwhile wait for the next receive.
    if (!looked) {
      looked = true;
      backend_->OutputEmpty();
      continue;
    }
    looked = false;
    Sleep(nullptr, 0, std::min({deadline, backend_->NextDue(), now + SendRetry}), false);
  }
}

// ---- purges and errors ----

bool Line::Purge(uint32_t what) {
  if (gone_) return false;
  // What has reached the backend is taken in first: a line error that came with a
  // byte the purge drops stays the caller's to see.
  if (what & ClearRx) {
    Drain();
    if (gone_) return false;
  }
  trace_.Purge(what);
  if (what & (ClearRx | ClearTx)) backend_->Purge(what & ClearRx, what & ClearTx);
  return true;
}

uint32_t Line::ClearErrors() { return std::exchange(pending_, 0); }

}  // namespace port
