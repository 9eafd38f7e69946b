/*
 * Reads the job file into a PlikZadan, checks it and writes it back as JSON. Reading goes from the
 * file to its bytes, then to the JSON object, then job by job, and faults are gathered in one list
 * with their line numbers rather than stopping at the first. A job with a fault is left out while
 * the others are kept, so callers must look at the error list and not only at the result. The
 * writer leaves out empty optional values, which the reader takes as defaults. Hours are kept as
 * minutes since midnight.
 */
#include "tools/supervisor/zadania.h"

#include "tools/supervisor/polozenia.h"
#include "tools/supervisor/siec/adres.h"
#include "tools/supervisor/tematy.h"

#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/savefile/savefile.h"

QString Zadanie::katalogRoboczy() const {
  if (!katalog.isEmpty()) return katalog;
  // For an input "/dane/we.txt" the job works in "/dane".
  const QString dir = QFileInfo(wejscie).path();
  return dir.isEmpty() ? QStringLiteral(".") : dir;
}

QString BladPliku::opis(const QString &plik) const {
  if (wiersz > 0) return QStringLiteral("%1, wiersz %2: %3").arg(plik).arg(wiersz).arg(tekst);
  return QStringLiteral("%1: %2").arg(plik, tekst);
}

namespace {

int WierszOffsetu(const QByteArray &t, qsizetype offset) {
  return 1 + static_cast<int>(t.left(offset).count('\n'));
}

bool LiczbaCalkowita(const QJsonValue &v, double min, double max, double &wynik) {
  if (!v.isDouble()) return false;
  const double d = v.toDouble();
  // JSON numbers arrive as doubles, so a whole number is one equal to its floor: 5.0 passes, 5.5
  // does not. The caller's range must fit the type it casts to.
  if (d != std::floor(d) || d < min || d > max) return false;
  wynik = d;
  return true;
}

// Pairs the error list with the places of the keys in the text. Those are read from the text
// separately, since Qt's JSON objects keep no line numbers. It holds a reference to the caller's
// list, so faults land there at once.
class Czytelnik {
 public:
  Czytelnik(const QByteArray &tresc, QList<BladPliku> &bledy)
      : bledy_(bledy), polozenia_(OdczytaniePolozen(tresc)) {}

  void blad(int wiersz, const QString &tekst) { bledy_.append(BladPliku{wiersz, tekst}); }

  int wierszGlowny(const QString &k) const { return polozenia_.glowne.value(k, 0); }
  int wierszZadania(int n, const QString &k) const {
    if (n >= polozenia_.zadania.size()) return 0;
    const PolozenieZadania &p = polozenia_.zadania[n];
    // A key without a place of its own, such as a missing one, is reported at the line of its job.
    return p.klucze.value(k, p.wiersz);
  }

