// TThread: start, end, and where Synchronize requests are served.
#include "platform/win/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/win/win32.h"

using namespace vcl;

namespace {

// Runs a closure as the thread's body. The thread is created suspended, so a test can check its
// state before Start, and the closure gets the Worker itself to poll Terminated, set ReturnValue
// or call Synchronize.
class Worker : public TThread {
 public:
  explicit Worker(std::function<void(Worker &)> body) : TThread(true), body_(std::move(body)) {}
  // The wait has to happen here: body_ is destroyed before the base destructor runs, so a thread
  // still in Execute would be using a dead closure. Terminate comes first so that a body polling
  // Terminated can end.
  ~Worker() override {
    Terminate();
    WaitForIfStarted();
  }
  void Start() {
    started_ = true;
    Resume();
  }
  using TThread::Synchronize;

 protected:
  void Execute() override { body_(*this); }

 private:
  void WaitForIfStarted() {
    if (started_) WaitFor();
  }
  std::function<void(Worker &)> body_;
  bool started_ = false;
};

TEST(Thread, RunsOnlyAfterResumeAndReturnsItsValue) {
  std::atomic<bool> ran{false};
  Worker w([&](Worker &self) {
    ran = true;
    self.ReturnValue = 7;
  });
  // Gives a thread that wrongly started early the time to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(ran);
  EXPECT_FALSE(w.Finished());
  w.SetPriority(tpTimeCritical);  // best effort: never fails
  w.Start();
  EXPECT_EQ(w.WaitFor(), 7u);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(w.Finished());
}

TEST(Thread, NeverResumedIsReleasedWithoutRunning) {
  std::atomic<bool> ran{false};
  { Worker w([&](Worker &) { ran = true; }); }
  EXPECT_FALSE(ran);
}

TEST(Thread, TerminateOnlySetsTheFlag) {
  Worker w([](Worker &self) {
    while (!self.Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  w.SetPriority(tpHighest);
  w.Start();
  EXPECT_FALSE(w.Terminated());
  w.Terminate();
  EXPECT_TRUE(w.Terminated());
  w.WaitFor();
}

TEST(Thread, SynchronizeRunsOnTheMainThreadDuringWaitFor) {
  ASSERT_TRUE(IsMainThread());
  // Plain variables are enough: the closure writes them on the main thread, inside WaitFor, and
  // they are read after it returns.
  bool onMain = false;
  int calls = 0;
  Worker w([&](Worker &self) {
    for (int i = 0; i < 3; ++i)
      self.Synchronize([&] {
        onMain = IsMainThread();
        ++calls;
      });
  });
  w.Start();
  w.WaitFor();
  EXPECT_TRUE(onMain);
  EXPECT_EQ(calls, 3);
}

TEST(Thread, SynchronizeOnTheMainThreadRunsDirectly) {
  int calls = 0;
  Worker w([](Worker &) {});
  w.Synchronize([&] { ++calls; });
  EXPECT_EQ(calls, 1);
  // The direct call left nothing queued, so there is nothing to serve.
  EXPECT_FALSE(CheckSynchronize());
}

TEST(Thread, SynchronizeWaitsWhileTheMainThreadWaitsOnAnEvent) {
  std::atomic<int> wakeups{0};
  SetSynchronizeWakeup([&] { ++wakeups; });
  win::HANDLE done = win::CreateEventA(nullptr, win::TRUE, win::FALSE, nullptr);
  std::atomic<bool> ran{false};
  Worker w([&](Worker &self) {
    self.Synchronize([&] { ran = true; });
    win::SetEvent(done);
  });
  w.Start();
  // The request is queued (its wake-up came, however late the worker started)...
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (wakeups.load() == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GE(wakeups.load(), 1);
  // ...but not served by a wait for an event...
  EXPECT_EQ(win::WaitForSingleObject(done, 300), win::WAIT_TIMEOUT);
  EXPECT_FALSE(ran);
  // ...only by the message loop's check.
  EXPECT_TRUE(CheckSynchronize());
  EXPECT_TRUE(ran);
  EXPECT_EQ(win::WaitForSingleObject(done, win::INFINITE), win::WAIT_OBJECT_0);
  // The worker must be finished before the handle it signals is closed.
  w.WaitFor();
  // The callback holds a reference to the local wakeups, so it is removed before that goes out of
  // scope.
  SetSynchronizeWakeup(nullptr);
  win::CloseHandle(done);
}

TEST(Thread, CheckSynchronizeOffTheMainThreadRunsNothing) {
  // Starts true so that only a false returned on the worker can pass the check.
  bool result = true;
  Worker w([&](Worker &) { result = CheckSynchronize(); });
  w.Start();
  w.WaitFor();
  EXPECT_FALSE(result);
}

}  // namespace
