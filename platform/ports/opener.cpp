// One way to open a port by name, whoever drives it afterwards (CreateFileA's comm
// layer, port::Line).
#include "platform/ports/opener.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/ports/portmap.h"
#include "platform/ports/rfc2217port.h"
#include "platform/trace/portopening.h"
#include "platform/win/winhandles.h"

namespace win::detail {
namespace {

// The kinds of port reached by a scheme prefix; anything else is a path.
struct Scheme {
  // Compared byte for byte with the start of the value, so case matters; the opener is handed the
  // whole value, prefix included.
  const char *prefix;
  PortOpener open;
};
const Scheme schemes[] = {
    {"sim:", OpenSimPort},
    {"rfc2217://", OpenRfc2217Port},
};

// Opens a path and sorts it by what it turns out to be: a tty fills in `backend` and `trace`,
// anything else leaves `backend` empty and hands over `fd` and `fileType`. `port` is true when the
// path came from a COM number; OpenByName has then already begun the opening's record.
bool OpenPath(const std::string &path, DWORD access, DWORD disposition, bool port, OpenedPort &opened) {
  // O_NOCTTY keeps a tty from becoming the process's controlling terminal, and O_NONBLOCK keeps
  // the open from waiting for a modem's carrier.
  int flags = O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  const bool r = access & GENERIC_READ, w = access & GENERIC_WRITE;
  // Read and write together give O_RDWR; with neither asked for, the path is opened read-only.
  flags |= r && w ? O_RDWR : w ? O_WRONLY : O_RDONLY;
  switch (disposition) {
    case OPEN_EXISTING: break;
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: return Fail(ERROR_INVALID_PARAMETER, false);
  }
  // Checked before open(), or CREATE_ALWAYS on a COM number mapped to a plain file would empty
  // that file.
  if (port && disposition != OPEN_EXISTING) return Fail(ERROR_INVALID_PARAMETER, false);
  int fd = open(path.c_str(), flags, 0666);
  if (fd < 0) {
    // Saved at once, since the calls that follow may overwrite errno.
    const int err = errno;
    if (port) NotePathFailure(path, err);
    // A serial device node whose hardware is absent answers EIO when opened.
    DWORD e = err == EIO ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(err);
    return Fail(e, false);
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
      return Fail(error, false);
    }
    opened.trace = PortTrace::Opened(portmap::LastOpening());
    opened.backend = std::move(backend);
    return true;
  }
  struct stat st{};
  fstat(fd, &st);
  opened.fileType = S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)     ? FILE_TYPE_DISK
                    : S_ISCHR(st.st_mode)                          ? FILE_TYPE_CHAR
                    : S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ? FILE_TYPE_PIPE
                                                                   : FILE_TYPE_UNKNOWN;
  // It opens, but whoever asked for a port gets no serial port.
  if (port) {
    // The result is still true: a caller that needs a serial port has to look for the empty
    // `backend`, as Line::Open does.
    NoteDevice(path);
    NoteFailure(portmap::Problem::NotSerial, S_ISREG(st.st_mode)   ? "a plain file, not a serial device"
                                             : S_ISCHR(st.st_mode) ? "a character device that is not a serial port"
                                                                   : "not a serial device");
  }
  // Plain files are read and written synchronously.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The descriptor is the caller's to close from here on.
  opened.fd = fd;
  return true;
}

}  // namespace

// Turns a COM number into its mapped value, then tries the schemes and last a path. A name that is
// no COM number gives n = 0 and is itself the value, so "sim:" works with or without a map entry.
bool OpenByName(const char *name, DWORD access, DWORD disposition, OpenedPort &opened) {
  if (name == nullptr || *name == '\0') return Fail(ERROR_FILE_NOT_FOUND, false);
  unsigned n = PortNumber(name);
  portmap::Entry entry;
  if (n) entry = portmap::Lookup(n);
  std::string value = n ? entry.value : std::string(name);
  if (!entry.problem.empty()) {
    BeginOpening(n, value, entry.origin);
    NoteFailure(portmap::Problem::BadValue, "bad port map file: " + entry.problem);
    EndOpening(false, ERROR_FILE_NOT_FOUND);
    return Fail(ERROR_FILE_NOT_FOUND, false);
  }
  for (const Scheme &s : schemes) {
    if (value.compare(0, std::strlen(s.prefix), s.prefix) != 0) continue;
    if (disposition != OPEN_EXISTING) return Fail(ERROR_INVALID_PARAMETER, false);
    BeginOpening(n, value, entry.origin);
    uint32_t error = 0;
    auto backend = s.open(value, error);
    // An opener may return null without a code; the failure must not be reported as error 0.
    if (!error && !backend) error = ERROR_FILE_NOT_FOUND;
    // The record is ended before LastOpening() is read below, so the trace starts from the
    // finished one.
    EndOpening(backend != nullptr, error);
    if (!backend) return Fail(error, false);
    opened.trace = PortTrace::Opened(portmap::LastOpening());
    opened.backend = std::move(backend);
    return true;
  }
  // Without a COM number, OpenPath begins the record itself, and only once the path proves to be a
  // tty.
  if (n) BeginOpening(n, value, entry.origin);
  const bool ok = OpenPath(value, access, disposition, n != 0, opened);
  if (n) EndOpening(ok, GetLastError());
  return ok;
}

}  // namespace win::detail
