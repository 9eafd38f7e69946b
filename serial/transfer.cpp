// Single-byte transfers: the window thread's side (SendByte, ReceiveByte, PurgePort),
// the I/O worker, and the port object's overlapped write and read that the worker runs.
#include "serial/transfer.h"

#include "platform/text/cp1250.h"
#include "serial/comm.h"

using namespace win;
using namespace cp1250::literals;

std::atomic<HANDLE> PortFreeEvent{nullptr};
std::atomic<HANDLE> WriteRequestEvent{nullptr};
std::atomic<HANDLE> ReadRequestEvent{nullptr};
std::atomic<HANDLE> AbortEvent{nullptr};
std::atomic<uint8_t> ByteToWrite{0};
uint8_t ByteRead = 0;
std::atomic<bool> TransferFailed{false};

namespace {

// Set between PrzerwanieTransferow and ZniesieniePrzerwaniaTransferow.
std::atomic<bool> przerwane{false};

// The code recorded with a transfer that the port's time-out ended with fewer bytes
// than asked: the system's own code for an expired serial time-out.
constexpr DWORD KodUplywuCzasu = 1121;

const char *const TekstBladSygnalizacji = "Błąd podczas sygnalizacji zdarzenia."_cp1250;
const char *const TekstBladAnulacji = "Błąd podczas anulacji zdarzenia."_cp1250;
const char *const TekstBladZamkniecia = "Błąd zamknięcia uchwytu."_cp1250;
const char *const TekstNiepoprawnyZapis = "Niepoprawny zapis.";
const char *const TekstNiepoprawnyOdczyt = "Niepoprawny odczyt.";

constexpr DWORD WszystkieKolejki = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;

// However a transfer ends, the waiting window thread must wake: TransferFailed stays
// true unless a byte moved, and PortFreeEvent is signalled.
uint32_t ZakonczenieTransferu(uint32_t moved) {
  TransferFailed = moved == 0;
  if (!SetEvent(PortFreeEvent)) {
    RecordError(TekstBladAnulacji, GetLastError());
    return 0;
  }
  return moved;
}

// A request with no port object to carry it out. The request is taken back, or the
// worker would find it signalled again at once and spin.
void BrakPortu(HANDLE request) {
  ResetEvent(request);
  RecordError("Port nie jest otwarty, niemożliwa operacja."_cp1250, static_cast<uint32_t>(-1));
  ZakonczenieTransferu(0);
}

// Replaces one of the shared events, releasing the previous port's.
void Zastapienie(std::atomic<HANDLE> &event, HANDLE fresh) {
  if (HANDLE old = event.exchange(fresh)) CloseHandle(old);
}

}  // namespace

// ---- the I/O worker ----

TZapisOdczytThread::TZapisOdczytThread(HANDLE port) : TWatekPortu(port) {
  SetPriority(vcl::tpTimeCritical);
  Uruchomienie();
}

TZapisOdczytThread::~TZapisOdczytThread() { Zakonczenie(); }

void TZapisOdczytThread::DoWrite() {
  TComm *port = CommPort;
  if (port == nullptr) return BrakPortu(WriteRequestEvent);
  const uint8_t b = ByteToWrite;
  port->WriteByte(&b);
}

void TZapisOdczytThread::DoRead() {
  TComm *port = CommPort;
  if (port == nullptr) return BrakPortu(ReadRequestEvent);
  port->ReadBytes(&ByteRead, 1);
}

