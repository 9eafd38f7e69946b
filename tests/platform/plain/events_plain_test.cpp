// Events in a program of the Windows room alone: no room above has installed a way to
// pass a wait's time, so a wait sleeps in poll() and must still end by a Set from
// another thread, by its descriptor, or by its time-out.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/win/waitseam.h"
#include "platform/win/win32.h"

using namespace win;

namespace {

TEST(PlainWaits, EndBySetDescriptorOrTimeOut) {
  ASSERT_EQ(detail::InstalledWaitSeam(), nullptr) << "this program must not have the ports";
  enum Then { Set, Write, Nothing };
  struct Case {
    const char *name;
    Then then;
    DWORD waitMs;
    DWORD expected;  // of a wait on two events and the pipe's read end
  };
  const Case cases[] = {
      {"set by another thread while the waiter sleeps", Set, 30000, WAIT_OBJECT_0 + 1},
      {"the descriptor becomes readable", Write, 30000, WAIT_OBJECT_0 + 2},
      {"nothing comes", Nothing, 50, WAIT_TIMEOUT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE events[] = {CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // The other thread acts once the waiter has most likely gone to sleep; if not, the
    // wait must end the same way.
    std::thread other([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (c.then == Set) SetEvent(events[1]);
      if (c.then == Write) {
        EXPECT_EQ(write(pipeFds[1], "x", 1), 1);
      }
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForMultipleObjectsAndFd(2, events, pipeFds[0], POLLIN, c.waitMs), c.expected);
    // At its time-out a wait looks at its events once more: one set but never woken
    // for would still be taken then, late. So a wait that was woken ends before its
    // time-out (30 s, against an act after 20 ms): the bound only tells a missed
    // wake-up from a slow machine, it measures no speed.
    const auto took = std::chrono::steady_clock::now() - start;
    if (c.expected == WAIT_TIMEOUT) {
      EXPECT_GE(took, std::chrono::milliseconds(c.waitMs));
    } else {
      EXPECT_LT(took, std::chrono::milliseconds(c.waitMs)) << "woken by its time-out only";
    }
    other.join();
    // An auto-reset event was taken by the wait that it ended.
    EXPECT_EQ(WaitForSingleObject(events[1], 0), WAIT_TIMEOUT);
    for (HANDLE e : events) CloseHandle(e);
    close(pipeFds[0]);
    close(pipeFds[1]);
  }
}

}  // namespace
