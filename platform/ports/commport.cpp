// The comm layer: overlapped transfers, COMMTIMEOUTS, line events and errors of one
// serial port handle, whatever backend carries the bytes. The Windows functions that
// reach it through a handle are in wincomm.cpp; who drives the port when, and its
// wake-ups, are in commport_wake.cpp.
#include "platform/ports/commport.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/ports/portmap.h"
#include "platform/ports/wakelatency.h"
#include "platform/win/wakefd.h"

namespace win::detail {
namespace {

// The line-status errors behind EV_ERR. A break is one too, as a UART's line status
// reports it (and the Windows serial driver with it): EV_BREAK and EV_ERR together.
constexpr DWORD StatusErrors = CE_FRAME | CE_OVERRUN | CE_RXPARITY | CE_BREAK;

// The flow control of a DCB, for the trace.
uint8_t TraceFlowOf(const DCB &dcb) {
  return static_cast<uint8_t>((dcb.fOutxCtsFlow ? FlowCts : 0) | (dcb.fOutxDsrFlow ? FlowDsr : 0) |
                              (dcb.fOutX || dcb.fInX ? FlowXonXoff : 0));
}

Clock::time_point After(Clock::time_point now, uint64_t ms) {
  return now + std::chrono::milliseconds(ms);
}

}  // namespace

CommPort::CommPort(std::unique_ptr<port::Line> line, bool overlapped)
    : line_(std::move(line)), overlapped_(overlapped) {
  LineSettings s = line_->Settings();
  dcb_.DCBlength = sizeof(DCB);
  dcb_.BaudRate = s.baudRate;
  dcb_.ByteSize = s.dataBits;
  dcb_.Parity = s.parity;
  dcb_.StopBits = s.stopBits;
  dcb_.fBinary = 1;
  dcb_.fParity = 1;
  // The lines stand as the opening left them: RTS and DTR on.
  dcb_.fDtrControl = DTR_CONTROL_ENABLE;
  dcb_.fRtsControl = RTS_CONTROL_ENABLE;
  dcb_.XonLim = 2048;
  dcb_.XoffLim = 512;
  dcb_.XonChar = 0x11;
  dcb_.XoffChar = 0x13;
  wakeFd_ = platform::NewWakeFd();
  driveFd_ = platform::NewWakeFd();
  io_ = std::thread([this] { Loop(); });
}

CommPort::~CommPort() {
  Closed();
  if (wakeFd_ >= 0) close(wakeFd_);
  if (driveFd_ >= 0) close(driveFd_);
}

void CommPort::Closed() {
  {
    std::unique_lock lock(mutex_);
    if (closing_) return;
    closing_ = true;
    FailAll(ERROR_OPERATION_ABORTED);
    done_.clear();
    EndLatencyHold(false, Clock::now());
    // A waiter that drives the port leaves the backend before it closes.
    platform::Poke(driveFd_);
    completed_.wait(lock, [&] { return !driving_; });
  }
  platform::Poke(wakeFd_);
  if (io_.joinable()) io_.join();
  line_->Close();
}

bool CommPort::Gone() const {
  if (!dead_) return false;
  SetLastError(deadError_);
  return true;
}

// ---- progress: everything that can happen now ----

void CommPort::Progress(Clock::time_point now) {
  if (dead_ || closing_) return;
  ReceiveInput(now);
  if (dead_) return;
  ServeReads(now);
  ServeWrites(now);
  if (dead_) return;
  if ((mask_ & ModemEvents) || !modemKnown_ || flowHold_) {
    uint32_t status;
    if (line_->ModemStatus(status) == 0) WatchModem(status);
  }
  if (txPending_ && writes_.empty() && line_->OutputEmpty()) {
    txPending_ = false;
    occurred_ |= EV_TXEMPTY;
  }
  DeliverEvents();
  EndLatencyHold(true, now);
}

void CommPort::ReceiveInput(Clock::time_point now) {
  uint8_t buffer[256];
  for (;;) {
    // Waiting reads take what came before more is queued, as a driver fills a pending
    // read first: a burst larger than the queue that arrived while the port was not
    // looked at (a busy machine) is no overrun while a read has room for it.
    if (!reads_.empty() && !inQueue_.empty()) ServeReads(now);
    // No more is taken than the queue has room for (one byte, to overflow, when it is
    // full): what waits in the device meanwhile is the next take's, after the
    // waiting reads have had what is queued.
    const size_t room = inQueue_.size() < inQueueSize_ ? inQueueSize_ - inQueue_.size() : 0;
    const port::Transfer t = line_->TryReceive(buffer, std::clamp<size_t>(room, 1, sizeof buffer));
    if (t.status == port::Status::Gone) {
      MarkDead(line_->GoneError());
      return;
    }
    const size_t n = t.count;
    const uint32_t errors = t.errors;
    if (n == 0 && errors == 0) return;
    bool dropAll = false;
    if (dcb_.fDsrSensitivity) {
      uint32_t status;
      dropAll = line_->ModemStatus(status, false) == 0 && !(status & MS_DSR_ON);
    }
    for (size_t i = 0; i < n; ++i) {
      bool last = i == n - 1;
      if (last && errors != 0) {
        // The bytes before the damaged one arrived sound: let waiting reads have
        // them before the error aborts anything.
        ServeReads(now);
        LineError(errors, now);
      }
      if (!dropAll) QueueByte(buffer[i], last ? errors : 0);
    }
    if (n == 0) {
      ServeReads(now);
      LineError(errors, now);
    }
    // A backend may end a batch before a line error that followed its bytes (an error
    // without a character comes alone): only an empty take means nothing is left.
  }
}

void CommPort::QueueByte(uint8_t byte, uint32_t errors) {
  if (dcb_.fNull && byte == 0) return;
  if (dcb_.fErrorChar && (errors & (CE_RXPARITY | CE_FRAME)))
    byte = static_cast<uint8_t>(dcb_.ErrorChar);
  if (inQueue_.size() >= inQueueSize_) {
    line_->Trace().LineError(CE_RXOVER);
    LineError(CE_RXOVER, Clock::now());
    return;
  }
  inQueue_.push_back(byte);
  occurred_ |= EV_RXCHAR;
  if (byte == static_cast<uint8_t>(dcb_.EvtChar)) occurred_ |= EV_RXFLAG;
}

void CommPort::LineError(uint32_t errors, Clock::time_point) {
  errors_ |= errors;
  if (errors & StatusErrors) occurred_ |= EV_ERR;
  if (errors & CE_BREAK) occurred_ |= EV_BREAK;
  if (Latched()) {
    FailQueue(reads_, ERROR_OPERATION_ABORTED);
    FailQueue(writes_, ERROR_OPERATION_ABORTED);
  }
}

void CommPort::StartRead(Op &op, Clock::time_point now) {
  op.started = true;
  const COMMTIMEOUTS &t = timeouts_;
  uint64_t total = 0;
  if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD)
    total = t.ReadTotalTimeoutConstant;  // first byte or the constant
  else
    total = uint64_t{t.ReadTotalTimeoutMultiplier} * op.want + t.ReadTotalTimeoutConstant;
  if (total != 0) op.total = After(now, total);
}

