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

#include "platform/win/waitseam.h"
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

// A manual- or auto-reset event. The state is kept under a mutex, which also orders
// memory between the thread that sets and the thread that wakes. The eventfd is made
// readable only while the event is signalled and somebody sleeps in poll() on it, so a
// hand-off between two threads that are awake costs no system call (nor does an event
// that nobody sleeps on need its eventfd). How a waiter passes the time until its
// event is set may be decided above (waitseam.h).
class Event : public Object {
 public:
  Event(bool manualReset, bool signalled);
  ~Event() override;
  void Set();
  void Reset();
  // True when signalled; an auto-reset event is reset by the taking.
  bool TryTake();
  bool Signalled();
  // A look without the lock, for a waiter that looks often (waitseam.h): may be
  // stale, never decides alone.
  bool MaybeSignalled() const { return signalled_.load(std::memory_order_relaxed); }
  // Around a poll() on Fd(): while registered, a signalled event keeps Fd() readable.
  // The seam hears of the sleeping thread's wake-up from the Set that wakes it.
  void AddSleeper();
  void RemoveSleeper();
  // Made when a thread first sleeps on the event (most are set, or taken, while their
  // waiter is awake); -1 when no descriptor could be made.
  int Fd();
  // Takes every one of events (distinct) when all are signalled, else none.
  static bool TakeAll(const std::vector<std::shared_ptr<Event>> &events);
  // What will set this event, while it is pending (none: empty); attached and read
  // by the room that issued it (waitseam.h).
  void SetSource(std::weak_ptr<EventSource> source);
  std::shared_ptr<EventSource> GetSource();
  // The last two threads that set the event (none before the first Set, nor without
  // a seam), the latest first: those a waiter asks when it will be set again. Two, as
  // a thread often sets an event it also waits for (a "free" flag put back by its
  // taker), and the waiter wants the other one.
  void Setters(std::shared_ptr<WaitParty> (&setters)[2]);

 private:
  void Arm();     // mutex_ held
  void Disarm();  // mutex_ held

  std::mutex mutex_;
  int fd_ = -1;
  const bool manualReset_;
  std::atomic<bool> signalled_ = false;  // written under mutex_
  std::vector<WaitParty *> sleepers_;    // the threads in poll() on fd_ (null: no seam)
  bool armed_ = false;                   // fd_ readable; only ever while signalled
  std::weak_ptr<EventSource> source_;
  std::atomic<bool> hasSource_ = false;  // a look at source_ without the lock
  std::shared_ptr<WaitParty> setters_[2];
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
