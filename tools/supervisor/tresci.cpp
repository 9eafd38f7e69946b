/*
 * Turns the chain's structures into compact JSON and reads them back. Each reader goes the same
 * way: Obiekt checks size, syntax and version, then Pola checks the fields one by one into a local
 * copy, and the caller's structure is assigned only once everything has passed. A refused payload
 * thus leaves that structure as it was and puts the reason in blad. The run end has further checks
 * for its history entry and its output file.
 */
#include "tools/supervisor/tresci.h"

#include <QJsonDocument>
#include <QJsonValue>

#include "tools/supervisor/tematy.h"

namespace {

// Takes the object by value, so that callers can pass a braced list, and adds the version in one
// place for every payload.
QByteArray Zwarty(QJsonObject o) {
  o.insert("v", WersjaTresci);
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The checks every payload shares: size, JSON object, version.
bool Obiekt(const QByteArray &t, qsizetype najwiecej, QJsonObject &o, QString &blad) {
  // Checked before parsing, so that no time or memory goes into parsing an oversized payload.
  if (t.size() > najwiecej) {
    blad = QString("treść za duża (%1 bajtów, najwyżej %2)").arg(t.size()).arg(najwiecej);
    return false;
  }
  QJsonParseError e{};
  const QJsonDocument d = QJsonDocument::fromJson(t, &e);
  if (e.error != QJsonParseError::NoError || !d.isObject()) {
    blad = "treść nie jest obiektem JSON" +
           (e.error != QJsonParseError::NoError ? ": " + e.errorString() : QString());
    return false;
  }
  o = d.object();
  const QJsonValue v = o.value("v");
  // A version written as the text "1" is refused: it must be a JSON number.
  if (!v.isDouble() || v.toDouble() != WersjaTresci) {
    blad = "nieznana wersja treści (\"v\" ma być 1)";
    return false;
  }
  return true;
}

// A field of the object, which must be of its type when present (and present when
// required). Each sets blad naming the field.
class Pola {
 public:
  // Keeps references alone: the object and blad must outlive the checker. Callers may check
  // several fields in a row and ask ok() once at the end.
  Pola(const QJsonObject &o, QString &blad) : o_(o), blad_(blad) {}
  bool ok() const { return ok_; }

  void tekst(const char *nazwa, QString &cel, bool wymagany = false, qsizetype najwiecej = 1024) {
    const QJsonValue v = o_.value(QLatin1String(nazwa));
    // A missing optional field leaves cel at its default. A JSON null is not undefined, so it goes
    // on and is refused as no text.
    if (v.isUndefined() && !wymagany) return;
    if (!v.isString() || v.toString().size() > najwiecej || (wymagany && v.toString().isEmpty()))
      return zle(nazwa, "tekstem");
    cel = v.toString();
  }
  void liczba(const char *nazwa, quint32 &cel) {
    const QJsonValue v = o_.value(QLatin1String(nazwa));
    if (v.isUndefined()) return;
    const double d = v.toDouble(-1);
    // The range is tested before the cast, since converting a double outside quint32 is undefined.
    // The cast back finds fractions: 2.5 becomes 2, which differs, and is refused.
    if (!v.isDouble() || d < 0 || d > 4294967295.0 || d != static_cast<double>(static_cast<quint32>(d)))
      return zle(nazwa, "liczbą naturalną");
    cel = static_cast<quint32>(d);
  }
  void calkowita(const char *nazwa, int &cel, bool wymagany = false) {
    const QJsonValue v = o_.value(QLatin1String(nazwa));
    if (v.isUndefined() && !wymagany) return;
    const double d = v.toDouble(1e12);
    // Takes whole numbers from -1 to 255; -1 is the value the structures use for no result yet. A
    // missing required field also ends here, as it is no double.
    if (!v.isDouble() || d < -1 || d > 255 || d != static_cast<double>(static_cast<int>(d)))
      return zle(nazwa, "kodem wyniku");
    cel = static_cast<int>(d);
  }
  void czas(const char *nazwa, QDateTime &cel, bool wymagany = false) {
    QString t;
    tekst(nazwa, t, wymagany, 64);
    // An optional time may be missing or empty and then stays invalid. An earlier failure of any
    // field stops here too, as the whole payload is refused anyway.
    if (!ok_ || t.isEmpty()) return;
    cel = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!cel.isValid()) zle(nazwa, "czasem ISO 8601");
  }
  void logiczna(const char *nazwa, bool &cel) {
    const QJsonValue v = o_.value(QLatin1String(nazwa));
    // There is no optional form: a missing field is no bool and is refused.
    if (!v.isBool()) return zle(nazwa, "wartością logiczną");
    cel = v.toBool();
  }

 private:
  void zle(const char *nazwa, const char *czym) {
    // Only the first failure is told; later ones must not overwrite its reason.
    if (ok_) blad_ = QString("pole \"%1\" ma być %2").arg(QLatin1String(nazwa), QLatin1String(czym));
    ok_ = false;
  }
  const QJsonObject &o_;
  QString &blad_;
  bool ok_ = true;
};

}  // namespace