void CommPort::ServeReads(Clock::time_point now) {
  const COMMTIMEOUTS &t = timeouts_;
  const bool atOnce = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 &&
                      t.ReadTotalTimeoutConstant == 0;
  const bool firstByte = t.ReadIntervalTimeout == MAXDWORD &&
                         t.ReadTotalTimeoutMultiplier == MAXDWORD &&
                         t.ReadTotalTimeoutConstant != 0 && t.ReadTotalTimeoutConstant != MAXDWORD;
  const bool interval = t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != MAXDWORD;
  while (!reads_.empty()) {
    OpPtr op = reads_.front();
    if (Latched()) {
      reads_.pop_front();
      Complete(op, ERROR_OPERATION_ABORTED);
      continue;
    }
    if (!op->started) StartRead(*op, now);
    size_t take = std::min(inQueue_.size(), op->want - op->done);
    if (take > 0) {
      std::copy_n(inQueue_.begin(), take, op->data.begin() + static_cast<long>(op->done));
      inQueue_.erase(inQueue_.begin(), inQueue_.begin() + static_cast<long>(take));
      op->done += take;
      if (interval) op->interval = After(now, t.ReadIntervalTimeout);
    }
    const bool full = op->done == op->want || atOnce || (firstByte && op->done > 0);
    const bool late = now >= op->total || (op->done > 0 && now >= op->interval);
    if (!full && !late) return;
    if (!full) line_->Trace().Timeout(true, op->done, op->want);
    // Running out of time is no failure: the read completes with fewer bytes.
    reads_.pop_front();
    Complete(op, ERROR_SUCCESS);
  }
}

