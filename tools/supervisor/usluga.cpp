// The service's face: the schedules for good, a log line an event (PracaUslugi of
// bezokna.h, beside the one-shot run it shares the job file's reading with).
#include "tools/supervisor/bezokna.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <csignal>
#include <cstdio>

#include "tools/supervisor/dziennik.h"
#include "tools/supervisor/lancuch.h"
#include "tools/supervisor/magistrala.h"
#include "tools/supervisor/nadzorca.h"
#include "tools/supervisor/sygnaly.h"

int PracaUslugi(const QString &plikZadan, const QString &plikHistorii, const QStringList &nazwy) {
  auto dziennik = [](Priorytet p, const QString &t) {
    std::fputs(LiniaDziennika(p, t).constData(), stderr);
    std::fflush(stderr);
  };
  int status = 0;
  PlikZadan plik;
  // What the jobs in force were read from: a file that comes or changes before the
  // watch below begins is still taken in.
  QByteArray wczytana = TrescPliku(plikZadan);
  // A service enabled before its first job: the window makes the file when a job is
  // first added, and the service takes it in then.
  if (!QFileInfo::exists(plikZadan)) {
    dziennik(Uwaga, QStringLiteral("brak pliku zadań %1; zadania zostaną wczytane, gdy powstanie")
                        .arg(plikZadan));
    QDir().mkpath(QFileInfo(plikZadan).absolutePath());
  } else if (const int s = WczytanieZadan(plikZadan, plik, status,
                                          [&](const QString &t) { dziennik(Blad, t); })) {
    return s;
  }
  WlasnaMagistrala magistrala;
  if (!magistrala.zapewnienie())
    dziennik(Ostrzezenie, QStringLiteral("brak magistrali D-Bus; sterowniki pracują bez podglądu (%1)")
                              .arg(magistrala.powod()));
  else if (magistrala.wlasna())
    dziennik(Informacja, QStringLiteral("brak magistrali sesji: własna magistrala %1").arg(magistrala.adres()));
  Nadzorca nadzorca(plik, plikHistorii);
  bool lancuch = true;
  const Sklep::Dziennik dziennikSieci = [&](int p, const QString &t) { dziennik(static_cast<Priorytet>(p), t); };
  std::unique_ptr<Sklep> sklep = DolaczenieSklepu(nadzorca, plik, dziennikSieci, lancuch);
  PlikZadan wSieci = plik;  // the file whose chain settings are in force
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
    // Each new failure once; when the history takes entries again, the next one anew.
    if (nadzorca.opisBleduHistorii() != ostatniBlad) {
      ostatniBlad = nadzorca.opisBleduHistorii();
      if (!ostatniBlad.isEmpty())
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
  // The job file read again on SIGHUP, and whenever its content changes (a job added in
  // the window, a hand edit): the service never runs schedules the file no longer holds.
  auto ponowne = [&] {
    wczytana = TrescPliku(plikZadan);
    int st = 0;
    PlikZadan nowy;
    if (WczytanieZadan(plikZadan, nowy, st, [&](const QString &t) { dziennik(Blad, t); }) != 0) {
      dziennik(Ostrzezenie, QStringLiteral("plik zadań nie wczytany; zostają zadania dotychczasowe"));
      return;
    }
    if (!nadzorca.ustawieniePliku(nowy))
      dziennik(Ostrzezenie, QStringLiteral("nowy numer komunikatu obowiązuje, gdy żaden sterownik nie pracuje"));
    dziennik(Informacja, QStringLiteral("plik zadań wczytany ponownie: zadań %1").arg(nowy.zadania.size()));
    // The chain joined once: a file that came after the start may bring it; a change of
    // its settings takes effect at the next start.
    if (!sklep) {
      bool ok = true;
      sklep = DolaczenieSklepu(nadzorca, nowy, dziennikSieci, ok);
      if (sklep) wSieci = nowy;
    } else if (nowy.broker != wSieci.broker || nowy.sklep != wSieci.sklep ||
               nowy.brokerLogowanie != wSieci.brokerLogowanie || nowy.brokerCa != wSieci.brokerCa) {
      dziennik(Uwaga, QStringLiteral("zmienione ustawienia sieci obowiązują od ponownego uruchomienia"));
    }
    // A job due now (a new one whose last run was long ago) starts now, not at the next look.
    if (!konczy) nadzorca.sprawdzenieHarmonogramu(QDateTime::currentDateTime());
  };
  QFileSystemWatcher obserwator;
  auto obserwowanie = [&] {
    const QString katalog = QFileInfo(plikZadan).absolutePath();
    if (!obserwator.directories().contains(katalog)) obserwator.addPath(katalog);
    if (!obserwator.files().contains(plikZadan) && QFileInfo::exists(plikZadan)) obserwator.addPath(plikZadan);
  };
  obserwowanie();
  auto zmiana = [&] {
    obserwowanie();
    // A file saved whole is first gone, then there: only a readable new content counts.
    if (QFileInfo::exists(plikZadan) && TrescPliku(plikZadan) != wczytana) ponowne();
  };
  QObject::connect(&obserwator, &QFileSystemWatcher::fileChanged, zmiana);
  QObject::connect(&obserwator, &QFileSystemWatcher::directoryChanged, zmiana);
  zmiana();
  PrzechwycenieSygnalow(&nadzorca, [&](int s) {
    if (s == SIGHUP) {
      ponowne();
      return;
    }
    if (konczy) return;
    konczy = true;
    nadzorca.wylaczenieHarmonogramu();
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
  return nadzorca.nieudaneZapisy() > 0 ? StatusBladHistorii : 0;
}
