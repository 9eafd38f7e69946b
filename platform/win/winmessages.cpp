// Broadcast window messages as D-Bus signals: one bus connection and one queue per
// thread, filled from the connection whenever the thread looks at its queue.
#include "platform/win/winmessages.h"

#include <poll.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <unordered_map>

#include "platform/win/wakefd.h"
#include "platform/win/winhandles.h"

namespace win {
namespace {

constexpr char ObjectPath[] = "/org/morvidt/WindowMessages";
constexpr char InterfaceName[] = "org.morvidt.WindowMessages";
constexpr char SignalName[] = "Posted";
constexpr char SignalSignature[] = "uuu";

constexpr size_t QueueLimit = 10000;
// A bus that is missing or went away is looked for again after this long.
constexpr auto RetryAfter = std::chrono::seconds(1);
constexpr uint64_t SyncLimitUs = 10'000'000;

using Clock = std::chrono::steady_clock;

// Made before main runs, so that a signal handler finds it: InterruptWaitMessage writes
// to it, and every wait on the bus also watches it. A signal that comes between the
// caller's last look at its flags and the wait itself is then not slept through.
const int InterruptFd = platform::NewWakeFd();

struct Entry {
  MSG msg;
  uint64_t serial;  // order of arrival
};

int OnPosted(sd_bus_message *m, void *userdata, sd_bus_error *);

// Which bus sd_bus_open_user looks for, for a person: the address it was given, or the
// user's bus it falls back on.
std::string UserBus() {
  if (const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) return std::string("bus ") + address;
  if (const char *runtime = std::getenv("XDG_RUNTIME_DIR")) {
    return std::string("bus ") + runtime + "/bus (DBUS_SESSION_BUS_ADDRESS is not set)";
  }
  return "no session bus: DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR are not set";
}

// A failure of the bus library (a negative errno) as words.
std::string BusError(int r) { return std::strerror(-r); }

class Queue {
 public:
  Queue() = default;
  Queue(const Queue &) = delete;
  Queue &operator=(const Queue &) = delete;
  // A thread that posted leaves only once the bus has passed its posts on (Sync), so
  // that whoever sees the thread's process end can have them all.
  ~Queue() {
    if (posted_) Sync();
    Disconnect();
  }

  // Opens the connection and subscribes to the signal, unless open already or the last
  // attempt was less than RetryAfter ago. The subscription is confirmed by the bus before
  // this returns, so a signal posted afterwards, by us or anyone, reaches the queue.
  bool Connect() {
    if (bus_ != nullptr) return true;
    const Clock::time_point now = Clock::now();
    if (now < nextAttempt_) return false;
    nextAttempt_ = now + RetryAfter;
    sd_bus *bus = nullptr;
    int r = sd_bus_open_user(&bus);
    if (r < 0) {
      const std::string where = UserBus();
      problem_ = where.rfind("bus ", 0) == 0 ? "cannot connect to the " + where + ": " + BusError(r) : where;
      return false;
    }
    r = sd_bus_match_signal(bus, &slot_, nullptr, ObjectPath, InterfaceName, SignalName, OnPosted, this);
    if (r < 0) {
      problem_ = "the " + UserBus() + " refused to pass on the window messages: " + BusError(r);
      sd_bus_flush_close_unref(bus);
      slot_ = nullptr;
      return false;
    }
    bus_ = bus;
    problem_.clear();
    return true;
  }

  // Moves what the bus has delivered so far into the queue. A broken connection is
  // dropped, to be opened afresh later.
  void Pump() {
    while (bus_ != nullptr) {
      const int r = sd_bus_process(bus_, nullptr);
      if (r == 0) return;
      if (r < 0) Broke(r);
    }
  }

