// A session bus of the supervisor's own, for when none can be reached (cron, a system
// without a user bus): Debian's dbus-daemon, started for this supervisor and its drivers
// (they inherit DBUS_SESSION_BUS_ADDRESS) and ended with it, so the counters and the
// suspend, resume and break commands work there too.
#pragma once

#include <sys/types.h>

#include <QString>

class WlasnaMagistrala {
 public:
  WlasnaMagistrala() = default;
  // Ends the daemon (it also ends by itself when this process dies).
  ~WlasnaMagistrala();
  WlasnaMagistrala(const WlasnaMagistrala &) = delete;
  WlasnaMagistrala &operator=(const WlasnaMagistrala &) = delete;

  // When the session bus cannot be reached, starts the daemon and points
  // DBUS_SESSION_BUS_ADDRESS of this process at it. False when a bus was needed and
  // could not be had (`powod()` says why).
  bool zapewnienie();
  // Whether a daemon of our own serves the bus now.
  bool wlasna() const { return pid_ > 0; }
  const QString &adres() const { return adres_; }
  const QString &powod() const { return powod_; }

 private:
  pid_t pid_ = -1;
  QString adres_, powod_;
};

// Whether the session bus of this process' environment answers a connection.
bool MagistralaDostepna(QString *powod = nullptr);
