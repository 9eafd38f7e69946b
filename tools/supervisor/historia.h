// The history of runs: one JSON object a line, appended as each run ends, so that a
// crash loses at most the line being written and any tool (jq, grep) reads it.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

struct WpisHistorii {
  QDateTime poczatek, koniec;
  QString zadanie;
  QString stan;    // the row's final state, as shown ("zakończony", ...)
  int wynik = -1;  // the driver's result; -1 when it did not end by itself (a signal)
  QString tekst;   // the result's text (KOMENT.TXT) or why there is none
  QString powod;   // the driver's reason line (its last words on standard error) when it failed
  quint32 wymiany = 0;
  quint32 wiersze = 0;  // output lines
  double sekundy = 0;
  QString katalog;  // the run's directory
  QString raport;   // the run's report file
  QString wyjscie;  // the run's output file
  QString bledy;    // the run's kept standard error
  bool bezNadzorcy = false;  // its supervisor died during it; recorded from its directory later
  // Fields beyond these, kept as they are: a shop on the chain adds its run id
  // ("id"), its name ("sklep"), the kept copy of the output ("plik") and the commands
  // it took for the run ("rozkazy").
  QJsonObject dodatki;

  bool udany() const { return wynik == 0; }
};

// A history past this size is renamed to FILE.1 (the one before goes) before the next
// append: some hundred thousand runs, which the window never shows whole anyway.
constexpr qint64 RozmiarRotacjiHistorii = 64LL << 20;

// $XDG_STATE_HOME/morvidt (~/.local/state/morvidt): the history and the runs' files.
QString KatalogStanu();
QString DomyslnyPlikHistorii();

// Appends one line, on a line of its own even after a line cut short by a crash, in one
// write that has reached the disk when this returns true. False, with the system's
// reason in `blad`, when it could not (the file is not a regular file, the disk is full).
bool DopisanieHistorii(const QString &plik, const WpisHistorii &w, QString *blad = nullptr);

// What a reading of the history met besides its entries.
struct StanOdczytuHistorii {
  int nieczytelne = 0;  // lines within the part read that are not entries
  QString blad;         // why nothing could be read (not a regular file, ...); empty: read
};
// The newest `ile` entries, newest first, read from the file's end: only as much of the
// file as they take. A file that does not exist yet holds none, without a fault.
QList<WpisHistorii> OdczytanieHistorii(const QString &plik, int ile = 5000,
                                       StanOdczytuHistorii *stan = nullptr);
// A history line's object and back; fields other than the known ones go to dodatki.
QJsonObject ObiektWpisu(const WpisHistorii &w);
WpisHistorii WpisZObiektu(const QJsonObject &o);
// The entry as its history line (with its line end).
QByteArray LiniaHistorii(const WpisHistorii &w);
// One history line's entry; false when the line is not one.
bool WpisZLinii(const QByteArray &linia, WpisHistorii &w);
