/*
 * Turns MQTT messages from the shops into one local history. Starting loads the run ids already in
 * the history file, then subscribes to run ends and presence and connects. Each message is sorted
 * by its topic: presence is only logged, while a run end is checked, stripped of the shop's paths,
 * given its output file and appended. The set of known ids ties the two halves together, so a run
 * delivered again, even after a restart, is not appended twice. The process function at the end
 * wraps this in an event loop that a signal ends.
 */
#include "tools/supervisor/zbieracz.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <climits>
#include <csignal>
#include <cstdio>

#include "tools/supervisor/dziennik.h"
#include "tools/supervisor/historia.h"
#include "tools/supervisor/lancuch.h"
#include "tools/supervisor/sklep.h"
#include "tools/supervisor/sygnaly.h"
#include "tools/supervisor/tematy.h"
#include "tools/supervisor/tresci.h"

Zbieracz::Zbieracz(const QString &plikHistorii, const UstawieniaLancucha &l, Dziennik dziennik, QObject *parent)
    : QObject(parent), plik_(plikHistorii), l_(l), dziennik_(std::move(dziennik)) {
  connect(&polaczenie_, &PolaczenieMqtt::wiadomosc, this,
          [this](const QString &temat, const QByteArray &tresc, bool) { wiadomosc(temat, tresc); });
  connect(&polaczenie_, &PolaczenieMqtt::ostrzezenie, this, [this](const QString &t) { dziennik_(4, "broker: " + t); });
  connect(&polaczenie_, &PolaczenieMqtt::polaczono, this,
          [this] { dziennik_(6, QStringLiteral("broker %1: połączono").arg(polaczenie_.adres())); });
  connect(&polaczenie_, &PolaczenieMqtt::rozlaczono, this, [this] {
    dziennik_(4, QStringLiteral("broker %1: połączenie utracone").arg(polaczenie_.adres()));
  });
}

// Absolute, so the output paths stored in history entries do not depend on the working directory
// of whoever reads them: for /srv/m/historia the result is /srv/m/sklepy.
QString Zbieracz::katalogWyjsc() const { return QFileInfo(plik_).absolutePath() + "/sklepy"; }

bool Zbieracz::start(QString &blad) {
  siec::UstawieniaKlienta u;
  if (!PolaczenieMqtt::Ustawienia(l_, u, blad)) return false;
  StanOdczytuHistorii stan;
  // INT_MAX asks for the history without a practical limit, since a run of any age may be
  // delivered again.
  for (const WpisHistorii &w : OdczytanieHistorii(plik_, INT_MAX, &stan)) {
    const QString id = w.dodatki.value("id").toString();
    if (!id.isEmpty()) znane_.insert(id);
  }
  // Stops before connecting: with ids missing from the set, a repeated run end would be appended a
  // second time.
  if (!stan.blad.isEmpty()) {
    blad = stan.blad;
    return false;
  }
  // One collector per user and machine keeps its session: a second of the same id
  // would push the first off the broker.
  const QString kto = u.uzytkownik.empty() ? QSysInfo::machineHostName() : QString::fromStdString(u.uzytkownik);
  u.idKlienta = ("morvidt-zbieracz-" + kto).toStdString();
  // The broker finds a kept session by client id, so this relies on the id above staying the same
  // across restarts.
  u.trwalaSesja = true;
  // The + stands for exactly one topic level, the shop.
  polaczenie_.subskrypcja(QStringLiteral("%1/+/koniec").arg(KorzenTematow), 1);
  polaczenie_.subskrypcja(QStringLiteral("%1/+/obecnosc").arg(KorzenTematow), 1);
  if (!polaczenie_.start(u, blad)) return false;
  dziennik_(6, QStringLiteral("zbieracz na brokerze %1, historia %2, przebiegów %3")
                   .arg(polaczenie_.adres(), plik_)
                   .arg(znane_.size()));
  return true;
}

