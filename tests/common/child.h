// A program run by a test with its standard output (and, as asked, its standard error)
// on pipes, read line by line or whole, its standard input a pipe the test writes as
// asked, and never outliving the test.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/common/spawn.h"

namespace testcommon {

struct ChildOptions {
  // Changes to the test's environment (EnvironmentWith).
  std::map<std::string, std::string> env;
  // The working directory; empty: the test's.
  std::string dir;
  enum class Input {
    Inherited,  // the test's own standard input
    Empty,      // /dev/null
    Pipe,       // a pipe: Write, and CloseInput for its end (as Ctrl-D at a terminal)
  } input = Input::Inherited;
  enum class Errors {
    Inherited,   // the test's own standard error
    WithOutput,  // the output's pipe
    Apart,       // a pipe of its own, read as stream kErrors
    Discarded,   // /dev/null
  } errors = Errors::Inherited;
};

// It is killed when the object goes, however the test ends, and also when the test
// process dies first. While the test waits for it, what it writes is read on, so that
// a full pipe never stops it.
class Child {
 public:
  static constexpr int kOutput = 0, kErrors = 1;

  Child() = default;
  Child(const Child &) = delete;
  Child &operator=(const Child &) = delete;
  ~Child() { Kill(); }

  // False when the program could not be started. withStderr: its standard error goes
  // to the same pipe.
  bool Start(const std::vector<std::string> &argv, bool withStderr = false) {
    ChildOptions options;
    if (withStderr) options.errors = ChildOptions::Errors::WithOutput;
    return Start(argv, options);
  }

  bool Start(const std::vector<std::string> &argv, const ChildOptions &options) {
    Kill();
    using Errors = ChildOptions::Errors;
    using Input = ChildOptions::Input;
    int out[2] = {-1, -1}, err[2] = {-1, -1}, in[2] = {-1, -1};
    int null = -1;
    bool ok = pipe2(out, O_CLOEXEC) == 0;
    if (ok && options.errors == Errors::Apart) ok = pipe2(err, O_CLOEXEC) == 0;
    if (ok && options.input == Input::Pipe) ok = pipe2(in, O_CLOEXEC) == 0;
    if (ok && (options.input == Input::Empty || options.errors == Errors::Discarded))
      ok = (null = open("/dev/null", O_RDWR | O_CLOEXEC)) >= 0;
    SpawnOptions spawn;
    spawn.argv = argv;
    spawn.env = options.env;
    spawn.dir = options.dir;
    spawn.out = out[1];
    spawn.in = options.input == Input::Pipe ? in[0] : options.input == Input::Empty ? null : -1;
    spawn.err = options.errors == Errors::WithOutput  ? out[1]
                : options.errors == Errors::Apart     ? err[1]
                : options.errors == Errors::Discarded ? null
                                                      : -1;
    if (ok) pid_ = Spawn(spawn);
    for (int fd : {out[1], err[1], in[0], null})
      if (fd >= 0) close(fd);
    fd_[kOutput] = out[0];
    fd_[kErrors] = err[0];
    input_ = in[1];
    if (pid_ > 0) return true;
    Kill();
    return false;
  }

  pid_t Pid() const { return pid_; }

  // The next line (without its end) of a stream, waiting at most limit for it; false
  // when none came in time or the stream ended first.
  bool ReadLine(int stream, std::string &line,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (bool last = false;;) {
      const size_t nl = buffer_[stream].find('\n');
      if (nl != std::string::npos) {
        line = buffer_[stream].substr(0, nl);
        buffer_[stream].erase(0, nl + 1);
        return true;
      }
      if (fd_[stream] < 0 || last) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // Past the limit, what is there already still counts.
      last = left.count() <= 0;
      Pump(last ? 0 : static_cast<int>(left.count()));
    }
  }
  // The next line of standard output; empty when none came.
  std::string ReadLine(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::string line;
    return ReadLine(kOutput, line, limit) ? line : std::string();
  }

  // Everything the program writes to standard output until it ends, waiting at most
  // limit.
  std::string ReadAll(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (fd_[kOutput] < 0 || left.count() <= 0) break;
      Pump(static_cast<int>(left.count()));
    }
    return Unread(kOutput);
  }

  // All that is unread of a stream so far, without waiting.
  std::string Unread(int stream) {
    while (Pump(0)) {
    }
    std::string rest;
    rest.swap(buffer_[stream]);
    return rest;
  }

  // Writes to its standard input (Input::Pipe); false when that failed.
  bool Write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = input_ >= 0 ? write(input_, bytes.data(), bytes.size()) : -1;
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  void CloseInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }

  // The wait status once the program has ended within limit (then killed: the status
  // says SIGKILL). What it wrote stays readable.
  int WaitStatus(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    if (pid_ > 0) status_ = WaitOrKill(pid_, limit, [this] { Pump(5); });
    while (Pump(0)) {
    }
    return status_;
  }
  // The exit status once the program has ended by itself within limit; -1 when it had
  // to be killed, or died of a signal.
  int Wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return ExitCode(WaitStatus(limit));
  }

  // Whether the program has ended (its wait status in Status()); never waits.
  bool Ended() {
    Reaped(pid_, status_);
    return pid_ <= 0;
  }
  int Status() const { return status_; }

  void Kill() {
    if (pid_ > 0) status_ = KillAndReap(pid_);
    for (int &fd : fd_) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
    CloseInput();
  }

 private:
  // Reads what is there on the open streams, waiting up to ms for something; false
  // when nothing came. A stream that ended is closed.
  bool Pump(int ms) {
    pollfd p[2];
    int streams[2];
    nfds_t n = 0;
    for (int s : {kOutput, kErrors}) {
      if (fd_[s] < 0) continue;
      p[n] = {fd_[s], POLLIN, 0};
      streams[n++] = s;
    }
    if (poll(p, n, ms) <= 0) return false;
    bool came = false;
    for (nfds_t i = 0; i < n; ++i) {
      if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char chunk[4096];
      const ssize_t got = read(p[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        buffer_[streams[i]].append(chunk, static_cast<size_t>(got));
        came = true;
      } else if (!(got < 0 && errno == EINTR)) {
        close(fd_[streams[i]]);
        fd_[streams[i]] = -1;
      }
    }
    return came;
  }

  pid_t pid_ = -1;
  int status_ = -1;
  int fd_[2] = {-1, -1};
  int input_ = -1;
  std::string buffer_[2];
};

}  // namespace testcommon
