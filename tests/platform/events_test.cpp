// Events and the waits on them: manual reset, array order, time-outs, bad handles.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "platform/ports/waithint.h"
#include "platform/win/win32.h"
#include "tests/common/wait.h"

using namespace win;

namespace {

struct Events {
  HANDLE h[3];
  explicit Events(BOOL manual = TRUE) {
    for (HANDLE &e : h) e = CreateEventA(nullptr, manual, FALSE, nullptr);
  }
  ~Events() {
    for (HANDLE e : h) CloseHandle(e);
  }
};

TEST(Events, ManualResetStaysSignalledUntilReset) {
  Events e;
  EXPECT_EQ(WaitForSingleObject(e.h[0], 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(e.h[0]));
  ASSERT_TRUE(SetEvent(e.h[0]));  // twice is still once
  EXPECT_EQ(WaitForSingleObject(e.h[0], 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e.h[0], INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(e.h[0]));
  EXPECT_EQ(WaitForSingleObject(e.h[0], 0), WAIT_TIMEOUT);
  ASSERT_TRUE(ResetEvent(e.h[0]));  // reset twice is harmless
  EXPECT_EQ(WaitForSingleObject(e.h[0], 0), WAIT_TIMEOUT);
}

TEST(Events, CreatedSignalled) {
  HANDLE h = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
  CloseHandle(h);
}

TEST(Events, AutoResetReleasesOneWait) {
  Events e(FALSE);
  SetEvent(e.h[0]);
  EXPECT_EQ(WaitForSingleObject(e.h[0], 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e.h[0], 0), WAIT_TIMEOUT);
}

TEST(Events, FirstSignalledInArrayOrderWins) {
  Events e;
  SetEvent(e.h[2]);
  SetEvent(e.h[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, e.h, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
  SetEvent(e.h[0]);
  EXPECT_EQ(WaitForMultipleObjects(3, e.h, FALSE, 0), WAIT_OBJECT_0);
  ResetEvent(e.h[0]);
  ResetEvent(e.h[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, e.h, FALSE, 0), WAIT_OBJECT_0 + 2);
}

TEST(Events, WaitAllNeedsEveryOne) {
  Events e;
  SetEvent(e.h[0]);
  SetEvent(e.h[2]);
  EXPECT_EQ(WaitForMultipleObjects(3, e.h, TRUE, 20), WAIT_TIMEOUT);
  SetEvent(e.h[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, e.h, TRUE, 0), WAIT_OBJECT_0);
}

TEST(Events, WakesWhenAnotherThreadSignals) {
  Events e;
  int shared = 0;
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    shared = 42;  // ordered before the wake-up by the event
    SetEvent(e.h[1]);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, e.h, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(shared, 42);
  t.join();
}

TEST(Events, TimeOutAfterTheGivenTime) {
  Events e;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForMultipleObjects(3, e.h, FALSE, 100), WAIT_TIMEOUT);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(100));
  EXPECT_LT(took, std::chrono::seconds(5));
}

// A waiter asks the thread that set its event last when it will set it again, and
// spins or sleeps by the answer (waithint.h). Whatever the answer, only a Set ends the
// wait with the event, a Set from anyone ends it at once (not only at the moment
// told), and an event never set ends it by its time-out.
TEST(ExpectedWaits, EndBySetOrTimeOutWhateverTheSetterTold) {
  using std::chrono::milliseconds;
  using win::detail::ThisThreadHint;
  using win::detail::WaitHint;
  auto in = [](milliseconds d) { return WaitHint::Ticks(std::chrono::steady_clock::now() + d); };
  enum Then { Stays, Ends };  // what the setter thread does after its part
  struct Case {
    const char *name;
    // The setter's part, after it set the event once (so that the waiter asks it):
    // what it tells, and whether it sets the event (set).
    std::function<void(const std::function<void()> &set)> part;
    Then then;
    bool toldFirst;  // the wait begins once the part is done
    bool thirdSets;  // another thread sets the event 20 ms into the wait
    DWORD waitMs;
    DWORD expected;
  };
  const Case cases[] = {
      {"awake, sets soon",
       [](auto &set) {
         const auto until = std::chrono::steady_clock::now() + milliseconds(2);
         while (std::chrono::steady_clock::now() < until) {
         }
         set();
       },
       Stays, false, false, 5000, WAIT_OBJECT_0},
      {"sets at the moment told",
       [&](auto &set) {
         ThisThreadHint()->SetDue(in(milliseconds(5)));
         std::this_thread::sleep_for(milliseconds(5));
         set();
       },
       Stays, false, false, 5000, WAIT_OBJECT_0},
      {"looks again, then tells and sets",
       [&](auto &set) {
         ThisThreadHint()->SetDue(in(milliseconds(3)), false);
         std::this_thread::sleep_for(milliseconds(3));
         ThisThreadHint()->SetDue(in(milliseconds(4)));
         std::this_thread::sleep_for(milliseconds(4));
         set();
       },
       Stays, false, false, 5000, WAIT_OBJECT_0},
      {"tells a moment, never sets", [&](auto &) { ThisThreadHint()->SetDue(in(milliseconds(5))); },
       Stays, true, false, 60, WAIT_TIMEOUT},
      {"stays awake, never sets", [](auto &) {}, Stays, true, false, 60, WAIT_TIMEOUT},
      // The waiter sleeps until just before the moment told; a Set from a third
      // thread wakes it long before (the wait would time out first otherwise).
      {"set by another long before the moment",
       [&](auto &) { ThisThreadHint()->SetDue(in(milliseconds(20000))); }, Stays, true, true, 3000,
       WAIT_OBJECT_0},
      {"set by another, the setter gone",
       [&](auto &) { ThisThreadHint()->SetDue(in(milliseconds(20000))); }, Ends, true, true, 3000,
       WAIT_OBJECT_0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> told = false, over = false;
    std::thread setter([&] {
      SetEvent(e);
      ResetEvent(e);
      c.part([&] { SetEvent(e); });
      told = true;
      while (c.then == Stays && !over) std::this_thread::sleep_for(milliseconds(1));
    });
    while (c.toldFirst && !told) std::this_thread::sleep_for(milliseconds(1));
    if (c.then == Ends) setter.join();
    std::thread third([&] {
      if (!c.thirdSets) return;
      std::this_thread::sleep_for(milliseconds(20));
      SetEvent(e);
    });
    EXPECT_EQ(WaitForSingleObject(e, c.waitMs), c.expected);
    over = true;
    third.join();
    if (setter.joinable()) setter.join();
    CloseHandle(e);
  }
}

// A thread's last destructors (a port closed at its end) may still set events and
// wait, after the thread's own hint is gone.
TEST(ExpectedWaits, SetAfterTheThreadsHintIsGone) {
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread t([e] {
    struct AtEnd {
      HANDLE e;
      ~AtEnd() {
        SetEvent(e);
        WaitForSingleObject(e, 0);
      }
    };
    // Made before the thread's hint, so destroyed after it.
    thread_local AtEnd atEnd{e};
    (void)atEnd;
    WaitForSingleObject(e, 0);
  });
  t.join();
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  CloseHandle(e);
}

// A waiter that asked its event's setter tells the moment it heard, in turn, to the
// threads that wait for it (a chain of waits hears of the far end), and is awake again
// once its wait is over: the events' waits go through the port room's plan in any
// program that has the ports, not only where a port is open.
TEST(ExpectedWaits, AWaiterPassesOnTheMomentItsSetterTold) {
  using win::detail::ThisThreadHint;
  using win::detail::WaitHint;
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  const int64_t moment = WaitHint::Ticks(std::chrono::steady_clock::now() + std::chrono::seconds(20));
  std::atomic<bool> told = false, over = false;
  std::thread setter([&] {
    SetEvent(e);
    ResetEvent(e);
    ThisThreadHint()->SetDue(moment);
    told = true;
    while (!over) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  ASSERT_TRUE(testcommon::WaitUntil([&] { return told.load(); }));
  std::promise<std::shared_ptr<WaitHint>> hint;
  std::atomic<DWORD> result = WAIT_FAILED;
  std::atomic<int64_t> after = WaitHint::Unknown;
  std::thread waiter([&] {
    hint.set_value(ThisThreadHint());
    result = WaitForSingleObject(e, 30000);
    after = ThisThreadHint()->Due();
  });
  const std::shared_ptr<WaitHint> waiting = hint.get_future().get();
  EXPECT_TRUE(testcommon::WaitUntil([&] { return waiting->Due() == moment; }));
  SetEvent(e);
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  EXPECT_EQ(after, WaitHint::Awake);
  over = true;
  setter.join();
  CloseHandle(e);
}

// With no descriptor left to sleep on, a wait still ends when its event is set: it
// looks again every millisecond.
TEST(ExpectedWaits, WaitWithoutADescriptorEndsBySet) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  // UndefinedBehaviorSanitizer checks a type by a descriptor of its own (a pipe), and
  // takes a failed check for a fault.
  GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
#endif
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(e, nullptr);
  std::atomic<bool> go = false;
  std::thread t([&] {
    while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SetEvent(e);
  });
  std::vector<int> taken;
  for (int fd; (fd = dup(0)) >= 0;) taken.push_back(fd);
  const int error = errno;
  go = true;
  const DWORD w = WaitForSingleObject(e, 5000);
  for (int fd : taken) close(fd);
  t.join();
  EXPECT_EQ(error, EMFILE);
  EXPECT_EQ(w, WAIT_OBJECT_0);
  CloseHandle(e);
}

TEST(Events, BadHandlesFailTheWait) {
  Events e;
  HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  CloseHandle(closed);
  HANDLE cases[][2] = {{e.h[0], closed}, {e.h[0], nullptr}, {INVALID_HANDLE_VALUE, e.h[0]}};
  for (auto &handles : cases) {
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  EXPECT_EQ(WaitForMultipleObjects(0, e.h, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(SetEvent(closed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle(closed));
}

// A pipe whose read end is the descriptor waited on.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe2(fd, O_CLOEXEC), 0); }
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
  void Put() { ASSERT_EQ(write(fd[1], "x", 1), 1); }
};

TEST(DescriptorWait, EventsComeFirstAndTheDescriptorIsOnlyLookedAt) {
  Events e;
  Pipe p;
  EXPECT_EQ(WaitForMultipleObjectsAndFd(3, e.h, p.fd[0], POLLIN, 0), WAIT_TIMEOUT);
  p.Put();
  EXPECT_EQ(WaitForMultipleObjectsAndFd(3, e.h, p.fd[0], POLLIN, INFINITE), WAIT_OBJECT_0 + 3);
  EXPECT_EQ(WaitForMultipleObjectsAndFd(3, e.h, p.fd[0], POLLIN, 0), WAIT_OBJECT_0 + 3);  // still there
  EXPECT_EQ(WaitForMultipleObjectsAndFd(0, nullptr, p.fd[0], POLLIN, 0), WAIT_OBJECT_0);
  SetEvent(e.h[2]);
  EXPECT_EQ(WaitForMultipleObjectsAndFd(3, e.h, p.fd[0], POLLIN, 0), WAIT_OBJECT_0 + 2);
  // Without a descriptor it is WaitForMultipleObjects.
  EXPECT_EQ(WaitForMultipleObjectsAndFd(3, e.h, -1, POLLIN, 0), WAIT_OBJECT_0 + 2);
  // A writable end is ready for POLLOUT at once.
  EXPECT_EQ(WaitForMultipleObjectsAndFd(2, e.h, p.fd[1], POLLOUT, 0), WAIT_OBJECT_0 + 2);
}

TEST(DescriptorWait, WakesForTheDescriptorOrAnEventFromAnotherThread) {
  for (bool byEvent : {false, true}) {
    Events e;
    Pipe p;
    std::thread t([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      if (byEvent) {
        SetEvent(e.h[1]);
      } else {
        p.Put();
      }
    });
    EXPECT_EQ(WaitForMultipleObjectsAndFd(3, e.h, p.fd[0], POLLIN, 10000), WAIT_OBJECT_0 + (byEvent ? 1 : 3))
        << "by event " << byEvent;
    t.join();
  }
}

TEST(DescriptorWait, HangUpIsReadyAndTimeOutsAndBadDescriptorsAreReported) {
  Events e;
  Pipe p;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForMultipleObjectsAndFd(3, e.h, p.fd[0], POLLIN, 50), WAIT_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  // The writer went away: the reader finds end of file, so the wait must end.
  close(p.fd[1]);
  p.fd[1] = -1;
  EXPECT_EQ(WaitForMultipleObjectsAndFd(3, e.h, p.fd[0], POLLIN, 1000), WAIT_OBJECT_0 + 3);

  int closed = dup(p.fd[0]);
  close(closed);
  SetLastError(0);
  EXPECT_EQ(WaitForMultipleObjectsAndFd(3, e.h, closed, POLLIN, 1000), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForMultipleObjectsAndFd(0, nullptr, -1, POLLIN, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  HANDLE bad[1] = {INVALID_HANDLE_VALUE};
  EXPECT_EQ(WaitForMultipleObjectsAndFd(1, bad, p.fd[0], POLLIN, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(LastError, IsKeptPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  std::thread t([] {
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    SetLastError(ERROR_GEN_FAILURE);
  });
  t.join();
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(Process, PriorityClassIsBestEffort) {
  HANDLE p = OpenProcess(PROCESS_SET_INFORMATION, TRUE, GetCurrentProcessId());
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(SetPriorityClass(p, REALTIME_PRIORITY_CLASS));
  EXPECT_TRUE(SetPriorityClass(p, NORMAL_PRIORITY_CLASS));
  CloseHandle(p);
  EXPECT_FALSE(SetPriorityClass(p, NORMAL_PRIORITY_CLASS));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
