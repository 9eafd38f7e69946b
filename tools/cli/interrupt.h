// Ctrl-C and its kin during a card command. No signal handler runs: SIGINT, SIGTERM
// and SIGHUP are blocked, and a thread of our own takes them from a signalfd. It
// records the signal and aborts the serial layer's transfers (the one under way and
// those of any port opened later), so that the command stops at its next byte along
// its ordinary failure path: the data file is written only by a command that got to
// its end, and the port is closed by the thread that owns it.
#pragma once

#include <signal.h>

#include <atomic>
#include <thread>

namespace cli {

class InterruptWatch {
 public:
  // Blocks the signals in the calling thread (threads started later inherit the mask,
  // so start this before any other) and starts watching.
  InterruptWatch();
  // Stops watching and restores the calling thread's signal mask.
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch &) = delete;
  InterruptWatch &operator=(const InterruptWatch &) = delete;

  // The first signal that arrived, 0 while none has.
  int Signal() const { return signal_.load(); }

 private:
  void Watch();

  sigset_t previousMask_{};
  bool masked_ = false;
  int signalFd_ = -1;
  int stopFd_ = -1;
  std::atomic<int> signal_{0};
  std::thread watcher_;
};

}  // namespace cli
