#include "tools/supervisor/laczeserwera.h"

#include "driver/serwer.h"
#include "platform/win/winmessages.h"

namespace {
// Messages taken per turn of the timer: far more than drivers send, few enough that a
// flood leaves the window time to draw.
constexpr int NaRaz = 2000;
// What a driver's end takes: as much as a full queue holds (10000), the ended driver's
// last reports among them, bounded all the same against a flood that goes on.
constexpr int NaKoniec = 10000;
}  // namespace

LaczeSerwera::LaczeSerwera(uint32_t numerKomunikatu, QObject *parent) : QObject(parent), numer_(numerKomunikatu) {
  IdKomunikatu = numer_;
  // Opened now, so that the first reports of a driver started next cannot slip past;
  // for the link's number alone, so that a flood of others never reaches the window.
  win::FilterBroadcastQueue(numer_);
  polaczone_ = win::OpenBroadcastQueue() != win::FALSE;
  zegar_.setInterval(20);
  connect(&zegar_, &QTimer::timeout, this, &LaczeSerwera::odbior);
  zegar_.start();
}

void LaczeSerwera::ustawienieNumeru(uint32_t numer) {
  numer_ = numer;
  win::FilterBroadcastQueue(numer_);
}

QString LaczeSerwera::nazwa() const { return QString::fromLatin1(win::BroadcastQueueName()); }

bool LaczeSerwera::wyslanie(uint32_t sterownik, char kod) {
  IdKomunikatu = numer_;
  const bool ok = WyslanieKomunikatu(StronaSerwera, static_cast<uint8_t>(kod), 0, sterownik);
  if (ok) polaczone_ = true;
  return ok;
}

void LaczeSerwera::odbior() { odbiorNajwyzej(NaRaz); }

void LaczeSerwera::odbiorNajwyzej(int ile) {
  IdKomunikatu = numer_;
  for (int i = 0; i < ile; ++i) {
    uint32_t wartosc = 0, nadawca = 0;
    const uint8_t kod = OdebranieKomunikatu(StronaSerwera, &wartosc, &nadawca);
    if (kod == 0) break;
    polaczone_ = true;
    emit raport(nadawca, static_cast<char>(kod), wartosc);
  }
}

void LaczeSerwera::odbiorDoKonca() {
  win::SyncBroadcastQueue();
  // All of it: a supervisor that fell behind (a busy machine) may hold more than a
  // turn's worth before the ended driver's last reports, and once the run is closed
  // they would count no more.
  odbiorNajwyzej(NaKoniec);
}