void TZapisOdczytThread::Execute() {
  HANDLE wolny = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  HANDLE stop = wolny ? CreateEventA(nullptr, TRUE, FALSE, nullptr) : nullptr;
  HANDLE write = stop ? CreateEventA(nullptr, TRUE, FALSE, nullptr) : nullptr;
  HANDLE read = write ? CreateEventA(nullptr, TRUE, FALSE, nullptr) : nullptr;
  if (read == nullptr) {
    RecordError("Błąd CreateEvent. "_cp1250, GetLastError());
    // Without the full set no event is kept: every transfer wait then fails at once
    // instead of waiting for a worker that is gone.
    for (HANDLE h : {wolny, stop, write})
      if (h) CloseHandle(h);
    wolny = stop = write = nullptr;
  }
  StopEvent = stop;
  Zastapienie(PortFreeEvent, wolny);
  Zastapienie(WriteRequestEvent, write);
  Zastapienie(ReadRequestEvent, read);
  Gotowy();
  if (read == nullptr) return;

  const HANDLE events[3] = {stop, write, read};
  for (;;) {
    DWORD w = WaitForMultipleObjects(3, events, FALSE, INFINITE);
    if (w == WAIT_OBJECT_0 + 1) {
      ResetEvent(wolny);
      DoWrite();
    } else if (w == WAIT_OBJECT_0 + 2) {
      ResetEvent(wolny);
      DoRead();
    } else {
      return;  // StopEvent, or a failed wait
    }
    if (Terminated()) return;
  }
}

// ---- the port object's transfers, on the I/O worker ----

namespace {

// The texts a transfer records, by direction.
struct TekstyPrzesylania {
  const char *bladZdarzenia;     // its completion event could not be created
  const char *niepoprawny;       // it failed
  const char *niepoprawnyStart;  // it could not start
  const char *przerwanyBledem;   // it completed, aborted by a line error
  const char *timeout;           // it completed, with fewer bytes than asked
  const char *przerwany;         // AbortEvent ended it
};

const TekstyPrzesylania TekstyZapisu = {
    "Błąd CreateEvent. "_cp1250, TekstNiepoprawnyZapis, "Niepoprawny zapis do portu.",
    TekstNiepoprawnyZapis,          "Timeout zapisu.",     "Zapis przerwany.",
};
const TekstyPrzesylania TekstyOdczytu = {
    "Błąd CreateEvent."_cp1250, TekstNiepoprawnyOdczyt, TekstNiepoprawnyOdczyt,
    "Odczyt przerwany",            "Timeout odczytu.",     "Odczyt przerwany.",
};

// One overlapped transfer of n bytes on the worker, started by start(&overlapped,
// &count) (WriteFile or ReadFile): waited for until it completes or AbortEvent ends it,
// recorded when it fails or moves fewer bytes, and reported to the waiting window
// thread. Returns the bytes moved.
template <class Start>
uint32_t Przesylanie(HANDLE port, std::atomic<HANDLE> &request, OVERLAPPED &overlapped, DWORD n,
                     const TekstyPrzesylania &t, Start start) {
  if (!ResetEvent(request)) {
    RecordError(TekstBladZamkniecia, GetLastError());
    return ZakonczenieTransferu(0);
  }
  TransferFailed = true;
  DWORD count = 0;
  overlapped = {};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (overlapped.hEvent == nullptr) {
    RecordError(t.bladZdarzenia, GetLastError());
    return ZakonczenieTransferu(0);
  }

  if (start(&overlapped, &count)) {
    if (count != n) RecordError(t.niepoprawny, KodUplywuCzasu);
  } else if (DWORD error = GetLastError(); error == ERROR_IO_PENDING) {
    const HANDLE events[2] = {overlapped.hEvent, AbortEvent};
    switch (WaitForMultipleObjects(2, events, FALSE, INFINITE)) {
      case WAIT_OBJECT_0:
        if (!GetOverlappedResult(port, &overlapped, &count, TRUE)) {
          error = GetLastError();
          // A line error aborts a transfer (the port aborts on errors until they are
          // cleared by the line-event handling).
          RecordError(error == ERROR_OPERATION_ABORTED ? t.przerwanyBledem : t.niepoprawny, error);
        } else if (count != n) {
          RecordError(t.timeout, KodUplywuCzasu);
        }
        break;
      case WAIT_OBJECT_0 + 1:
        RecordError(t.przerwany, ERROR_OPERATION_ABORTED);
        CancelIo(port);
        break;
      default:
        RecordError(t.niepoprawny, GetLastError());
        CancelIo(port);
        break;
    }
  } else {
    RecordError(t.niepoprawnyStart, error);
  }

  if (!CloseHandle(overlapped.hEvent)) RecordError(TekstBladZamkniecia, GetLastError());
  return ZakonczenieTransferu(count);
}

}  // namespace

