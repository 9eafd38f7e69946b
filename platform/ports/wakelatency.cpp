// The process's PM QoS request on /dev/cpu_dma_latency (see wakelatency.h).
#include "platform/ports/wakelatency.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace win::detail {
namespace {

// No idle state that takes any time to leave. A request above zero would still let a
// virtual CPU halt (its halt state costs 1 us on paper and far more in fact), and the
// request only lasts while transfers run.
constexpr int32_t LatencyMicroseconds = 0;

std::mutex latencyMutex;
int holders = 0;
int requestFd = -1;
std::string devicePath = "/dev/cpu_dma_latency";

// The shortest slice the scheduler takes. A thread of the transfers runs for a few
// microseconds at a time, so it never uses it up.
constexpr uint64_t SliceNanoseconds = 100000;

// struct sched_attr of the system call (not in the C library's headers).
struct SchedAttr {
  uint32_t size;
  uint32_t policy;
  uint64_t flags;
  int32_t nice;
  uint32_t priority;
  uint64_t runtime;
  uint64_t deadline;
  uint64_t period;
  uint32_t utilMin;
  uint32_t utilMax;
};

}  // namespace

void PreferQuickWakeups() {
  thread_local bool done = false;
  if (done) return;
  done = true;
  SchedAttr attr{};
  if (syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0) return;
  if (attr.policy != SCHED_OTHER && attr.policy != SCHED_BATCH) return;
  attr.size = sizeof attr;
  attr.flags = 0;
  attr.runtime = SliceNanoseconds;
  // Refused by older kernels or a policy that forbids it: the default slice stays.
  (void)syscall(SYS_sched_setattr, 0, &attr, 0);
}

bool HoldWakeLatency() {
  std::lock_guard lock(latencyMutex);
  if (holders++ == 0) {
    int fd = open(devicePath.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
      // The kernel takes the value as a 32-bit binary number; the request lasts until
      // the descriptor closes.
      if (write(fd, &LatencyMicroseconds, sizeof LatencyMicroseconds) ==
          static_cast<ssize_t>(sizeof LatencyMicroseconds)) {
        requestFd = fd;
      } else {
        close(fd);
      }
    }
  }
  return requestFd >= 0;
}

void ReleaseWakeLatency() {
  std::lock_guard lock(latencyMutex);
  if (holders == 0) return;
  if (--holders == 0 && requestFd >= 0) {
    close(requestFd);
    requestFd = -1;
  }
}

bool WakeLatencyInForce() {
  std::lock_guard lock(latencyMutex);
  return requestFd >= 0;
}

void SetWakeLatencyDevice(const char *path) {
  std::lock_guard lock(latencyMutex);
  devicePath = path != nullptr ? path : "/dev/cpu_dma_latency";
}

}  // namespace win::detail
