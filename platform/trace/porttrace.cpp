// The byte trace: events kept in memory as they happen, formatted and written by a
// thread of their own.
#include "platform/trace/porttrace.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/trace/portopening.h"
#include "platform/win/scheduling.h"
#include "platform/win/win32.h"

namespace win::detail {
namespace {

enum class Kind : uint8_t { Open, OpenFailed, Close, Scheduling, Settings, Out, In, Sent, Received, LineError, Timeout, Purge, Gone };

// One event; texts only for the rare ones (opening, closing).
struct Record {
  int64_t us = 0;  // CLOCK_MONOTONIC, microseconds
  uint32_t port = 0;
  Kind kind = Kind::Open;
  uint8_t byte = 0;
  uint8_t parity = 0;
  uint32_t a = 0;
  uint64_t b = 0;
  uint64_t c = 0;
  std::string text;
};

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// How often the writer looks for events, and how many it lets pile up before it is
// woken at once. Past the limit events are dropped and counted: a trace must never
// eat the memory of a program that runs for days.
constexpr auto WriterPeriod = std::chrono::milliseconds(50);
constexpr size_t WakeWriterAt = 16384;
constexpr size_t PendingLimit = size_t{1} << 21;
// The room for events kept between batches; a burst beyond it is given back.
constexpr size_t KeptRoom = 65536;

const char *ParityName(uint8_t parity) {
  switch (parity) {
    case NOPARITY: return "none";
    case ODDPARITY: return "odd";
    case EVENPARITY: return "even";
    case MARKPARITY: return "mark";
    case SPACEPARITY: return "space";
    default: return "?";
  }
}

std::string Errors(uint32_t ce) {
  std::string s;
  const struct {
    uint32_t bit;
    const char *name;
  } names[] = {{CE_RXPARITY, "parity"}, {CE_FRAME, "framing"}, {CE_OVERRUN, "overrun"},
               {CE_BREAK, "break"},     {CE_RXOVER, "input-queue-full"}};
  for (const auto &n : names)
    if (ce & n.bit) s += (s.empty() ? "" : ",") + std::string(n.name);
  return s.empty() ? "none" : s;
}

std::string Printable(std::string text) {
  for (char &c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

std::string PortName(const portmap::Opening &o) {
  return o.port != 0 ? "COM" + std::to_string(o.port) + " " + Printable(portmap::Where(o)) : Printable(o.value);
}

// Every line starts with the time and the program that wrote it, "NAME[PID]" as syslog
// names a process, so that the lines of programs sharing one file can be told apart.
void Append(std::string &out, const std::string &who, const Record &r) {
  out += std::to_string(r.us);
  out += ' ';
  out += who;
  char head[24];
  std::snprintf(head, sizeof head, " #%u ", r.port);
  out += head;
  char text[96];
  switch (r.kind) {
    case Kind::Open:
    case Kind::OpenFailed:
    case Kind::Close:
    case Kind::Scheduling:
      out += r.text;
      break;
    case Kind::Settings: {
      std::string flow;
      if (r.a & FlowCts) flow += "cts";
      if (r.a & FlowDsr) flow += flow.empty() ? "dsr" : "+dsr";
      if (r.a & FlowXonXoff) flow += flow.empty() ? "xon/xoff" : "+xon/xoff";
      const char *stop = r.byte == ONESTOPBIT ? "1" : r.byte == ONE5STOPBITS ? "1.5" : "2";
      std::snprintf(text, sizeof text, "settings %llu %u %s %s flow=%s", static_cast<unsigned long long>(r.b),
                    static_cast<unsigned>(r.c), ParityName(r.parity), stop, flow.empty() ? "none" : flow.c_str());
      out += text;
      break;
    }
    case Kind::Out:
      out += "out " + r.text + (r.a ? "=1" : "=0");
      break;
    case Kind::In: {
      out += "in";
      const struct {
        uint32_t bit;
        const char *name;
      } lines[] = {{MS_CTS_ON, "cts"}, {MS_DSR_ON, "dsr"}, {MS_RING_ON, "ri"}, {MS_RLSD_ON, "dcd"}};
      for (const auto &l : lines)
        if (r.b & l.bit) out += std::string(" ") + l.name + ((r.a & l.bit) ? "=1" : "=0");
      break;
    }
    case Kind::Sent:
      std::snprintf(text, sizeof text, "tx 0x%02X %s", r.byte, ParityName(r.parity));
      out += text;
      break;
    case Kind::Received:
      std::snprintf(text, sizeof text, "rx 0x%02X %s", r.byte, ParityName(r.parity));
      out += text;
      if (r.a != 0) out += " error=" + Errors(r.a);
      break;
    case Kind::LineError:
      out += "line-error " + Errors(r.a);
      break;
    case Kind::Timeout:
      std::snprintf(text, sizeof text, "timeout %s %llu of %llu bytes", r.a ? "read" : "write",
                    static_cast<unsigned long long>(r.b), static_cast<unsigned long long>(r.c));
      out += text;
      break;
    case Kind::Gone:
      out += "gone error=" + std::to_string(r.a) + " (the device went away" + (r.text.empty() ? "" : ": " + r.text) + ")";
      break;
    case Kind::Purge: {
      out += "purge";
      const struct {
        uint32_t bit;
        const char *name;
      } flags[] = {{PURGE_TXABORT, "tx-abort"}, {PURGE_RXABORT, "rx-abort"}, {PURGE_TXCLEAR, "tx-clear"},
                   {PURGE_RXCLEAR, "rx-clear"}};
      for (const auto &f : flags)
        if (r.a & f.bit) out += std::string(" ") + f.name;
      break;
    }
  }
  out += '\n';
}

bool WriteAll(int fd, const std::string &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

class Tracer {
 public:
  // The process's trace, made on first use; null when off.
  static Tracer *Get() {
    static Tracer *tracer = Make();
    return tracer;
  }

  uint32_t NewPort() { return nextPort_.fetch_add(1) + 1; }

  void Add(Record &&r) {
    bool wake;
    {
      std::lock_guard lock(mutex_);
      if (pending_.size() >= PendingLimit) {
        ++dropped_;
        return;
      }
      pending_.push_back(std::move(r));
      // The writer sleeps for good while there is nothing to write: the first event
      // wakes it, and then it gathers events for a while.
      wake = pending_.size() == WakeWriterAt || (pending_.size() == 1 && writerIdle_);
    }
    if (wake) more_.notify_one();
  }

  // Formats and writes everything recorded so far.
  void Drain() {
    std::lock_guard writing(writeMutex_);
    size_t dropped;
    {
      // The events go, and the emptied vector of the last batch takes their place
      // with its room, so that recording seldom has to grow it.
      std::lock_guard lock(mutex_);
      batch_.swap(pending_);
      dropped = std::exchange(dropped_, 0);
    }
    if (!failed_ && (!batch_.empty() || dropped != 0)) {
      std::string out;
      out.reserve(batch_.size() * 32);
      for (const Record &r : batch_) Append(out, who_, r);
      if (dropped != 0)
        out += std::to_string(NowUs()) + " " + who_ + " trace: " + std::to_string(dropped) + " events lost\n";
      if (!WriteAll(fd_, out)) {
        failed_ = true;
        Warn("cannot write the trace to " + name_ + ": " + std::strerror(errno) + "; tracing stops");
      }
    }
    batch_.clear();
    if (batch_.capacity() > KeptRoom) std::vector<Record>().swap(batch_);
  }

 private:
  Tracer(int fd, std::string name, std::string who) : fd_(fd), name_(std::move(name)), who_(std::move(who)) {}

  static void Warn(const std::string &what) {
    WriteAll(STDERR_FILENO, std::string(program_invocation_short_name) + ": MORVIDT_TRACE: " + what + "\n");
  }

  static Tracer *Make() {
    const char *target = std::getenv("MORVIDT_TRACE");
    if (target == nullptr || *target == '\0') return nullptr;
    int fd = STDERR_FILENO;
    std::string name = "standard error";
    if (std::strcmp(target, "-") != 0) {
      name = target;
      // Appended to: the commands of a session, or two programs of one test, one file.
      do fd = open(target, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
      while (fd < 0 && errno == EINTR);
      if (fd < 0) {
        Warn("cannot open " + name + ": " + std::strerror(errno) + "; no trace is recorded");
        return nullptr;
      }
    }
    // The program as its lines name it: a space in its name would split their fields.
    std::string who = Printable(program_invocation_short_name);
    for (char &c : who)
      if (c == ' ') c = '_';
    who += "[" + std::to_string(getpid()) + "]";
    auto *tracer = new Tracer(fd, name, who);  // lives until the process ends
    char when[64] = "";
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (gmtime_r(&now, &utc)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &utc);
    if (!WriteAll(fd, std::to_string(NowUs()) + " " + tracer->who_ + " trace started " + when + "\n")) {
      Warn("cannot write to " + name + ": " + std::strerror(errno) + "; no trace is recorded");
      if (fd != STDERR_FILENO) close(fd);
      delete tracer;
      return nullptr;
    }
    std::atexit([] {
      if (Tracer *t = Get()) t->Drain();
    });
    tracer->writer_ = std::thread([tracer] { tracer->Run(); });
    tracer->writer_.detach();
    return tracer;
  }

  void Run() {
    // Signals are the program's business, not this thread's.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        writerIdle_ = true;
        more_.wait(lock, [this] { return !pending_.empty(); });
        writerIdle_ = false;
        more_.wait_for(lock, WriterPeriod, [this] { return pending_.size() >= WakeWriterAt; });
      }
      Drain();
    }
  }

  std::mutex mutex_;
  std::condition_variable more_;
  std::vector<Record> pending_;
  size_t dropped_ = 0;
  bool writerIdle_ = false;

  std::mutex writeMutex_;
  std::vector<Record> batch_;  // under writeMutex_
  const int fd_;
  const std::string name_;
  const std::string who_;  // "NAME[PID]", at the head of every line
  bool failed_ = false;

  std::atomic<uint32_t> nextPort_{0};
  std::thread writer_;
};

void Add(uint32_t port, Kind kind, Record r = {}) {
  r.us = NowUs();
  r.port = port;
  r.kind = kind;
  Tracer::Get()->Add(std::move(r));
}

}  // namespace

// Whether a port opening now is traced: the variable is read at every opening, so that
// a program (a benchmark) may trace some ports and not others. The file is the one
// named when the first traced port opened.
bool TraceWanted() {
  const char *target = std::getenv("MORVIDT_TRACE");
  return target != nullptr && *target != '\0';
}

PortTrace PortTrace::Opened(const portmap::Opening &o) {
  if (!TraceWanted()) return {};
  Tracer *t = Tracer::Get();
  if (t == nullptr) return {};
  PortTrace trace(t->NewPort());
  Record r;
  r.text = "open " + PortName(o) + (o.device.empty() ? "" : " -> " + Printable(o.device));
  Add(trace.id_, Kind::Open, std::move(r));
  return trace;
}

void PortTrace::OpenFailed(const portmap::Opening &o) {
  if (!TraceWanted()) return;
  Tracer *t = Tracer::Get();
  if (t == nullptr) return;
  Record r;
  r.text = "open-failed " + PortName(o) + ": " + Printable(o.reason);
  Add(t->NewPort(), Kind::OpenFailed, std::move(r));
  t->Drain();
}

void PortTrace::Settings(const LineSettings &s, uint8_t flow) const {
  if (!id_) return;
  Record r;
  r.b = s.baudRate;
  r.c = s.dataBits;
  r.parity = s.parity;
  r.byte = s.stopBits;
  r.a = flow;
  Add(id_, Kind::Settings, std::move(r));
}

void PortTrace::OutputLine(const char *line, bool on) const {
  if (!id_) return;
  Record r;
  r.text = line;
  r.a = on;
  Add(id_, Kind::Out, std::move(r));
}

void PortTrace::InputLines(uint32_t before, uint32_t now, bool first) const {
  if (!id_) return;
  constexpr uint32_t All = MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON;
  Record r;
  r.a = now;
  r.b = first ? All : (before ^ now) & All;
  if (r.b == 0) return;
  Add(id_, Kind::In, std::move(r));
}

void PortTrace::Sent(uint8_t byte, uint8_t parity) const {
  if (!id_) return;
  Record r;
  r.byte = byte;
  r.parity = parity;
  Add(id_, Kind::Sent, std::move(r));
}

void PortTrace::Received(uint8_t byte, uint8_t parity, uint32_t errors) const {
  if (!id_) return;
  Record r;
  r.byte = byte;
  r.parity = parity;
  r.a = errors;
  Add(id_, Kind::Received, std::move(r));
}

void PortTrace::LineError(uint32_t errors) const {
  if (!id_) return;
  Record r;
  r.a = errors;
  Add(id_, Kind::LineError, std::move(r));
}

void PortTrace::Timeout(bool read, uint64_t done, uint64_t want) const {
  if (!id_) return;
  Record r;
  r.a = read;
  r.b = done;
  r.c = want;
  Add(id_, Kind::Timeout, std::move(r));
}

void PortTrace::Purge(uint32_t flags) const {
  if (!id_) return;
  Record r;
  r.a = flags;
  Add(id_, Kind::Purge, std::move(r));
}

void PortTrace::Gone(uint32_t error, const std::string &why) const {
  if (!id_) return;
  Record r;
  r.a = error;
  r.text = why;
  Add(id_, Kind::Gone, std::move(r));
}

void PortTrace::Closed() const {
  if (!id_) return;
  // What the port's threads were granted, by the time they have all run: a line
  // busier than its wire shows here whether the threads had to take turns.
  const std::string scheduling = SchedulingText(SchedulingGranted());
  if (!scheduling.empty()) {
    Record s;
    s.text = "sched " + scheduling;
    Add(id_, Kind::Scheduling, std::move(s));
  }
  Record r;
  r.text = "close";
  Add(id_, Kind::Close, std::move(r));
  Tracer::Get()->Drain();
}

}  // namespace win::detail
