// The chain's payloads, version 1: JSON objects with "v": 1 (README, "The chain on
// MQTT"). Whatever comes from the broker is read by these parsers alone, and anything
// that is not what its topic carries (not JSON, another version, a field of the wrong
// type, too big) is refused with a reason for the log line; fields they do not know
// are let be, so that a newer shop may add some.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include "tools/supervisor/historia.h"

constexpr int WersjaTresci = 1;

// The largest output file a run end carries (bytes, before base64); a bigger one is
// kept at the shop and its run end says so.
constexpr qint64 NajwiekszyPlikWyjscia = 4 * 1024 * 1024;
// The largest payload read of each kind.
constexpr qsizetype NajwiekszaTresc = 16 * 1024;
constexpr qsizetype NajwiekszyKoniec = NajwiekszyPlikWyjscia / 3 * 4 + 64 * 1024;

struct Obecnosc {
  bool online = false;
  QString host;
  QDateTime czas;  // when it came online or went offline cleanly (none in a will)
};

struct StanZadania {
  QString zadanie;
  QString stan;  // the state's name as the window shows it ("pracuje", ...)
  QString kasa;  // the register's number from the input's header; may be empty
  quint32 wymiany = 0, linie = 0, wiersze = 0;
  quint32 oczekiwane = 0;  // output lines expected (the last success's), 0: unknown
  int wynik = -1;          // the last result; -1: none yet
  QString tekst;
  QDateTime czas;  // when the shop published it
};

struct KoniecPrzebiegu {
  QString id;     // unique across the chain
  QString sklep;
  WpisHistorii wpis;
  bool jestPlik = false;
  QString nazwaPliku;  // the output's file name at the shop, without its directory
  QByteArray plik;
  QString brakPliku;  // why no file came, when the run had one
};

enum class RodzajRozkazu { Start, Wstrzymanie, Wznowienie, Przerwanie };

struct Rozkaz {
  QString id;  // the commander's own, repeated in the answer
  RodzajRozkazu rodzaj = RodzajRozkazu::Start;
  QString zadanie;
};

struct Odpowiedz {
  QString id;
  QString zadanie;
  bool wykonano = false;
  QString powod;  // Polish, for a person
};

QString NazwaRozkazu(RodzajRozkazu r);  // "start", "wstrzymanie", "wznowienie", "przerwanie"

QByteArray TrescObecnosci(const Obecnosc &o);
QByteArray TrescStanu(const StanZadania &s);
QByteArray TrescKonca(const KoniecPrzebiegu &k);
QByteArray TrescRozkazu(const Rozkaz &r);
QByteArray TrescOdpowiedzi(const Odpowiedz &o);

// False with a Polish reason when the bytes are not such a payload.
bool OdczytanieObecnosci(const QByteArray &t, Obecnosc &o, QString &blad);
bool OdczytanieStanu(const QByteArray &t, StanZadania &s, QString &blad);
bool OdczytanieKonca(const QByteArray &t, KoniecPrzebiegu &k, QString &blad);
bool OdczytanieRozkazu(const QByteArray &t, Rozkaz &r, QString &blad);
bool OdczytanieOdpowiedzi(const QByteArray &t, Odpowiedz &o, QString &blad);
