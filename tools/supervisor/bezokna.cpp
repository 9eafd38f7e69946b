#include "tools/supervisor/bezokna.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <functional>

#include "tools/supervisor/dziennik.h"
#include "tools/supervisor/lacze.h"
#include "tools/supervisor/lancuch.h"
#include "tools/supervisor/magistrala.h"
#include "tools/supervisor/nadzorca.h"
#include "tools/supervisor/sygnaly.h"

namespace {

QByteArray L(const QString &t) { return t.toLocal8Bit(); }

// The job file as the faces without a window take it: each fault told, the good jobs
// kept. 0, or the status that ends the run before anything starts.
int WczytanieZadan(const QString &plikZadan, PlikZadan &plik, int &status,
                   const std::function<void(const QString &)> &zgloszenie) {
  if (!QFileInfo::exists(plikZadan)) {
    zgloszenie(QStringLiteral("brak pliku zadań %1").arg(plikZadan));
    return StatusBrakZadan;
  }
  QList<BladPliku> bledy;
  plik = WczytaniePlikuZadan(plikZadan, bledy);
  for (const BladPliku &b : bledy) zgloszenie(b.opis(plikZadan));
  if (!bledy.isEmpty()) {
    if (plik.zadania.isEmpty()) return StatusBladPlikuZadan;
    status |= StatusPominiete;
  }
  return 0;
}

}  // namespace

int PracaBezOkna(const QString &plikZadan, const QString &plikHistorii, const QStringList &nazwy) {
  int status = StatusWszystkieUdane;
  PlikZadan plik;
  auto naBledy = [](const QString &t) {
    std::fprintf(stderr, "morvidt-nadzor: %s\n", L(t).constData());
  };
  if (const int s = WczytanieZadan(plikZadan, plik, status, naBledy)) return s;
  QStringList wybrane;
  for (const QString &n : nazwy) {
    bool jest = false;
    for (const Zadanie &z : plik.zadania) jest = jest || z.nazwa == n;
    if (jest) {
      wybrane << n;
    } else {
      naBledy(QStringLiteral("nie ma zadania \"%1\" w %2").arg(n, plikZadan));
      status |= StatusPominiete;
    }
  }
  if (nazwy.isEmpty())
    for (const Zadanie &z : plik.zadania) wybrane << z.nazwa;
  if (wybrane.isEmpty()) {
    if (nazwy.isEmpty()) naBledy(QStringLiteral("brak zadań w %1").arg(plikZadan));
    return StatusBrakZadan;
  }

  WlasnaMagistrala magistrala;
  if (!magistrala.zapewnienie())
    naBledy(QStringLiteral("brak magistrali D-Bus; sterowniki pracują bez nadzoru (%1)")
                .arg(magistrala.powod()));
  Nadzorca nadzorca(plik, plikHistorii);
  if (nadzorca.bladHistorii()) naBledy(QStringLiteral("nie można dopisać historii: %1")
                                            .arg(nadzorca.opisBleduHistorii()));
  bool lancuch = true;
  const auto sklep = DolaczenieSklepu(nadzorca, plik, [&](int p, const QString &t) {
    if (p <= Ostrzezenie) naBledy(t);
  }, lancuch);
  if (!lancuch) return StatusBladLancucha;
  QObject::connect(&nadzorca, &Nadzorca::koniecPrzebiegu, [&status](Przebieg *p) {
    const WpisHistorii w = p->wpis();
    std::fputs(LiniaBezOkna(w).constData(), stdout);
    std::fflush(stdout);
    if (!w.udany()) status |= StatusNieudanyPrzebieg;
  });
  QObject::connect(&nadzorca, &Nadzorca::wszystkoZakonczone, [] { QCoreApplication::exit(0); });
  // SIGINT and SIGTERM (a stopped timer unit, Ctrl+C) end the drivers orderly, and the
  // supervisor after them, with their runs in the history.
  PrzechwycenieSygnalow(&nadzorca, [&](int s) {
    if (s == SIGHUP) return;
    for (Przebieg *p : nadzorca.findChildren<Przebieg *>()) p->zakonczenie();
  });
  for (const QString &n : wybrane) {
    if (nadzorca.uruchomienie(n) != Uruchomienie::WInnymProcesie) continue;
    const qint64 kto = nadzorca.wlascicielZadania(n);
    naBledy(kto > 0 ? QStringLiteral("zadanie \"%1\" prowadzi już proces %2; pominięte").arg(n).arg(kto)
                    : QStringLiteral("zadanie \"%1\" prowadzi już inny nadzorca; pominięte").arg(n));
    status |= StatusWInnymProcesie;
  }
  if (nadzorca.aktywne() > 0) QCoreApplication::exec();
  if (nadzorca.bladHistorii()) {
    naBledy(QStringLiteral("nie można dopisać historii: %1").arg(nadzorca.opisBleduHistorii()));
    status |= StatusBladHistorii;
  }
  OdlaczenieSklepu(sklep.get(), CzasOproznianiaMs);
  return status;
}

