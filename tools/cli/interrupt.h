// Ctrl-C and its kin during a card command. No signal handler runs: SIGINT, SIGTERM
// and SIGHUP are blocked, and a thread of our own takes them from a signalfd. It
// records the signal and aborts the serial layer's transfers (the one under way and
// those of any port opened later), so that the command stops at its next byte along
// its ordinary failure path: the data file is written only by a command that got to
// its end, and the port is closed by the thread that owns it.
//
// A command that must not stop in the middle of a card (issue) defers instead: the
// signal is only recorded, and its wake descriptor becomes readable, for the command
// to end at its next pause between cards.
#pragma once

#include <signal.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace cli {

class InterruptWatch {
 public:
  enum class Mode : uint8_t { Abort, Defer };

  // Blocks the signals in the calling thread (threads started later inherit the mask,
  // so start this before any other) and starts watching.
  explicit InterruptWatch(Mode mode = Mode::Abort);
  // Stops watching and restores the calling thread's signal mask.
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch &) = delete;
  InterruptWatch &operator=(const InterruptWatch &) = delete;

  // The first signal that arrived, 0 while none has.
  int Signal() const { return signal_.load(); }
  // True when a signal aborts the card command under way.
  bool Aborts() const { return mode_ == Mode::Abort; }
  // Readable once a signal has arrived (for poll); -1 when there is no watcher.
  int WakeFd() const { return watcher_.joinable() ? wakeFd_ : -1; }

 private:
  void Watch();

  Mode mode_;
  sigset_t previousMask_{};
  bool masked_ = false;
  int signalFd_ = -1;
  int stopFd_ = -1;
  int wakeFd_ = -1;
  std::atomic<int> signal_{0};
  std::thread watcher_;
};

}  // namespace cli
