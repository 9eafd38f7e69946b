// TComm: opening, configuring and closing the one COM port, and the free functions
// through which the reader link reaches it.
#include "serial/comm.h"

#include <string>

#include "platform/text/cp1250.h"
#include "serial/events.h"
#include "serial/transfer.h"

using namespace win;
using namespace cp1250::literals;

TComm *CommPort = nullptr;

namespace {

const char *const TekstBladDcb = "Błąd podczas aktualizacji bloku kontroli danych."_cp1250;
const char *const TekstBladCzasow = "Błąd podczas aktualizacji czasów."_cp1250;
const char *const TekstNiepoprawnyUchwyt =
    "Niepoprawny uchwyt do urządzenia, proces przerwany."_cp1250;

std::string NazwaPortu(uint8_t port) { return "Com" + std::to_string(port); }

// The recorded text for a failed CreateFileA.
const char *TekstBleduOtwarcia(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return "System nie potrafi znależć danego urządzenia."_cp1250;
    case ERROR_ACCESS_DENIED:
      return "Zabroniony dostęp do urządzenia."_cp1250;
    case ERROR_INVALID_HANDLE:
      return TekstNiepoprawnyUchwyt;
    default:
      return "Błędnie określone urządzenie."_cp1250;
  }
}

}  // namespace

TComm::TComm()
    : Handle(INVALID_HANDLE_VALUE),
      WriteOverlapped{},
      ReadOverlapped{},
      Dcb{},
      LineStatus{},
      PortName("Comm2"),
      PortConfig{},
      SavedTimeouts{},
      Timeouts{},
      Events(0x01FF),
      LineErrors(0),
      BaudRate(0),
      Parity(EVENPARITY),
      StopBits(ONESTOPBIT),
      DataBits(8),
      InQueueSize(4096),
      OutQueueSize(2048),
      WriteTimeoutSecs(0),
      ReadTimeoutSecs(0) {}

TComm::~TComm() { Close(); }

uint32_t TComm::Configure(uint8_t port, uint32_t baud, uint16_t writeSecs, uint16_t readSecs) {
  BaudRate = baud;
  // "Com" and at most three digits fit the string's own storage: building the name
  // cannot run out of memory.
  PortName = NazwaPortu(port);
  WriteTimeoutSecs = writeSecs;
  ReadTimeoutSecs = readSecs;
  return 0;
}

bool TComm::IsOpen() const { return Handle != INVALID_HANDLE_VALUE; }

bool TComm::DeviceGone() const {
  // Asking for the input lines changes nothing on the port (ClearCommError would clear
  // a line error that the line-event handling has yet to see).
  DWORD lines = 0;
  return IsOpen() && !GetCommModemStatus(Handle, &lines) && GetLastError() == ERROR_BAD_COMMAND;
}

