// The Windows comm functions: each finds the port behind its handle and hands the
// call to it (commport.h), after checking the arguments that the port never sees.
#include "platform/ports/commport.h"

namespace win {
namespace {

// Returns the port behind the handle, or null with the last error already set:
// ERROR_INVALID_HANDLE for an unknown handle, ERROR_INVALID_FUNCTION for an object that is not a
// port. Callers therefore just return FALSE. The shared_ptr each caller holds keeps the port
// object alive until its call returns.
std::shared_ptr<detail::CommPort> Port(HANDLE h) {
  auto object = detail::LookupHandle(h);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto port = std::dynamic_pointer_cast<detail::CommPort>(object);
  if (!port) SetLastError(ERROR_INVALID_FUNCTION);
  return port;
}

}  // namespace

BOOL GetCommState(HANDLE hFile, LPDCB lpDCB) {
  // Checked before the handle, so a null pointer together with a bad handle reports
  // ERROR_INVALID_PARAMETER.
  if (!lpDCB) return detail::Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto p = Port(hFile);
  return p ? p->GetState(*lpDCB) : FALSE;
}

BOOL SetCommState(HANDLE hFile, LPDCB lpDCB) {
  if (!lpDCB) return detail::Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto p = Port(hFile);
  return p ? p->SetState(*lpDCB) : FALSE;
}

BOOL GetCommConfig(HANDLE hCommDev, LPCOMMCONFIG lpCC, LPDWORD lpdwSize) {
  if (!lpdwSize) return detail::Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto p = Port(hCommDev);
  if (!p) return FALSE;
  // A null or too small buffer makes this a size query: the call fails, but *lpdwSize then holds
  // the size needed. A bad handle has returned earlier and leaves *lpdwSize untouched.
  if (!lpCC || *lpdwSize < sizeof(COMMCONFIG)) {
    *lpdwSize = sizeof(COMMCONFIG);
    return detail::Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  }
  // Filled locally and copied at the end, so a failing GetState leaves the caller's buffer and
  // size as they were.
  COMMCONFIG cc{};
  if (!p->GetState(cc.dcb)) return FALSE;
  cc.dwSize = sizeof(COMMCONFIG);
  cc.wVersion = 1;
  cc.dwProviderSubType = PST_RS232;
  *lpCC = cc;
  *lpdwSize = sizeof(COMMCONFIG);
  return TRUE;
}

BOOL SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue) {
  auto p = Port(hFile);
  return p ? p->Setup(dwInQueue, dwOutQueue) : FALSE;
}

BOOL GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
  if (!lpCommTimeouts) return detail::Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto p = Port(hFile);
  return p ? p->GetTimeouts(*lpCommTimeouts) : FALSE;
}

BOOL SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
  if (!lpCommTimeouts) return detail::Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto p = Port(hFile);
  return p ? p->SetTimeouts(*lpCommTimeouts) : FALSE;
}

BOOL SetCommMask(HANDLE hFile, DWORD dwEvtMask) {
  auto p = Port(hFile);
  return p ? p->SetMask(dwEvtMask) : FALSE;
}

BOOL WaitCommEvent(HANDLE hFile, LPDWORD lpEvtMask, LPOVERLAPPED lpOverlapped) {
  auto p = Port(hFile);
  // Both pointers go on unchecked, null included; judging them is left to the port.
  return p ? p->WaitEvent(lpEvtMask, lpOverlapped) : FALSE;
}

BOOL ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat) {
  auto p = Port(hFile);
  return p ? p->ClearError(lpErrors, lpStat) : FALSE;
}

BOOL PurgeComm(HANDLE hFile, DWORD dwFlags) {
  auto p = Port(hFile);
  return p ? p->Purge(dwFlags) : FALSE;
}

BOOL EscapeCommFunction(HANDLE hFile, DWORD dwFunc) {
  auto p = Port(hFile);
  return p ? p->Escape(dwFunc) : FALSE;
}

BOOL GetCommModemStatus(HANDLE hFile, LPDWORD lpModemStat) {
  auto p = Port(hFile);
  return p ? p->ModemStatus(lpModemStat) : FALSE;
}

BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped,
                         LPDWORD lpNumberOfBytesTransferred, BOOL bWait) {
  auto p = Port(hFile);
  return p ? p->Result(lpOverlapped, lpNumberOfBytesTransferred, bWait) : FALSE;
}

BOOL CancelIo(HANDLE hFile) {
  auto p = Port(hFile);
  return p ? p->Cancel(true, nullptr) : FALSE;
}

BOOL CancelIoEx(HANDLE hFile, LPOVERLAPPED lpOverlapped) {
  auto p = Port(hFile);
  // With a null lpOverlapped, only the first argument sets this call apart from CancelIo, which in
  // Windows covers just the calling thread's requests.
  return p ? p->Cancel(false, lpOverlapped) : FALSE;
}

}  // namespace win
