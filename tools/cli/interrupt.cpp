#include "tools/cli/interrupt.h"

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/win/wakefd.h"
#include "serial/transfer.h"

namespace cli {

InterruptWatch::InterruptWatch(Mode mode) : mode_(mode) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  if (pthread_sigmask(SIG_BLOCK, &set, &previousMask_) != 0) return;
  masked_ = true;
  signalFd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  stopFd_ = platform::NewWakeFd();
  wakeFd_ = platform::NewWakeFd();
  if (signalFd_ < 0 || stopFd_ < 0 || wakeFd_ < 0) {
    // Without a watcher the signals keep their ordinary effect.
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    masked_ = false;
    return;
  }
  watcher_ = std::thread([this] { Watch(); });
}

InterruptWatch::~InterruptWatch() {
  if (watcher_.joinable()) {
    platform::Poke(stopFd_);
    watcher_.join();
  }
  // The abort was for this command only; a later one in the same process transfers.
  if (signal_.load() != 0 && mode_ == Mode::Abort) ZniesieniePrzerwaniaTransferow();
  if (signalFd_ >= 0) close(signalFd_);
  if (stopFd_ >= 0) close(stopFd_);
  if (wakeFd_ >= 0) close(wakeFd_);
  if (masked_) pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void InterruptWatch::Watch() {
  pollfd fds[2] = {{stopFd_, POLLIN, 0}, {signalFd_, POLLIN, 0}};
  for (;;) {
    int n = poll(fds, 2, -1);
    if (n < 0 && errno != EINTR) return;
    if (n > 0 && (fds[0].revents & POLLIN) != 0) return;
    if (n > 0 && (fds[1].revents & POLLIN) != 0) {
      signalfd_siginfo info;
      while (read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        int expected = 0;
        if (!signal_.compare_exchange_strong(expected, static_cast<int>(info.ssi_signo))) continue;
        platform::Poke(wakeFd_);
        // Every transfer wait on the port, and on any port opened later, ends at once,
        // as on a closed port.
        if (mode_ == Mode::Abort) PrzerwanieTransferow();
      }
    }
  }
}

}  // namespace cli
