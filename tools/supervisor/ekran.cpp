#include "tools/supervisor/ekran.h"

#include <unistd.h>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/supervisor/bezokna.h"

namespace {

bool Ustawiona(const char *nazwa) {
  const char *w = std::getenv(nazwa);
  return w != nullptr && w[0] != '\0';
}

QtMessageHandler poprzedni = nullptr;
bool oknoFloty = false;
// Qt's messages while the platform starts, held until it is known whether it started.
std::vector<std::pair<QtMsgType, QString>> wstrzymane;

void Obsluga(QtMsgType typ, const QMessageLogContext &, const QString &tekst) {
  if (typ != QtFatalMsg) {
    wstrzymane.emplace_back(typ, tekst);
    return;
  }
  // The warning before Qt's fatal text (that the display did not answer) says best what
  // failed; the fatal text itself ends in a list of plugins.
  const QString powod = !wstrzymane.empty() ? wstrzymane.back().second : tekst.section('\n', 0, 0);
  std::string gdzie;
  for (const char *n : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (Ustawiona(n)) gdzie += std::string(n) + "=" + std::getenv(n) + "; ";
  ZgloszenieBrakuEkranu(("the display could not be opened (" + gdzie + "Qt: " + powod.toStdString() + ")").c_str(),
                        oknoFloty);
  std::fflush(stderr);
  _exit(StatusBrakEkranu);
}

}  // namespace

bool WskazanoEkran(int argc, char **argv) {
  if (Ustawiona("DISPLAY") || Ustawiona("WAYLAND_DISPLAY") || Ustawiona("QT_QPA_PLATFORM")) return true;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (a[0] == '-' && a[1] == '-') ++a;
    if (std::strcmp(a, "-platform") == 0 || std::strncmp(a, "-platform=", 10) == 0) return true;
  }
  return false;
}

void ZgloszenieBrakuEkranu(const char *powod, bool flota) {
  // The head office's way without a window is the collector, not the shop's runs.
  if (flota) {
    const QByteArray polski = QStringLiteral(
        "BŁĄD: Nie ma ekranu dla okna centrali. Bez okna przebiegi sklepów zbiera "
        "\"morvidt-nadzor --fleet --headless\".").toLocal8Bit();
    std::fprintf(stderr, "%s\nmorvidt-nadzor: %s; without a window: --fleet --headless collects the shops' run ends\n",
                 polski.constData(), powod);
    return;
  }
  const QByteArray polski = QStringLiteral(
      "BŁĄD: Nie ma ekranu dla okna nadzoru. Bez okna zadania uruchamia "
      "\"morvidt-nadzor --headless\", a harmonogramy prowadzi usługa morvidt-nadzor "
      "(systemctl --user enable --now morvidt-nadzor).").toLocal8Bit();
  std::fprintf(stderr, "%s\nmorvidt-nadzor: %s; without a window: --headless runs the jobs once, --daemon (the service morvidt-nadzor) runs their schedules\n",
               polski.constData(), powod);
}

StrazEkranu::StrazEkranu(bool flota) {
  oknoFloty = flota;
  poprzedni = qInstallMessageHandler(Obsluga);
}

StrazEkranu::~StrazEkranu() {
  qInstallMessageHandler(poprzedni);
  // It started: what Qt said meanwhile goes where it would have gone.
  for (const auto &[typ, tekst] : wstrzymane) {
    if (poprzedni)
      poprzedni(typ, QMessageLogContext(), tekst);
    else
      std::fprintf(stderr, "%s\n", qPrintable(tekst));
  }
  wstrzymane.clear();
  poprzedni = nullptr;
}