  // Sleeps until the connection has something to read; false when it broke.
  // *interrupted tells a sleep that a signal cut short.
  bool Sleep(bool *interrupted) {
    *interrupted = false;
    const int fd = sd_bus_get_fd(bus_);
    const int events = sd_bus_get_events(bus_);
    uint64_t until = UINT64_MAX;
    int r = fd < 0 ? fd : events < 0 ? events : sd_bus_get_timeout(bus_, &until);
    if (r < 0) {
      Broke(r);
      return false;
    }
    // sd-bus gives its time-out on CLOCK_MONOTONIC (the steady clock's), in microseconds.
    int limit = -1;
    if (until != UINT64_MAX) {
      const auto nowUs = static_cast<uint64_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count());
      limit = until <= nowUs ? 0 : static_cast<int>(std::min<uint64_t>((until - nowUs + 999) / 1000, 60000));
    }
    pollfd fds[2] = {{fd, static_cast<short>(events), 0}, {InterruptFd, POLLIN, 0}};
    r = poll(fds, InterruptFd >= 0 ? 2 : 1, limit);
    if (r < 0 && errno == EINTR) {
      *interrupted = true;
    } else if (r > 0 && (fds[1].revents & POLLIN)) {
      platform::Drain(InterruptFd);
      *interrupted = true;
    }
    return true;
  }

  bool Post(UINT number, DWORD first, DWORD second) {
    int r = sd_bus_emit_signal(bus_, ObjectPath, InterfaceName, SignalName, SignalSignature, number, first,
                               second);
    if (r >= 0) r = sd_bus_flush(bus_);
    if (r < 0) {
      Broke(r);
      return false;
    }
    posted_ = true;
    return true;
  }

  // A call to the bus itself, and what came before its answer into the queue. The bus
  // handles each connection's messages in order and sends each connection's in order:
  // once it answers, it has passed on every post of ours before the call, and every
  // signal it passed to us before the call is in the queue.
  bool Sync() {
    if (bus_ == nullptr) return false;
    sd_bus_message *call = nullptr, *reply = nullptr;
    sd_bus_error error{};  // SD_BUS_ERROR_NULL, which is a C compound literal
    int r = sd_bus_message_new_method_call(bus_, &call, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", "GetId");
    // The bound only says that the bus did not hang.
    if (r >= 0) r = sd_bus_call(bus_, call, SyncLimitUs, &error, &reply);
    sd_bus_message_unref(call);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (r < 0) {
      Broke(r);
      return false;
    }
    posted_ = false;
    Pump();
    return true;
  }

  // A full queue makes room at the expense of the number that holds most of it: the
  // arriving message when it is of that number, else the oldest of that number. So a
  // flood of one number (any program of the user may post) never pushes out the few
  // messages of another, such as a driver's commands.
  void Add(UINT number, DWORD first, DWORD second) {
    if (entries_.size() >= QueueLimit) {
      UINT most = number;
      size_t mostCount = counts_[number];
      for (const auto &[n, c] : counts_) {
        if (c > mostCount) {
          most = n;
          mostCount = c;
        }
      }
      if (most == number) return;
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->msg.message != most) continue;
        Forget(most);
        entries_.erase(it);
        break;
      }
    }
    MSG msg{};
    msg.hwnd = HWND_BROADCAST;
    msg.message = number;
    msg.wParam = first;
    msg.lParam = static_cast<LONG>(second);
    msg.time = GetTickCount();
    entries_.push_back({msg, nextSerial_++});
    ++counts_[number];
  }

  // A message leaves the queue.
  void Forget(UINT number) {
    auto c = counts_.find(number);
    if (c != counts_.end() && --c->second == 0) counts_.erase(c);
  }

  // Every look at the queue (any PeekMessageA) makes what is in it old to WaitMessage,
  // as on Windows: a message left behind by a filtered look does not wake it again.
  void Looked() { lookedUpTo_ = nextSerial_; }
  bool HasNew() const { return nextSerial_ > lookedUpTo_; }

  // Time until the next connection attempt may be made.
  Clock::duration UntilRetry() const {
    const Clock::time_point now = Clock::now();
    return nextAttempt_ > now ? nextAttempt_ - now : Clock::duration::zero();
  }

  std::deque<Entry> &Entries() { return entries_; }
  // Why the bus was last out of reach; empty while connected.
  const std::string &Problem() const { return problem_; }
  WNDPROC proc = nullptr;

 private:
  // The connection failed with r: it is dropped, and why is kept for the caller.
  void Broke(int r) {
    problem_ = "the connection to the " + UserBus() + " broke: " + BusError(r);
    Disconnect();
  }

