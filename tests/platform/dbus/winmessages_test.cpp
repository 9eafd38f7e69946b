// Broadcast window messages on a private session bus (each case runs under
// dbus-run-session): what is posted comes back to every queue that was open, in order,
// with its three numbers; the queue filters, keeps and removes as PeekMessageA says;
// WaitMessage wakes for new messages only; other programs' signals arrive too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/winmessages.h"
#include "tests/common/env.h"
#include "tests/common/spawn.h"

using namespace win;
using namespace std::chrono_literals;

namespace {

constexpr UINT kNumber = 0xC123;

// Polls the calling thread's queue for the first message in low ... high.
bool Receive(MSG &msg, UINT low, UINT high, UINT remove = PM_REMOVE,
             std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (PeekMessageA(&msg, nullptr, low, high, remove)) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

void OpenQueue() { ASSERT_TRUE(OpenBroadcastQueue()); }

// Each case leaves the queue empty: everything up to a marker posted last is taken out.
class BroadcastMessages : public ::testing::Test {
 protected:
  void TearDown() override {
    constexpr UINT marker = 0xFFFFFFF0;
    if (!PostMessageA(HWND_BROADCAST, marker, 0, 0)) return;
    MSG msg{};
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message == marker) return;
      std::this_thread::sleep_for(2ms);
    }
  }
};

TEST_F(BroadcastMessages, ComeBackToThePosterInOrderWithTheirNumbers) {
  struct Case {
    UINT number;
    WPARAM first;
    LPARAM second;
    LPARAM received;
  };
  const std::vector<Case> cases = {
      {kNumber, 4242, 'a' | (5 << 8), 'a' | (5 << 8)},
      {kNumber, 0xFFFFFFFFu, 0xFFFFFFFF, -1},  // a LONG: bit 31 is the sign
      {kNumber + 1, 0, INT32_MIN, INT32_MIN},
      {1, 7, 0x7FFFFFFF, 0x7FFFFFFF},
  };
  for (const Case &c : cases) ASSERT_TRUE(PostMessageA(HWND_BROADCAST, c.number, c.first, c.second));
  for (const Case &c : cases) {
    MSG msg{};
    ASSERT_TRUE(Receive(msg, 0, 0));
    EXPECT_EQ(msg.message, c.number);
    EXPECT_EQ(msg.wParam, c.first);
    EXPECT_EQ(msg.lParam, c.received);
    EXPECT_EQ(msg.hwnd, HWND_BROADCAST);
  }
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(BroadcastMessages, PeekFiltersByNumberAndKeepsWithoutRemove) {
  for (UINT n : {10u, 20u, 30u}) ASSERT_TRUE(PostMessageA(HWND_BROADCAST, n, n, 0));
  MSG msg{};
  // The last one posted has arrived once it is seen, and so have the others.
  ASSERT_TRUE(Receive(msg, 30, 30, PM_NOREMOVE));
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 15, 25, PM_REMOVE));
  EXPECT_EQ(msg.message, 20u);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 15, 25, PM_REMOVE));
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, 10u);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, 10u);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 11, 0xFFFFFFFF, PM_REMOVE));
  EXPECT_EQ(msg.message, 30u);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

// A range that holds several numbers gives their messages in the order they came,
// whichever number each has. The last one posted is the one waited for: the bus keeps
// one poster's order, so the others have arrived once it has.
TEST_F(BroadcastMessages, ARangeOfSeveralNumbersGivesTheirMessagesInOrderOfArrival) {
  const std::vector<UINT> posted = {30, 10, 20, 10, 30, 40};
  for (size_t i = 0; i < posted.size(); ++i) ASSERT_TRUE(PostMessageA(HWND_BROADCAST, posted[i], i, 0));
  MSG msg{};
  ASSERT_TRUE(Receive(msg, 40, 40, PM_NOREMOVE));
  std::vector<WPARAM> order;
  while (PeekMessageA(&msg, nullptr, 10, 30, PM_REMOVE)) order.push_back(msg.wParam);
  EXPECT_EQ(order, (std::vector<WPARAM>{0, 1, 2, 3, 4}));
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, 40u);
}