  QList<BladPliku> &bledy_;
  PolozeniaPliku polozenia_;
};

// Must name every key that OdczytanieZadania reads and TrescPlikuZadan writes: a job with a key
// not listed here is refused, even one this program saved itself.
const QStringList KluczeZadania = {"nazwa",   "program",    "wejscie",    "wyjscie", "ustawienia",
                                   "katalog", "srodowisko", "codziennie", "co_minut"};
const QStringList KluczeGlowne = {"komunikat", "rownoczesnie", "interwaly", "sklep", "broker",
                                   "broker_logowanie", "broker_ca", "zadania"};

bool OdczytanieZadania(Czytelnik &cz, int n, const QJsonValue &wartosc, Zadanie &z) {
  // The number of faults before this job; the job is good when the list has not grown by the end.
  const int przed = static_cast<int>(cz.bledy_.size());
  if (!wartosc.isObject()) {
    cz.blad(cz.wierszZadania(n, {}),
            QStringLiteral("zadanie %1 nie jest obiektem { ... }").arg(n + 1));
    return false;
  }
  const QJsonObject o = wartosc.toObject();
  for (auto it = o.begin(); it != o.end(); ++it) {
    if (!KluczeZadania.contains(it.key()))
      cz.blad(cz.wierszZadania(n, it.key()), QStringLiteral("nieznany klucz \"%1\"").arg(it.key()));
  }
  auto tekst = [&](const char *klucz, QString &pole, bool wymagany) {
    const QJsonValue v = o.value(QLatin1String(klucz));
    // In a job, null counts as a missing key; the keys of the file itself are stricter and refuse
    // it.
    if (v.isUndefined() || v.isNull()) {
      if (wymagany)
        cz.blad(cz.wierszZadania(n, {}), QStringLiteral("brak klucza \"%1\"").arg(klucz));
      return;
    }
    if (!v.isString()) {
      cz.blad(cz.wierszZadania(n, klucz), QStringLiteral("\"%1\" musi być tekstem").arg(klucz));
      return;
    }
    pole = v.toString();
    if (wymagany && pole.isEmpty())
      cz.blad(cz.wierszZadania(n, klucz), QStringLiteral("\"%1\" jest pusty").arg(klucz));
  };
  tekst("nazwa", z.nazwa, true);
  tekst("program", z.program, true);
  tekst("wejscie", z.wejscie, true);
  tekst("wyjscie", z.wyjscie, false);
  tekst("ustawienia", z.ustawienia, false);
  tekst("katalog", z.katalog, false);

  const QJsonValue env = o.value(QLatin1String("srodowisko"));
  if (env.isObject()) {
    const QJsonObject e = env.toObject();
    for (auto it = e.begin(); it != e.end(); ++it) {
      // An environment entry has the form NAME=value, so a name with '=' would be split in the
      // wrong place. The loop goes on to report further bad variables, but the fault already
      // refuses the job.
      if (!it.value().isString() || it.key().isEmpty() || it.key().contains('=')) {
        cz.blad(cz.wierszZadania(n, "srodowisko"),
                QStringLiteral("zmienna \"%1\" środowiska: nazwa bez \"=\" i tekst").arg(it.key()));
        continue;
      }
      z.srodowisko.append({it.key(), it.value().toString()});
    }
  } else if (!env.isUndefined() && !env.isNull()) {
    cz.blad(cz.wierszZadania(n, "srodowisko"),
            QStringLiteral("\"srodowisko\" musi być obiektem { \"ZMIENNA\": \"wartość\" }"));
  }

  const QJsonValue dzienne = o.value(QLatin1String("codziennie"));
  if (dzienne.isArray()) {
    QStringList teksty;
    // The "?" makes the parser below fail. A number turned into text by toString would be empty,
    // and the parser skips empty parts, so the fault would go unseen.
    for (const QJsonValue &g : dzienne.toArray())
      teksty << (g.isString() ? g.toString() : QStringLiteral("?"));
    if (!OdczytanieGodzin(teksty.join(','), z.harmonogram.godziny))
      cz.blad(cz.wierszZadania(n, "codziennie"),
              QStringLiteral("\"codziennie\": godziny jak \"06:00\" (00:00 do 23:59)"));
  } else if (!dzienne.isUndefined() && !dzienne.isNull()) {
    cz.blad(cz.wierszZadania(n, "codziennie"),
            QStringLiteral("\"codziennie\" musi być listą godzin [\"06:00\", ...]"));
  }
  const QJsonValue co = o.value(QLatin1String("co_minut"));
  double minuty = 0;
  if (!co.isUndefined() && !co.isNull()) {
    if (LiczbaCalkowita(co, 0, 10080, minuty))
      z.harmonogram.coMinut = static_cast<int>(minuty);
    else
      cz.blad(cz.wierszZadania(n, "co_minut"), QStringLiteral("\"co_minut\": liczba 0 do 10080"));
  }

  // The look at the program on disk waits until the fields are right, so that one fault does not
  // bring a second message. The list of taken names is empty here, because OdczytanieZadan looks
  // for repeated names itself.
  if (cz.bledy_.size() == przed) {
    const QString powod = SprawdzenieZadania(z, {});
    if (!powod.isEmpty()) cz.blad(cz.wierszZadania(n, "program"), powod);
  }
  return cz.bledy_.size() == przed;
}

}  // namespace

