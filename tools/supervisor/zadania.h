// The supervisor's jobs and the job file that holds them.
//
// The job file is JSON (read and written by Qt's own QJsonDocument): a person edits it
// with any text editor, it carries UTF-8 names and paths as they are, and a tool or a
// script can write it without a library of ours. Errors name the line: a syntax error
// by the parser's offset, a wrong job by the line of its key (or of its opening brace
// when the key is missing).
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// When a job starts by itself while the window runs.
struct Harmonogram {
  QList<int> godziny;  // daily start times, minutes after midnight, ascending
  int coMinut = 0;     // every N minutes (0: not)
  bool pusty() const { return godziny.isEmpty() && coMinut == 0; }
};

struct Zadanie {
  QString nazwa;       // unique within the file
  QString program;     // the driver program
  QString wejscie;     // input file
  QString wyjscie;     // output file; empty for a driver without one
  QString ustawienia;  // optional settings file of the job's own (line end, paths, trace)
  QString katalog;     // working directory and home of KONFIG.TXT, KOMENT.TXT, ECRTBUF.TXT;
                       // empty: the input file's directory
  QList<QPair<QString, QString>> srodowisko;  // extra environment, e.g. MORVIDT_COM1
  Harmonogram harmonogram;

  // The directory the driver runs in and whose files it uses.
  QString katalogRoboczy() const;
};

struct PlikZadan {
  uint32_t komunikat = 49152;  // the server link's message number
  int rownoczesnie = 4;        // runs at once
  uint32_t interwalLicznika = 1, interwalLinii = 1, interwalWyjscia = 1;  // report intervals
  // The chain: the shop's name, the broker's address, the login's and the CA's files;
  // --shop, --broker, --broker-login and --broker-ca replace them.
  QString sklep, broker, brokerLogowanie, brokerCa;
  QList<Zadanie> zadania;
};

struct BladPliku {
  int wiersz = 0;  // 1-based; 0 when the file as a whole is at fault
  QString tekst;   // Polish, for a person
  QString opis(const QString &plik) const;
};

// Reads the job file. A file that does not exist is an empty list (no error). Every
// fault found is listed; jobs with faults are left out of the result.
PlikZadan WczytaniePlikuZadan(const QString &sciezka, QList<BladPliku> &bledy);
// The same from bytes already read (the window's tests feed it directly).
PlikZadan OdczytanieZadan(const QByteArray &tresc, QList<BladPliku> &bledy);

// The job file's bytes for `plik`.
QByteArray TrescPlikuZadan(const PlikZadan &plik);
// Replaces the job file whole; false with a Polish reason in `blad`.
bool ZapisaniePlikuZadan(const QString &sciezka, const PlikZadan &plik, QString &blad);

// The checks of one job that do not depend on the file's layout (empty: all is well).
// `inne`: the names already taken.
QString SprawdzenieZadania(const Zadanie &z, const QStringList &inne);

// "06:00, 18:30" <-> minutes; false on a bad time.
bool OdczytanieGodzin(const QString &tekst, QList<int> &godziny);
QString TekstGodzin(const QList<int> &godziny);

// Default job file: $XDG_CONFIG_HOME/morvidt/nadzor.json.
QString DomyslnyPlikZadan();
