// The handle table, the last error of each thread, CloseHandle and GetFileType.
#include "platform/win/winhandles.h"

#include <cerrno>
#include <cstdint>
#include <unordered_map>

namespace win {
namespace detail {
namespace {

// The mutex guards both the map and the counter. The map's shared_ptr is the table's own reference
// to an object, and a call in progress holds a second one from LookupHandle.
struct Table {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::shared_ptr<Object>> objects;
  std::uintptr_t next = 0x100;
};

Table &TheTable() {
  static Table *table = new Table;  // outlives every static destructor that may close handles
  return *table;
}

thread_local DWORD lastError = ERROR_SUCCESS;

}  // namespace

// Reached only for kinds of object that don't override it; the caller's byte count is left
// untouched.
BOOL Object::Read(LPVOID, DWORD, LPDWORD, LPOVERLAPPED) {
  return Fail(ERROR_INVALID_HANDLE, FALSE);
}

BOOL Object::Write(LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) {
  return Fail(ERROR_INVALID_HANDLE, FALSE);
}

// The counter starts at 0x100 and only grows, so successive calls give 0x100, 0x104, 0x108. The
// object must not be null, since LookupHandle returns null to mean an unknown handle.
HANDLE InsertHandle(std::shared_ptr<Object> object) {
  Table &t = TheTable();
  std::lock_guard lock(t.mutex);
  std::uintptr_t value = t.next;
  t.next += 4;  // multiples of four, as Windows hands them out
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

// The reference is copied under the lock, so a CloseHandle right afterwards cannot destroy the
// object in the caller's hands. An unknown handle gives null without setting the last error, which
// is left to the caller.
std::shared_ptr<Object> LookupHandle(HANDLE handle) {
  Table &t = TheTable();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

// Expects a positive errno from a call that failed: 0 or a negated value ends up as
// ERROR_GEN_FAILURE.
DWORD ErrorFromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EBUSY:
    case EWOULDBLOCK:
    case EROFS:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
    case EMFILE:
    case ENFILE:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENOTTY:
    case ENOSYS:
    case EOPNOTSUPP:
      return ERROR_NOT_SUPPORTED;
    case EIO:
    case ENOTCONN:
      return ERROR_BAD_COMMAND;
    default:
      return ERROR_GEN_FAILURE;
  }
}

}  // namespace detail

DWORD GetLastError() { return detail::lastError; }

void SetLastError(DWORD dwErrCode) { detail::lastError = dwErrCode; }

BOOL CloseHandle(HANDLE hObject) {
  detail::Table &t = detail::TheTable();
  // Declared outside the locked block so that Closed(), and the destructor if this is the last
  // reference, run with the mutex released. Either could then close another handle without
  // deadlocking on it.
  std::shared_ptr<detail::Object> object;
  {
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(hObject));
    if (it == t.objects.end()) return detail::Fail(ERROR_INVALID_HANDLE, FALSE);
    object = std::move(it->second);
    // Of two threads closing the same handle, only the first finds the entry, so Closed() runs
    // once per handle.
    t.objects.erase(it);
  }
  object->Closed();
  return TRUE;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
  // The table is unlocked again before the transfer, so a slow read doesn't hold up calls on other
  // handles.
  auto object = detail::LookupHandle(hFile);
  if (!object) return detail::Fail(ERROR_INVALID_HANDLE, FALSE);
  return object->Read(lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped);
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  auto object = detail::LookupHandle(hFile);
  if (!object) return detail::Fail(ERROR_INVALID_HANDLE, FALSE);
  return object->Write(lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped);
}

DWORD GetFileType(HANDLE hFile) {
  auto object = detail::LookupHandle(hFile);
  if (!object) return detail::Fail(ERROR_INVALID_HANDLE, FILE_TYPE_UNKNOWN);
  // FILE_TYPE_UNKNOWN is also a valid answer, so clearing the last error lets the caller tell it
  // from a failure.
  SetLastError(NO_ERROR);
  return object->FileType();
}

}  // namespace win
