// Where the port map finds a port's value: the variable, the user's file, the
// administrator's, the default; and saving into the user's file.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/ports/portmap.h"
#include "platform/ports/portmapfile.h"
#include "platform/savefile/savefile.h"

namespace portmap {
namespace {

constexpr const char *FileName = "porty.conf";
constexpr size_t MostBytes = 1 << 20;  // more is not a port map a person wrote

// The file's text; false with error when it exists but cannot be read. A missing file
// is an empty one.
bool ReadText(const std::string &path, std::string &text, std::string &error) {
  text.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return true;
    error = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = std::string("cannot be read: ") + std::strerror(errno);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > MostBytes) {
      error = "is larger than a port map can be (1 MiB)";
      break;
    }
  }
  close(fd);
  return error.empty();
}

std::string HomeDirectory() {
  if (const char *home = secure_getenv("HOME"); home && *home) return home;
  if (const passwd *p = getpwuid(getuid()); p && p->pw_dir) return p->pw_dir;
  return {};
}

// Looks port n up in one file; true when the file decides (a value, or a problem).
bool FromFile(unsigned n, const std::string &path, Source source, Entry &entry) {
  std::string text, error;
  if (!ReadText(path, text, error)) {
    entry = {{}, {source, path, 0}, error};
    return true;
  }
  const MapText map = ParseMapText(text);
  if (map.badLine != 0) {
    entry = {{}, {source, path, map.badLine}, map.problem};
    return true;
  }
  for (const FileEntry &e : map.entries) {
    if (e.port != n) continue;
    entry = {e.value, {source, path, e.line}, {}};
    return true;
  }
  return false;
}

bool MakeDirectories(const std::string &dir) {
  for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    const std::string part = dir.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

}  // namespace

std::string UserFile() {
  // A relative XDG_CONFIG_HOME is to be ignored (XDG Base Directory).
  const char *xdg = secure_getenv("XDG_CONFIG_HOME");
  std::string base = xdg && *xdg == '/' ? xdg : HomeDirectory() + "/.config";
  return base + "/morvidt/" + FileName;
}

std::string SystemFile() {
  const char *dir = secure_getenv("MORVIDT_SYSCONFDIR");
  return std::string(dir && *dir ? dir : "/etc/morvidt") + "/" + FileName;
}

Entry Lookup(unsigned n) {
  Entry entry;
  const std::string var = "MORVIDT_COM" + std::to_string(n);
  if (const char *value = std::getenv(var.c_str()); value && *value) {
    entry.value = value;
    entry.origin.source = Source::Variable;
    return entry;
  }
  if (FromFile(n, UserFile(), Source::UserFile, entry)) return entry;
  if (FromFile(n, SystemFile(), Source::SystemFile, entry)) return entry;
  entry.value = "/dev/ttyS" + std::to_string(n - 1);
  return entry;
}

std::string Value(unsigned n) { return Lookup(n).value; }

bool SaveUserEntry(unsigned n, const std::string &value, std::string &error) {
  const std::string path = UserFile();
  std::string text;
  if (!ReadText(path, text, error)) {
    error = path + " " + error;
    return false;
  }
  if (const MapText map = ParseMapText(text); map.badLine != 0) {
    error = path + " line " + std::to_string(map.badLine) + ": " + map.problem + " (mend it first)";
    return false;
  }
  const std::string next = WithEntry(text, n, value);
  // What we write must read back as the value asked for.
  const MapText check = ParseMapText(next);
  bool found = false;
  for (const FileEntry &e : check.entries) found = found || (e.port == n && e.value == value);
  if (check.badLine != 0 || !found) {
    error = "'" + value + "' cannot be a port map value";
    return false;
  }
  if (!MakeDirectories(path.substr(0, path.rfind('/')))) {
    error = path + ": the directory cannot be made: " + std::strerror(errno);
    return false;
  }
  platform::SaveFile file(path, 0644);
  bool saved = file.Open();
  for (size_t done = 0; saved && done < next.size();) {
    const ssize_t w = write(file.Fd(), next.data() + done, next.size() - done);
    if (w < 0 && errno == EINTR) continue;
    saved = w > 0;
    if (saved) done += static_cast<size_t>(w);
  }
  if (saved) saved = file.Commit();
  if (!saved) error = path + " cannot be saved: " + std::strerror(errno);
  return saved;
}

}  // namespace portmap
