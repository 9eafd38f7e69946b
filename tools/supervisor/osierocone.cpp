#include "tools/supervisor/osierocone.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "tools/supervisor/blokada.h"
#include "tools/supervisor/historia.h"
#include "tools/supervisor/przebieg.h"

namespace {

bool Wpis(const QString &katalog, WpisHistorii &w) {
  // Its supervisor saw its end but could not record it: the entry it kept is the whole.
  QFile wpis(PlikWpisuPrzebiegu(katalog));
  if (wpis.open(QIODevice::ReadOnly) && WpisZLinii(wpis.read(1 << 20).trimmed(), w)) return true;
  QFile f(PlikStanuPrzebiegu(katalog));
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QJsonObject o = QJsonDocument::fromJson(f.read(1 << 16)).object();
  if (!o.value("zadanie").isString()) return false;
  w.zadanie = o.value("zadanie").toString();
  w.poczatek = QDateTime::fromString(o.value("poczatek").toString(), Qt::ISODateWithMs);
  w.katalog = katalog;
  w.raport = o.value("raport").toString();
  w.wyjscie = o.value("wyjscie").toString();
  w.bledy = o.value("bledy").toString();
  w.bezNadzorcy = true;
  // As far as its supervisor saw them (it notes them every few seconds).
  w.wymiany = static_cast<quint32>(o.value("wymiany").toDouble());
  w.wiersze = static_cast<quint32>(o.value("wiersze").toDouble());
  int wynik = -1;
  QString tekst;
  const bool raport = WynikRaportu(w.raport, wynik, tekst);
  // The driver's last file written is the time of its end.
  QDateTime koniec = QFileInfo(raport ? w.raport : w.bledy).lastModified();
  if (!koniec.isValid()) koniec = QFileInfo(PlikStanuPrzebiegu(katalog)).lastModified();
  w.koniec = koniec;
  w.sekundy = w.poczatek.isValid() ? static_cast<double>(w.poczatek.msecsTo(koniec)) / 1000.0 : 0;
  if (w.sekundy < 0) w.sekundy = 0;
  w.wynik = raport ? wynik : -1;
  w.tekst = raport ? tekst : QStringLiteral("przebieg bez raportu końcowego");
  w.powod = w.wynik != 0 ? OstatniaLiniaBledow(w.bledy) : QString();
  w.stan = NazwaStanu(w.wynik == 0 ? Stan::Zakonczony
                                   : (w.wynik == 56 ? Stan::Zatrzymany : Stan::Nieudany));
  return true;
}

}  // namespace

int ZapisanieOsieroconych(const QString &plikHistorii, QString *blad) {
  const QDir baza(QFileInfo(plikHistorii).absolutePath() + "/przebiegi");
  int zapisane = 0;
  for (const QString &k : baza.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    const QString katalog = baza.filePath(k);
    if (!QFile::exists(PlikStanuPrzebiegu(katalog)) || QFile::exists(PlikZapisuPrzebiegu(katalog)))
      continue;
    WpisHistorii w;
    if (!Wpis(katalog, w)) continue;
    // Held: its supervisor records it, or its driver still ends; a later start will.
    BlokadaZadania blokada(KatalogBlokad(plikHistorii), w.zadanie);
    if (!blokada.zajecie()) continue;
    // Another supervisor may have recorded it while this one took the lock.
    if (QFile::exists(PlikZapisuPrzebiegu(katalog))) continue;
    if (!DopisanieHistorii(plikHistorii, w, blad)) break;
    QFile znak(PlikZapisuPrzebiegu(katalog));
    if (znak.open(QIODevice::WriteOnly)) znak.close();
    ++zapisane;
  }
  return zapisane;
}
