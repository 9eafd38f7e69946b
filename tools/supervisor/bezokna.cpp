/*
 * Runs chosen jobs from the job file without a window and prints one tab-separated line as each
 * run ends. Every requested name is checked before the supervisor is created, so a bad one starts
 * nothing. SIGINT and SIGTERM reach the event loop through a pipe, whose reader asks the runs to
 * end. The loop stops once the supervisor reports that everything has ended, and the exit status
 * is gathered apart from it in a local variable.
 */
#include "tools/supervisor/bezokna.h"

#include <fcntl.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>

#include "tools/supervisor/lacze.h"
#include "tools/supervisor/nadzorca.h"

namespace {

// Read end, then write end; at file scope because a signal handler is given no context of its own.
int potok[2] = {-1, -1};

void Sygnal(int) {
  // Only async-signal-safe calls may be made here, and write is one. A byte lost to a full pipe
  // costs nothing: the unread ones already wake the notifier.
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(potok[1], &c, 1);
}

// SIGINT and SIGTERM (a stopped timer unit, Ctrl+C) end the drivers orderly, and the
// supervisor after them, with their runs in the history.
void ObslugaSygnalow(Nadzorca &n, const QStringList &nazwy) {
  // Non-blocking, so the handler cannot stall and the drain loop below ends once the pipe is
  // empty. Without a pipe the signals keep their previous action.
  if (::pipe2(potok, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto *powiadomienie = new QSocketNotifier(potok[0], QSocketNotifier::Read, &n);
  QObject::connect(powiadomienie, &QSocketNotifier::activated, &n, [&n, nazwy] {
    char c[16];
    while (::read(potok[0], c, sizeof c) > 0) {
    }
    for (const QString &z : nazwy)
      if (Przebieg *p = n.przebieg(z)) p->zakonczenie();
  });
  // Installed last, so the handler never runs before the pipe exists.
  struct sigaction sa {};
  sa.sa_handler = Sygnal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

// Keeps a text from splitting its record: a tab or line break inside it would read as a new field
// or line.
QByteArray Pole(QString t) {
  t.replace('\t', ' ').replace('\n', ' ').replace('\r', ' ');
  return t.toLocal8Bit();
}

}  // namespace

int PracaBezOkna(const QString &plikZadan, const QString &plikHistorii, const QStringList &nazwy) {
  QList<BladPliku> bledy;
  const PlikZadan plik = WczytaniePlikuZadan(plikZadan, bledy);
  if (!bledy.isEmpty()) {
    for (const BladPliku &b : bledy)
      std::fprintf(stderr, "morvidt-nadzor: %s\n", b.opis(plikZadan).toLocal8Bit().constData());
    return StatusBladPlikuZadan;
  }
  QStringList wybrane = nazwy;
  if (wybrane.isEmpty())
    for (const Zadanie &z : plik.zadania) wybrane << z.nazwa;
  if (wybrane.isEmpty()) {
    std::fprintf(stderr, "morvidt-nadzor: brak zadań w %s\n", plikZadan.toLocal8Bit().constData());
    return StatusBrakZadan;
  }
  for (const QString &n : wybrane) {
    bool jest = false;
    for (const Zadanie &z : plik.zadania) jest = jest || z.nazwa == n;
    if (!jest) {
      std::fprintf(stderr, "morvidt-nadzor: nie ma zadania \"%s\" w %s\n",
                   n.toLocal8Bit().constData(), plikZadan.toLocal8Bit().constData());
      return StatusBrakZadan;
    }
  }

  Nadzorca nadzorca(plik, plikHistorii);
  if (!nadzorca.lacze()->polaczone())
    std::fprintf(stderr, "morvidt-nadzor: brak magistrali D-Bus; sterowniki pracują bez nadzoru\n");
  int status = StatusWszystkieUdane;
  // Connected before the first start, so a run that ends at once is still printed and counted.
  QObject::connect(&nadzorca, &Nadzorca::koniecPrzebiegu, [&status](Przebieg *p) {
    const WpisHistorii w = p->wpis();
    // NAME, RESULT (-1: ended by a signal), STATE, EXCHANGES, OUTPUT LINES, SECONDS, TEXT
    std::printf("%s\t%d\t%s\t%u\t%u\t%.1f\t%s\n", Pole(w.zadanie).constData(), w.wynik,
                Pole(w.stan).constData(), w.wymiany, w.wiersze, w.sekundy,
                Pole(w.tekst).constData());
    std::fflush(stdout);
    // One failure settles the status; a later success does not set it back.
    if (!w.udany()) status = StatusNieudanyPrzebieg;
  });
  QObject::connect(&nadzorca, &Nadzorca::wszystkoZakonczone, [] { QCoreApplication::exit(0); });
  ObslugaSygnalow(nadzorca, wybrane);
  for (const QString &n : wybrane) nadzorca.uruchomienie(n);
  // An exit requested before exec has no effect, so entering the loop with nothing active could
  // wait forever.
  if (nadzorca.aktywne() > 0) QCoreApplication::exec();
  if (nadzorca.bladHistorii())
    std::fprintf(stderr, "morvidt-nadzor: nie można dopisać historii do %s\n",
                 plikHistorii.toLocal8Bit().constData());
  return status;
}
