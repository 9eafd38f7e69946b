// morvidt-cli as a child process: its standard output and error collected, its
// environment the test's own with a few variables replaced, and never outliving the test.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/common/paths.h"
#include "tests/common/spawn.h"

namespace clitest {

struct Result {
  int status = -1;  // exit status; -1 when it died of a signal or had to be killed
  std::string out;
  std::string err;
};

// Reads all of an open file from its start.
inline std::string Slurp(int fd) {
  std::string all;
  if (lseek(fd, 0, SEEK_SET) != 0) return all;
  char chunk[4096];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR)) continue;
    if (n <= 0) return all;
    all.append(chunk, static_cast<size_t>(n));
  }
}

class CliProcess {
 public:
  CliProcess() = default;
  CliProcess(const CliProcess &) = delete;
  CliProcess &operator=(const CliProcess &) = delete;
  ~CliProcess() {
    testcommon::KillAndReap(pid_);
    for (int fd : {out_, err_, master_, input_})
      if (fd >= 0) close(fd);
  }

  // Another program in place of morvidt-cli (morvidt-sim).
  void SetProgram(std::string program) { program_ = std::move(program); }

  // The next Start gives the program a pipe as its standard input, held open until
  // CloseInput (its end of input, as Ctrl-D at a terminal). Otherwise it inherits the
  // test's.
  void PipeInput() { pipeInput_ = true; }
  void CloseInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }

  // Starts morvidt-cli with args in the working directory; env replaces (or, with an
  // empty value, removes) variables. onTerminal: standard output is a terminal.
  // runner: a command that runs the program (setpriv ...), found on PATH.
  bool Start(const std::vector<std::string> &args, const std::map<std::string, std::string> &env,
             bool onTerminal = false, const std::vector<std::string> &runner = {}) {
    out_ = TempFile();
    err_ = TempFile();
    if (out_ < 0 || err_ < 0) return false;
    int slave = -1;
    if (onTerminal && !testcommon::OpenRawPty(master_, slave)) return false;
    int pipeEnds[2] = {-1, -1};
    if (pipeInput_ && pipe2(pipeEnds, O_CLOEXEC) != 0) return false;

    testcommon::SpawnOptions spawn;
    spawn.argv = runner;
    spawn.argv.push_back(program_);
    spawn.argv.insert(spawn.argv.end(), args.begin(), args.end());
    spawn.env = env;
    spawn.in = pipeEnds[0];
    spawn.out = onTerminal ? slave : out_;
    spawn.err = err_;
    pid_ = testcommon::Spawn(spawn);
    if (slave >= 0) close(slave);
    if (pipeInput_) {
      close(pipeEnds[0]);
      input_ = pipeEnds[1];
    }
    return pid_ > 0;
  }

  pid_t Pid() const { return pid_; }

  // Waits for the end (killing it past limit) and collects what it wrote.
  Result Finish(std::chrono::seconds limit = std::chrono::seconds(120)) {
    Result result;
    result.status = testcommon::ExitCode(testcommon::WaitOrKill(pid_, limit, [this] {
      if (master_ >= 0) Drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }));
    if (master_ >= 0) {
      Drain();
      result.out = terminal_;
    } else {
      result.out = Slurp(out_);
    }
    result.err = Slurp(err_);
    return result;
  }

 private:
  static int TempFile() {
    char name[] = "/tmp/morvidt-cli-test-XXXXXX";
    int fd = mkostemp(name, O_CLOEXEC);
    if (fd >= 0) unlink(name);
    return fd;
  }

  // What the terminal received so far (the program's output crosses it as it is).
  void Drain() {
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    char chunk[4096];
    for (;;) {
      ssize_t n = read(master_, chunk, sizeof chunk);
      if (n <= 0) return;
      terminal_.append(chunk, static_cast<size_t>(n));
    }
  }

  std::string program_ = testcommon::BuiltFile("morvidt-cli");
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  int master_ = -1;
  bool pipeInput_ = false;
  int input_ = -1;
  std::string terminal_;
};

inline Result RunCli(const std::vector<std::string> &args, const std::map<std::string, std::string> &env,
                     bool onTerminal = false, const std::vector<std::string> &runner = {}) {
  CliProcess p;
  if (!p.Start(args, env, onTerminal, runner)) return {};
  return p.Finish();
}

}  // namespace clitest
