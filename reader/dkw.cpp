// The six exported reader functions. Each stops at its first failure and returns its
// status code; nothing is retried and the port stays open, so the caller may try again.
//
// A line error aborts every transfer until the port's error state is cleared, which
// the line-event worker has done on the window thread once it is back in its message
// loop. A caller of these functions need not run one: a function that fails clears
// the error state on its way out (its texts go to the port error record, as the
// line-event handling records them), so the next call starts on a clear port. A line
// error reported after the last byte of a call that succeeded fails the next call.
#include <cstring>

#include "reader/czytnik.h"
#include "serial/comm.h"
#include "serial/transfer.h"

namespace {

uint8_t PoWyniku(uint8_t wynik) {
  if (wynik != ReaderOk && CommPort != nullptr) CommPort->ClearLineErrors();
  return wynik;
}

uint8_t BajtStatusu(uint8_t *status) {
  if (!ReaderInitialised) return ReaderNotInitialised;
  if (!ReaderPresent()) return ReaderAbsent;
  if (!SendCommandByte(StatusRequest)) return SendTimeout;
  uint8_t bajt = 0;
  if (!ReceiveByte(bajt)) return ReceiveTimeout;
  *status = bajt;
  return ReaderOk;
}

uint8_t BajtyZDKW(uint16_t address, uint8_t *buffer) {
  uint8_t r = StartBlock(address, KierunekBloku::Odczyt);
  if (r != ReaderOk) return r;
  for (int i = 0; i < DlugoscBloku; ++i) {
    if (!SendCommandByte(NextByte)) return SendTimeout;
    uint8_t bajt = 0;
    if (!ReceiveByte(bajt)) return ReceiveTimeout;
    if (bajt == NAK) return NakOnCommand;
    if (bajt != ACK) return BadReply;
    if (!ReceiveByte(bajt)) return ReceiveTimeout;
    buffer[i] = bajt;
  }
  return ReaderOk;
}

uint8_t BajtyZDKWirga(uint16_t address, uint8_t *buffer) {
  uint8_t r = StartBlock(address, KierunekBloku::Odczyt);
  if (r != ReaderOk) return r;
  for (int i = 0; i < DlugoscBloku; ++i) {
    if (!SendCommandByte(NextByte)) return SendTimeout;
    // The reader sends the byte alone, so ACK and NAK here are data like any other.
    uint8_t bajt = 0;
    if (!ReceiveByte(bajt)) return ReceiveTimeout;
    buffer[i] = bajt;
  }
  return ReaderOk;
}

uint8_t BajtyDoDKW(uint16_t address, const uint8_t *data) {
  // The block goes out as it was at the call.
  uint8_t blok[DlugoscBloku];
  std::memcpy(blok, data, sizeof blok);
  uint8_t r = StartBlock(address, KierunekBloku::Zapis);
  if (r != ReaderOk) return r;
  for (uint8_t b : blok) {
    if (!SendDataByte(b)) return SendTimeout;
  }
  uint8_t odpowiedz = 0;
  if (!ReceiveByte(odpowiedz)) return ReceiveTimeout;
  if (odpowiedz == ACK) return ReaderOk;
  if (odpowiedz == NAK) return NakOnData;
  return BadReply;
}

}  // namespace

extern "C" {

MORVIDT_API bool ZainicjowanoPortSzeregowyDlaDKW(uint8_t port) {
  ReaderInitialised = port >= 1 && port <= 99 && PortAvailable(port) &&
                      InitPort(port, PredkoscCzytnika, 1, 1) == 0;
  return ReaderInitialised;
}

MORVIDT_API bool OdinicjowanoPortSzeregowyDlaDKW(void) { return ClosePort() == 0; }

MORVIDT_API uint8_t OdczytanieBajtuStatusuDKW(uint8_t *status) { return PoWyniku(BajtStatusu(status)); }

MORVIDT_API uint8_t OdczytanieBajtowZDKW(uint16_t address, uint8_t *buffer) {
  return PoWyniku(BajtyZDKW(address, buffer));
}

MORVIDT_API uint8_t OdczytanieBajtowZDKWirga(uint16_t address, uint8_t *buffer) {
  return PoWyniku(BajtyZDKWirga(address, buffer));
}

MORVIDT_API uint8_t ZapisanieBajtowDoDKW(uint16_t address, const uint8_t *data) {
  return PoWyniku(BajtyDoDKW(address, data));
}

}  // extern "C"