int PracaUslugi(const QString &plikZadan, const QString &plikHistorii, const QStringList &nazwy) {
  auto dziennik = [](Priorytet p, const QString &t) {
    std::fputs(LiniaDziennika(p, t).constData(), stderr);
    std::fflush(stderr);
  };
  int status = 0;
  PlikZadan plik;
  if (const int s = WczytanieZadan(plikZadan, plik, status,
                                   [&](const QString &t) { dziennik(Blad, t); }))
    return s;
  WlasnaMagistrala magistrala;
  if (!magistrala.zapewnienie())
    dziennik(Ostrzezenie, QStringLiteral("brak magistrali D-Bus; sterowniki pracują bez podglądu (%1)")
                              .arg(magistrala.powod()));
  else if (magistrala.wlasna())
    dziennik(Informacja, QStringLiteral("brak magistrali sesji: własna magistrala %1").arg(magistrala.adres()));
  Nadzorca nadzorca(plik, plikHistorii);
  bool lancuch = true;
  const auto sklep = DolaczenieSklepu(nadzorca, plik, [&](int p, const QString &t) {
    dziennik(static_cast<Priorytet>(p), t);
  }, lancuch);
  if (!lancuch) return StatusBladLancucha;
  if (nadzorca.osierocone() > 0)
    dziennik(Uwaga, QStringLiteral("zapisano w historii przebiegi bez nadzorcy: %1").arg(nadzorca.osierocone()));
  int harmonogramy = 0;
  for (const Zadanie &z : plik.zadania) harmonogramy += z.harmonogram.pusty() ? 0 : 1;
  dziennik(Informacja, QStringLiteral("nadzór: plik zadań %1, zadań %2, z harmonogramem %3, historia %4")
                           .arg(plikZadan)
                           .arg(plik.zadania.size())
                           .arg(harmonogramy)
                           .arg(plikHistorii));
  QObject::connect(&nadzorca, &Nadzorca::poczatekPrzebiegu, [&](Przebieg *p) {
    std::fputs(LiniaStartu(p->zadanie().nazwa, p->katalog()).constData(), stderr);
    std::fflush(stderr);
  });
  QString ostatniBlad;
  QObject::connect(&nadzorca, &Nadzorca::koniecPrzebiegu, [&](Przebieg *p) {
    std::fputs(LiniaKonca(p->wpis()).constData(), stderr);
    std::fflush(stderr);
    if (nadzorca.bladHistorii() && nadzorca.opisBleduHistorii() != ostatniBlad) {
      ostatniBlad = nadzorca.opisBleduHistorii();
      dziennik(Blad, QStringLiteral("nie można dopisać historii: %1").arg(ostatniBlad));
    }
  });
  QObject::connect(&nadzorca, &Nadzorca::wInnymProcesie, [&](const QString &n, qint64 kto) {
    dziennik(Uwaga, kto > 0 ? QStringLiteral("zadanie \"%1\" prowadzi już proces %2; pominięte").arg(n).arg(kto)
                            : QStringLiteral("zadanie \"%1\" prowadzi już inny nadzorca; pominięte").arg(n));
  });
  bool konczy = false;
  QObject::connect(&nadzorca, &Nadzorca::wszystkoZakonczone, [&] {
    if (konczy) QCoreApplication::exit(0);
  });
  PrzechwycenieSygnalow(&nadzorca, [&](int s) {
    if (s == SIGHUP) {
      int st = 0;
      PlikZadan nowy;
      if (WczytanieZadan(plikZadan, nowy, st, [&](const QString &t) { dziennik(Blad, t); }) != 0) {
        dziennik(Ostrzezenie, QStringLiteral("plik zadań nie wczytany; zostają zadania dotychczasowe"));
        return;
      }
      if (!nadzorca.ustawieniePliku(nowy))
        dziennik(Ostrzezenie, QStringLiteral("nowy numer komunikatu obowiązuje, gdy żaden sterownik nie pracuje"));
      dziennik(Informacja, QStringLiteral("plik zadań wczytany ponownie: zadań %1").arg(nowy.zadania.size()));
      return;
    }
    if (konczy) return;
    konczy = true;
    dziennik(Informacja, QStringLiteral("koniec nadzoru: sterowniki w toku kończą się (SIGTERM)"));
    for (Przebieg *p : nadzorca.findChildren<Przebieg *>()) p->zakonczenie();
    if (nadzorca.aktywne() == 0) QCoreApplication::exit(0);
  });
  nadzorca.wlaczenieHarmonogramu();
  for (const QString &n : nazwy)
    if (nadzorca.uruchomienie(n) == Uruchomienie::Nieznane)
      dziennik(Blad, QStringLiteral("nie ma zadania \"%1\" w %2").arg(n, plikZadan));
  QCoreApplication::exec();
  // A service being stopped has little time (systemd's TimeoutStopSec).
  OdlaczenieSklepu(sklep.get(), 5000);
  return nadzorca.bladHistorii() ? StatusBladHistorii : 0;
}