void CommPort::ServeWrites(Clock::time_point now) {
  const bool flow = dcb_.fOutxCtsFlow || dcb_.fOutxDsrFlow;
  flowHold_ = false;
  while (!writes_.empty()) {
    OpPtr op = writes_.front();
    if (Latched()) {
      writes_.pop_front();
      Complete(op, ERROR_OPERATION_ABORTED);
      continue;
    }
    if (!op->started) {
      op->started = true;
      uint64_t total = uint64_t{timeouts_.WriteTotalTimeoutMultiplier} * op->want +
                       timeouts_.WriteTotalTimeoutConstant;
      if (total != 0) op->total = After(now, total);
    }
    while (op->done < op->want) {
      if (flow) {
        // Output flow control in software: each byte goes out only while the line
        // allows it. Without modem lines (a pseudo-terminal) there is nothing to obey.
        uint32_t status;
        if (line_->ModemStatus(status, false) == 0 &&
            ((dcb_.fOutxCtsFlow && !(status & MS_CTS_ON)) ||
             (dcb_.fOutxDsrFlow && !(status & MS_DSR_ON)))) {
          flowHold_ = true;
          break;
        }
      }
      size_t chunk = flow ? 1 : op->want - op->done;
      const port::Transfer t = line_->TrySend(op->data.data() + op->done, chunk);
      if (t.status == port::Status::Gone) {
        MarkDead(line_->GoneError());
        return;
      }
      if (t.count == 0) break;
      op->done += t.count;
      txPending_ = true;
    }
    if (op->done < op->want && now < op->total) return;
    if (op->done < op->want) line_->Trace().Timeout(false, op->done, op->want);
    // A write that ran out of time completes with the bytes sent; the rest is dropped.
    writes_.pop_front();
    Complete(op, ERROR_SUCCESS);
  }
}

// Every reading of the input lines, by the comm layer or by the program, shows their
// changes in the trace.
void CommPort::WatchModem(uint32_t status) {
  if (modemKnown_) {
    uint32_t changed = status ^ modem_;
    if (changed & MS_CTS_ON) occurred_ |= EV_CTS;
    if (changed & MS_DSR_ON) occurred_ |= EV_DSR;
    if (changed & MS_RLSD_ON) occurred_ |= EV_RLSD;
    // A UART reports the ring indicator's trailing edge only.
    if ((changed & MS_RING_ON) && !(status & MS_RING_ON)) occurred_ |= EV_RING;
  }
  modemKnown_ = true;
  modem_ = status;
}

void CommPort::DeliverEvents() {
  DWORD events = occurred_ & mask_;
  occurred_ = 0;
  if (events == 0) return;
  if (wait_) {
    OpPtr op = std::move(wait_);
    op->mask = events | history_;
    history_ = 0;
    Complete(op, ERROR_SUCCESS);
  } else {
    history_ |= events;
  }
}

// ---- operations ----

CommPort::OpPtr CommPort::NewOp(Kind kind, LPOVERLAPPED overlapped) {
  auto op = std::make_shared<Op>();
  op->kind = kind;
  op->overlapped = overlapped;
  op->issuer = std::this_thread::get_id();
  if (overlapped) {
    // A record used again drops the uncollected result of its earlier operation.
    done_.remove_if([&](const OpPtr &o) { return o->overlapped == overlapped; });
    overlapped->Internal = STATUS_PENDING;
    overlapped->InternalHigh = 0;
    if (overlapped->hEvent) {
      op->event = Lookup<Event>(overlapped->hEvent);
      if (op->event) op->event->Reset();
    }
  }
  return op;
}

void CommPort::Complete(const OpPtr &op, DWORD status) {
  if (op->kind != Kind::Wait && latencyHeld_) lastTransfer_ = Clock::now();
  op->complete = true;
  op->status = status;
  ++completions_;
  done_.push_back(op);
  if (op->event) {
    op->event->SetSource({});
    op->event->Set();
  }
  completed_.notify_all();
}

void CommPort::FailQueue(std::deque<OpPtr> &queue, DWORD status) {
  std::deque<OpPtr> failed;
  failed.swap(queue);
  for (auto &op : failed) Complete(op, status);
}

void CommPort::FailAll(DWORD status) {
  FailQueue(reads_, status);
  FailQueue(writes_, status);
  if (wait_) Complete(std::exchange(wait_, nullptr), status);
}