// Gives the first reason against the job, or an empty text when there is none. inne holds the
// names already taken by other jobs.
QString SprawdzenieZadania(const Zadanie &z, const QStringList &inne) {
  if (z.nazwa.trimmed().isEmpty()) return QStringLiteral("zadanie bez nazwy");
  if (inne.contains(z.nazwa)) return QStringLiteral("nazwa \"%1\" jest już zajęta").arg(z.nazwa);
  if (z.program.isEmpty()) return QStringLiteral("zadanie \"%1\": brak programu").arg(z.nazwa);
  // A bare name is looked up in PATH, and an empty result means it was not found; a name with a
  // slash is taken as a path.
  const QString sciezka =
      z.program.contains('/') ? z.program : QStandardPaths::findExecutable(z.program);
  const QFileInfo program(sciezka);
  if (sciezka.isEmpty() || !program.exists())
    return QStringLiteral("zadanie \"%1\": brak programu %2").arg(z.nazwa, z.program);
  // Directories usually have the execute bit too, so isFile is needed beside it.
  if (!program.isFile() || !program.isExecutable())
    return QStringLiteral("zadanie \"%1\": %2 nie jest programem do uruchomienia")
        .arg(z.nazwa, z.program);
  // Only that an input is named; whether it exists is not asked here.
  if (z.wejscie.isEmpty())
    return QStringLiteral("zadanie \"%1\": brak pliku wejściowego").arg(z.nazwa);
  return {};
}

PlikZadan OdczytanieZadan(const QByteArray &tresc, QList<BladPliku> &bledy) {
  PlikZadan plik;
  QJsonParseError blad{};
  const QJsonDocument doc = QJsonDocument::fromJson(tresc, &blad);
  if (blad.error != QJsonParseError::NoError) {
    bledy.append(BladPliku{WierszOffsetu(tresc, blad.offset),
                           QStringLiteral("zły zapis JSON (%1)").arg(blad.errorString())});
    // Without valid JSON nothing can be read: the result holds only defaults.
    return plik;
  }
  if (!doc.isObject()) {
    bledy.append(BladPliku{1, QStringLiteral("plik zadań musi być obiektem JSON { ... }")});
    return plik;
  }
  Czytelnik cz(tresc, bledy);
  const QJsonObject o = doc.object();
  for (auto it = o.begin(); it != o.end(); ++it)
    if (!KluczeGlowne.contains(it.key()))
      cz.blad(cz.wierszGlowny(it.key()), QStringLiteral("nieznany klucz \"%1\"").arg(it.key()));

  double d = 0;
  if (o.contains(QLatin1String("komunikat"))) {
    // The upper bound is the largest uint32_t, so the cast below can't overflow. A bad value adds
    // a fault and leaves the default in place.
    if (LiczbaCalkowita(o.value(QLatin1String("komunikat")), 1, 4294967295.0, d))
      plik.komunikat = static_cast<uint32_t>(d);
    else
      cz.blad(cz.wierszGlowny("komunikat"),
              QStringLiteral("\"komunikat\": numer komunikatu 1 do 4294967295"));
  }
  if (o.contains(QLatin1String("rownoczesnie"))) {
    if (LiczbaCalkowita(o.value(QLatin1String("rownoczesnie")), 1, 64, d))
      plik.rownoczesnie = static_cast<int>(d);
    else
      cz.blad(cz.wierszGlowny("rownoczesnie"), QStringLiteral("\"rownoczesnie\": liczba 1 do 64"));
  }
  if (o.contains(QLatin1String("interwaly"))) {
    // Anything that is no array gives an empty one here and fails the size test. The three values
    // go through locals, so they are taken together or not at all.
    const QJsonArray a = o.value(QLatin1String("interwaly")).toArray();
    double c = 0, l = 0, w = 0;
    if (a.size() == 3 && LiczbaCalkowita(a[0], 0, 0xFFFFFF, c) &&
        LiczbaCalkowita(a[1], 0, 0xFFFFFF, l) && LiczbaCalkowita(a[2], 0, 0xFFFFFF, w)) {
      plik.interwalLicznika = static_cast<uint32_t>(c);
      plik.interwalLinii = static_cast<uint32_t>(l);
      plik.interwalWyjscia = static_cast<uint32_t>(w);
    } else {
      cz.blad(
          cz.wierszGlowny("interwaly"),
          QStringLiteral("\"interwaly\": trzy liczby 0 do 16777215 [COUNTER, LINES, OUTLINES]"));
    }
  }
  if (o.contains(QLatin1String("sklep"))) {
    const QJsonValue v = o.value(QLatin1String("sklep"));
    if (v.isString() && PoprawnaNazwaSklepu(v.toString()))
      plik.sklep = v.toString();
    else
      cz.blad(cz.wierszGlowny("sklep"),
              QStringLiteral("\"sklep\": nazwa z liter, cyfr, '-', '_' i '.', najwyżej 64"));
  }
  if (o.contains(QLatin1String("broker"))) {
    const QJsonValue v = o.value(QLatin1String("broker"));
    // The parsed address serves only as a check; the file's own text is what is kept and later
    // saved unchanged.
    siec::Adres a;
    std::string powod;
    if (v.isString() && siec::OdczytanieAdresu(v.toString().toStdString(), a, powod))
      plik.broker = v.toString();
    else
      cz.blad(cz.wierszGlowny("broker"),
              QStringLiteral("\"broker\": %1").arg(v.isString() ? QString::fromStdString(powod)
                                                                  : QStringLiteral("mqtt://HOST:PORT albo mqtts://HOST:PORT")));
  }
  // The login's and the CA's files stand for themselves wherever the job file is read
  // from (a service, a window started elsewhere): absolute paths only.
  for (const auto &[klucz, cel] : {std::pair{"broker_logowanie", &plik.brokerLogowanie}, {"broker_ca", &plik.brokerCa}}) {
    if (!o.contains(QLatin1String(klucz))) continue;
    const QJsonValue v = o.value(QLatin1String(klucz));
    if (v.isString() && QDir::isAbsolutePath(v.toString()))
      *cel = v.toString();
    else
      cz.blad(cz.wierszGlowny(klucz), QStringLiteral("\"%1\": ścieżka bezwzględna pliku").arg(QLatin1String(klucz)));
  }
  const QJsonValue zadania = o.value(QLatin1String("zadania"));
  if (!zadania.isArray()) {
    // A file without "zadania" is valid and has no jobs; any other value that is no list is a
    // fault.
    if (!zadania.isUndefined())
      cz.blad(cz.wierszGlowny("zadania"),
              QStringLiteral("\"zadania\" musi być listą [ { ... }, ... ]"));
    return plik;
  }
  const QJsonArray lista = zadania.toArray();
  QStringList nazwy;
  for (int n = 0; n < lista.size(); ++n) {
    Zadanie z;
    // A faulty job is skipped, but n still counts its place in the list, so the messages for later
    // jobs name the right ones.
    if (!OdczytanieZadania(cz, n, lista[n], z)) continue;
    // Of two good jobs with one name the first is kept. A job refused above does not take up its
    // name.
    if (nazwy.contains(z.nazwa)) {
      cz.blad(cz.wierszZadania(n, "nazwa"), QStringLiteral("nazwa \"%1\" powtórzona").arg(z.nazwa));
      continue;
    }
    nazwy << z.nazwa;
    plik.zadania.append(z);
  }
  return plik;
}

