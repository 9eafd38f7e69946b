// The reader link's building blocks: bytes with parity, the presence test and the
// opening of a block operation.
#include "reader/czytnik.h"

#include <chrono>
#include <thread>

#include "platform/win/win32.h"
#include "serial/comm.h"
#include "serial/transfer.h"

bool ReaderInitialised = false;

namespace {

// How long a modem line may take to show its partner's change. USB adapters and
// network serial servers report line changes a few milliseconds late; a native port
// shows them at once, so there the first reading already decides.
constexpr auto CzasZmianyLinii = std::chrono::milliseconds(50);

// Sets an output line with EscapeCommFunction and waits, within CzasZmianyLinii, for
// the input line under mask to show the expected state. A failing status query ends
// the wait at once: it will not succeed later.
bool LiniaOdpowiada(win::HANDLE port, win::DWORD funkcja, win::DWORD maska, bool wlaczona) {
  win::EscapeCommFunction(port, funkcja);
  auto koniec = std::chrono::steady_clock::now() + CzasZmianyLinii;
  for (;;) {
    win::DWORD stan = 0;
    if (!win::GetCommModemStatus(port, &stan)) return false;
    if (((stan & maska) != 0) == wlaczona) return true;
    if (std::chrono::steady_clock::now() >= koniec) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

bool CzytnikOdlaczony() { return PortDeviceGone(); }

bool ReaderPresent() {
  if (CommPort == nullptr) return false;
  win::HANDLE port = CommPort->Handle;
  return LiniaOdpowiada(port, win::CLRRTS, win::MS_CTS_ON, false) &&
         LiniaOdpowiada(port, win::SETRTS, win::MS_CTS_ON, true) &&
         LiniaOdpowiada(port, win::CLRDTR, win::MS_RING_ON, false) &&
         LiniaOdpowiada(port, win::SETDTR, win::MS_RING_ON, true);
}

bool SendWithParity(uint8_t b, uint32_t parity) {
  if (CommPort == nullptr) return false;
  if (CommPort->Parity != parity) {
    CommPort->Parity = parity;
    // A failure here shows in the byte's own transfer or in the reader's answer.
    CommPort->ApplySettings();
  }
  return SendByte(b);
}

bool SendCommandByte(uint8_t b) {
  PurgePort();
  return SendWithParity(b, win::ODDPARITY);
}

bool SendDataByte(uint8_t b) { return SendWithParity(b, win::EVENPARITY); }

uint8_t StartBlock(uint16_t address, KierunekBloku kierunek) {
  if (address == 0 || address > NajwyzszyAdresBloku) return AddressOutOfRange;
  if (!ReaderInitialised) return ReaderNotInitialised;
  if (!ReaderPresent()) return ReaderAbsent;

  if (!SendCommandByte(kierunek == KierunekBloku::Zapis ? WriteBlock : ReadBlock)) return SendTimeout;
  uint8_t odpowiedz = 0;
  if (!ReceiveByte(odpowiedz)) return ReceiveTimeout;
  if (odpowiedz == NAK) return NakOnCommand;
  if (odpowiedz != ACK) return BadReply;

  uint16_t adres = static_cast<uint16_t>(address + PrzesuniecieAdresu);
  if (!SendDataByte(static_cast<uint8_t>(adres & 0xFF)) ||
      !SendDataByte(static_cast<uint8_t>(adres >> 8)) || !SendDataByte(DlugoscBloku)) {
    return SendTimeout;
  }
  if (!ReceiveByte(odpowiedz)) return ReceiveTimeout;
  if (odpowiedz == ACK) return ReaderOk;
  if (odpowiedz == NAK) return NakOnAddress;
  return BadReply;
}