uint32_t TComm::OpenDevice() {
  Handle = CreateFileA(PortName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
  if (Handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    RecordError(TekstBleduOtwarcia(error), error);
    return error;
  }
  if (GetFileType(Handle) == FILE_TYPE_CHAR) return 0;
  CloseDevice();
  RecordError(TekstNiepoprawnyUchwyt, ERROR_INVALID_HANDLE);
  return ERROR_INVALID_HANDLE;
}

void TComm::CloseDevice() {
  CloseHandle(Handle);
  Handle = INVALID_HANDLE_VALUE;
}

uint32_t TComm::Open() {
  Close();
  RecordError("", 0);
  uint32_t r = OpenDevice();
  if (r != 0) return r;

  // The handler is installed before the worker's first dispatch can run: dispatches
  // run on this thread, which is busy opening.
  EventThread = std::make_unique<TZdarzeniaCommThread>(Handle, Events);
  EventThread->OnEvents = [this](TZdarzeniaCommThread *sender, uint32_t mask) {
    EventsArrived(sender, mask);
  };
  // Returns once the worker's events exist, so transfers may start after Open.
  IoThread = std::make_unique<TZapisOdczytThread>(Handle);

  DWORD size = sizeof PortConfig;
  GetCommConfig(Handle, &PortConfig, &size);

  r = ApplySettings();
  if (r != 0) return r;
  if (!SetupComm(Handle, InQueueSize, OutQueueSize)) {
    DWORD error = GetLastError();
    RecordError("Błędna inicjalizacja buforów Zapisu/Odczytu."_cp1250, error);
    return error;
  }
  r = SetTimeouts(WriteTimeoutSecs, ReadTimeoutSecs);

  HANDLE abort = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (abort == nullptr) {
    DWORD error = GetLastError();
    RecordError("Error CreateEvent. ", error);
    return error;
  }
  // The previous port's event is no longer waited on by anyone: this thread is the
  // only one that starts transfers, and it is here.
  UstawienieZdarzeniaPrzerwania(abort);
  return r;
}

uint32_t TComm::ApplySettings() {
  if (!IsOpen()) return 0;
  bool ok = GetCommState(Handle, &Dcb);
  if (ok) {
    Dcb.BaudRate = BaudRate;
    Dcb.Parity = static_cast<BYTE>(Parity);
    Dcb.StopBits = static_cast<BYTE>(StopBits);
    Dcb.ByteSize = static_cast<BYTE>(DataBits);
    Dcb.fOutxCtsFlow = 1;
    Dcb.fOutxDsrFlow = 0;
    Dcb.fDtrControl = DTR_CONTROL_DISABLE;
    Dcb.fOutX = 0;
    Dcb.fInX = 0;
    Dcb.fRtsControl = RTS_CONTROL_ENABLE;
    Dcb.fAbortOnError = 1;
    ok = SetCommState(Handle, &Dcb);
  }
  if (ok) return 0;
  DWORD error = GetLastError();
  RecordError(TekstBladDcb, error);
  return error;
}

uint32_t TComm::SetTimeouts(uint16_t writeSecs, uint16_t readSecs) {
  if (!GetCommTimeouts(Handle, &SavedTimeouts)) {
    DWORD error = GetLastError();
    RecordError(" Błąd odczytu aktualnych czasów."_cp1250, error);
    return error;
  }
  if (!IsOpen()) return 0;
  const DWORD readMs = readSecs * 1000u;
  // A read time-out of 0 makes a read return at once with whatever is waiting.
  Timeouts.ReadIntervalTimeout = readSecs == 0 ? MAXDWORD : readMs;
  Timeouts.ReadTotalTimeoutMultiplier = 0;
  Timeouts.ReadTotalTimeoutConstant = readMs;
  Timeouts.WriteTotalTimeoutMultiplier = 0;
  Timeouts.WriteTotalTimeoutConstant = writeSecs * 1000u;
  if (!SetCommTimeouts(Handle, &Timeouts)) {
    DWORD error = GetLastError();
    RecordError(TekstBladCzasow, error);
    return error;
  }
  return 0;
}

uint32_t TComm::Close() {
  if (!IsOpen()) return 0;
  if (!SetCommTimeouts(Handle, &SavedTimeouts)) RecordError(TekstBladCzasow, GetLastError());

  // WaitFor serves the line-event worker's Synchronize requests on this thread, so a
  // worker blocked in a dispatch can still reach its end.
  if (EventThread) {
    EventThread->Stop();
    EventThread->WaitFor();
    EventThread.reset();
  }
  if (IoThread) {
    IoThread->Stop();
    IoThread->WaitFor();
    IoThread.reset();
  }
  CloseDevice();

  // Left signalled until the next Open: every transfer on a closed port ends at once.
  if (!SetEvent(AbortEvent)) {
    DWORD error = GetLastError();
    RecordError("Błąd podczas sygnalizacji zdarzenia."_cp1250, error);
    return error;
  }
  return 0;
}

bool PortAvailable(uint8_t port) {
  HANDLE h = CreateFileA(NazwaPortu(port).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

uint32_t InitPort(uint8_t port, uint32_t baud, uint16_t writeSecs, uint16_t readSecs) {
  if (CommPort != nullptr && CommPort->IsOpen()) {
    RecordError("Ten port jest już zainicjowany"_cp1250, 5);
    return 5;
  }
  // The previous object is closed by now (or was never opened).
  delete CommPort;
  CommPort = new TComm;
  uint32_t r = CommPort->Configure(port, baud, writeSecs, readSecs);
  if (r == 0) r = CommPort->Open();
  return r;
}

uint32_t ClosePort() { return CommPort != nullptr ? CommPort->Close() : 0; }

bool PortDeviceGone() { return CommPort != nullptr && CommPort->DeviceGone(); }
