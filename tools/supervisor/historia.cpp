#include "tools/supervisor/historia.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

QString KatalogStanu() {
  QString baza = qEnvironmentVariable("XDG_STATE_HOME");
  if (baza.isEmpty() || !QDir::isAbsolutePath(baza)) baza = QDir::homePath() + "/.local/state";
  return baza + "/morvidt";
}

QString DomyslnyPlikHistorii() { return KatalogStanu() + "/nadzor-historia.jsonl"; }

namespace {

const char *const ZnanePola[] = {"poczatek", "koniec", "zadanie", "stan", "wynik", "tekst", "wymiany",
                                 "wiersze", "sekundy", "raport", "wyjscie", "bledy"};

}  // namespace

QJsonObject ObiektWpisu(const WpisHistorii &w) {
  QJsonObject o = w.dodatki;
  o.insert("poczatek", w.poczatek.toString(Qt::ISODateWithMs));
  o.insert("koniec", w.koniec.toString(Qt::ISODateWithMs));
  o.insert("zadanie", w.zadanie);
  o.insert("stan", w.stan);
  o.insert("wynik", w.wynik);
  o.insert("tekst", w.tekst);
  o.insert("wymiany", static_cast<double>(w.wymiany));
  o.insert("wiersze", static_cast<double>(w.wiersze));
  o.insert("sekundy", w.sekundy);
  o.insert("raport", w.raport);
  o.insert("wyjscie", w.wyjscie);
  o.insert("bledy", w.bledy);
  return o;
}

WpisHistorii WpisZObiektu(const QJsonObject &o) {
  WpisHistorii w;
  w.poczatek = QDateTime::fromString(o.value("poczatek").toString(), Qt::ISODateWithMs);
  w.koniec = QDateTime::fromString(o.value("koniec").toString(), Qt::ISODateWithMs);
  w.zadanie = o.value("zadanie").toString();
  w.stan = o.value("stan").toString();
  w.wynik = o.value("wynik").toInt(-1);
  w.tekst = o.value("tekst").toString();
  w.wymiany = static_cast<quint32>(o.value("wymiany").toDouble());
  w.wiersze = static_cast<quint32>(o.value("wiersze").toDouble());
  w.sekundy = o.value("sekundy").toDouble();
  w.raport = o.value("raport").toString();
  w.wyjscie = o.value("wyjscie").toString();
  w.bledy = o.value("bledy").toString();
  w.dodatki = o;
  for (const char *pole : ZnanePola) w.dodatki.remove(QLatin1String(pole));
  return w;
}

bool DopisanieHistorii(const QString &plik, const WpisHistorii &w) {
  const QJsonObject o = ObiektWpisu(w);
  QDir().mkpath(QFileInfo(plik).path());
  QFile f(plik);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
  // One write of the whole line: appends of two supervisors do not interleave.
  const QByteArray linia = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
  const bool ok = f.write(linia) == linia.size();
  return f.flush() && ok;
}

QList<WpisHistorii> OdczytanieHistorii(const QString &plik, int ile) {
  QList<WpisHistorii> wpisy;
  QFile f(plik);
  if (!f.open(QIODevice::ReadOnly)) return wpisy;
  const QList<QByteArray> linie = f.readAll().split('\n');
  for (qsizetype i = linie.size() - 1; i >= 0 && wpisy.size() < ile; --i) {
    const QJsonDocument d = QJsonDocument::fromJson(linie[i]);
    if (!d.isObject()) continue;
    const WpisHistorii w = WpisZObiektu(d.object());
    wpisy.append(w);
  }
  return wpisy;
}