void CommPort::MarkDead(DWORD error) {
  dead_ = true;
  deadError_ = error;
  FailAll(error);
}

// Issues op: serves it at once if it can finish now, else leaves it pending. The
// lock is held on entry and on return.
BOOL CommPort::Issue(std::unique_lock<std::mutex> &lock, const OpPtr &op, LPDWORD done) {
  Progress(Clock::now());
  // A pending read or write is completed by the thread that waits for its event, if
  // one does (Drive); the event tells it so.
  if (!op->complete && op->kind != Kind::Wait && op->event) op->event->SetSource(weak_from_this());
  // Whatever happened, the driver must plan its next wake-up anew (a byte that went
  // out at once still has to reach the device when its wire time is up).
  Wake();
  if (!op->complete && (!overlapped_ || op->overlapped == nullptr)) AwaitSynchronous(lock, op);
  if (op->complete) return Collect(op, done);
  if (done) *done = 0;
  return Fail(ERROR_IO_PENDING, FALSE);
}

BOOL CommPort::Collect(const OpPtr &op, LPDWORD done) {
  done_.remove(op);
  if (op->kind == Kind::Read && op->done > 0) std::memcpy(op->userBuffer, op->data.data(), op->done);
  if (op->kind == Kind::Wait && op->userMask) *op->userMask = op->mask;
  DWORD count = op->kind == Kind::Wait ? 0 : static_cast<DWORD>(op->done);
  if (op->overlapped) {
    op->overlapped->Internal = op->status;
    op->overlapped->InternalHigh = count;
  }
  if (done) *done = count;
  if (op->status != ERROR_SUCCESS) return Fail(op->status, FALSE);
  return TRUE;
}

BOOL CommPort::Read(LPVOID buffer, DWORD n, LPDWORD done, LPOVERLAPPED overlapped) {
  if (done) *done = 0;
  if (buffer == nullptr && n > 0) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::unique_lock lock(mutex_);
  if (Gone()) return FALSE;
  if (Latched()) return Fail(ERROR_OPERATION_ABORTED, FALSE);
  OpPtr op = NewOp(Kind::Read, overlapped);
  op->userBuffer = buffer;
  op->want = n;
  op->data.resize(n);
  reads_.push_back(op);
  NoteTransfer(Clock::now());
  return Issue(lock, op, done);
}

BOOL CommPort::Write(LPCVOID buffer, DWORD n, LPDWORD done, LPOVERLAPPED overlapped) {
  if (done) *done = 0;
  if (buffer == nullptr && n > 0) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::unique_lock lock(mutex_);
  if (Gone()) return FALSE;
  if (Latched()) return Fail(ERROR_OPERATION_ABORTED, FALSE);
  OpPtr op = NewOp(Kind::Write, overlapped);
  op->want = n;
  if (n > 0) op->data.assign(static_cast<const uint8_t *>(buffer), static_cast<const uint8_t *>(buffer) + n);
  writes_.push_back(op);
  NoteTransfer(Clock::now());
  return Issue(lock, op, done);
}