void Zbieracz::wiadomosc(const QString &temat, const QByteArray &tresc) {
  const Temat t = OdczytanieTematu(temat);
  QString blad;
  if (t.rodzaj == RodzajTematu::Obecnosc) {
    Obecnosc o;
    if (!OdczytanieObecnosci(tresc, o, blad))
      dziennik_(4, QStringLiteral("%1: odrzucone: %2").arg(temat, blad));
    else
      dziennik_(6, QStringLiteral("sklep %1: %2").arg(t.sklep, o.online ? "online" : "offline"));
    return;
  }
  if (t.rodzaj != RodzajTematu::Koniec) return;
  KoniecPrzebiegu k;
  if (!OdczytanieKonca(tresc, k, blad)) {
    dziennik_(4, QStringLiteral("%1: odrzucone: %2").arg(temat, blad));
    return;
  }
  if (k.sklep != t.sklep) {
    // The topic is what the broker's ACL vouches for; the payload's name is the shop's word.
    dziennik_(4, QStringLiteral("%1: odrzucone: przebieg sklepu %2 w temacie sklepu %3").arg(temat, k.sklep, t.sklep));
    return;
  }
  if (znane_.contains(k.id)) return;  // sent again after a lost PUBACK
  WpisHistorii w = k.wpis;
  w.dodatki.insert("id", k.id);
  w.dodatki.insert("sklep", k.sklep);
  // The shop's own paths mean nothing here.
  w.katalog.clear();
  w.raport.clear();
  w.bledy.clear();
  w.wyjscie.clear();
  if (k.jestPlik) {
    const QString katalog = katalogWyjsc() + "/" + k.sklep + "/" + KodowanieNazwy(w.zadanie);
    // section('/', 2) drops the first two parts of the id: a/b/c gives c. The name follows from
    // the run alone, so a repeat after a failed append overwrites the same file.
    const QString nazwa = KodowanieNazwy(k.id.section('/', 2)) + "-" + KodowanieNazwy(k.nazwaPliku);
    QFile f(katalog + "/" + nazwa);
    // Written whole before the entry that names it, so that an entry never names half a file.
    if (!QDir().mkpath(katalog) || !f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(k.plik) != k.plik.size() || !f.flush()) {
      dziennik_(3, QStringLiteral("nie można zapisać %1: %2").arg(f.fileName(), f.errorString()));
    } else {
      // Set only after a full write and flush; otherwise the entry is still appended, with an
      // empty output path.
      w.wyjscie = f.fileName();
    }
  } else if (!k.brakPliku.isEmpty()) {
    w.dodatki.insert("brak_pliku", k.brakPliku);
  }
  if (!DopisanieHistorii(plik_, w, &blad)) {
    dziennik_(3, QStringLiteral("nie można dopisać historii: %1").arg(blad));
    return;
  }
  // Remembered only once the entry is in the history, so after a failed append a repeat of the
  // message is processed again.
  znane_.insert(k.id);
  dziennik_(6, QStringLiteral("przebieg %1 zadania \"%2\" sklepu %3: wynik %4").arg(k.id, w.zadanie, k.sklep).arg(w.wynik));
  emit przyjeto(k.id);
}

int PracaZbieracza(const QString &plikHistorii) {
  auto dziennik = [](int p, const QString &t) {
    std::fputs(LiniaDziennika(static_cast<Priorytet>(p), t).constData(), stderr);
    std::fflush(stderr);
  };
  const UstawieniaLancucha l = UstawieniaLancuchaProcesu();
  if (l.broker.isEmpty()) {
    dziennik(3, QStringLiteral("--fleet wymaga --broker URL"));
    return StatusBladLancucha;
  }
  Zbieracz z(plikHistorii, l, dziennik);
  QString blad;
  if (!z.start(blad)) {
    dziennik(3, blad);
    return StatusBladLancucha;
  }
  PrzechwycenieSygnalow(&z, [](int s) {
    // SIGHUP leaves the collector running; any other signal handed over here ends the event loop,
    // and control returns to stop().
    if (s != SIGHUP) QCoreApplication::exit(0);
  });
  QCoreApplication::exec();
  z.stop();
  return 0;
}
