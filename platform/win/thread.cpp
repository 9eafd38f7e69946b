// TThread on std::thread, and the queue of Synchronize requests that the main thread
// serves.
#include "platform/win/thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <deque>

#include "platform/win/priority.h"

namespace vcl {
namespace {

// Every wait of this file (Synchronize, WaitFor) uses this one mutex and condition,
// so that the main thread waiting for a thread to end also wakes for a request.
struct SyncQueue {
  std::mutex mutex;
  std::condition_variable changed;
  struct Request {
    const std::function<void()> *method;
    bool done = false;
  };
  std::deque<Request *> requests;
  std::mutex wakeMutex;
  std::function<void()> wake;
};

SyncQueue &Queue() {
  static SyncQueue *queue = new SyncQueue;  // threads may outlive static destructors
  return *queue;
}

pid_t CurrentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Runs the queued requests, the lock released around each. Called on the main thread
// with the lock held.
bool Serve(std::unique_lock<std::mutex> &lock) {
  SyncQueue &q = Queue();
  bool ran = false;
  while (!q.requests.empty()) {
    SyncQueue::Request *r = q.requests.front();
    q.requests.pop_front();
    lock.unlock();
    (*r->method)();
    lock.lock();
    r->done = true;
    ran = true;
    q.changed.notify_all();
  }
  return ran;
}

// Nice value offsets of the priorities, on top of the process's base.
int NiceOffset(TThreadPriority p) {
  switch (p) {
    case tpIdle: return 15;
    case tpLowest: return 10;
    case tpLower: return 5;
    case tpNormal: return 0;
    case tpHigher: return -5;
    case tpHighest: return -10;
    case tpTimeCritical: return -20;
  }
  return 0;
}

}  // namespace

bool IsMainThread() { return CurrentTid() == getpid(); }

bool CheckSynchronize() {
  if (!IsMainThread()) return false;
  std::unique_lock lock(Queue().mutex);
  return Serve(lock);
}

void SetSynchronizeWakeup(std::function<void()> wake) {
  SyncQueue &q = Queue();
  std::lock_guard lock(q.wakeMutex);
  q.wake = std::move(wake);
}

TThread::TThread(bool) {
  // The system thread exists from here on and waits for Resume (see thread.h).
  thread_ = std::thread([this] { Run(); });
}

TThread::~TThread() {
  bool started;
  {
    std::lock_guard lock(mutex_);
    started = go_;
    if (!go_) discard_ = true;
  }
  started_.notify_all();
  if (started && !Finished()) {
    Terminate();
    WaitFor();
  }
  if (thread_.joinable()) thread_.join();
}

void TThread::Run() {
  {
    std::unique_lock lock(mutex_);
    tid_ = CurrentTid();
    started_.wait(lock, [this] { return go_ || discard_; });
    if (discard_) return;
  }
  ApplyPriority();
  Execute();
  SyncQueue &q = Queue();
  {
    std::lock_guard lock(q.mutex);
    finished_.store(true);
  }
  q.changed.notify_all();
}

void TThread::Resume() {
  {
    std::lock_guard lock(mutex_);
    if (discard_) return;
    go_ = true;
  }
  started_.notify_all();
}

void TThread::Terminate() { terminated_.store(true); }

bool TThread::Terminated() const { return terminated_.load(); }

bool TThread::Finished() const { return finished_.load(); }

void TThread::SetPriority(TThreadPriority p) {
  bool running;
  {
    std::lock_guard lock(mutex_);
    priority_ = p;
    running = go_ && !finished_.load();
  }
  if (running) ApplyPriority();
}

void TThread::ApplyPriority() {
  TThreadPriority p;
  pid_t tid;
  {
    std::lock_guard lock(mutex_);
    p = priority_;
    tid = tid_;
  }
  if (tid == 0) return;
  if (p == tpTimeCritical && win::detail::AskRealtime(tid)) return;
  win::detail::AskNice(tid, win::detail::ClassNice() + NiceOffset(p));
}

unsigned TThread::WaitFor() {
  SyncQueue &q = Queue();
  std::unique_lock lock(q.mutex);
  const bool main = IsMainThread();
  while (!finished_.load()) {
    if (main && Serve(lock)) continue;
    q.changed.wait(lock);
  }
  return ReturnValue;
}

void TThread::Synchronize(const std::function<void()> &method) {
  if (IsMainThread()) {
    method();
    return;
  }
  SyncQueue &q = Queue();
  SyncQueue::Request request{&method};
  {
    std::lock_guard lock(q.mutex);
    q.requests.push_back(&request);
  }
  // The main thread may wait for another thread's end in WaitFor: wake it.
  q.changed.notify_all();
  {
    std::lock_guard lock(q.wakeMutex);
    if (q.wake) q.wake();
  }
  std::unique_lock lock(q.mutex);
  q.changed.wait(lock, [&] { return request.done; });
}

}  // namespace vcl
