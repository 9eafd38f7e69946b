// The supervisor without its window: the jobs, the queue of runs with a limit on runs
// at once, the server link, the schedule and the history. The window and the headless
// mode both drive it.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

#include "tools/supervisor/historia.h"
#include "tools/supervisor/przebieg.h"
#include "tools/supervisor/zadania.h"

class LaczeSerwera;

// What became of a request to run a job.
enum class Uruchomienie {
  Przyjete,        // waiting for its turn, or started
  Nieznane,        // no such job
  WToku,           // its run here is waiting or going on
  WInnymProcesie,  // another supervisor runs it (wlascicielZadania tells which)
};

class Nadzorca : public QObject {
  Q_OBJECT
 public:
  Nadzorca(const PlikZadan &plik, const QString &plikHistorii, QObject *parent = nullptr);
  ~Nadzorca() override;

  const PlikZadan &plik() const { return plik_; }
  const QList<Zadanie> &zadania() const { return plik_.zadania; }
  // Replaces the jobs (after an edit in the window); runs going on carry on.
  void ustawienieZadan(const QList<Zadanie> &zadania);
  // Takes a job file read again: jobs, limit and intervals at once; the message number
  // only while no run is going on (false then when it had to stay).
  bool ustawieniePliku(const PlikZadan &plik);

  // Puts the job in the queue, holding its lock, unless it is waiting or going on
  // already, here or under another supervisor, or unknown.
  Uruchomienie uruchomienie(const QString &nazwa);
  // The process of another supervisor (or of the driver it left) that holds the job, as
  // last seen (a refused start, sprawdzenieObcych); 0: none, -1: one not known.
  qint64 wlascicielZadania(const QString &nazwa) const { return obce_.value(nazwa, 0); }
  // Looks which jobs another supervisor holds now (the window does it as it refreshes,
  // to show the runs of the service or of cron); true when anything changed.
  bool sprawdzenieObcych();
  // The job's latest run (going on or ended), or null.
  Przebieg *przebieg(const QString &nazwa) const;
  // Runs not yet ended (waiting included).
  int aktywne() const;
  // The output lines of the job's last successful run, for the progress bar; 0: unknown.
  quint32 oczekiwaneWiersze(const QString &nazwa) const;

  // Starts the schedule (the window does; the headless mode does not).
  void wlaczenieHarmonogramu();
  // No more scheduled starts (a service that is ending).
  void wylaczenieHarmonogramu() { zegarHarmonogramu_.stop(); }
  // One look at the schedule, as the timer takes it (`teraz` from outside for tests).
  void sprawdzenieHarmonogramu(const QDateTime &teraz);

  const QString &plikHistorii() const { return plikHistorii_; }
  LaczeSerwera *lacze() const { return lacze_; }
  // Whether the history refuses appends now (the last one failed), and why.
  bool bladHistorii() const { return !bladHistorii_.isEmpty(); }
  const QString &opisBleduHistorii() const { return bladHistorii_; }
  // Called with each run's entry before it is appended (the chain adds its run id).
  std::function<void(Przebieg *, WpisHistorii &)> uzupelnienieWpisu;

  // Appends that failed since the start, the latest failure mended or not.
  int nieudaneZapisy() const { return nieudaneZapisy_; }
  // Runs recorded at the start for supervisors that died during them.
  int osierocone() const { return osierocone_; }

 signals:
  void zmianaZadania(const QString &nazwa);
  // Only the counters of the job's run changed (Przebieg::postep).
  void postepZadania(const QString &nazwa);
  void poczatekPrzebiegu(Przebieg *p);
  // A start refused because another supervisor (process `pid`, -1: unknown) runs the job.
  void wInnymProcesie(const QString &nazwa, qint64 pid);
  void koniecPrzebiegu(Przebieg *p);
  void wszystkoZakonczone();

 private:
  void kolejny();
  void raport(uint32_t sterownik, char kod, uint32_t wartosc);
  void zakonczenie(Przebieg *p);
  QString katalogPrzebiegu(uint32_t sterownik) const;
  void porzadkiPrzebiegow();

  PlikZadan plik_;
  QString plikHistorii_;
  LaczeSerwera *lacze_;
  QHash<QString, QPointer<Przebieg>> ostatnie_;  // job -> latest run
  QList<Przebieg *> kolejka_;                    // waiting, oldest first
  QHash<uint32_t, Przebieg *> biegnace_;         // identity -> run started, not ended
  QHash<QString, quint32> wiersze_;              // job -> lines of its last success
  uint32_t nastepny_;
  QTimer zegarStartu_;  // the next look at runs held back by another's identification
  QTimer zegarHarmonogramu_;
  QDateTime ostatnieSprawdzenie_;
  QHash<QString, QDateTime> ostatniStart_;  // job -> last scheduled start
  QHash<QString, QDateTime> wHistorii_;     // job -> start of its newest run in the history
  QHash<QString, qint64> obce_;             // job -> who held it when it was refused
  QString bladHistorii_;
  int nieudaneZapisy_ = 0;
  int osierocone_ = 0;
};