PlikZadan WczytaniePlikuZadan(const QString &sciezka, QList<BladPliku> &bledy) {
  QFile f(sciezka);
  // A missing file gives defaults and no fault; a caller to whom that matters must check for the
  // file itself.
  if (!f.exists()) return {};
  if (!f.open(QIODevice::ReadOnly)) {
    bledy.append(BladPliku{0, QStringLiteral("nie można otworzyć (%1)").arg(f.errorString())});
    return {};
  }
  // A job file is a few kilobytes; anything past a megabyte is not one.
  const QByteArray tresc = f.read(1 << 20);
  // The read stops at 1048576 bytes, so anything left over means a larger file, which is refused
  // rather than parsed cut short.
  if (!f.atEnd()) {
    bledy.append(BladPliku{0, QStringLiteral("plik zbyt duży na plik zadań")});
    return {};
  }
  return OdczytanieZadan(tresc, bledy);
}

QByteArray TrescPlikuZadan(const PlikZadan &plik) {
  QJsonObject o;
  o.insert("komunikat", static_cast<double>(plik.komunikat));
  o.insert("rownoczesnie", plik.rownoczesnie);
  // Left out when empty, since the reader would refuse "sklep" or "broker" with an empty text and
  // the saved file would come back with faults.
  if (!plik.sklep.isEmpty()) o.insert("sklep", plik.sklep);
  if (!plik.broker.isEmpty()) o.insert("broker", plik.broker);
  if (!plik.brokerLogowanie.isEmpty()) o.insert("broker_logowanie", plik.brokerLogowanie);
  if (!plik.brokerCa.isEmpty()) o.insert("broker_ca", plik.brokerCa);
  o.insert("interwaly", QJsonArray{static_cast<double>(plik.interwalLicznika),
                                   static_cast<double>(plik.interwalLinii),
                                   static_cast<double>(plik.interwalWyjscia)});
  QJsonArray lista;
  for (const Zadanie &z : plik.zadania) {
    QJsonObject j;
    j.insert("nazwa", z.nazwa);
    j.insert("program", z.program);
    j.insert("wejscie", z.wejscie);
    if (!z.wyjscie.isEmpty()) j.insert("wyjscie", z.wyjscie);
    if (!z.ustawienia.isEmpty()) j.insert("ustawienia", z.ustawienia);
    if (!z.katalog.isEmpty()) j.insert("katalog", z.katalog);
    if (!z.srodowisko.isEmpty()) {
      QJsonObject e;
      for (const auto &p : z.srodowisko) e.insert(p.first, p.second);
      j.insert("srodowisko", e);
    }
    // The test for an empty list is needed: splitting an empty text gives one empty part, not
    // none.
    if (!z.harmonogram.godziny.isEmpty()) {
      QJsonArray g;
      // The hours 360 and 1080 become "06:00, 18:00" and are split into two texts; the separator
      // must stay the one TekstGodzin joins with.
      for (const QString &t : TekstGodzin(z.harmonogram.godziny).split(", ")) g.append(t);
      j.insert("codziennie", g);
    }
    if (z.harmonogram.coMinut > 0) j.insert("co_minut", z.harmonogram.coMinut);
    lista.append(j);
  }
  o.insert("zadania", lista);
  return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

bool ZapisaniePlikuZadan(const QString &sciezka, const PlikZadan &plik, QString &blad) {
  // The directory may not be there yet at the first save.
  QDir().mkpath(QFileInfo(sciezka).path());
  const QByteArray tresc = TrescPlikuZadan(plik);
  platform::SaveFile f(QFile::encodeName(sciezka).toStdString());
  bool ok = f.Open();
  // write may take fewer bytes than asked, so the loop goes on from where it stopped; an
  // interruption by a signal before any byte was taken is simply tried again.
  for (qsizetype zapisane = 0; ok && zapisane < tresc.size();) {
    const ssize_t n =
        ::write(f.Fd(), tresc.constData() + zapisane, static_cast<size_t>(tresc.size() - zapisane));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      zapisane += n;
  }
  // Reached only when every byte was written, so a half-written text is not committed.
  if (ok) ok = f.Commit();
  if (!ok)
    blad = QStringLiteral("nie można zapisać %1 (%2)")
               .arg(sciezka, QString::fromLocal8Bit(std::strerror(errno)));
  return ok;
}

// Reads hours like "06:00, 18:30" into sorted minutes since midnight without repeats. An empty
// text is valid and gives an empty list; after a failure the list may hold the hours before the
// bad one and must not be used.
bool OdczytanieGodzin(const QString &tekst, QList<int> &godziny) {
  godziny.clear();
  for (QString t : tekst.split(',', Qt::SkipEmptyParts)) {
    t = t.trimmed();
    const QStringList hm = t.split(':');
    bool okh = false, okm = false;
    // Minutes need two digits, hours may have one: "6:05" gives 365, while "6:5" is refused.
    if (hm.size() != 2 || hm[1].size() != 2) return false;
    const int h = hm[0].toInt(&okh), m = hm[1].toInt(&okm);
    if (!okh || !okm || h < 0 || h > 23 || m < 0 || m > 59) return false;
    // "06:00" and "6:00" are both 360 and are kept once.
    if (!godziny.contains(h * 60 + m)) godziny.append(h * 60 + m);
  }
  std::sort(godziny.begin(), godziny.end());
  return true;
}

QString TekstGodzin(const QList<int> &godziny) {
  QStringList t;
  for (int g : godziny)
    t << QStringLiteral("%1:%2").arg(g / 60, 2, 10, QChar('0')).arg(g % 60, 2, 10, QChar('0'));
  return t.join(", ");
}

QString DomyslnyPlikZadan() {
  QString baza = qEnvironmentVariable("XDG_CONFIG_HOME");
  // The XDG rules have a relative path in this variable ignored, so it counts as unset.
  if (baza.isEmpty() || !QDir::isAbsolutePath(baza)) baza = QDir::homePath() + "/.config";
  return baza + "/morvidt/nadzor.json";
}
