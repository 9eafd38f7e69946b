/*
 * Carries a signal from its handler to the Qt event loop: the handler writes one byte into a
 * process-wide pipe, and a notifier on the reading end calls the given function with that number.
 */
#include "tools/supervisor/sygnaly.h"

#include <fcntl.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace {

int potok[2] = {-1, -1};

void Sygnal(int s) {
  // write may change errno, which the interrupted code may be about to read.
  const int zachowany = errno;
  const char c = static_cast<char>(s);
  [[maybe_unused]] const ssize_t n = ::write(potok[1], &c, 1);
  errno = zachowany;
}

}  // namespace

void PrzechwycenieSygnalow(QObject *wlasciciel, std::function<void(int)> obsluga) {
  // Non-blocking, so that the reading loop below ends on an empty pipe instead of holding up the
  // event loop.
  if (potok[0] < 0 && ::pipe2(potok, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto *powiadomienie = new QSocketNotifier(potok[0], QSocketNotifier::Read, wlasciciel);
  QObject::connect(powiadomienie, &QSocketNotifier::activated, wlasciciel, [obsluga] {
    char c[16];
    ssize_t n;
    while ((n = ::read(potok[0], c, sizeof c)) > 0)
      for (ssize_t i = 0; i < n; ++i) obsluga(c[i]);
  });
  struct sigaction sa {};
  sa.sa_handler = Sygnal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
}
