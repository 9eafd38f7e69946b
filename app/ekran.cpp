#include "app/ekran.h"

#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/text/cp1250.h"

using namespace cp1250::literals;

namespace {

bool Ustawiona(const char *nazwa) {
  const char *wartosc = std::getenv(nazwa);
  return wartosc != nullptr && wartosc[0] != '\0';
}

QtMessageHandler poprzedni = nullptr;

// Qt's messages while the platform starts, held until it is known whether it started.
struct Wiadomosc {
  QtMsgType typ;
  const char *kategoria;  // Qt's categories are names that live as long as the program
  QString tekst;
};
std::vector<Wiadomosc> wstrzymane;

void Przekazanie(QtMsgType typ, const QMessageLogContext &kontekst, const QString &tekst) {
  if (poprzedni != nullptr)
    poprzedni(typ, kontekst, tekst);
  else
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(typ, kontekst, tekst)));
}

void Obsluga(QtMsgType typ, const QMessageLogContext &kontekst, const QString &tekst) {
  if (typ != QtFatalMsg) {
    wstrzymane.push_back({typ, kontekst.category, tekst});
    return;
  }
  // Qt's fatal text ends in a list of plugins and the advice to reinstall; the warning
  // before it (that the display did not answer) says best what failed, else the
  // fatal text's first line.
  const QString powod = !wstrzymane.empty() ? wstrzymane.back().tekst : tekst.section(QLatin1Char('\n'), 0, 0);
  std::string gdzie;
  for (const char *nazwa : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (Ustawiona(nazwa)) gdzie += std::string(nazwa) + "=" + std::getenv(nazwa) + "; ";
  ZgloszenieBrakuEkranu(("the display could not be opened (" + gdzie + "Qt: " + powod.toStdString() + ")").c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(StatusBrakuEkranu);
}

}  // namespace

bool WskazanoEkran(int argc, char **argv) {
  if (Ustawiona("DISPLAY") || Ustawiona("WAYLAND_DISPLAY") || Ustawiona("QT_QPA_PLATFORM")) return true;
  // Qt takes its options with one dash or two.
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (a[0] == '-' && a[1] == '-') ++a;
    if (std::strcmp(a, "-platform") == 0 || std::strncmp(a, "-platform=", 10) == 0) return true;
  }
  return false;
}

void ZgloszenieBrakuEkranu(const char *powod) {
  const std::string polski = cp1250::ToTerminal(
      "BŁĄD: Nie znaleziono ekranu, na którym mogłoby się otworzyć okno programu. "
      "Karty odczytuje i zapisuje bez ekranu program morvidt-cli."_cp1250);
  std::fprintf(stderr, "%s\nmorvidt: %s; morvidt-cli reads and writes cards without one (see 'morvidt-cli --help')\n",
               polski.c_str(), powod);
}

StrazPlatformy::StrazPlatformy() { poprzedni = qInstallMessageHandler(Obsluga); }

StrazPlatformy::~StrazPlatformy() {
  qInstallMessageHandler(poprzedni);
  // It started: what Qt said meanwhile goes where it would have gone.
  for (const Wiadomosc &w : wstrzymane) Przekazanie(w.typ, QMessageLogContext(nullptr, 0, nullptr, w.kategoria), w.tekst);
  wstrzymane.clear();
  poprzedni = nullptr;
}