  void Disconnect() {
    slot_ = sd_bus_slot_unref(slot_);
    bus_ = sd_bus_flush_close_unref(bus_);
  }

  sd_bus *bus_ = nullptr;
  sd_bus_slot *slot_ = nullptr;
  bool posted_ = false;  // since the last Sync
  std::deque<Entry> entries_;
  std::unordered_map<UINT, size_t> counts_;  // messages in the queue by number
  uint64_t nextSerial_ = 0;
  uint64_t lookedUpTo_ = 0;  // messages of a lower serial arrived before the last look
  Clock::time_point nextAttempt_{};
  std::string problem_;
};

int OnPosted(sd_bus_message *m, void *userdata, sd_bus_error *) {
  uint32_t number = 0, first = 0, second = 0;
  if (sd_bus_message_has_signature(m, SignalSignature) <= 0 ||
      sd_bus_message_read(m, SignalSignature, &number, &first, &second) < 0)
    return 0;
  static_cast<Queue *>(userdata)->Add(number, first, second);
  return 0;
}

Queue &ThreadQueue() {
  thread_local Queue queue;
  return queue;
}

bool InRange(UINT number, UINT low, UINT high) {
  return (low == 0 && high == 0) || (number >= low && number <= high);
}

}  // namespace

BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (hWnd != HWND_BROADCAST) return detail::Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  if (wParam > 0xFFFFFFFFu || lParam < INT32_MIN || lParam > static_cast<LPARAM>(UINT32_MAX))
    return detail::Fail(ERROR_INVALID_PARAMETER, FALSE);
  Queue &queue = ThreadQueue();
  if (!queue.Connect() || !queue.Post(Msg, static_cast<DWORD>(wParam), static_cast<DWORD>(lParam)))
    return detail::Fail(ERROR_NOT_READY, FALSE);
  return TRUE;
}

BOOL PeekMessageA(LPMSG lpMsg, HWND, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  Queue &queue = ThreadQueue();
  if (queue.Connect()) queue.Pump();
  queue.Looked();
  std::deque<Entry> &entries = queue.Entries();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (!InRange(it->msg.message, wMsgFilterMin, wMsgFilterMax)) continue;
    if (lpMsg != nullptr) *lpMsg = it->msg;
    if ((wRemoveMsg & PM_REMOVE) != 0) {
      queue.Forget(it->msg.message);
      entries.erase(it);
    }
    return TRUE;
  }
  return FALSE;
}

LRESULT DispatchMessageA(const MSG *lpMsg) {
  const WNDPROC proc = ThreadQueue().proc;
  if (lpMsg == nullptr || proc == nullptr) return 0;
  return proc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

BOOL WaitMessage() {
  Queue &queue = ThreadQueue();
  for (;;) {
    if (!queue.Connect()) {
      // Callers wait in a loop: without a bus they come back once a second, not at once.
      std::this_thread::sleep_for(queue.UntilRetry());
      return detail::Fail(ERROR_NOT_READY, FALSE);
    }
    queue.Pump();
    if (queue.HasNew()) return TRUE;
    // A signal handled meanwhile may have changed what the caller waits for: the
    // caller's loop looks again, as after any wake-up.
    bool interrupted = false;
    if (!queue.Sleep(&interrupted)) return detail::Fail(ERROR_NOT_READY, FALSE);
    if (interrupted) return TRUE;
  }
}

void InterruptWaitMessage() {
  if (InterruptFd >= 0) platform::Poke(InterruptFd);
}

BOOL OpenBroadcastQueue() {
  return ThreadQueue().Connect() ? TRUE : detail::Fail(ERROR_NOT_READY, FALSE);
}

BOOL SyncBroadcastQueue() {
  Queue &queue = ThreadQueue();
  return queue.Connect() && queue.Sync() ? TRUE : detail::Fail(ERROR_NOT_READY, FALSE);
}

const char *BroadcastQueueProblem() { return ThreadQueue().Problem().c_str(); }

WNDPROC SetBroadcastWindowProc(WNDPROC proc) {
  Queue &queue = ThreadQueue();
  const WNDPROC previous = queue.proc;
  queue.proc = proc;
  return previous;
}

}  // namespace win