QString NazwaRozkazu(RodzajRozkazu r) {
  switch (r) {
    case RodzajRozkazu::Start: return "start";
    case RodzajRozkazu::Wstrzymanie: return "wstrzymanie";
    case RodzajRozkazu::Wznowienie: return "wznowienie";
    case RodzajRozkazu::Przerwanie: return "przerwanie";
  }
  // Reached only with a value outside the enumeration; the empty name matches no command.
  return {};
}

QByteArray TrescObecnosci(const Obecnosc &o) {
  QJsonObject j{{"stan", o.online ? "online" : "offline"}, {"host", o.host}};
  // Left out when not set, as in a will, which is written before anyone knows when it will be
  // sent.
  if (o.czas.isValid()) j.insert("czas", o.czas.toString(Qt::ISODateWithMs));
  return Zwarty(j);
}

QByteArray TrescStanu(const StanZadania &s) {
  // The counters go as doubles, which hold every 32-bit value exactly.
  return Zwarty({{"zadanie", s.zadanie},
                 {"stan", s.stan},
                 {"kasa", s.kasa},
                 {"wymiany", static_cast<double>(s.wymiany)},
                 {"linie", static_cast<double>(s.linie)},
                 {"wiersze", static_cast<double>(s.wiersze)},
                 {"oczekiwane", static_cast<double>(s.oczekiwane)},
                 {"wynik", s.wynik},
                 {"tekst", s.tekst},
                 {"czas", s.czas.toString(Qt::ISODateWithMs)}});
}

QByteArray TrescKonca(const KoniecPrzebiegu &k) {
  QJsonObject j{{"id", k.id}, {"sklep", k.sklep}, {"wpis", ObiektWpisu(k.wpis)}};
  // The flag decides, not the size of the data, so an empty output file is still sent as a file.
  if (k.jestPlik) {
    j.insert("plik", QJsonObject{{"nazwa", k.nazwaPliku},
                                 {"dane", QString::fromLatin1(k.plik.toBase64())}});
  } else if (!k.brakPliku.isEmpty()) {
    j.insert("brak_pliku", k.brakPliku);
  }
  return Zwarty(j);
}

QByteArray TrescRozkazu(const Rozkaz &r) {
  return Zwarty({{"id", r.id}, {"rozkaz", NazwaRozkazu(r.rodzaj)}, {"zadanie", r.zadanie}});
}

QByteArray TrescOdpowiedzi(const Odpowiedz &o) {
  return Zwarty({{"id", o.id}, {"zadanie", o.zadanie}, {"wykonano", o.wykonano}, {"powod", o.powod}});
}

bool OdczytanieObecnosci(const QByteArray &t, Obecnosc &o, QString &blad) {
  QJsonObject j;
  if (!Obiekt(t, NajwiekszaTresc, j, blad)) return false;
  Obecnosc w;
  Pola p(j, blad);
  QString stan;
  p.tekst("stan", stan, true);
  p.tekst("host", w.host);
  p.czas("czas", w.czas);
  // The value is looked at only when the fields were right; otherwise this message would replace
  // the one that names the faulty field.
  if (p.ok() && stan != "online" && stan != "offline") {
    blad = "pole \"stan\" ma być \"online\" albo \"offline\"";
    return false;
  }
  if (!p.ok()) return false;
  w.online = stan == "online";
  o = w;
  return true;
}

bool OdczytanieStanu(const QByteArray &t, StanZadania &s, QString &blad) {
  QJsonObject j;
  if (!Obiekt(t, NajwiekszaTresc, j, blad)) return false;
  StanZadania w;
  Pola p(j, blad);
  p.tekst("zadanie", w.zadanie, true);
  // Only the length is checked: a state name unknown here is passed on as it came.
  p.tekst("stan", w.stan, true, 64);
  p.tekst("kasa", w.kasa, false, 64);
  p.liczba("wymiany", w.wymiany);
  p.liczba("linie", w.linie);
  p.liczba("wiersze", w.wiersze);
  p.liczba("oczekiwane", w.oczekiwane);
  p.calkowita("wynik", w.wynik);
  p.tekst("tekst", w.tekst, false, 4096);
  p.czas("czas", w.czas);
  if (!p.ok()) return false;
  s = w;
  return true;
}

