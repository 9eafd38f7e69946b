/*
 * Builds a picture of all shops from broker messages. The connection's signal leads to wiadomosc,
 * which sorts each message by its topic, decodes the payload, updates the tables and emits a
 * signal for the view. In its switch, a return means the message is dealt with, while a break
 * leads to the shared end that counts and reports a refusal.
 */
#include "tools/supervisor/flota.h"

#include <unistd.h>
#include <QSysInfo>

#include "tools/supervisor/tematy.h"

Flota::Flota(QObject *parent) : QObject(parent) {
  connect(&polaczenie_, &PolaczenieMqtt::wiadomosc, this,
          [this](const QString &temat, const QByteArray &tresc, bool) { wiadomosc(temat, tresc); });
}

bool Flota::start(const UstawieniaLancucha &l, QString &blad) {
  siec::UstawieniaKlienta u;
  if (!PolaczenieMqtt::Ustawienia(l, u, blad)) return false;
  // A window sees the present: its session is its own and clean, and the retained
  // messages bring every shop's presence and every job's state at once.
  u.idKlienta = QStringLiteral("morvidt-flota-%1-%2")
                    .arg(u.uzytkownik.empty() ? QSysInfo::machineHostName() : QString::fromStdString(u.uzytkownik))
                    .arg(::getpid())
                    .toStdString();
  polaczenie_.subskrypcja(QStringLiteral("%1/+/obecnosc").arg(KorzenTematow), 1);
  polaczenie_.subskrypcja(QStringLiteral("%1/+/zadanie/+/stan").arg(KorzenTematow), 0);
  polaczenie_.subskrypcja(QStringLiteral("%1/+/koniec").arg(KorzenTematow), 1);
  return polaczenie_.start(u, blad);
}

void Flota::wiadomosc(const QString &temat, const QByteArray &tresc) {
  const Temat t = OdczytanieTematu(temat);
  QString blad;
  switch (t.rodzaj) {
    case RodzajTematu::Obecnosc: {
      Obecnosc o;
      if (!OdczytanieObecnosci(tresc, o, blad)) break;
      // The entry is created only here, after the payload was decoded, so an unreadable message
      // adds no shop.
      SklepFloty &s = sklepy_[t.sklep];
      // Returning before `od` is set keeps the first offline time: offline at 10:00 and again at
      // 10:05 still shows 10:00. A repeated online does renew it.
      if (s.znany && s.online == o.online && !o.online) return;  // the same offline again
      s.znany = true;
      s.online = o.online;
      s.od = o.czas.isValid() ? o.czas : QDateTime::currentDateTime();
      emit zmianaSklepu(t.sklep);
      return;
    }
    case RodzajTematu::Stan: {
      StanZadania s;
      if (!OdczytanieStanu(tresc, s, blad)) break;
      // The job is named in both topic and payload; a mismatch is refused before anything is
      // stored.
      if (s.zadanie != t.zadanie) {
        blad = QStringLiteral("zadanie \"%1\" w temacie zadania \"%2\"").arg(s.zadanie, t.zadanie);
        break;
      }
      int i = indeks(t.sklep, t.zadanie);
      if (i < 0) {
        // The new index is the size before the append. Entries are only appended, never removed or
        // reordered, which keeps the indexes in indeksy_ and in emitted signals valid.
        i = static_cast<int>(zadania_.size());
        zadania_.append({t.sklep, {}, {}});
        indeksy_.insert({t.sklep, t.zadanie}, i);
      }
      zadania_[i].stan = s;
      zadania_[i].odebrany = QDateTime::currentDateTime();
      emit zmianaZadania(i);
      return;
    }
    case RodzajTematu::Koniec: {
      KoniecPrzebiegu k;
      if (!OdczytanieKonca(tresc, k, blad)) break;
      if (k.sklep != t.sklep) {
        blad = QStringLiteral("przebieg sklepu %1 w temacie sklepu %2").arg(k.sklep, t.sklep);
        break;
      }
      dodanieKonca(k);
      return;
    }
    default:
      // Other topics are ignored without counting as refused.
      return;
  }
  ++odrzucone_;
  emit odrzucono(temat, blad);
}

void Flota::dodanieKonca(const KoniecPrzebiegu &k) {
  KoniecPrzebiegu bez = k;
  bez.plik.clear();  // the window shows the run, the collector keeps its file
  konce_.append(bez);
  // Emitted after the append, so a receiver can read konce() at this index at once.
  emit nowyKoniec(static_cast<int>(konce_.size()) - 1);
}
