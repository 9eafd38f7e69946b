// Process handles, priority classes, sleeping and the tick count.
#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/win/priority.h"
#include "platform/win/winhandles.h"

namespace win {
namespace detail {
namespace {

// Carries Windows process calls out on Linux: ids are pids, and a priority class becomes a nice
// value. Changing this process's class moves the main thread first, then shifts its other threads
// by the amount achieved. The mutex keeps two such changes from shifting threads from the same old
// base.
std::mutex classMutex;

class Process : public Object {
 public:
  explicit Process(pid_t pid) : pid_(pid) {}
  pid_t Pid() const { return pid_; }

 private:
  const pid_t pid_;
};

// Since 0 is a real result, for the normal class, an unlisted class is reported through known.
int NiceForClass(DWORD priorityClass, bool &known) {
  known = true;
  switch (priorityClass) {
    case IDLE_PRIORITY_CLASS: return 15;
    case BELOW_NORMAL_PRIORITY_CLASS: return 5;
    case NORMAL_PRIORITY_CLASS: return 0;
    case ABOVE_NORMAL_PRIORITY_CLASS: return -5;
    case HIGH_PRIORITY_CLASS: return -10;
    case REALTIME_PRIORITY_CLASS: return -15;
    default: known = false; return 0;
  }
}

}  // namespace

int ClassNice() {
  // getpriority may legitimately return -1, so only errno, cleared beforehand, tells a failure
  // from that nice value.
  errno = 0;
  int n = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  return n == -1 && errno != 0 ? 0 : n;
}

int AskNice(pid_t tid, int wanted) {
  if (wanted < -20) wanted = -20;
  if (wanted > 19) wanted = 19;
  errno = 0;
  int current = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (current == -1 && errno != 0) return 0;  // the thread is gone
  if (wanted < current) {
    // A raise: the record says how far the system let it go.
    int got = current;
    for (int n = wanted; n < current; ++n) {
      if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), n) == 0) {
        got = n;
        break;
      }
    }
    NoteNice(wanted, got);
    return got;
  }
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), wanted) == 0) return wanted;
  return current;
}

bool AskRealtime(pid_t tid) {
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_RR);
  const bool granted = sched_setscheduler(tid, SCHED_RR, &param) == 0;
  NoteRealtime(granted, granted ? 0 : errno);
  return granted;
}

}  // namespace detail

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

HANDLE OpenProcess(DWORD, BOOL, DWORD dwProcessId) {
  pid_t pid = static_cast<pid_t>(dwProcessId);
  // Signal 0 only probes for existence. A refusal for lack of permission still proves the process
  // exists, so only ESRCH rejects it.
  if (pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH))
    return detail::Fail(ERROR_INVALID_PARAMETER, HANDLE{nullptr});
  return detail::InsertHandle(std::make_shared<detail::Process>(pid));
}

BOOL SetPriorityClass(HANDLE hProcess, DWORD dwPriorityClass) {
  auto process = detail::Lookup<detail::Process>(hProcess);
  if (!process) return detail::Fail(ERROR_INVALID_HANDLE, FALSE);
  bool known;
  int nice = detail::NiceForClass(dwPriorityClass, known);
  if (!known) return detail::Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (process->Pid() != getpid()) {
    detail::AskNice(process->Pid(), nice);
    return TRUE;
  }
  // The class is the base of every thread's priority. The main thread takes the new
  // base as far as the system allows; the other threads move by as much as it did.
  std::lock_guard lock(detail::classMutex);
  // Must be read before the main thread moves, as the difference is what the other threads
  // receive.
  int old = detail::ClassNice();
  int achieved = detail::AskNice(getpid(), nice);
  if (achieved == old) return TRUE;
  if (DIR *dir = opendir("/proc/self/task")) {
    while (dirent *entry = readdir(dir)) {
      pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
      // The entries "." and ".." convert to 0; the main thread, whose tid equals the pid, has
      // already moved.
      if (tid <= 0 || tid == getpid()) continue;
      errno = 0;
      int current = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
      if (current == -1 && errno != 0) continue;
      // Keeps each thread's offset from the base: from old 0 to achieved 5, a thread at -2 is
      // asked to go to 3.
      detail::AskNice(tid, current + achieved - old);
    }
    closedir(dir);
  }
  return TRUE;
}

void Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == INFINITE) {
    // pause returns after a handled signal, hence the loop.
    for (;;) pause();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

DWORD GetTickCount() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  // Keeps the low 32 bits, so the count wraps to 0 after about 49.7 days.
  return static_cast<DWORD>(ms.count());
}

}  // namespace win
