/*
 * Runs tasks from a task file to their end without a window and returns a status that gathers what
 * went wrong. PracaBezOkna loads the file, picks the tasks, connects the supervisor's signals,
 * starts the tasks and stays in the event loop until they have finished. The status is a local
 * that the signal handlers change by reference, so troubles add up with OR; the early returns all
 * come before the first task is started.
 */
#include "tools/supervisor/bezokna.h"

#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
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

}  // namespace

// Reads at most 1048577 bytes, one more than 1 MiB, so an oversized file can be told from one of
// exactly 1 MiB. A file that cannot be opened looks like an empty one.
QByteArray TrescPliku(const QString &plik) {
  QFile f(plik);
  return f.open(QIODevice::ReadOnly) ? f.read((1 << 20) + 1) : QByteArray();
}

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
    // Errors stop the work only when no task is left; otherwise the remaining tasks run and the
    // status keeps the mark. A file with neither errors nor tasks returns 0, and the caller finds
    // it empty.
    if (plik.zadania.isEmpty()) return StatusBladPlikuZadan;
    status |= StatusPominiete;
  }
  return 0;
}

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
  // Unknown names were reported one by one above, so only an empty file still needs a message.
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
  // Under a systemd timer the lines go to the journal: with their priority there, a
  // failed run is an error in it (journald takes the prefix off).
  const bool dziennik = StrumienDziennika(STDOUT_FILENO);
  QObject::connect(&nadzorca, &Nadzorca::koniecPrzebiegu, [&status, dziennik](Przebieg *p) {
    const WpisHistorii w = p->wpis();
    if (dziennik) std::printf("<%d>", static_cast<int>(PriorytetKonca(w)));
    std::fputs(LiniaBezOkna(w).constData(), stdout);
    // Into a pipe, stdout is buffered in blocks; without the flush the line would wait there.
    std::fflush(stdout);
    if (!w.udany()) status |= StatusNieudanyPrzebieg;
  });
  // The 0 only ends the event loop: exec()'s result is dropped and status is returned instead.
  QObject::connect(&nadzorca, &Nadzorca::wszystkoZakonczone, [] { QCoreApplication::exit(0); });
  // SIGINT and SIGTERM (a stopped timer unit, Ctrl+C) end the drivers orderly, and the
  // supervisor after them, with their runs in the history.
  PrzechwycenieSygnalow(&nadzorca, [&](int s) {
    if (s == SIGHUP) return;
    // Asks the runs to end without leaving the loop, so their ends still reach the handlers above.
    for (Przebieg *p : nadzorca.findChildren<Przebieg *>()) p->zakonczenie();
  });
  for (const QString &n : wybrane) {
    if (nadzorca.uruchomienie(n) != Uruchomienie::WInnymProcesie) continue;
    const qint64 kto = nadzorca.wlascicielZadania(n);
    naBledy(kto > 0 ? QStringLiteral("zadanie \"%1\" prowadzi już proces %2; pominięte").arg(n).arg(kto)
                    : QStringLiteral("zadanie \"%1\" prowadzi już inny nadzorca; pominięte").arg(n));
    status |= StatusWInnymProcesie;
  }
  // With no run active nothing would be left to end the loop, and an exit() made before exec() has
  // no effect.
  if (nadzorca.aktywne() > 0) QCoreApplication::exec();
  OdlaczenieSklepu(sklep.get(), CzasOproznianiaMs);
  if (nadzorca.nieudaneZapisy() > 0) {
    naBledy(nadzorca.bladHistorii()
                ? QStringLiteral("nie można dopisać historii: %1").arg(nadzorca.opisBleduHistorii())
                : QStringLiteral("nie wszystkie przebiegi dopisano do historii"));
    status |= StatusBladHistorii;
  }
  return status;
}
