#include "tools/supervisor/magistrala.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <QByteArray>
#include <QStandardPaths>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {
// How long the daemon may take to say its address on a busy machine.
constexpr int CzasStartuMs = 20000;
}  // namespace

bool MagistralaDostepna(QString *powod) {
  sd_bus *bus = nullptr;
  const int r = sd_bus_open_user(&bus);
  if (r >= 0) {
    // Hello answered: the address is a bus, not a stale socket of one that ended.
    const char *id = nullptr;
    const int u = sd_bus_get_unique_name(bus, &id);
    sd_bus_flush_close_unref(bus);
    if (u >= 0) return true;
    if (powod) *powod = QString::fromLocal8Bit(std::strerror(-u));
    return false;
  }
  if (powod) *powod = QString::fromLocal8Bit(std::strerror(-r));
  return false;
}

WlasnaMagistrala::~WlasnaMagistrala() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

bool WlasnaMagistrala::zapewnienie() {
  if (pid_ > 0 || MagistralaDostepna()) return true;
  const QString program = QStandardPaths::findExecutable("dbus-daemon");
  if (program.isEmpty()) {
    powod_ = QStringLiteral("no session bus, and no dbus-daemon on PATH to start one");
    return false;
  }
  int potok[2];
  if (::pipe2(potok, O_CLOEXEC) != 0) {
    powod_ = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  const QByteArray sciezka = program.toLocal8Bit();
  const pid_t rodzic = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    powod_ = QString::fromLocal8Bit(std::strerror(errno));
    ::close(potok[0]);
    ::close(potok[1]);
    return false;
  }
  if (pid == 0) {
    // Only async-signal-safe calls here. The daemon goes when its supervisor goes,
    // however that ends.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != rodzic) ::_exit(1);
    if (::dup2(potok[1], 3) < 0) ::_exit(127);
    const int zero = ::open("/dev/null", O_RDWR);
    // Its words go nowhere: as root it warns of every fd limit it may not raise, and
    // what matters (no address) the supervisor tells itself.
    if (zero >= 0) {
      ::dup2(zero, 0);
      ::dup2(zero, 1);
      ::dup2(zero, 2);
    }
    char *const argv[] = {const_cast<char *>("dbus-daemon"), const_cast<char *>("--session"),
                          const_cast<char *>("--nofork"), const_cast<char *>("--nopidfile"),
                          const_cast<char *>("--print-address=3"), nullptr};
    ::execv(sciezka.constData(), argv);
    ::_exit(127);
  }
  ::close(potok[1]);
  QByteArray adres;
  for (;;) {
    pollfd p{potok[0], POLLIN, 0};
    const int r = ::poll(&p, 1, CzasStartuMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char b[512];
    const ssize_t n = ::read(potok[0], b, sizeof b);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    adres.append(b, n);
    if (adres.contains('\n')) break;
  }
  ::close(potok[0]);
  adres = adres.left(adres.indexOf('\n')).trimmed();
  if (adres.isEmpty()) {
    powod_ = QStringLiteral("dbus-daemon gave no address");
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return false;
  }
  pid_ = pid;
  adres_ = QString::fromLocal8Bit(adres);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", adres.constData(), 1);
  return true;
}
