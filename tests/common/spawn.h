// Starting, waiting for and killing the programs tests and benchmarks run: one way
// to do each, which the child-process classes (child.h, the command-line tools'
// CliProcess) and the tests that start a program by hand all use.
//
// A started program dies with the test process (it is killed when the thread that
// started it ends), starts with no signal blocked and with the stop signals (SIGTERM,
// SIGINT, SIGHUP) at their default action, as a program started from a terminal has
// them, even when the tests run as a background job, which ignores SIGINT.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/env.h"

namespace testcommon {

struct SpawnOptions {
  // argv[0] is a path, or a name looked up on PATH.
  std::vector<std::string> argv;
  // Changes to the test's environment (EnvironmentWith): a value replaces the
  // variable's, an empty value leaves it out.
  std::map<std::string, std::string> env;
  // The working directory; empty: the test's.
  std::string dir;
  // Open descriptors that become the program's standard input, output and error;
  // -1: the test's own. The caller keeps (and closes) its copies.
  int in = -1, out = -1, err = -1;
  // A terminal's far end (a pty's slave) that becomes the controlling terminal of a
  // session of the program's own, as a login shell's; -1: none.
  int terminal = -1;
};

// The file argv[0] names: itself when it holds a slash, else the first executable of
// that name in a directory of PATH; empty when there is none.
inline std::string ProgramPath(const std::string &name) {
  if (name.find('/') != std::string::npos) return name;
  const char *path = getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  for (size_t from = 0; from <= dirs.size();) {
    size_t colon = dirs.find(':', from);
    if (colon == std::string::npos) colon = dirs.size();
    std::string dir = dirs.substr(from, colon - from);
    std::string file = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (access(file.c_str(), X_OK) == 0) return file;
    from = colon + 1;
  }
  return {};
}

// Starts the program: its process id, or -1 when it could not be started (also when
// it could not be executed: a missing program, a working directory that is not there).
inline pid_t Spawn(const SpawnOptions &options) {
  if (options.argv.empty()) return -1;
  // Everything the child needs is made here: after fork it may only make
  // async-signal-safe calls.
  std::vector<std::string> argvText = options.argv, envText = EnvironmentWith(options.env);
  const std::string program = ProgramPath(argvText[0]);
  if (program.empty()) return -1;
  std::vector<char *> argv = NullTerminated(argvText), envp = NullTerminated(envText);
  const char *dir = options.dir.empty() ? nullptr : options.dir.c_str();
  // The child's errno when it fails before its program runs; closed unread on exec.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) signal(s, SIG_DFL);
    bool ok = true;
    if (options.terminal >= 0) ok = setsid() >= 0 && ioctl(options.terminal, TIOCSCTTY, 0) == 0;
    if (ok && options.in >= 0) ok = dup2(options.in, STDIN_FILENO) >= 0;
    if (ok && options.out >= 0) ok = dup2(options.out, STDOUT_FILENO) >= 0;
    if (ok && options.err >= 0) ok = dup2(options.err, STDERR_FILENO) >= 0;
    if (ok && dir != nullptr) ok = chdir(dir) == 0;
    if (ok) execve(program.c_str(), argv.data(), envp.data());
    const int error = errno;
    ssize_t ignored = write(report[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    return -1;
  }
  int error = 0;
  ssize_t n;
  do {
    n = read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n > 0) {
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

// Kills the program (if pid is one) and collects it: its wait status. pid becomes -1.
inline int KillAndReap(pid_t &pid) {
  int status = -1;
  if (pid > 0) {
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid = -1;
  return status;
}

// Collects the program if it has ended: its wait status then (pid becomes -1), else
// false. Never waits.
inline bool Reaped(pid_t &pid, int &status) {
  if (pid <= 0) return false;
  if (waitpid(pid, &status, WNOHANG) != pid) return false;
  pid = -1;
  return true;
}

// Waits for the program's end: its wait status. Past `limit` it has hung and is killed
// (the status then says SIGKILL). `meanwhile` runs between looks (reading the
// program's output, say) and takes a few milliseconds; by default the wait sleeps.
// pid becomes -1.
inline int WaitOrKill(pid_t &pid, std::chrono::milliseconds limit,
                      const std::function<void()> &meanwhile = {}) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = -1;
  while (pid > 0) {
    if (Reaped(pid, status)) return status;
    if (std::chrono::steady_clock::now() >= deadline) return KillAndReap(pid);
    if (meanwhile) {
      meanwhile();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return status;
}

// Runs `body` in a copy of the test process (fork), for what must happen in another
// process or as another user: its wait status, whose exit status is body's result
// (SIGKILL when it ran past `limit`). The copy ends without the test's exit handlers;
// it may not use the test framework's checks, only return what it found.
inline int RunInChild(const std::function<int()> &body,
                      std::chrono::milliseconds limit = std::chrono::minutes(1)) {
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    _exit(getppid() == parent ? body() : 127);
  }
  return WaitOrKill(pid, limit);
}

// The exit status a wait status tells; -1 when the program died of a signal (or was
// killed), or there was none.
inline int ExitCode(int status) {
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A pseudo-terminal in raw mode (the bytes as written, no CR added before a LF), of
// `columns` x `rows` when they are given.
inline bool OpenRawPty(int &master, int &slave, unsigned short columns = 0,
                       unsigned short rows = 0) {
  termios raw{};
  cfmakeraw(&raw);
  winsize size{};
  size.ws_col = columns;
  size.ws_row = rows;
  if (openpty(&master, &slave, nullptr, &raw, columns != 0 ? &size : nullptr) != 0) return false;
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  return true;
}

// Everything that comes from fd until its far side closes (a terminal's master then
// reads EIO), or until `limit` passed.
inline std::string ReadToEnd(int fd, std::chrono::milliseconds limit) {
  std::string all;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    all.append(buffer, static_cast<size_t>(n));
  }
  return all;
}

}  // namespace testcommon