uint32_t TComm::WriteByte(const uint8_t *p) {
  return Przesylanie(Handle, WriteRequestEvent, WriteOverlapped, 1, TekstyZapisu,
                     [&](OVERLAPPED *o, DWORD *count) { return WriteFile(Handle, p, 1, count, o); });
}

uint32_t TComm::ReadBytes(uint8_t *p, uint32_t n) {
  return Przesylanie(Handle, ReadRequestEvent, ReadOverlapped, n, TekstyOdczytu,
                     [&](OVERLAPPED *o, DWORD *count) { return ReadFile(Handle, p, n, count, o); });
}

// ---- the window thread's side ----

namespace {

// The code recorded when a transfer wait ends on AbortEvent instead of PortFreeEvent.
DWORD KodOczekiwania(DWORD w) { return w == WAIT_FAILED ? GetLastError() : ERROR_OPERATION_ABORTED; }

// One transfer as the window thread sees it: hand the request to the worker once the
// port is free, then wait until the worker has finished and collect the outcome.
// `toWrite` is the byte of a write, null for a read; `abortText` is what the first
// wait records when the port has been closed.
bool Transfer(HANDLE request, const uint8_t *toWrite, const char *abortText,
              const char *collectFailText) {
  const HANDLE events[2] = {AbortEvent, PortFreeEvent};
  const HANDLE wolny = events[1];
  TransferFailed = false;
  bool handedOver = false;

  DWORD w = WaitForMultipleObjects(2, events, FALSE, INFINITE);
  if (w == WAIT_OBJECT_0 + 1) {
    // The worker reads the byte only after the request below.
    if (toWrite != nullptr) ByteToWrite = *toWrite;
    if (!ResetEvent(wolny)) {
      RecordError(TekstBladAnulacji, GetLastError());
      return false;
    }
    if (!SetEvent(request)) {
      RecordError(TekstBladSygnalizacji, GetLastError());
      SetEvent(wolny);
      return false;
    }
    handedOver = true;
  } else if (w == WAIT_OBJECT_0) {
    RecordError(abortText, ERROR_OPERATION_ABORTED);
  } else {
    RecordError(TekstNiepoprawnyZapis, GetLastError());
  }

  bool result = false;
  w = WaitForMultipleObjects(2, events, FALSE, INFINITE);
  if (w == WAIT_OBJECT_0 + 1)
    result = handedOver && !TransferFailed;
  else
    RecordError("Błąd funkcji WaitForMultipleObjects."_cp1250, KodOczekiwania(w));

  if (!SetEvent(wolny)) {
    RecordError(collectFailText, GetLastError());
    return false;
  }
  return result;
}

}  // namespace

bool SendByte(uint8_t b) {
  return Transfer(WriteRequestEvent, &b, "Zapis przerwany.", TekstBladSygnalizacji);
}

bool ReceiveByte(uint8_t &b) {
  if (!Transfer(ReadRequestEvent, nullptr, "Przerwany zapis ", TekstBladAnulacji)) return false;
  b = ByteRead;
  return true;
}

void PurgePort() {
  if (CommPort != nullptr) PurgeComm(CommPort->Handle, WszystkieKolejki);
}

// PrzerwanieTransferow raises the flag before it looks at AbortEvent, and the opening
// puts its event in place before it looks at the flag, so a port opened meanwhile is
// aborted by one of the two. An event that the opening has just closed only makes the
// SetEvent fail.
void PrzerwanieTransferow() {
  przerwane = true;
  SetEvent(AbortEvent.load());
}

void ZniesieniePrzerwaniaTransferow() { przerwane = false; }

void UstawienieZdarzeniaPrzerwania(HANDLE abort) {
  if (HANDLE old = AbortEvent.exchange(abort)) CloseHandle(old);
  if (przerwane) SetEvent(abort);
}
