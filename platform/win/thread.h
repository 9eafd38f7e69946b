// The class library's thread class, on POSIX threads.
//
// Life of a thread: the constructor creates the system thread, which waits at a start
// gate; Resume opens the gate and Execute runs once; Finished is true when it has
// returned. Execute never runs before Resume, whatever createSuspended says: in C++ a
// base constructor cannot start a virtual Execute before the derived object exists, so
// TThread(false) behaves like TThread(true) and the creator calls Resume.
//
// Synchronize: the worker queues a request and blocks until the main thread (the
// process's initial thread, the one that runs main) has run it. The main thread serves
// requests only in CheckSynchronize (the window's message loop and message boxes, woken
// by the hook of SetSynchronizeWakeup) and in WaitFor; nowhere else, in particular not
// while it waits in win::WaitForMultipleObjects.
//
// Destruction: a derived class must stop its thread (Terminate plus whatever wakes it,
// then WaitFor) before its own members go; ~TThread only covers a thread that is still
// running on base-class state, and a thread never resumed is released without running.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vcl {

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TThread {
 public:
  explicit TThread(bool createSuspended);
  virtual ~TThread();  // a thread still running is told to Terminate and waited for
  TThread(const TThread &) = delete;
  TThread &operator=(const TThread &) = delete;

  void Resume();
  void Terminate();  // sets the terminated flag only
  bool Terminated() const;
  bool Finished() const;
  // Best effort: quietly kept lower when the system refuses.
  void SetPriority(TThreadPriority p);
  // Waits for Execute to return; on the main thread it serves Synchronize requests
  // while it waits. Returns ReturnValue.
  unsigned WaitFor();
  unsigned ReturnValue = 0;

 protected:
  virtual void Execute() = 0;
  // Runs method on the main thread and blocks until it has run (runs it directly when
  // called on the main thread).
  void Synchronize(const std::function<void()> &method);

 private:
  void Run();
  void ApplyPriority();

  std::mutex mutex_;
  std::condition_variable started_;
  bool go_ = false;       // Resume opened the gate
  bool discard_ = false;  // destroyed before Resume: leave without Execute
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  TThreadPriority priority_ = tpNormal;
  int tid_ = 0;  // kernel thread id once running, for priority changes from outside
  std::thread thread_;
};

bool IsMainThread();
// Main thread: runs every queued request; true if any ran.
bool CheckSynchronize();
// Called (from any thread) whenever a request is queued; the window program uses it to
// wake Qt's loop. Replaces the previous hook; an empty function removes it.
void SetSynchronizeWakeup(std::function<void()> wake);

}  // namespace vcl
