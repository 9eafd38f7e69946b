// CreateFileA: port names through the port map, anything else as a path.
#include "platform/ports/portmap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/ports/commport.h"
#include "platform/trace/portopening.h"
#include "platform/trace/porttrace.h"
#include "platform/ports/rfc2217port.h"

namespace win::detail {
namespace {

// The kinds of port reached by a scheme prefix; anything else is a path.
struct Scheme {
  const char *prefix;
  PortOpener open;
};
const Scheme schemes[] = {
    {"sim:", OpenSimPort},
    {"rfc2217://", OpenRfc2217Port},
};

// A file that is not a serial port: GetFileType tells what it is; ReadFile and
// WriteFile move its bytes synchronously.
class File : public Object {
 public:
  File(int fd, DWORD type) : fd_(fd), type_(type) {}
  ~File() override { Closed(); }
  DWORD FileType() const override { return type_; }
  void Closed() override {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  BOOL Read(LPVOID buffer, DWORD n, LPDWORD done, LPOVERLAPPED overlapped) override {
    std::lock_guard lock(mutex_);
    ssize_t r;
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
  BOOL Finish(ssize_t r, LPDWORD done, LPOVERLAPPED overlapped) {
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

HANDLE OpenPath(const std::string &path, DWORD access, DWORD disposition, bool overlapped,
                bool port) {
  int flags = O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  const bool r = access & GENERIC_READ, w = access & GENERIC_WRITE;
  flags |= r && w ? O_RDWR : w ? O_WRONLY : O_RDONLY;
  switch (disposition) {
    case OPEN_EXISTING: break;
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  }
  if (port && disposition != OPEN_EXISTING) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  int fd = open(path.c_str(), flags, 0666);
  if (fd < 0) {
    const int err = errno;
    if (port) NotePathFailure(path, err);
    // A serial device node whose hardware is absent answers EIO when opened.
    DWORD e = err == EIO ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(err);
    return Fail(e, INVALID_HANDLE_VALUE);
  }
  if (isatty(fd)) {
    if (!port) BeginOpening(0, path);
    NoteDevice(DescribeTty(path));
    uint32_t error = 0;
    auto backend = OpenTtyPort(fd, error);
    if (!backend) {
      // The lock or TIOCEXCL of another opener.
      if (error == ERROR_ACCESS_DENIED)
        NoteBusy(path);
      else
        NoteFailure(portmap::Problem::Other, "cannot be set up as a serial port (error " + std::to_string(error) + ")");
      EndOpening(false, error);
      return Fail(error, INVALID_HANDLE_VALUE);
    }
    auto trace = PortTrace::Opened(portmap::LastOpening());
    return InsertHandle(std::make_shared<CommPort>(std::move(backend), overlapped, trace));
  }
  struct stat st{};
  fstat(fd, &st);
  DWORD type = S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) ? FILE_TYPE_DISK
               : S_ISCHR(st.st_mode)                      ? FILE_TYPE_CHAR
               : S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ? FILE_TYPE_PIPE
                                                          : FILE_TYPE_UNKNOWN;
  // It opens, but whoever asked for a port gets no serial port.
  if (port) {
    NoteDevice(path);
    NoteFailure(portmap::Problem::NotSerial, S_ISREG(st.st_mode)   ? "a plain file, not a serial device"
                                             : S_ISCHR(st.st_mode) ? "a character device that is not a serial port"
                                                                   : "not a serial device");
  }
  // Plain files are read and written synchronously.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return InsertHandle(std::make_shared<File>(fd, type));
}

}  // namespace

unsigned PortNumber(const char *name) {
  if (std::strncmp(name, "\\\\.\\", 4) == 0) name += 4;
  if (strncasecmp(name, "com", 3) != 0) return 0;
  const char *digits = name + 3;
  if (*digits < '1' || *digits > '9') return 0;
  unsigned n = 0;
  for (const char *p = digits; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;
    n = n * 10 + static_cast<unsigned>(*p - '0');
    if (n > 255) return 0;
  }
  return n;
}

}  // namespace win::detail

namespace win {

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
  using namespace detail;
  if (lpFileName == nullptr || *lpFileName == '\0')
    return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  const bool overlapped = dwFlagsAndAttributes & FILE_FLAG_OVERLAPPED;
  unsigned n = PortNumber(lpFileName);
  portmap::Entry entry;
  if (n) entry = portmap::Lookup(n);
  std::string value = n ? entry.value : std::string(lpFileName);
  if (!entry.problem.empty()) {
    BeginOpening(n, value, entry.origin);
    NoteFailure(portmap::Problem::BadValue, "bad port map file: " + entry.problem);
    EndOpening(false, ERROR_FILE_NOT_FOUND);
    return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  }
  for (const Scheme &s : schemes) {
    if (value.compare(0, std::strlen(s.prefix), s.prefix) != 0) continue;
    if (dwCreationDisposition != OPEN_EXISTING)
      return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    BeginOpening(n, value, entry.origin);
    uint32_t error = 0;
    auto backend = s.open(value, error);
    if (!error && !backend) error = ERROR_FILE_NOT_FOUND;
    EndOpening(backend != nullptr, error);
    if (!backend) return Fail(error, INVALID_HANDLE_VALUE);
    auto trace = PortTrace::Opened(portmap::LastOpening());
    return InsertHandle(std::make_shared<CommPort>(std::move(backend), overlapped, trace));
  }
  if (n) BeginOpening(n, value, entry.origin);
  HANDLE h = OpenPath(value, dwDesiredAccess, dwCreationDisposition, overlapped, n != 0);
  if (n) EndOpening(h != INVALID_HANDLE_VALUE, GetLastError());
  return h;
}

}  // namespace win