bool OdczytanieKonca(const QByteArray &t, KoniecPrzebiegu &k, QString &blad) {
  QJsonObject j;
  if (!Obiekt(t, NajwiekszyKoniec, j, blad)) return false;
  KoniecPrzebiegu w;
  Pola p(j, blad);
  p.tekst("id", w.id, true, 256);
  p.tekst("sklep", w.sklep, true, 64);
  p.tekst("brak_pliku", w.brakPliku);
  // Must come before the name check: with "sklep" missing, w.sklep is empty and "zła nazwa sklepu"
  // would hide the real reason.
  if (!p.ok()) return false;
  if (!PoprawnaNazwaSklepu(w.sklep)) {
    blad = "zła nazwa sklepu";
    return false;
  }
  if (!j.value("wpis").isObject()) {
    blad = "pole \"wpis\" ma być obiektem";
    return false;
  }
  const QJsonObject wpis = j.value("wpis").toObject();
  // This pass only checks: the values read into the locals are dropped, and WpisZObiektu then
  // reads the same object. A field added to the entry needs its check here too.
  Pola q(wpis, blad);
  QDateTime poczatek, koniec;
  QString zadanie, stan, tekst;
  int wynik = -1;
  quint32 liczba = 0;
  q.czas("poczatek", poczatek, true);
  q.czas("koniec", koniec);
  q.tekst("zadanie", zadanie, true);
  q.tekst("stan", stan, false, 64);
  q.calkowita("wynik", wynik, true);
  q.tekst("tekst", tekst, false, 4096);
  q.liczba("wymiany", liczba);
  q.liczba("wiersze", liczba);
  if (!q.ok()) {
    // Tells the entry's fields from those of the payload around it, since "stan" or "tekst" alone
    // would not say where.
    blad = "wpis: " + blad;
    return false;
  }
  w.wpis = WpisZObiektu(wpis);
  if (j.contains("plik")) {
    const QJsonObject plik = j.value("plik").toObject();
    Pola r(plik, blad);
    QString dane;
    r.tekst("nazwa", w.nazwaPliku, true, 255);
    // Optional, so a file without "dane" counts as an empty one. The limit here is on base64 text,
    // not on decoded bytes.
    r.tekst("dane", dane, false, NajwiekszyKoniec);
    if (!j.value("plik").isObject() || !r.ok()) {
      if (r.ok()) blad = "pole \"plik\" ma być obiektem";
      return false;
    }
    // The name must be a bare file name: a slash or ".." could lead out of the directory it is
    // joined to.
    if (w.nazwaPliku.contains('/') || w.nazwaPliku == "." || w.nazwaPliku == "..") {
      blad = "zła nazwa pliku wyjścia";
      return false;
    }
    // Strict decoding: by default Qt skips characters that are not base64, and a damaged file
    // would pass as a shorter one.
    const auto b = QByteArray::fromBase64Encoding(dane.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The decoded size needs its own check: 4 MiB take 5592408 characters of base64, while the
    // payload may have 5657940, so a file slightly over the limit would still fit.
    if (!b || b.decoded.size() > NajwiekszyPlikWyjscia) {
      blad = "plik wyjścia nie jest w base64 albo jest za duży";
      return false;
    }
    w.plik = b.decoded;
    w.jestPlik = true;
  }
  k = w;
  return true;
}

bool OdczytanieRozkazu(const QByteArray &t, Rozkaz &r, QString &blad) {
  QJsonObject j;
  if (!Obiekt(t, NajwiekszaTresc, j, blad)) return false;
  Rozkaz w;
  Pola p(j, blad);
  QString rozkaz;
  p.tekst("id", w.id, false, 256);
  p.tekst("rozkaz", rozkaz, true, 64);
  p.tekst("zadanie", w.zadanie, true);
  if (!p.ok()) return false;
  // Compared with the names the writer uses, so both sides share one table. A new kind of command
  // must be added to this list as well as to NazwaRozkazu, or it can be sent but not read.
  for (RodzajRozkazu r0 : {RodzajRozkazu::Start, RodzajRozkazu::Wstrzymanie, RodzajRozkazu::Wznowienie,
                           RodzajRozkazu::Przerwanie})
    if (NazwaRozkazu(r0) == rozkaz) {
      w.rodzaj = r0;
      r = w;
      return true;
    }
  blad = "nieznany rozkaz";
  return false;
}

bool OdczytanieOdpowiedzi(const QByteArray &t, Odpowiedz &o, QString &blad) {
  QJsonObject j;
  if (!Obiekt(t, NajwiekszaTresc, j, blad)) return false;
  Odpowiedz w;
  Pola p(j, blad);
  p.tekst("id", w.id, false, 256);
  p.tekst("zadanie", w.zadanie);
  // The one field that must be present: an answer that does not say whether the command was
  // carried out is refused.
  p.logiczna("wykonano", w.wykonano);
  p.tekst("powod", w.powod, false, 4096);
  if (!p.ok()) return false;
  o = w;
  return true;
}
