// The chain's payload parsers on arbitrary bytes, as any client the broker lets in can
// publish them: the first byte picks the topic's kind, the rest is the payload (and,
// for the topic parser, the topic). Whatever a parser takes must come out of its
// writer as a payload the parser takes again with the same meaning.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "tools/supervisor/tematy.h"
#include "tools/supervisor/tresci.h"

namespace {

void Wymagane(bool warunek) {
  if (!warunek) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const QByteArray t(reinterpret_cast<const char *>(data) + 1, static_cast<qsizetype>(size - 1));
  QString blad;
  switch (data[0] % 6) {
    case 0: {
      Obecnosc o, p;
      if (OdczytanieObecnosci(t, o, blad)) {
        Wymagane(OdczytanieObecnosci(TrescObecnosci(o), p, blad));
        Wymagane(p.online == o.online && p.host == o.host && p.czas == o.czas);
      }
      break;
    }
    case 1: {
      StanZadania s, r;
      if (OdczytanieStanu(t, s, blad)) {
        Wymagane(OdczytanieStanu(TrescStanu(s), r, blad));
        Wymagane(r.zadanie == s.zadanie && r.stan == s.stan && r.wymiany == s.wymiany &&
                 r.wiersze == s.wiersze && r.wynik == s.wynik && r.tekst == s.tekst);
      }
      break;
    }
    case 2: {
      KoniecPrzebiegu k, l;
      if (OdczytanieKonca(t, k, blad)) {
        Wymagane(OdczytanieKonca(TrescKonca(k), l, blad));
        Wymagane(l.id == k.id && l.sklep == k.sklep && l.plik == k.plik && l.jestPlik == k.jestPlik &&
                 l.wpis.zadanie == k.wpis.zadanie && l.wpis.wynik == k.wpis.wynik);
        Wymagane(!k.nazwaPliku.contains('/'));
      }
      break;
    }
    case 3: {
      Rozkaz r, s;
      if (OdczytanieRozkazu(t, r, blad)) {
        Wymagane(OdczytanieRozkazu(TrescRozkazu(r), s, blad));
        Wymagane(s.id == r.id && s.rodzaj == r.rodzaj && s.zadanie == r.zadanie);
      }
      break;
    }
    case 4: {
      Odpowiedz o, p;
      if (OdczytanieOdpowiedzi(t, o, blad)) {
        Wymagane(OdczytanieOdpowiedzi(TrescOdpowiedzi(o), p, blad));
        Wymagane(p.id == o.id && p.wykonano == o.wykonano && p.powod == o.powod);
      }
      break;
    }
    default: {
      // A topic: what it names must be what the writers make of it.
      const Temat m = OdczytanieTematu(QString::fromUtf8(t));
      if (m.rodzaj == RodzajTematu::Stan) {
        Wymagane(PoprawnaNazwaSklepu(m.sklep));
        const Temat n = OdczytanieTematu(TematStanu(m.sklep, m.zadanie));
        Wymagane(n.rodzaj == RodzajTematu::Stan && n.zadanie == m.zadanie);
      }
      if (m.rodzaj == RodzajTematu::Rozkaz) Wymagane(!m.uzytkownik.isEmpty() && !m.uzytkownik.contains('/'));
      break;
    }
  }
  return 0;
}
