// One supervisor per job: a lock file per job name, held (flock) from the moment a run
// is taken on until its driver has ended, whichever supervisor (window, service, cron)
// took it. The driver inherits the lock, so a driver left running by a supervisor that
// died still holds its job until it ends. The file names the holder, for the one that
// is refused.
#pragma once

#include <QString>

class BlokadaZadania {
 public:
  // The lock of job `nazwa` among the lock files in `katalog`; not taken yet.
  BlokadaZadania(const QString &katalog, const QString &nazwa);
  ~BlokadaZadania();
  BlokadaZadania(const BlokadaZadania &) = delete;
  BlokadaZadania &operator=(const BlokadaZadania &) = delete;

  // Takes the lock without waiting. False when another holds it (`wlasciciel()` then
  // tells who) or the file could not be made (`blad()`).
  bool zajecie();
  // Lets it go (the destructor does too).
  void zwolnienie();
  bool zajeta() const { return fd_ >= 0; }
  // Notes the driver's process in the file beside the supervisor's.
  void ustawienieSterownika(qint64 pid);
  // The descriptor a driver is to inherit (-1 when not held).
  int deskryptor() const { return fd_; }

  // The holder's process id as its file names it, 0 when unknown.
  qint64 wlasciciel() const { return wlasciciel_; }
  const QString &blad() const { return blad_; }

  // Whether job `nazwa` is free now (nobody holds its lock); the holder's pid otherwise.
  static bool wolne(const QString &katalog, const QString &nazwa, qint64 *wlasciciel = nullptr);

 private:
  void zapisanie(qint64 sterownik);

  QString plik_;
  int fd_ = -1;
  qint64 wlasciciel_ = 0;
  QString blad_;
};

// The directory of the lock files beside a history.
QString KatalogBlokad(const QString &plikHistorii);
