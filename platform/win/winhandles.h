// The handle table behind win::HANDLE, and the kinds of object it holds.
//
// A handle is a number in a process-wide table (never 0, never INVALID_HANDLE_VALUE,
// never reused), so a closed or made-up handle is refused instead of being followed.
// Calls hold a reference to the object while they use it: closing a handle while
// another thread waits on it or transfers through it ends neither badly.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win/waithint.h"
#include "platform/win/win32.h"

namespace win::detail {

class Object {
 public:
  virtual ~Object() = default;
  virtual DWORD FileType() const { return FILE_TYPE_UNKNOWN; }
  // CloseHandle removed the object from the table.
  virtual void Closed() {}
  // ReadFile and WriteFile; objects that cannot transfer refuse the handle.
  virtual BOOL Read(LPVOID buffer, DWORD n, LPDWORD done, LPOVERLAPPED overlapped);
  virtual BOOL Write(LPCVOID buffer, DWORD n, LPDWORD done, LPOVERLAPPED overlapped);
};

class Event;

// Work that a thread waiting for an event can carry out itself instead of sleeping
// until another thread has done it: the port behind a pending overlapped transfer,
// whose completion sets the event. The waiter then completes the transfer in its own
// thread, without a hand-over (and a wake-up) per byte.
class Pump {
 public:
  virtual ~Pump() = default;
  // One round of the work: runs what is due, then sleeps until more falls due, one of
  // fds (the waiter's own, events' Fd() among them) is readable, or deadline. The
  // events in sleepers are registered around the sleep (Event::AddSleeper). False
  // when another thread carries the work already: the waiter sleeps as usual.
  virtual bool Drive(std::vector<pollfd> &fds, const std::vector<Event *> &sleepers,
                     std::chrono::steady_clock::time_point deadline) = 0;
  // The waiter that drove stops waiting; the work goes back to its own thread.
  virtual void Leave() = 0;
};

// A manual- or auto-reset event. The state is kept under a mutex, which also orders
// memory between the thread that sets and the thread that wakes. The eventfd is made
// readable only while the event is signalled and somebody sleeps in poll() on it, so a
// hand-off between two threads that are awake costs no system call (nor does an event
// that nobody sleeps on need its eventfd); a waiter that expects the event soon
// (waithint.h) stays awake for it.
class Event : public Object {
 public:
  Event(bool manualReset, bool signalled);
  ~Event() override;
  void Set();
  void Reset();
  // True when signalled; an auto-reset event is reset by the taking.
  bool TryTake();
  bool Signalled();
  // A look without the lock, for spinning: may be stale, never decides alone.
  bool MaybeSignalled() const { return signalled_.load(std::memory_order_relaxed); }
  // Around a poll() on Fd(): while registered, a signalled event keeps Fd() readable.
  // The sleeping thread counts as awake from the Set that wakes it (waithint.h).
  void AddSleeper();
  void RemoveSleeper();
  // Made when a thread first sleeps on the event (most are set, or taken, while their
  // waiter is awake); -1 when no descriptor could be made.
  int Fd();
  // Takes every one of events (distinct) when all are signalled, else none.
  static bool TakeAll(const std::vector<std::shared_ptr<Event>> &events);
  // The work whose completion sets this event, while it is pending (none: empty).
  void SetPump(std::weak_ptr<Pump> pump);
  std::shared_ptr<Pump> GetPump();
  // The last two threads that set the event (none before the first Set), the latest
  // first: those a waiter asks when it will be set again (waithint.h). Two, as a
  // thread often sets an event it also waits for (a "free" flag put back by its
  // taker), and the waiter wants the other one.
  void Setters(std::shared_ptr<WaitHint> (&setters)[2]);

 private:
  void Arm();     // mutex_ held
  void Disarm();  // mutex_ held

  std::mutex mutex_;
  int fd_ = -1;
  const bool manualReset_;
  std::atomic<bool> signalled_ = false;  // written under mutex_
  std::vector<WaitHint *> sleepers_;     // of the threads in poll() on fd_
  bool armed_ = false;                   // fd_ readable; only ever while signalled
  std::weak_ptr<Pump> pump_;
  std::atomic<bool> hasPump_ = false;    // a look at pump_ without the lock
  std::shared_ptr<WaitHint> setters_[2];
};

HANDLE InsertHandle(std::shared_ptr<Object> object);
std::shared_ptr<Object> LookupHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> Lookup(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

// Sets the calling thread's last error and returns the given result, for one-line
// failure returns: return Fail(ERROR_INVALID_HANDLE, FALSE).
template <class R>
R Fail(DWORD error, R result) {
  SetLastError(error);
  return result;
}

// A Windows error code for an errno value.
DWORD ErrorFromErrno(int err);

}  // namespace win::detail
