// A serial port handle: the Windows comm semantics on top of a native line
// (line.h), whose non-waiting calls and byte trace it uses.
//
// Transfers are operations queued per direction (reads, writes) plus one
// WaitCommEvent. The head of each queue is served as bytes, lines and time allow, by
// the calling thread when it issues the operation (an operation that can finish at
// once completes synchronously) and afterwards by whoever drives the port: a thread
// that waits for the completion event of a pending read or write (pump.h: it completes
// the transfer itself, so no other thread has to wake it for each byte), or else the
// port's I/O thread. The driver polls the backend, a wake-up descriptor and the
// nearest deadline; while a waiter drives, the I/O thread only watches the backend.
//
// The I/O thread never touches the caller's memory (OVERLAPPED, buffers, event mask):
// results are kept in the operation and handed over by GetOverlappedResult on the
// caller's thread. An operation whose caller has gone (a worker that ended with a
// WaitCommEvent pending) therefore harms nothing; it is dropped when the handle closes
// or when its OVERLAPPED record is used again. OVERLAPPED::Internal and InternalHigh
// are brought up to date when the result is collected.
#pragma once

#include <poll.h>

#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ports/line.h"
#include "platform/ports/portbackend.h"
#include "platform/ports/pump.h"
#include "platform/win/winhandles.h"

namespace win::detail {

class CommPort : public Object, public Pump, public std::enable_shared_from_this<CommPort> {
 public:
  CommPort(std::unique_ptr<port::Line> line, bool overlapped);
  ~CommPort() override;

  DWORD FileType() const override { return FILE_TYPE_CHAR; }
  void Closed() override;
  BOOL Read(LPVOID buffer, DWORD n, LPDWORD done, LPOVERLAPPED overlapped) override;
  BOOL Write(LPCVOID buffer, DWORD n, LPDWORD done, LPOVERLAPPED overlapped) override;

  BOOL GetState(DCB &dcb);
  BOOL SetState(const DCB &dcb);
  BOOL Setup(DWORD inQueue, DWORD outQueue);
  BOOL GetTimeouts(COMMTIMEOUTS &timeouts);
  BOOL SetTimeouts(const COMMTIMEOUTS &timeouts);
  BOOL SetMask(DWORD mask);
  BOOL WaitEvent(LPDWORD mask, LPOVERLAPPED overlapped);
  BOOL ClearError(LPDWORD errors, LPCOMSTAT stat);
  BOOL Purge(DWORD flags);
  BOOL Escape(DWORD function);
  BOOL ModemStatus(LPDWORD status);
  BOOL Result(LPOVERLAPPED overlapped, LPDWORD done, BOOL wait);
  // Cancels the pending operations of the calling thread (thisThread), or that of
  // overlapped, or all; false (ERROR_NOT_FOUND) when overlapped matches none.
  BOOL Cancel(bool thisThread, LPOVERLAPPED overlapped);

  bool Drive(std::vector<pollfd> &fds, const std::vector<Event *> &sleepers,
             Clock::time_point deadline) override;
  void Leave() override;

 private:
  static constexpr DWORD ModemEvents = EV_CTS | EV_DSR | EV_RING | EV_RLSD;
  enum class Kind { Read, Write, Wait };
  struct Op {
    Kind kind;
    OVERLAPPED *overlapped;  // the key; never dereferenced by the I/O thread
    std::shared_ptr<Event> event;
    std::thread::id issuer;
    void *userBuffer = nullptr;   // read: where the bytes go when collected
    DWORD *userMask = nullptr;    // wait: where the mask goes when collected
    std::vector<uint8_t> data;    // read: bytes taken; write: bytes to send
    size_t want = 0;
    size_t done = 0;
    bool started = false;
    Clock::time_point total = Clock::time_point::max();
    Clock::time_point interval = Clock::time_point::max();
    bool complete = false;
    DWORD status = 0;
    DWORD mask = 0;
  };
  using OpPtr = std::shared_ptr<Op>;

