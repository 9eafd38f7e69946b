// CreateFileA: a port opened by name (opener.h) becomes a comm port handle; a file
// that is no serial port is read and written as a plain file.
#include "platform/ports/portmap.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/ports/commport.h"
#include "platform/ports/opener.h"

namespace win::detail {
namespace {

// A file that is not a serial port: GetFileType tells what it is; ReadFile and
// WriteFile move its bytes synchronously.
class File : public Object {
 public:
  // The object owns fd from here on and closes it in Closed or, failing that, in the destructor.
  File(int fd, DWORD type) : fd_(fd), type_(type) {}
  ~File() override { Closed(); }
  DWORD FileType() const override { return type_; }
  void Closed() override {
    // One lock covers transfers and closing, so the descriptor cannot be closed, and its number
    // reused, in the middle of a read or write. Closed therefore waits for a transfer in progress.
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) close(fd_);
    // Makes a second call harmless, as when the destructor runs after Closed; a later transfer
    // fails on descriptor -1.
    fd_ = -1;
  }
  BOOL Read(LPVOID buffer, DWORD n, LPDWORD done, LPOVERLAPPED overlapped) override {
    std::lock_guard lock(mutex_);
    ssize_t r;
    // A signal that arrives before any byte has moved is no failure, so the call is repeated.
    do r = read(fd_, buffer, n);
    while (r < 0 && errno == EINTR);
    return Finish(r, done, overlapped);
  }
  BOOL Write(LPCVOID buffer, DWORD n, LPDWORD done, LPOVERLAPPED overlapped) override {
    std::lock_guard lock(mutex_);
    ssize_t r;
    do r = write(fd_, buffer, n);
    while (r < 0 && errno == EINTR);
    return Finish(r, done, overlapped);
  }

 private:
  // Both directions end here, already finished: nothing is left pending, even with an OVERLAPPED
  // record. End of file is r == 0 and gives TRUE with a count of 0; a short transfer also
  // succeeds, with its real count. A failure still fills the record and sets its event before
  // FALSE is returned.
  BOOL Finish(ssize_t r, LPDWORD done, LPOVERLAPPED overlapped) {
    // errno is read first, before other calls can change it.
    DWORD status = r < 0 ? ErrorFromErrno(errno) : ERROR_SUCCESS;
    DWORD count = r < 0 ? 0 : static_cast<DWORD>(r);
    if (done) *done = count;
    if (overlapped) {
      overlapped->Internal = status;
      overlapped->InternalHigh = count;
      if (auto e = Lookup<Event>(overlapped->hEvent)) e->Set();
    }
    return status == ERROR_SUCCESS ? TRUE : Fail(status, FALSE);
  }

  std::mutex mutex_;
  int fd_;
  const DWORD type_;
};

}  // namespace

// "\\.\COM12" loses its first four characters, then "COM", and yields 12. "COM0", "COM01", "COM1:"
// and "COM256" all yield 0 and are treated as paths.
unsigned PortNumber(const char *name) {
  if (std::strncmp(name, "\\\\.\\", 4) == 0) name += 4;
  if (strncasecmp(name, "com", 3) != 0) return 0;
  const char *digits = name + 3;
  if (*digits < '1' || *digits > '9') return 0;
  unsigned n = 0;
  for (const char *p = digits; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;
    n = n * 10 + static_cast<unsigned>(*p - '0');
    // Tested at each digit, so n never passes 2559 and a long run of digits cannot overflow.
    if (n > 255) return 0;
  }
  return n;
}

}  // namespace win::detail

namespace win {

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
  using namespace detail;
  OpenedPort opened;
  if (!OpenByName(lpFileName, dwDesiredAccess, dwCreationDisposition, opened)) return INVALID_HANDLE_VALUE;
  if (!opened.backend) return InsertHandle(std::make_shared<File>(opened.fd, opened.fileType));
  const bool overlapped = dwFlagsAndAttributes & FILE_FLAG_OVERLAPPED;
  return InsertHandle(
      std::make_shared<CommPort>(std::make_unique<port::Line>(std::move(opened.backend), opened.trace), overlapped));
}

}  // namespace win
