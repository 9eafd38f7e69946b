// What a thread asking for priority is granted, as the trace reports it: real-time
// scheduling as the system answers (root, or a member of dialout with the package's
// limits rule, gets it; anyone else is refused and keeps what it has).
#include "platform/win/scheduling.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/win/priority.h"

namespace {

bool HasSysNice() {
  __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  return syscall(SYS_capget, &head, data) == 0 && (data[0].effective & (1u << CAP_SYS_NICE)) != 0;
}

// Leaves this process as an unprivileged user's: no CAP_SYS_NICE, no real-time limit.
void DropSysNice() {
  __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  syscall(SYS_capget, &head, data);
  data[0].effective &= ~(1u << CAP_SYS_NICE);
  syscall(SYS_capset, &head, data);
  rlimit none{0, 0};
  setrlimit(RLIMIT_RTPRIO, &none);
}

// The port's I/O worker and its event worker ask as these do; the record's line goes
// to standard error for the death test's match.
[[noreturn]] void AskAsThePortThreads(bool drop) {
  if (drop) DropSysNice();
  win::detail::ForgetScheduling();
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  if (!win::detail::AskRealtime(tid)) win::detail::AskNice(tid, -20);
  std::fprintf(stderr, "[%s]\n", win::SchedulingText(win::SchedulingGranted()).c_str());
  std::_Exit(0);
}

TEST(SchedulingDeathTest, ReportsWhatTheSystemGranted) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string nice = std::to_string(getpriority(PRIO_PROCESS, 0));
  // Refused, the thread keeps its nice value, and the line says what was asked.
  EXPECT_EXIT(AskAsThePortThreads(true), testing::ExitedWithCode(0),
              "\\[real-time refused \\(Operation not permitted\\); nice " + nice + " \\(asked -20\\)\\]");
  if (HasSysNice()) {
    EXPECT_EXIT(AskAsThePortThreads(false), testing::ExitedWithCode(0), "\\[real-time granted\\]");
  }
}

TEST(Scheduling, NothingAskedIsNoLine) {
  EXPECT_EQ(win::SchedulingText({}), "");
}

}  // namespace
