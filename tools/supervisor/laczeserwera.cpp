#include "tools/supervisor/laczeserwera.h"

#include "driver/serwer.h"
#include "platform/win/winmessages.h"

#include <algorithm>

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

namespace {
quint64 Klucz(uint32_t sterownik, uint32_t drugi) { return quint64{sterownik} << 32 | drugi; }
}  // namespace

bool LaczeSerwera::wyslanie(uint32_t sterownik, char kod) { return wyslanieRozkazu(sterownik, kod, 0); }

bool LaczeSerwera::przekazanie(uint32_t sterownik, char kod, uint32_t wartosc) {
  return wyslanieRozkazu(sterownik, kod, wartosc);
}

bool LaczeSerwera::wyslanieRozkazu(uint32_t sterownik, char kod, uint32_t wartosc) {
  IdKomunikatu = numer_;
  const bool ok = WyslanieKomunikatu(StronaSerwera, static_cast<uint8_t>(kod), wartosc, sterownik);
  if (ok) {
    polaczone_ = true;
    ++wlasne_[Klucz(sterownik, static_cast<uint8_t>(kod) | std::min<uint32_t>(wartosc, 0xFFFFFF) << 8)];
  }
  return ok;
}

void LaczeSerwera::odbior() { odbiorNajwyzej(NaRaz); }

void LaczeSerwera::odbiorNajwyzej(int ile) {
  // The queue takes the link's number alone, so only it is looked at: reports of every
  // driver, and commands, ours coming back and other programs'.
  for (int i = 0; i < ile; ++i) {
    win::MSG msg;
    if (!win::PeekMessageA(&msg, nullptr, numer_, numer_, win::PM_REMOVE)) break;
    polaczone_ = true;
    const auto nadawca = static_cast<uint32_t>(msg.wParam);
    const auto drugi = static_cast<uint32_t>(msg.lParam);
    // Codes are signed bytes, as a driver compares them.
    const auto kod = static_cast<int8_t>(drugi & 0xFF);
    if (kod >= 'A' && kod <= 'Z') {
      emit raport(nadawca, static_cast<char>(kod), drugi >> 8);
    } else if (kod >= 'a' && kod <= 'z') {
      const auto wlasny = wlasne_.find(Klucz(nadawca, drugi));
      if (wlasny == wlasne_.end()) {
        emit rozkazObcy(nadawca, static_cast<char>(kod), drugi >> 8);
      } else if (--wlasny.value() == 0) {
        wlasne_.erase(wlasny);
      }
    }
  }
}

void LaczeSerwera::odbiorDoKonca() {
  win::SyncBroadcastQueue();
  // All of it: a supervisor that fell behind (a busy machine) may hold more than a
  // turn's worth before the ended driver's last reports, and once the run is closed
  // they would count no more.
  odbiorNajwyzej(NaKoniec);
}
