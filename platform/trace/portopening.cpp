// The record of the last port opening, and the reasons of a path that does not open.
#include "platform/trace/portopening.h"

#include <dirent.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/trace/porttrace.h"
#include "platform/win/win32.h"

namespace win::detail {
namespace {

thread_local portmap::Opening last;
thread_local bool ended = true;  // EndOpening ran for the opening in the record

std::string Octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

std::string GroupName(gid_t gid) {
  if (const group *g = getgrgid(gid)) return g->gr_name;
  return std::to_string(gid);
}

std::string UserName(uid_t uid) {
  if (const passwd *p = getpwuid(uid)) return p->pw_name;
  return std::to_string(uid);
}

bool ProcessInGroup(gid_t gid) {
  if (getegid() == gid) return true;
  int n = getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  n = getgroups(n, groups.data());
  for (int i = 0; i < n; ++i)
    if (groups[static_cast<size_t>(i)] == gid) return true;
  return false;
}

bool ListedInGroup(gid_t gid, const std::string &user) {
  const group *g = getgrgid(gid);
  if (g == nullptr) return false;
  for (char **member = g->gr_mem; *member != nullptr; ++member)
    if (user == *member) return true;
  return false;
}

}  // namespace

// Serial devices are given to a group (dialout on Debian) whose members may open them.
// The usual cause of a refusal is a user outside it, or one added to it who has not
// logged in again since, whose programs still run without it.
std::string PermissionReason(const std::string &path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return "permission denied";
  const std::string owner = UserName(st.st_uid), groupName = GroupName(st.st_gid);
  const std::string modes = " (owner " + owner + ", group " + groupName + ", mode " + Octal(st.st_mode) + ")";
  const bool groupMay = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  if (!groupMay || st.st_gid == 0 || ProcessInGroup(st.st_gid)) return "permission denied" + modes;
  const std::string user = UserName(geteuid());
  const bool relogin = ListedInGroup(st.st_gid, user);
  if (last.problem == portmap::Problem::None) {
    last.group = groupName;
    last.user = user;
    last.relogin = relogin;
  }
  if (relogin)
    return "permission denied: " + user + " was added to the group " + groupName +
           ", which takes effect at the next login (log out and in again)";
  return "permission denied: only members of the group " + groupName + " may use it" + modes +
         "; add the user with 'sudo usermod -aG " + groupName + " " + user + "' and log in again";
}

namespace {

// The programs that have the character device open, as "name (pid N)"; only those the
// system lets this user look at. self: this process is among them.
std::vector<std::string> Holders(const std::string &path, bool &self) {
  std::vector<std::string> found;
  self = false;
  struct stat device{};
  if (stat(path.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) return found;
  DIR *proc = opendir("/proc");
  if (proc == nullptr) return found;
  const std::string me = std::to_string(getpid());
  while (const dirent *p = readdir(proc)) {
    if (p->d_name[0] < '1' || p->d_name[0] > '9') continue;
    const std::string base = std::string("/proc/") + p->d_name;
    DIR *fds = opendir((base + "/fd").c_str());
    if (fds == nullptr) continue;
    bool holds = false;
    while (const dirent *f = readdir(fds)) {
      struct stat st{};
      if (f->d_name[0] == '.' || stat((base + "/fd/" + f->d_name).c_str(), &st) != 0) continue;
      if (S_ISCHR(st.st_mode) && st.st_rdev == device.st_rdev) {
        holds = true;
        break;
      }
    }
    closedir(fds);
    if (!holds) continue;
    if (p->d_name == me) {
      self = true;
      continue;
    }
    std::string name;
    if (FILE *comm = std::fopen((base + "/comm").c_str(), "re")) {
      char text[64] = {};
      if (std::fgets(text, sizeof text, comm)) name = text;
      std::fclose(comm);
    }
    while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
    found.push_back((name.empty() ? "?" : name) + " (pid " + p->d_name + ")");
  }
  closedir(proc);
  return found;
}

std::string Readlink(const std::string &path) {
  char target[PATH_MAX];
  ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  if (n <= 0) return {};
  return std::string(target, static_cast<size_t>(n));
}

}  // namespace

void BeginOpening(unsigned port, const std::string &value, const portmap::Origin &origin) {
  last = portmap::Opening{};
  ended = false;
  last.port = port;
  last.value = value;
  if (port != 0) {
    last.variable = "MORVIDT_COM" + std::to_string(port);
    last.origin = origin;
  }
}

void NoteDevice(std::string device) { last.device = std::move(device); }

void NoteFailure(portmap::Problem problem, std::string reason) {
  if (last.problem != portmap::Problem::None) return;
  last.problem = problem;
  last.reason = std::move(reason);
}

void NoteBusy(const std::string &path) {
  bool self = false;
  std::vector<std::string> holders = Holders(path, self);
  if (last.problem == portmap::Problem::None) {
    last.holders = holders;
    last.heldBySelf = self;
  }
  std::string reason = "device busy: ";
  if (!holders.empty()) {
    reason += "held by ";
    for (size_t i = 0; i < holders.size(); ++i) reason += (i ? ", " : "") + holders[i];
  } else if (self) {
    reason += "held by this program already";
  } else {
    reason += "held by another program ('fuser -v " + path + "' names it)";
  }
  NoteFailure(portmap::Problem::Busy, reason);
}

void NotePathFailure(const std::string &path, int err) {
  using portmap::Problem;
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      // "tcp://host:port", "rfc2217:/host": a scheme we do not know, not a device.
      if (path.find("://") != std::string::npos || path.starts_with("rfc2217:"))
        return NoteFailure(Problem::BadValue,
                           "bad port-map value: a value is a device path, sim:DEVICE[:ARGUMENT] or "
                           "rfc2217://HOST:PORT");
      return NoteFailure(Problem::NoDevice, "no such device");
    case EIO:
    case ENXIO:
    case ENODEV:
      // A serial device node whose hardware is absent (a /dev/ttyS port without a UART).
      return NoteFailure(Problem::NoDevice, "no such device: the device node is there, but no hardware answers");
    case EACCES:
    case EPERM:
      return NoteFailure(Problem::Permission, PermissionReason(path));
    case EBUSY:
      return NoteBusy(path);
    case EISDIR:
      return NoteFailure(Problem::NotSerial, "a directory, not a serial device");
    default:
      return NoteFailure(Problem::Other, std::string("cannot be opened: ") + std::strerror(err));
  }
}

void EndOpening(bool opened, uint32_t error) {
  if (ended) return;
  ended = true;
  if (!opened && last.problem == portmap::Problem::None) {
    switch (error) {
      case ERROR_FILE_NOT_FOUND: NoteFailure(portmap::Problem::NoDevice, "no such device"); break;
      case ERROR_ACCESS_DENIED: NoteFailure(portmap::Problem::Busy, "access denied: the port is in use"); break;
      default: NoteFailure(portmap::Problem::Other, "cannot be opened (error " + std::to_string(error) + ")"); break;
    }
  }
  // Also a file that opened but is no serial port: no port to trace came of it.
  if (last.problem != portmap::Problem::None) PortTrace::OpenFailed(last);
}

std::string DescribeTty(const std::string &path) {
  char *real = realpath(path.c_str(), nullptr);
  std::string own = real ? real : path;
  std::free(real);
  if (own.starts_with("/dev/pts/")) return own + " (a pseudo-terminal)";
  // The driver of the device behind the tty; the kernel's serial core puts devices of
  // its own ("port", "ctrl") between a UART's tty and the UART's driver.
  std::string device = "/sys/class/tty/" + own.substr(own.rfind('/') + 1) + "/device";
  for (int level = 0; level < 4; ++level, device += "/..") {
    std::string driver = Readlink(device + "/driver");
    if (driver.empty()) break;
    driver = driver.substr(driver.rfind('/') + 1);
    if (driver != "port" && driver != "ctrl") return own + " (driver " + driver + ")";
  }
  return own;
}

}  // namespace win::detail

namespace portmap {

Opening LastOpening() { return win::detail::last; }

std::string OriginText(unsigned port, const Origin &origin) {
  switch (origin.source) {
    case Source::Variable: return "MORVIDT_COM" + std::to_string(port);
    case Source::UserFile:
    case Source::SystemFile: return origin.line ? origin.file + " line " + std::to_string(origin.line) : origin.file;
    case Source::Default: break;
  }
  return "the default";
}

std::string Where(const Opening &o) {
  if (o.port == 0) return o.value;
  switch (o.origin.source) {
    case Source::Variable: return o.variable + "=" + o.value;
    case Source::UserFile:
    case Source::SystemFile:
      // A bad line gave no value: the line is the whole answer.
      return o.value.empty() ? OriginText(o.port, o.origin) : o.value + " (" + OriginText(o.port, o.origin) + ")";
    case Source::Default: break;
  }
  return o.value + " (the default: " + o.variable + " is not set and no port map file names COM" +
         std::to_string(o.port) + ")";
}

std::string AccessProblem(const std::string &path) {
  if (access(path.c_str(), R_OK | W_OK) == 0) return {};
  if (errno == EACCES || errno == EPERM) return win::detail::PermissionReason(path);
  return std::strerror(errno);
}

}  // namespace portmap
