#include "tools/supervisor/lacze.h"

#include "driver/serwer.h"
#include "platform/win/winmessages.h"

namespace {
// Messages taken per turn of the timer: far more than drivers send, few enough that a
// flood leaves the window time to draw.
constexpr int NaRaz = 2000;
}  // namespace

Lacze::Lacze(uint32_t numerKomunikatu, QObject *parent) : QObject(parent), numer_(numerKomunikatu) {
  IdKomunikatu = numer_;
  // Opened now, so that the first reports of a driver started next cannot slip past.
  polaczone_ = win::OpenBroadcastQueue() != win::FALSE;
  zegar_.setInterval(20);
  connect(&zegar_, &QTimer::timeout, this, &Lacze::odbior);
  zegar_.start();
}

bool Lacze::wyslanie(uint32_t sterownik, char kod) {
  IdKomunikatu = numer_;
  const bool ok = WyslanieKomunikatu(StronaSerwera, static_cast<uint8_t>(kod), 0, sterownik);
  if (ok) polaczone_ = true;
  return ok;
}

void Lacze::odbior() {
  IdKomunikatu = numer_;
  for (int i = 0; i < NaRaz; ++i) {
    uint32_t wartosc = 0, nadawca = 0;
    const uint8_t kod = OdebranieKomunikatu(StronaSerwera, &wartosc, &nadawca);
    if (kod == 0) break;
    polaczone_ = true;
    emit raport(nadawca, static_cast<char>(kod), wartosc);
  }
}

void Lacze::odbiorDoKonca() {
  win::SyncBroadcastQueue();
  odbior();
}