  BOOL Issue(std::unique_lock<std::mutex> &lock, const OpPtr &op, LPDWORD done);
  void AwaitSynchronous(std::unique_lock<std::mutex> &lock, const OpPtr &op);
  BOOL Collect(const OpPtr &op, LPDWORD done);
  OpPtr NewOp(Kind kind, LPOVERLAPPED overlapped);
  void Complete(const OpPtr &op, DWORD status);
  void FailQueue(std::deque<OpPtr> &queue, DWORD status);
  void FailAll(DWORD status);
  void MarkDead(DWORD error);
  bool Latched() const { return dcb_.fAbortOnError && errors_ != 0; }
  // True once the device has gone (a pulled USB adapter, a lost connection), with the
  // error it went with as the last error: every operation then fails with it. Under
  // mutex_.
  bool Gone() const;

  void Progress(Clock::time_point now);
  void ReceiveInput(Clock::time_point now);
  void QueueByte(uint8_t byte, uint32_t errors);
  void LineError(uint32_t errors, Clock::time_point now);
  void StartRead(Op &op, Clock::time_point now);
  void ServeReads(Clock::time_point now);
  void ServeWrites(Clock::time_point now);
  void WatchModem(uint32_t status);
  void DeliverEvents();
  Clock::time_point NextWake(Clock::time_point now);
  void PublishExpectation(Clock::time_point due);
  void NoteTransfer(Clock::time_point now);
  void EndLatencyHold(bool idleOnly, Clock::time_point now);
  // News for the driver: pokes it when something falls due earlier than it planned.
  void Wake();
  // Sleeps until due (the last stretch before a character crosses a simulated wire
  // awake), or until one of fds is readable. The lock is released meanwhile.
  void SleepUntil(std::unique_lock<std::mutex> &lock, std::vector<pollfd> &fds,
                  Clock::time_point due, bool wireDue);
  void Loop();

  std::unique_ptr<port::Line> line_;
  const bool overlapped_;

  std::mutex mutex_;
  std::condition_variable completed_;
  DCB dcb_{};
  COMMTIMEOUTS timeouts_{};
  size_t inQueueSize_ = 4096;
  std::deque<uint8_t> inQueue_;
  std::deque<OpPtr> reads_;
  std::deque<OpPtr> writes_;
  OpPtr wait_;
  std::list<OpPtr> done_;  // completed, not yet collected
  uint64_t completions_ = 0;
  DWORD mask_ = 0;
  DWORD history_ = 0;      // events that came while no WaitCommEvent was pending
  DWORD occurred_ = 0;     // events of the current Progress
  DWORD errors_ = 0;       // CE_ bits since the last ClearCommError
  bool modemKnown_ = false;
  uint32_t modem_ = 0;
  bool flowHold_ = false;  // a write waits for CTS or DSR
  bool txPending_ = false; // bytes left since the output was last empty
  bool dead_ = false;
  DWORD deadError_ = 0;
  bool closing_ = false;
  // A low wake-up latency request is held from a transfer until the port has been
  // without transfers for a while (wakelatency.h).
  bool latencyHeld_ = false;
  Clock::time_point lastTransfer_{};

  int wakeFd_ = -1;       // the I/O thread's
  // When the I/O thread wakes by itself (max: only on news).
  Clock::time_point ioDue_ = Clock::time_point::max();
  // The I/O thread leaves the port to a driver, or to one that has just left.
  bool ioStandsDown_ = false;
  Clock::time_point leftAt_{};
  // A waiter drives (Drive until Leave): its thread, its wake-up descriptor, its plan.
  bool driving_ = false;
  std::thread::id driver_;
  int driveFd_ = -1;
  Clock::time_point driveDue_ = Clock::time_point::max();
  std::thread io_;
};

}  // namespace win::detail
