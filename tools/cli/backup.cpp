/*
 * Saves the card's text as a backup, either in a file the caller names or in a new time-stamped
 * one under the user's state directory. SaveBackup first has CardText render the card in memory;
 * without a given name it then goes through BackupDirectory, NewBackupFile and SaveWhole, stopping
 * at the first that fails. Apart from CardText, which only returns false, the steps put the cause
 * of a failure in reason. CardData stands outside that path: it copies the globals NrSieciTekst
 * and Rekordy aside and puts them back, so Keep has to run before Restore.
 */
#include "tools/cli/backup.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "editor/plikdanych.h"
#include "platform/savefile/savefile.h"
#include "tools/cli/messages.h"

namespace cli {

namespace {

std::string Reason(int error) { return std::strerror(error); }

}  // namespace

// Appends to what text already holds; a read that fails midway leaves the part read so far in it.
bool CardText(std::string &text) {
  int plik = memfd_create("morvidt-card", MFD_CLOEXEC);
  if (plik < 0) return false;
  // Writing leaves the offset at the end, so without the seek the loop would read nothing.
  bool dobrze = ZapisanieDanychDoOtwartegoPliku(plik) && lseek(plik, 0, SEEK_SET) == 0;
  char bufor[4096];
  ssize_t n;
  while (dobrze && (n = read(plik, bufor, sizeof bufor)) != 0) {
    if (n < 0)
      dobrze = errno == EINTR;
    else
      text.append(bufor, static_cast<size_t>(n));
  }
  close(plik);
  return dobrze;
}

void CardData::Keep() {
  std::memcpy(nrSieci, NrSieciTekst, sizeof nrSieci);
  std::memcpy(rekordy, Rekordy, sizeof rekordy);
}

void CardData::Restore() const {
  std::memcpy(NrSieciTekst, nrSieci, sizeof nrSieci);
  std::memcpy(Rekordy, rekordy, sizeof rekordy);
}

std::string StateDirectory(std::string &reason) {
  const char *state = std::getenv("XDG_STATE_HOME");
  // An empty or relative value is passed over, and HOME is tried next.
  if (state != nullptr && state[0] == '/') return std::string(state) + "/morvidt";
  const char *home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/morvidt";
  reason = "neither XDG_STATE_HOME nor HOME names a directory";
  return {};
}

bool MakeDirectory(const std::string &dir, std::string &reason) {
  // Each missing parent in turn, from the top.
  for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    // For "/a/b" the passes make "/a" and then "/a/b", where slash is npos and substr takes the
    // whole path.
    const std::string part = dir.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      reason = part + ": " + Reason(errno);
      return false;
    }
    if (slash == std::string::npos) break;
  }
  // EEXIST also stands for a plain file of that name, so the type is checked here.
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    reason = dir + ": not a directory";
    return false;
  }
  return true;
}

std::string BackupDirectory(std::string &reason) {
  std::string dir = StateDirectory(reason);
  if (dir.empty()) return {};
  dir += "/backups";
  return MakeDirectory(dir, reason) ? dir : std::string();
}

std::string NewBackupFile(const std::string &dir, std::string &reason) {
  const time_t now = time(nullptr);
  tm local{};
  char stamp[32];
  if (localtime_r(&now, &local) == nullptr ||
      strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local) == 0) {
    reason = "the local time is not known";
    return {};
  }
  for (int n = 1; n < 1000; ++n) {
    std::string path = dir + "/card-" + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".txt";
    // O_EXCL makes creation itself the test for a free name: a second run in the same second gets
    // EEXIST and moves on to "-2".
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    if (errno != EEXIST) {
      reason = Reason(errno);
      return {};
    }
  }
  reason = "too many backups in the same second";
  return {};
}

bool SaveWhole(const std::string &path, std::string_view bytes, mode_t newFileMode,
               std::string &reason) {
  platform::SaveFile file(path, newFileMode);
  if (file.Open() && WriteAll(file.Fd(), bytes) && file.Commit()) return true;
  reason = Reason(errno);
  return false;
}

bool SaveBackup(const std::string &named, std::string &path, std::string &reason) {
  std::string text;
  // Done before a name is claimed, so a failure here leaves no empty file behind.
  if (!CardText(text)) {
    reason = Reason(errno);
    return false;
  }
  if (!named.empty()) {
    path = named;
    return SaveWhole(path, text, 0666, reason);
  }
  std::string dir = BackupDirectory(reason);
  if (dir.empty()) return false;
  path = NewBackupFile(dir, reason);
  if (path.empty()) return false;
  if (SaveWhole(path, text, 0600, reason)) return true;
  unlink(path.c_str());  // the empty file that claimed the name
  return false;
}

}  // namespace cli
