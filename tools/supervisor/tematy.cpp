/*
 * Builds the topics of the chain and takes received ones apart again. A job's name passes through
 * the percent encoding on its way into a topic and through the decoding on its way out, while shop
 * and user go in as they stand. The reader checks the root, the shop's name and the number of
 * levels before it settles on a kind.
 */
#include "tools/supervisor/tematy.h"

#include <QStringList>

namespace {

bool ZnakNazwy(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

QString Sklepu(const QString &sklep) { return QString(KorzenTematow) + "/" + sklep; }

}  // namespace

bool PoprawnaNazwaSklepu(const QString &sklep) {
  if (sklep.isEmpty() || sklep.size() > 64) return false;
  // The range test must come before the cast: U+0141 cut down to a char would be 0x41, a plain
  // 'A', and pass.
  for (QChar c : sklep)
    if (c.unicode() > 127 || !ZnakNazwy(static_cast<char>(c.unicode()))) return false;
  return true;
}

QString KodowanieNazwy(const QString &nazwa) {
  static const char cyfry[] = "0123456789ABCDEF";
  QString wynik;
  // Works on bytes, not characters: "ł" is C5 82 in UTF-8 and becomes "%C5%82". A '%' in the name
  // becomes "%25", so the decoding can't mistake it.
  for (const char c : nazwa.toUtf8()) {
    const auto b = static_cast<unsigned char>(c);
    if (ZnakNazwy(c)) {
      wynik += QChar(c);
    } else {
      wynik += '%';
      wynik += QChar(cyfry[b >> 4]);
      wynik += QChar(cyfry[b & 15]);
    }
  }
  return wynik;
}

bool DekodowanieNazwy(const QString &poziom, QString &nazwa) {
  QByteArray bajty;
  const QByteArray p = poziom.toUtf8();
  for (qsizetype i = 0; i < p.size(); ++i) {
    if (p[i] != '%') {
      if (!ZnakNazwy(p[i])) return false;
      bajty += p[i];
      continue;
    }
    bool ok = false;
    // Both digits must be there: a level ending in "%4" gives -1 and is refused.
    const int b = i + 2 < p.size() ? p.mid(i + 1, 2).toInt(&ok, 16) : -1;
    if (!ok || b < 0) return false;
    bajty += static_cast<char>(b);
    i += 2;
  }
  // An empty name is refused too; nazwa is written only on success.
  if (bajty.isEmpty()) return false;
  nazwa = QString::fromUtf8(bajty);
  return true;
}

QString TematObecnosci(const QString &sklep) { return Sklepu(sklep) + "/obecnosc"; }
QString TematStanu(const QString &sklep, const QString &zadanie) {
  return Sklepu(sklep) + "/zadanie/" + KodowanieNazwy(zadanie) + "/stan";
}
QString TematKonca(const QString &sklep) { return Sklepu(sklep) + "/koniec"; }
QString TematRozkazu(const QString &sklep, const QString &uzytkownik) {
  return Sklepu(sklep) + "/rozkaz/" + uzytkownik;
}
QString TematOdpowiedzi(const QString &sklep, const QString &uzytkownik) {
  return Sklepu(sklep) + "/odpowiedz/" + uzytkownik;
}

Temat OdczytanieTematu(const QString &temat) {
  Temat t;
  const QStringList p = temat.split('/');
  // The root is spelt out here as two levels, so a change of KorzenTematow must be made here as
  // well.
  if (p.size() < 4 || p[0] != "morvidt" || p[1] != "v1" || !PoprawnaNazwaSklepu(p[2])) return t;
  t.sklep = p[2];
  if (p.size() == 4 && p[3] == "obecnosc") {
    t.rodzaj = RodzajTematu::Obecnosc;
  } else if (p.size() == 4 && p[3] == "koniec") {
    t.rodzaj = RodzajTematu::Koniec;
  } else if (p.size() == 6 && p[3] == "zadanie" && p[5] == "stan" && DekodowanieNazwy(p[4], t.zadanie)) {
    t.rodzaj = RodzajTematu::Stan;
  } else if (p.size() == 5 && (p[3] == "rozkaz" || p[3] == "odpowiedz") && !p[4].isEmpty()) {
    t.rodzaj = p[3] == "rozkaz" ? RodzajTematu::Rozkaz : RodzajTematu::Odpowiedz;
    t.uzytkownik = p[4];
  }
  // The shop was set before the kind was known; an unknown topic must not carry it.
  if (t.rodzaj == RodzajTematu::Inny) t.sklep.clear();
  return t;
}
