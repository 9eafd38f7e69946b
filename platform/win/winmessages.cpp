// Broadcast window messages as D-Bus signals: one bus connection and one queue per
// thread, filled from the connection whenever the thread looks at its queue.
#include "platform/win/winmessages.h"

#include <poll.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <list>
#include <set>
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
// The message number as decimal text first, so that the bus itself can pick the
// messages of one number for a listener (a match on arg0, which D-Bus applies to text
// only); then the two parameters.
constexpr char SignalSignature[] = "suu";
// What posters of earlier versions sent: the number as an integer. Such a signal can
// reach only a queue that takes every number.
constexpr char OldSignalSignature[] = "uuu";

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
using Entries = std::list<Entry>;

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
    r = Subscribe(bus);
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

  // Takes from the bus only the messages numbered `number` from now on (0: all). The
  // new match is in force before the old one goes, so none of that number is missed.
  bool Filter(UINT number) {
    if (number == filter_) return true;
    filter_ = number;
    return Resubscribe();
  }
  UINT Filtered() const { return filter_; }

  // Takes from the bus only what the connection named `poster` posts from now on
  // (empty: every poster), in the same way as Filter.
  bool FilterPoster(const std::string &poster) {
    if (poster == poster_) return true;
    poster_ = poster;
    return Resubscribe();
  }

  // A match of the filters now set, in force before the old one goes, so that nothing
  // it lets through is missed in between.
  bool Resubscribe() {
    if (bus_ == nullptr) return true;
    sd_bus_slot *old = slot_;
    slot_ = nullptr;
    const int r = Subscribe(bus_);
    sd_bus_slot_unref(old);
    if (r < 0) Broke(r);
    return r >= 0;
  }

  // The connection's name on the bus (":1.42"), empty without one.
  const char *Name() {
    const char *name = nullptr;
    if (bus_ == nullptr || sd_bus_get_unique_name(bus_, &name) < 0 || name == nullptr) return "";
    return name;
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
    const std::string text = std::to_string(number);
    int r = sd_bus_emit_signal(bus_, ObjectPath, InterfaceName, SignalName, SignalSignature, text.c_str(), first,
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
  // messages of another, such as a driver's commands. The number the queue is filtered
  // for is never the one to give way while another has messages here. Each arrival
  // costs a look at the counts' order, not a walk through the queue.
  void Add(UINT number, DWORD first, DWORD second) {
    if (entries_.size() >= QueueLimit && !MakeRoom(number)) return;
    MSG msg{};
    msg.hwnd = HWND_BROADCAST;
    msg.message = number;
    msg.wParam = first;
    msg.lParam = static_cast<LONG>(second);
    msg.time = GetTickCount();
    entries_.push_back({msg, nextSerial_++});
    auto &mine = byNumber_[number];
    if (!mine.empty()) byCount_.erase({mine.size(), number});
    mine.push_back(std::prev(entries_.end()));
    byCount_.insert({mine.size(), number});
  }

  // Takes a message out of the queue. Whatever a look's filter, the first message of a
  // number in the queue is that number's oldest.
  void Remove(Entries::iterator it) {
    const UINT number = it->msg.message;
    auto found = byNumber_.find(number);
    if (found != byNumber_.end()) {
      auto &mine = found->second;
      byCount_.erase({mine.size(), number});
      if (!mine.empty() && mine.front() == it) {
        mine.pop_front();
      } else {
        mine.erase(std::find(mine.begin(), mine.end(), it));
      }
      if (mine.empty()) {
        byNumber_.erase(found);
      } else {
        byCount_.insert({mine.size(), number});
      }
    }
    entries_.erase(it);
  }

  // The oldest message numbered within low ... high (both 0: any), or the end. A look
  // goes through the numbers the queue holds, not through its messages: a driver's
  // looks for other numbers than its link's, before every exchange, cost nothing
  // however many of the link's messages wait.
  Entries::iterator First(UINT low, UINT high) {
    if (low == 0 && high == 0) return entries_.begin();
    Entries::iterator first = entries_.end();
    for (const auto &[number, mine] : byNumber_) {
      if (number < low || number > high || mine.empty()) continue;
      if (first == entries_.end() || mine.front()->serial < first->serial) first = mine.front();
    }
    return first;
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

  Entries &All() { return entries_; }
  // Why the bus was last out of reach; empty while connected.
  const std::string &Problem() const { return problem_; }
  WNDPROC proc = nullptr;

 private:
  // The subscription to the signal, of every number or of the filter's alone (the
  // bus picks them by the text of the first argument); confirmed by the bus before it
  // returns, so a signal posted afterwards, by us or anyone, reaches the queue.
  int Subscribe(sd_bus *bus) {
    std::string rule = std::string("type='signal',path='") + ObjectPath + "',interface='" + InterfaceName +
                       "',member='" + SignalName + "'";
    if (filter_ != 0) rule += ",arg0='" + std::to_string(filter_) + "'";
    if (!poster_.empty()) rule += ",sender='" + poster_ + "'";
    return sd_bus_add_match(bus, &slot_, rule.c_str(), OnPosted, this);
  }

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
  // Room for an arriving message of `number`; false when it is the one to give way.
  bool MakeRoom(UINT number) {
    if (byCount_.empty()) return false;
    auto most = byCount_.rbegin();
    // The filter's own number gives way only to itself.
    if (filter_ != 0 && most->second == filter_ && std::next(most) != byCount_.rend()) ++most;
    if (filter_ == 0 || number != filter_) {
      if (filter_ != 0 && most->second == filter_) return false;
      auto own = byNumber_.find(number);
      if (own != byNumber_.end() && own->second.size() >= most->first) return false;
    }
    Remove(byNumber_[most->second].front());
    return true;
  }

  Entries entries_;
  // The queue's messages of each number, oldest first, and the numbers by how many of
  // them the queue holds.
  std::unordered_map<UINT, std::deque<Entries::iterator>> byNumber_;
  std::set<std::pair<size_t, UINT>> byCount_;
  UINT filter_ = 0;
  std::string poster_;  // the one connection whose posts are taken; empty: all
  uint64_t nextSerial_ = 0;
  uint64_t lookedUpTo_ = 0;  // messages of a lower serial arrived before the last look
  Clock::time_point nextAttempt_{};
  std::string problem_;
};

// A connection's name as the bus gives it (":1.42"), which alone may go into a match
// rule: a quote or a comma from outside would change the rule.
bool UniqueName(const char *name) {
  const size_t n = std::strlen(name);
  if (n < 2 || n > 255 || name[0] != ':') return false;
  for (size_t i = 1; i < n; ++i) {
    const char c = name[i];
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// The number as a poster writes it: decimal digits, no sign, no leading zero.
bool NumberFromText(const char *text, uint32_t &number) {
  const size_t n = std::strlen(text);
  if (n == 0 || n > 10 || (n > 1 && text[0] == '0')) return false;
  const auto [end, error] = std::from_chars(text, text + n, number);
  return error == std::errc() && end == text + n;
}

int OnPosted(sd_bus_message *m, void *userdata, sd_bus_error *) {
  auto *queue = static_cast<Queue *>(userdata);
  uint32_t number = 0, first = 0, second = 0;
  if (sd_bus_message_has_signature(m, SignalSignature) > 0) {
    const char *text = nullptr;
    if (sd_bus_message_read(m, SignalSignature, &text, &first, &second) < 0 || !NumberFromText(text, number))
      return 0;
  } else if (sd_bus_message_has_signature(m, OldSignalSignature) > 0) {
    if (sd_bus_message_read(m, OldSignalSignature, &number, &first, &second) < 0) return 0;
  } else {
    return 0;
  }
  // The bus matched the text; "007" is not 7's.
  if (queue->Filtered() != 0 && number != queue->Filtered()) return 0;
  queue->Add(number, first, second);
  return 0;
}

Queue &ThreadQueue() {
  thread_local Queue queue;
  return queue;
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
  const auto it = queue.First(wMsgFilterMin, wMsgFilterMax);
  if (it == queue.All().end()) return FALSE;
  if (lpMsg != nullptr) *lpMsg = it->msg;
  if ((wRemoveMsg & PM_REMOVE) != 0) queue.Remove(it);
  return TRUE;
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

BOOL FilterBroadcastQueue(UINT message) {
  return ThreadQueue().Filter(message) ? TRUE : detail::Fail(ERROR_NOT_READY, FALSE);
}

BOOL FilterBroadcastQueuePoster(const char *poster) {
  if (poster != nullptr && poster[0] != '\0' && !UniqueName(poster))
    return detail::Fail(ERROR_INVALID_PARAMETER, FALSE);
  return ThreadQueue().FilterPoster(poster != nullptr ? poster : "") ? TRUE : detail::Fail(ERROR_NOT_READY, FALSE);
}

const char *BroadcastQueueName() {
  Queue &queue = ThreadQueue();
  return queue.Connect() ? queue.Name() : "";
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
