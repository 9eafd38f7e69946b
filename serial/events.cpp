// Line events: the worker that waits for them, and the port object's handling of
// each batch on the window thread, which clears the port's error state (transfers
// abort after a line error until it is cleared) and records line errors.
#include "serial/events.h"

#include "platform/text/cp1250.h"
#include "serial/comm.h"

using namespace win;
using namespace cp1250::literals;

uint32_t EventTableMask(uint16_t events) {
  uint32_t mask = 0;
  for (size_t i = 0; i < EventTable.size(); ++i)
    if (events & (1u << i)) mask |= EventTable[i];
  return mask;
}

TZdarzeniaCommThread::TZdarzeniaCommThread(HANDLE port, uint16_t events) : TWatekPortu(port) {
  HANDLE process = OpenProcess(PROCESS_SET_INFORMATION, TRUE, GetCurrentProcessId());
  if (process == nullptr) {
    RecordErrorCode(GetLastError());
  } else {
    SetPriorityClass(process, REALTIME_PRIORITY_CLASS);
    CloseHandle(process);
  }
  SetPriority(vcl::tpHighest);
  SetCommMask(port, EventTableMask(events));
  // Stop must find StopEvent: Close may follow at once.
  Uruchomienie();
}

TZdarzeniaCommThread::~TZdarzeniaCommThread() { Zakonczenie(); }

void TZdarzeniaCommThread::DispatchEvents() {
  if (OnEvents) OnEvents(this, EventMask);
}

void TZdarzeniaCommThread::Execute() {
  OVERLAPPED overlapped{};
  const HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  StopEvent = stop;
  overlapped.hEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  Gotowy();

  const HANDLE events[2] = {stop, overlapped.hEvent};
  for (;;) {
    // A port that refuses the wait outright (a device gone) has nothing more to
    // report; waiting on would only find the completion event as it was left.
    if (!WaitCommEvent(PortHandle, &EventMask, &overlapped) && GetLastError() != ERROR_IO_PENDING)
      break;
    // Fails at once when either event could not be created.
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) break;
    DWORD unused = 0;
    if (!GetOverlappedResult(PortHandle, &overlapped, &unused, FALSE)) break;
    Synchronize([this] { DispatchEvents(); });
    if (Terminated()) break;
  }

  // A wait still pending refers to this frame's record: take it back before leaving.
  CancelIo(PortHandle);
  PurgeComm(PortHandle, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
  if (overlapped.hEvent != nullptr) CloseHandle(overlapped.hEvent);
}

// ---- the port object's side, on the window thread ----

void TComm::EventsArrived(TZdarzeniaCommThread *sender, uint32_t mask) {
  (void)sender;
  ClearCommError(Handle, &LineErrors, &LineStatus);
  // EV_BREAK is not passed on: a break also shows as CE_BREAK under EV_ERR.
  for (size_t i = 1; i < EventTable.size(); ++i)
    if (mask & EventTable[i]) LineEvent(EventTable[i]);
}

void TComm::ClearLineErrors() {
  if (!IsOpen()) return;
  ClearCommError(Handle, &LineErrors, &LineStatus);
  if (LineErrors != 0) LineEvent(EV_ERR);
}

void TComm::LineEvent(uint32_t ev) {
  if (ev != EV_ERR) return;
  // In this order, so that with several errors the record keeps the last of them.
  static constexpr struct {
    uint32_t Bit;
    const char *Text;
  } Bledy[] = {
      {CE_BREAK, "Urządzenie wykryło stan BREAK (CE_BREAK)."_cp1250},
      {CE_FRAME, "Urządzenie wykryło błąd ramki (CE_FRAME)."_cp1250},
      {CE_OVERRUN, "Zgubiono znaki (CE_OVERRUN)."},
      {CE_RXOVER, "Zapełniony bufor wejściowy (CE_RXOVER)."_cp1250},
      {CE_RXPARITY, "Urządzenie wykryło błąd parzystości (CE_RXPARITY)."_cp1250},
      {CE_TXFULL, "Zapełniony bufor wyjściowy (CE_TXFULL)."_cp1250},
  };
  for (const auto &b : Bledy)
    if (LineErrors & b.Bit) RecordError(b.Text, b.Bit);
}
