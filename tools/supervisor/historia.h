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
  quint32 wymiany = 0;
  quint32 wiersze = 0;  // output lines
  double sekundy = 0;
  QString raport;   // the run's report file
  QString wyjscie;  // the run's output file
  QString bledy;    // the run's kept standard error
  // Fields beyond these, kept as they are: a shop on the chain adds its run id
  // ("id"), its name ("sklep"), the kept copy of the output ("plik") and the commands
  // it took for the run ("rozkazy").
  QJsonObject dodatki;

  bool udany() const { return wynik == 0; }
};

// $XDG_STATE_HOME/morvidt (~/.local/state/morvidt): the history and the runs' files.
QString KatalogStanu();
QString DomyslnyPlikHistorii();

// A history line's object and back; fields other than the known ones go to dodatki.
QJsonObject ObiektWpisu(const WpisHistorii &w);
WpisHistorii WpisZObiektu(const QJsonObject &o);

// Appends one line; false when the file could not be written.
bool DopisanieHistorii(const QString &plik, const WpisHistorii &w);
// The newest `ile` entries, newest first; lines that are not entries are skipped.
QList<WpisHistorii> OdczytanieHistorii(const QString &plik, int ile = 5000);
