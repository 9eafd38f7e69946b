// The chain's topic tree on the broker, version 1 (README, "The chain on MQTT"):
//
//   morvidt/v1/SHOP/obecnosc               the shop's presence, retained (will: offline)
//   morvidt/v1/SHOP/zadanie/JOB/stan       a job's live state, retained
//   morvidt/v1/SHOP/koniec                 run ends, QoS 1, never retained
//   morvidt/v1/SHOP/rozkaz/USER            a command of head-office user USER
//   morvidt/v1/SHOP/odpowiedz/USER         the shop's answer to USER's command
//
// The user in a command's topic is the broker's own word for who commands: the ACL
// lets each head-office user publish commands under its own name alone.
#pragma once

#include <QString>

enum class RodzajTematu { Inny, Obecnosc, Stan, Koniec, Rozkaz, Odpowiedz };

struct Temat {
  RodzajTematu rodzaj = RodzajTematu::Inny;
  QString sklep;
  QString zadanie;     // Stan: the job's name, decoded
  QString uzytkownik;  // Rozkaz, Odpowiedz
};

constexpr const char *KorzenTematow = "morvidt/v1";

// A shop's name is one level of the tree and the broker's user of that shop: letters,
// digits, '-', '_' and '.', at most 64.
bool PoprawnaNazwaSklepu(const QString &sklep);

// A job's name as a topic level: UTF-8, with every byte other than a letter, digit,
// '-', '_' or '.' written %XX, so that '/', '+', '#' and spaces never reach the tree.
QString KodowanieNazwy(const QString &nazwa);
// The reverse; false on a level that is no such encoding.
bool DekodowanieNazwy(const QString &poziom, QString &nazwa);

QString TematObecnosci(const QString &sklep);
QString TematStanu(const QString &sklep, const QString &zadanie);
QString TematKonca(const QString &sklep);
QString TematRozkazu(const QString &sklep, const QString &uzytkownik);
QString TematOdpowiedzi(const QString &sklep, const QString &uzytkownik);

// What a topic is; RodzajTematu::Inny for anything outside the tree.
Temat OdczytanieTematu(const QString &temat);