TEST_F(BroadcastMessages, WaitMessageWakesForNewMessagesOnly) {
  ASSERT_TRUE(PostMessageA(HWND_BROADCAST, 1, 0, 0));
  ASSERT_TRUE(PostMessageA(HWND_BROADCAST, 2, 0, 0));
  MSG msg{};
  ASSERT_TRUE(Receive(msg, 2, 2, PM_NOREMOVE));
  ASSERT_TRUE(PostMessageA(HWND_BROADCAST, 0, 0, 0));
  // Message 0 came after the last look: it wakes the wait.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(WaitMessage());

  // A look, whatever its filter, makes everything queued old: messages 0 and 1, left
  // behind by a look for 3, no longer wake the wait; only one posted later does.
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 3, 3, PM_NOREMOVE));
  std::atomic<bool> posted{false};
  std::thread later([&] {
    std::this_thread::sleep_for(300ms);
    posted = true;
    PostMessageA(HWND_BROADCAST, 3, 0, 0);
  });
  EXPECT_TRUE(WaitMessage());
  EXPECT_TRUE(posted.load());
  later.join();
  EXPECT_TRUE(Receive(msg, 3, 3, PM_NOREMOVE));
}

// A signal handler notes its signal and interrupts the wait; when that happens just
// before the wait begins, the wait still ends at once instead of sleeping until the
// next message.
TEST_F(BroadcastMessages, AnInterruptionBeforeTheWaitEndsIt) {
  ASSERT_TRUE(OpenBroadcastQueue());
  MSG msg{};
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  auto done = std::make_shared<std::promise<BOOL>>();
  auto result = done->get_future();
  InterruptWaitMessage();
  std::thread([done] { done->set_value(WaitMessage()); }).detach();
  // Only that it did not hang: nothing else would wake it.
  ASSERT_EQ(result.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(result.get());
}

TEST_F(BroadcastMessages, FullQueueKeepsTheFewMessagesOfOtherNumbers) {
  // A flood of message 0 beyond the queue's 10000, one message of another number in
  // the middle of it and one after it: both stay, and the flood holds the rest.
  OpenQueue();
  for (int i = 0; i < 10100; ++i) {
    ASSERT_TRUE(PostMessageA(HWND_BROADCAST, 0, static_cast<WPARAM>(i), 0));
    if (i == 5000) {
      ASSERT_TRUE(PostMessageA(HWND_BROADCAST, kNumber, 1, 0));
    }
    // Taken in now and then, as a program that looks at its queue does.
    if (i % 500 == 0) PeekMessageA(nullptr, nullptr, 0xFFFFFFFE, 0xFFFFFFFE, PM_NOREMOVE);
  }
  ASSERT_TRUE(PostMessageA(HWND_BROADCAST, kNumber, 2, 0));
  MSG msg{};
  ASSERT_TRUE(Receive(msg, kNumber, kNumber));
  EXPECT_EQ(msg.wParam, 1u);
  ASSERT_TRUE(Receive(msg, kNumber, kNumber));
  EXPECT_EQ(msg.wParam, 2u);
  int zeros = 0;
  while (PeekMessageA(&msg, nullptr, 0, 0xFFFF, PM_REMOVE)) zeros += msg.message == 0 ? 1 : 0;
  // The queue was full of the flood: the two kept took the places of one or two zeros
  // (one when the first was taken out before the second came in).
  EXPECT_GE(zeros, 10000 - 2);
  EXPECT_LT(zeros, 10000);
}

TEST_F(BroadcastMessages, EveryThreadWithAnOpenQueueReceives) {
  std::promise<void> open;
  auto received = std::async(std::launch::async, [&open] {
    OpenQueue();
    open.set_value();
    MSG msg{};
    return Receive(msg, kNumber, kNumber) ? msg.wParam : WPARAM{0};
  });
  open.get_future().wait();
  ASSERT_TRUE(PostMessageA(HWND_BROADCAST, kNumber, 77, 0));
  EXPECT_EQ(received.get(), 77u);
  MSG msg{};
  ASSERT_TRUE(Receive(msg, kNumber, kNumber));
  EXPECT_EQ(msg.wParam, 77u);
}

// A supervisor that has seen a driver's process end, and synchronised, has every post
// the driver made, without waiting for more: the bus may not have passed the last ones
// on when the process ended.
TEST_F(BroadcastMessages, EveryPostOfAnEndedProcessIsThereAfterTheSync) {
  constexpr int kPosts = 500;
  OpenQueue();
  for (int round = 0; round < 5; ++round) {
    // The posts come from a thread of their own, whose end is the queue's end; the
    // copy then ends without the test's exit handlers.
    const int status = testcommon::RunInChild([] {
      bool ok = true;
      std::thread([&ok] {
        for (int i = 0; i < kPosts && ok; ++i) ok = PostMessageA(HWND_BROADCAST, kNumber, i, 0) != FALSE;
      }).join();
      return ok ? 0 : 1;
    });
    ASSERT_EQ(testcommon::ExitCode(status), 0);
    ASSERT_TRUE(SyncBroadcastQueue());
    int got = 0;
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, kNumber, kNumber, PM_REMOVE)) {
      EXPECT_EQ(msg.wParam, static_cast<WPARAM>(got));
      ++got;
    }
    EXPECT_EQ(got, kPosts) << "round " << round;
  }
}

