// One run of a job: the driver as a child process, its own settings file, its state
// as the server link and the process tell it, and its end.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QTimer>
#include <memory>

#include "tools/supervisor/blokada.h"
#include "tools/supervisor/historia.h"
#include "tools/supervisor/zadania.h"

class LaczeSerwera;

enum class Stan {
  Oczekuje,
  Uruchamiany,
  Dostepny,
  Pracuje,
  Wstrzymany,
  Zakonczony,
  Nieudany,
  Zatrzymany
};

// The state's name in the window ("oczekuje", ...).
QString NazwaStanu(Stan s);
bool Koncowy(Stan s);

// The register's number from the first header line of a driver's input ("#7" -> "7"),
// empty when the file or the line is not there.
QString NumerKasyZWejscia(const QString &wejscie);

// The run directory's state file, and the mark that its run is in the history.
QString PlikStanuPrzebiegu(const QString &katalog);
QString PlikZapisuPrzebiegu(const QString &katalog);
// The run's entry kept in its directory when the history could not take it.
QString PlikWpisuPrzebiegu(const QString &katalog);
// The result and its text from a driver's report file ("#56<TAB>; text"); false when
// the file holds no result line.
bool WynikRaportu(const QString &plik, int &wynik, QString &tekst);
// The last line with words of a driver's kept standard error.
QString OstatniaLiniaBledow(const QString &plik);

// Everything a run needs besides its job.
struct ParametryPrzebiegu {
  uint32_t komunikat = 0;
  uint32_t sterownik = 0;  // the driver's identity on the link
  uint32_t interwalLicznika = 1, interwalLinii = 1, interwalWyjscia = 1;
  QString katalogPrzebiegu;  // the run's own directory (settings, report, standard error)
};

class Przebieg : public QObject {
  Q_OBJECT
 public:
  // How long a command may go unanswered before the driver is shown as not answering,
  // and how long a driver told to end by SIGTERM has before SIGKILL.
  static constexpr int CzasOdpowiedziMs = 3000;
  static constexpr int CzasZakonczeniaMs = 10000;

  Przebieg(const Zadanie &z, const ParametryPrzebiegu &p, LaczeSerwera *lacze, QObject *parent = nullptr);
  ~Przebieg() override;

  // The job's lock, held from now until the driver has ended; the driver inherits it.
  void ustawienieBlokady(std::unique_ptr<BlokadaZadania> b) { blokada_ = std::move(b); }
  // Lets the job go, once its end is recorded: a supervisor that finds the lock free
  // and no record takes the run for one whose supervisor died.
  void zwolnienieBlokady() { blokada_.reset(); }

  // Writes the settings file and starts the driver; a run that cannot start ends at
  // once (failed, with the reason as its text).
  void start();

  // Commands through the link; false when the driver is not in a state to take them.
  bool wstrzymanie();
  bool wznowienie();
  bool przerwanie();
  // SIGTERM now, SIGKILL if it has not ended after CzasZakonczeniaMs; a run still
  // waiting for its turn is called off.
  bool zakonczenie();

  // A report of this driver from the link.
  void raport(char kod, uint32_t wartosc);

  const Zadanie &zadanie() const { return zadanie_; }
  uint32_t sterownik() const { return p_.sterownik; }
  Stan stan() const { return stan_; }
  bool nieOdpowiada() const { return nieOdpowiada_; }
  quint32 wymiany() const { return wymiany_; }
  quint32 linie() const { return linie_; }
  quint32 wiersze() const { return wiersze_; }
  qint64 milisekundy() const;
  int wynik() const { return wynik_; }
  const QString &tekst() const { return tekst_; }
  // The driver's reason line when the run failed (its last words on standard error).
  const QString &powod() const { return powod_; }
  const QString &katalog() const { return p_.katalogPrzebiegu; }
  QString plikRaportu() const { return p_.katalogPrzebiegu + "/RAPORT.TXT"; }
  QString plikUstawien() const { return p_.katalogPrzebiegu + "/USTAW.TXT"; }
  QString plikBledow() const { return p_.katalogPrzebiegu + "/stderr.txt"; }
  // What the run's directory says of it while it goes on (job, start, processes), so
  // that a supervisor started later can record a run its own supervisor did not end.
  QString plikStanu() const { return PlikStanuPrzebiegu(p_.katalogPrzebiegu); }
  // Marks the run as recorded in the history.
  void oznaczenieZapisu() const;
  QString plikWyjscia() const;
  // The buffer file of known devices the driver uses (shared by the runs of a directory).
  QString plikBufora() const;
  // Whether the driver is past its identification, where it reads and may append to the
  // buffer file: it reads or writes data lines, has ended, or has had long enough.
  bool poIdentyfikacji() const;
  WpisHistorii wpis() const;
  qint64 pid() const { return proces_.processId(); }

 signals:
  // The state, the result or the answer awaited changed.
  void zmiana();
  // The counters alone changed (most reports): a view may take them a few times a second.
  void postep();
  void koniec();

 private:
  bool rozkaz(char kod);
  void zakonczony(int kod, QProcess::ExitStatus status);
  void bladProcesu(QProcess::ProcessError blad);
  void ustawienieStanu(Stan s);
  void domkniecie(int wynik, const QString &tekst);
  QString tekstWyniku(int wynik) const;
  bool zapisanieUstawien(QString &blad) const;
  void zapisanieStanu();

  Zadanie zadanie_;
  ParametryPrzebiegu p_;
  LaczeSerwera *lacze_;
  QProcess proces_;
  QTimer czasOdpowiedzi_, czasZakonczenia_;
  QElapsedTimer zegar_;
  QElapsedTimer odZapisuStanu_;  // since stan.json was last written
  QDateTime poczatek_, koniec_;
  qint64 ms_ = 0;
  Stan stan_ = Stan::Oczekuje;
  bool nieOdpowiada_ = false;
  char oczekiwana_ = 0;        // the answer awaited ('S', 'R', 'B')
  bool zatrzymywany_ = false;  // break or SIGTERM asked for by a person
  bool sygnal_ = false;        // SIGTERM sent
  quint32 wymiany_ = 0, linie_ = 0, wiersze_ = 0;
  int wynik_ = -1;
  QString tekst_, powod_;
  std::unique_ptr<BlokadaZadania> blokada_;
};