BOOL CommPort::WaitEvent(LPDWORD mask, LPOVERLAPPED overlapped) {
  if (mask == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::unique_lock lock(mutex_);
  if (Gone()) return FALSE;
  if (wait_ || mask_ == 0) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  OpPtr op = NewOp(Kind::Wait, overlapped);
  op->userMask = mask;
  wait_ = op;
  if (history_ != 0) {
    // Events that came since the last wait end this one at once.
    wait_ = nullptr;
    op->mask = history_;
    history_ = 0;
    Complete(op, ERROR_SUCCESS);
  }
  return Issue(lock, op, nullptr);
}

BOOL CommPort::Result(LPOVERLAPPED overlapped, LPDWORD done, BOOL wait) {
  if (overlapped == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::unique_lock lock(mutex_);
  auto find = [&]() -> OpPtr {
    for (auto &op : done_)
      if (op->overlapped == overlapped) return op;
    for (auto &op : reads_)
      if (op->overlapped == overlapped) return op;
    for (auto &op : writes_)
      if (op->overlapped == overlapped) return op;
    if (wait_ && wait_->overlapped == overlapped) return wait_;
    return nullptr;
  };
  OpPtr op = find();
  if (!op) {
    // Collected before, or completed at once: the record holds the outcome.
    if (overlapped->Internal == STATUS_PENDING) return Fail(ERROR_IO_INCOMPLETE, FALSE);
    if (done) *done = static_cast<DWORD>(overlapped->InternalHigh);
    if (overlapped->Internal != ERROR_SUCCESS)
      return Fail(static_cast<DWORD>(overlapped->Internal), FALSE);
    return TRUE;
  }
  if (!op->complete) {
    if (!wait) {
      if (done) *done = static_cast<DWORD>(op->done);
      return Fail(ERROR_IO_INCOMPLETE, FALSE);
    }
    completed_.wait(lock, [&] { return op->complete; });
  }
  return Collect(op, done);
}

BOOL CommPort::Cancel(bool thisThread, LPOVERLAPPED overlapped) {
  std::lock_guard lock(mutex_);
  const auto self = std::this_thread::get_id();
  bool any = false;
  auto matches = [&](const OpPtr &op) {
    if (overlapped) return op->overlapped == overlapped;
    return !thisThread || op->issuer == self;
  };
  for (auto *queue : {&reads_, &writes_}) {
    for (auto it = queue->begin(); it != queue->end();) {
      if (matches(*it)) {
        OpPtr op = *it;
        it = queue->erase(it);
        Complete(op, ERROR_OPERATION_ABORTED);
        any = true;
      } else {
        ++it;
      }
    }
  }
  if (wait_ && matches(wait_)) {
    Complete(std::exchange(wait_, nullptr), ERROR_OPERATION_ABORTED);
    any = true;
  }
  if (overlapped && !any) return Fail(ERROR_NOT_FOUND, FALSE);
  return TRUE;
}

// ---- settings and lines ----

BOOL CommPort::GetState(DCB &dcb) {
  std::lock_guard lock(mutex_);
  if (Gone()) return FALSE;
  LineSettings s = line_->Settings();
  dcb = dcb_;
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = s.baudRate;
  dcb.ByteSize = s.dataBits;
  dcb.Parity = s.parity;
  dcb.StopBits = s.stopBits;
  return TRUE;
}

BOOL CommPort::SetState(const DCB &dcb) {
  LineSettings s{dcb.BaudRate, dcb.Parity, dcb.ByteSize, dcb.StopBits};
  if (!port::SettingsPossible(s)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // Software flow control and the handshaking modes of the control lines are not
  // carried out here: refuse them rather than pretend.
  if (dcb.fOutX || dcb.fInX || dcb.fDtrControl == DTR_CONTROL_HANDSHAKE ||
      dcb.fRtsControl == RTS_CONTROL_HANDSHAKE || dcb.fRtsControl == RTS_CONTROL_TOGGLE)
    return Fail(ERROR_NOT_SUPPORTED, FALSE);
  std::lock_guard lock(mutex_);
  if (Gone()) return FALSE;
  // The line applies and traces what changed, the flow control it does not carry out
  // as well.
  DWORD r = line_->Configure(s, TraceFlowOf(dcb));
  if (r != 0) return Fail(r, FALSE);
  // As the Windows driver does, a control line is set only when its mode changes,
  // so that applying settings between bytes leaves the lines alone. A device without
  // control lines (a pseudo-terminal) has nothing to set; EscapeCommFunction and
  // GetCommModemStatus are where it says so.
  if (dcb.fDtrControl != dcb_.fDtrControl) {
    const bool on = dcb.fDtrControl == DTR_CONTROL_ENABLE;
    r = line_->SetDtr(on);
    if (r != 0 && r != ERROR_NOT_SUPPORTED) return Fail(r, FALSE);
    // The program's setting is traced even where the device has no such line.
    if (r != 0) line_->Trace().OutputLine("dtr", on);
  }
  if (dcb.fRtsControl != dcb_.fRtsControl) {
    const bool on = dcb.fRtsControl == RTS_CONTROL_ENABLE;
    r = line_->SetRts(on);
    if (r != 0 && r != ERROR_NOT_SUPPORTED) return Fail(r, FALSE);
    if (r != 0) line_->Trace().OutputLine("rts", on);
  }
  dcb_ = dcb;
  dcb_.DCBlength = sizeof(DCB);
  Progress(Clock::now());
  Wake();
  return TRUE;
}

BOOL CommPort::Setup(DWORD inQueue, DWORD) {
  if (inQueue == 0) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::lock_guard lock(mutex_);
  if (Gone()) return FALSE;
  inQueueSize_ = inQueue;
  return TRUE;
}

BOOL CommPort::GetTimeouts(COMMTIMEOUTS &timeouts) {
  std::lock_guard lock(mutex_);
  timeouts = timeouts_;
  return TRUE;
}

BOOL CommPort::SetTimeouts(const COMMTIMEOUTS &timeouts) {
  if (timeouts.ReadIntervalTimeout == MAXDWORD && timeouts.ReadTotalTimeoutMultiplier == MAXDWORD &&
      timeouts.ReadTotalTimeoutConstant == MAXDWORD)
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::lock_guard lock(mutex_);
  if (Gone()) return FALSE;
  timeouts_ = timeouts;
  return TRUE;
}

BOOL CommPort::SetMask(DWORD mask) {
  std::lock_guard lock(mutex_);
  if (Gone()) return FALSE;
  mask_ = mask;
  history_ = 0;
  if (wait_) {
    // A pending wait ends at once with no events, as on Windows.
    OpPtr op = std::exchange(wait_, nullptr);
    op->mask = 0;
    Complete(op, ERROR_SUCCESS);
  }
  Wake();
  return TRUE;
}

BOOL CommPort::ClearError(LPDWORD errors, LPCOMSTAT stat) {
  std::lock_guard lock(mutex_);
  if (Gone()) return FALSE;
  Progress(Clock::now());
  if (errors) *errors = errors_;
  errors_ = 0;
  if (stat) {
    *stat = COMSTAT{};
    uint32_t status = 0;
    bool lines = line_->ModemStatus(status, false) == 0;
    stat->fCtsHold = flowHold_ && dcb_.fOutxCtsFlow && lines && !(status & MS_CTS_ON);
    stat->fDsrHold = flowHold_ && dcb_.fOutxDsrFlow && lines && !(status & MS_DSR_ON);
    stat->cbInQue = static_cast<DWORD>(inQueue_.size());
    size_t out = 0;
    for (auto &op : writes_) out += op->want - op->done;
    stat->cbOutQue = static_cast<DWORD>(out);
  }
  Wake();
  return TRUE;
}

BOOL CommPort::Purge(DWORD flags) {
  if (flags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR))
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // The thread that purges before each command is the one that waits for the
  // transfers' outcome.
  PreferQuickWakeups();
  std::lock_guard lock(mutex_);
  if (Gone()) return FALSE;
  // What has reached the backend is taken in first: a line error that came with (or
  // after) a byte already read belongs to the port's error state, which a purge
  // leaves alone, and must not go out with the bytes the purge drops.
  if (flags & PURGE_RXCLEAR) ReceiveInput(Clock::now());
  if (Gone()) return FALSE;
  if (flags & PURGE_TXABORT) FailQueue(writes_, ERROR_OPERATION_ABORTED);
  if (flags & PURGE_RXABORT) FailQueue(reads_, ERROR_OPERATION_ABORTED);
  if (flags & PURGE_RXCLEAR) inQueue_.clear();
  // The line traces the purge (the aborts too) and drops what the device holds.
  if (!line_->Purge(flags)) {
    MarkDead(line_->GoneError());
    Gone();  // the error it went with
    return FALSE;
  }
  errors_ |= line_->ClearErrors();
  Wake();
  return TRUE;
}

BOOL CommPort::Escape(DWORD function) {
  std::lock_guard lock(mutex_);
  if (Gone()) return FALSE;
  DWORD r;
  switch (function) {
    case SETRTS: r = line_->SetRts(true); break;
    case CLRRTS: r = line_->SetRts(false); break;
    case SETDTR: r = line_->SetDtr(true); break;
    case CLRDTR: r = line_->SetDtr(false); break;
    case SETBREAK: r = line_->SetBreak(true); break;
    case CLRBREAK: r = line_->SetBreak(false); break;
    default: return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  if (r != 0) return Fail(r, FALSE);
  // A line looped back shows at once: let the events see it.
  Progress(Clock::now());
  Wake();
  return TRUE;
}

BOOL CommPort::ModemStatus(LPDWORD status) {
  if (status == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::lock_guard lock(mutex_);
  if (Gone()) return FALSE;
  uint32_t s;
  DWORD r = line_->ModemStatus(s);
  if (r != 0) return Fail(r, FALSE);
  *status = s;
  return TRUE;
}

}  // namespace win::detail