TEST_F(BroadcastMessages, PostRefusesOtherWindowsAndParametersBeyond32Bits) {
  struct Case {
    HWND window;
    WPARAM first;
    LPARAM second;
    DWORD error;
  };
  const std::vector<Case> cases = {
      {nullptr, 0, 0, ERROR_INVALID_WINDOW_HANDLE},
      {reinterpret_cast<HWND>(std::uintptr_t{0x1234}), 0, 0, ERROR_INVALID_WINDOW_HANDLE},
      {HWND_BROADCAST, WPARAM{0x100000000}, 0, ERROR_INVALID_PARAMETER},
      {HWND_BROADCAST, 0, LPARAM{0x100000000}, ERROR_INVALID_PARAMETER},
      {HWND_BROADCAST, 0, LPARAM{INT32_MIN} - 1, ERROR_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    SetLastError(0);
    EXPECT_FALSE(PostMessageA(c.window, kNumber, c.first, c.second));
    EXPECT_EQ(GetLastError(), c.error);
  }
}

LRESULT Procedure(HWND window, UINT number, WPARAM first, LPARAM second) {
  return window == HWND_BROADCAST ? static_cast<LRESULT>(number + first + second) : -1;
}

TEST_F(BroadcastMessages, DispatchHandsTheMessageToTheWindowProcedure) {
  MSG msg{};
  msg.hwnd = HWND_BROADCAST;
  msg.message = 100;
  msg.wParam = 20;
  msg.lParam = 3;
  EXPECT_EQ(DispatchMessageA(&msg), 0);
  EXPECT_EQ(SetBroadcastWindowProc(Procedure), nullptr);
  EXPECT_EQ(DispatchMessageA(&msg), 123);
  EXPECT_EQ(SetBroadcastWindowProc(nullptr), Procedure);
}

TEST_F(BroadcastMessages, SignalsOfDbusSendArriveAndOtherSignaturesAreIgnored) {
  OpenQueue();
  const std::string send =
      "dbus-send --session --type=signal /org/morvidt/WindowMessages "
      "org.morvidt.WindowMessages.Posted ";
  ASSERT_EQ(std::system((send + "uint32:5 uint32:6 string:x").c_str()), 0);
  // A number as text must be written plainly.
  ASSERT_EQ(std::system((send + "string:049152 uint32:1 uint32:1").c_str()), 0);
  ASSERT_EQ(std::system((send + "string:49152x uint32:1 uint32:1").c_str()), 0);
  ASSERT_EQ(std::system((send + "string:49152 uint32:4242 uint32:4294967295").c_str()), 0);
  // A poster of an earlier version, the number as an integer.
  ASSERT_EQ(std::system((send + "uint32:49153 uint32:7 uint32:8").c_str()), 0);
  MSG msg{};
  ASSERT_TRUE(Receive(msg, 0, 0));
  EXPECT_EQ(msg.message, 49152u);
  EXPECT_EQ(msg.wParam, 4242u);
  EXPECT_EQ(msg.lParam, -1);
  ASSERT_TRUE(Receive(msg, 0, 0));
  EXPECT_EQ(msg.message, 49153u);
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

// A queue filtered for one number gets that number alone from the bus: a flood of
// others past the queue's size from another thread never reaches it, and every message
// of its own number does, whether the real dbus-send or this platform posted it.
TEST_F(BroadcastMessages, AFilteredQueueGetsItsOwnNumberAloneThroughAFlood) {
  ASSERT_TRUE(FilterBroadcastQueue(kNumber));
  OpenQueue();
  std::thread flooder([] {
    // A flooder that listens to nothing (a queue that takes every number would have
    // the flood come back to it, unread).
    FilterBroadcastQueue(1);
    for (UINT i = 0; i < 12000; ++i) {
      PostMessageA(HWND_BROADCAST, kNumber + 1 + i % 5000, i, 0);
      if (i % 3000 == 0) PostMessageA(HWND_BROADCAST, kNumber, i, 0);
    }
  });
  ASSERT_EQ(std::system(("dbus-send --session --type=signal /org/morvidt/WindowMessages "
                         "org.morvidt.WindowMessages.Posted string:" +
                         std::to_string(kNumber) + " uint32:99 uint32:0")
                            .c_str()),
            0);
  flooder.join();
  std::vector<WPARAM> own;
  MSG msg{};
  while (own.size() < 5 && Receive(msg, 0, 0)) {
    EXPECT_EQ(msg.message, kNumber);
    own.push_back(msg.wParam);
  }
  std::sort(own.begin(), own.end());
  EXPECT_EQ(own, (std::vector<WPARAM>{0, 99, 3000, 6000, 9000}));
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  // Every number again, for the marker of the end of the case.
  ASSERT_TRUE(FilterBroadcastQueue(0));
}

// A queue that takes one poster's messages alone: its own and dbus-send's, which an
// open queue of another thread shows the bus has passed on, never reach it; the
// poster's do. A name that is not a bus name is refused, not written into the rule.
TEST_F(BroadcastMessages, AQueueForOnePosterGetsThatPostersMessagesAlone) {
  for (const char *bad : {"1.5", ":", ":1.5',sender='x", ":1 5", "org.morvidt.Nadzor"}) {
    SetLastError(0);
    EXPECT_FALSE(FilterBroadcastQueuePoster(bad)) << bad;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << bad;
  }
  std::promise<void> observing;
  auto passedOn = std::async(std::launch::async, [&observing] {
    OpenQueue();
    observing.set_value();
    std::vector<WPARAM> seen;
    MSG msg{};
    while (seen.size() < 2 && Receive(msg, kNumber, kNumber)) seen.push_back(msg.wParam);
    std::sort(seen.begin(), seen.end());
    return seen;
  });
  observing.get_future().wait();
  std::promise<std::string> named;
  std::promise<void> post;
  std::thread poster([&] {
    FilterBroadcastQueue(1);
    named.set_value(BroadcastQueueName());
    post.get_future().wait();
    PostMessageA(HWND_BROADCAST, kNumber, 2, 0);
  });
  const std::string name = named.get_future().get();
  ASSERT_EQ(name.rfind(':', 0), 0u) << name;
  ASSERT_TRUE(FilterBroadcastQueuePoster(name.c_str()));
  ASSERT_NE(name, BroadcastQueueName());
  PostMessageA(HWND_BROADCAST, kNumber, 1, 0);
  ASSERT_EQ(std::system(("dbus-send --session --type=signal /org/morvidt/WindowMessages "
                         "org.morvidt.WindowMessages.Posted string:" +
                         std::to_string(kNumber) + " uint32:3 uint32:0")
                            .c_str()),
            0);
  EXPECT_EQ(passedOn.get(), (std::vector<WPARAM>{1, 3}));
  post.set_value();
  poster.join();
  MSG msg{};
  ASSERT_TRUE(Receive(msg, 0, 0));
  EXPECT_EQ(msg.wParam, 2u);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << msg.wParam;
  // Every poster again.
  ASSERT_TRUE(FilterBroadcastQueuePoster(nullptr));
  PostMessageA(HWND_BROADCAST, kNumber, 4, 0);
  ASSERT_TRUE(Receive(msg, 0, 0));
  EXPECT_EQ(msg.wParam, 4u);
}

TEST_F(BroadcastMessages, WithoutABusPostingFailsAndNothingIsRead) {
  testcommon::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/morvidt-bus");
  // A thread of its own: the queue of this one is connected already.
  std::thread([] {
    SetLastError(0);
    EXPECT_FALSE(OpenBroadcastQueue());
    EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
    EXPECT_STREQ(BroadcastQueueProblem(),
                 "cannot connect to the bus unix:path=/nonexistent/morvidt-bus: No such file or directory");
    EXPECT_FALSE(PostMessageA(HWND_BROADCAST, kNumber, 1, 2));
    EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(WaitMessage());
    EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
  }).join();
}

}  // namespace
