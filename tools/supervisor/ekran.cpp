/*
 * Prints a Polish message naming the commands that work without a window, then an English line
 * with the caller's reason. The flag chooses between the head office's advice and the shop's;
 * ending the program is left to the caller.
 */
#include "tools/supervisor/ekran.h"

#include <QByteArray>
#include <QString>
#include <cstdio>

void ZgloszenieBrakuEkranu(const char *powod, bool flota) {
  // The head office's way without a window is the collector, not the shop's runs.
  if (flota) {
    const QByteArray polski = QStringLiteral(
        "BŁĄD: Nie ma ekranu dla okna centrali. Bez okna przebiegi sklepów zbiera "
        "\"morvidt-nadzor --fleet --headless\".").toLocal8Bit();
    std::fprintf(stderr, "%s\nmorvidt-nadzor: %s; without a window: --fleet --headless collects the shops' run ends\n",
                 polski.constData(), powod);
    // Without this return the head office would be given the shop's advice too.
    return;
  }
  const QByteArray polski = QStringLiteral(
      "BŁĄD: Nie ma ekranu dla okna nadzoru. Bez okna zadania uruchamia "
      "\"morvidt-nadzor --headless\", a harmonogramy prowadzi usługa morvidt-nadzor "
      "(systemctl --user enable --now morvidt-nadzor).").toLocal8Bit();
  std::fprintf(stderr, "%s\nmorvidt-nadzor: %s; without a window: --headless runs the jobs once, --daemon (the service morvidt-nadzor) runs their schedules\n",
               polski.constData(), powod);
}
