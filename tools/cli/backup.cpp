#include "tools/cli/backup.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "editor/komunikaty.h"
#include "editor/plikdanych.h"
#include "editor/zapis.h"
#include "platform/savefile/savefile.h"
#include "platform/win/messagebox.h"
#include "tools/cli/backupform.h"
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

std::string RecordsAFileCannotCarry() {
  int count = 0, first = -1;
  for (int i = 0; i < LiczbaRekordow; ++i) {
    const std::string_view rekord(Rekordy[i], DlugoscRekordu);
    if (rekord.find_first_of(std::string_view("\t\r\n\0", 4)) == std::string_view::npos) continue;
    if (count++ == 0) first = i;
  }
  if (count == 0) return {};
  // How many, and the first as it stands: a blank card would otherwise fill a screen.
  const std::string named = "record $" + std::to_string(first + 1) + " (the window's Rekord " +
                            std::to_string(first) + ")";
  const std::string holds = ForTerminal(std::string_view(Rekordy[first], DlugoscRekordu));
  const std::string bytes = "a TAB, CR, LF or zero byte (\\x09, \\x0d, \\x0a, \\x00)";
  if (count == 1) return named + " holds " + holds + ": " + bytes + " cannot be carried by a card file";
  return std::to_string(count) + " records hold " + bytes + ", which a card file cannot carry; the first, " + named +
         ", holds " + holds;
}

bool CardIsBlank() {
  if (std::strcmp(NrSieciTekst, "0") != 0) return false;
  for (const auto &rekord : Rekordy)
    for (int k = 0; k < DlugoscRekordu; ++k)
      if (rekord[k] != '\0') return false;
  return true;
}

bool VerifiedBytes() {
  for (int i = 0; i < LiczbaRekordow; ++i) {
    if (std::memcmp(RekordyWeryfikacji[i], Rekordy[i], DlugoscRekordu) != 0) {
      vcl::MessageBox(KomunikatWeryfikacjiRekordu, TytulBledu, vcl::MB_OK | vcl::MB_ICONERROR | vcl::MB_TASKMODAL);
      return false;
    }
  }
  return true;
}

std::string CardForTerminal() {
  std::string text = "#\r\n#\r\n#\r\n$" + ForTerminal(NrSieciTekst) + "\r\n";
  for (int i = 0; i < LiczbaRekordow; ++i)
    text += "$" + std::to_string(i + 1) + "\t" + ForTerminal(std::string_view(Rekordy[i], DlugoscRekordu)) + "\r\n";
  return text;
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

namespace {

// Syncs the directory that holds path, so that a new name in it survives a power cut.
bool SyncParentOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0 || errno == EINVAL;
  close(fd);
  return ok;
}

}  // namespace

bool MakeDirectory(const std::string &dir, std::string &reason) {
  // Each missing parent in turn, from the top; each one made reaches the disk in its
  // parent, or a backup in it could vanish with it at a power cut.
  for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    const std::string part = dir.substr(0, slash);
    if (mkdir(part.c_str(), 0700) == 0) {
      if (!SyncParentOf(part)) {
        reason = part + ": " + Reason(errno);
        return false;
      }
    } else if (errno != EEXIST) {
      reason = part + ": " + Reason(errno);
      return false;
    }
    if (slash == std::string::npos) break;
  }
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

namespace {

// The name of the n-th backup made in this second: card-YYYY-MM-DD-HHMMSS.txt, then -2,
// -3 ...
std::string BackupName(const std::string &dir, const char *stamp, int n) {
  return dir + "/card-" + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".txt";
}

}  // namespace

std::string NewBackupFile(const std::string &dir, std::string_view bytes, std::string &reason) {
  const time_t now = time(nullptr);
  tm local{};
  char stamp[32];
  if (localtime_r(&now, &local) == nullptr ||
      strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local) == 0) {
    reason = "the local time is not known";
    return {};
  }
  // Written and synced under a temporary name first (beside "card.txt", a name no
  // backup has, whose leftovers a killed run left the next backup removes), then
  // given the first free name: a name is never seen with less than the whole card.
  platform::SaveFile file(dir + "/card.txt", 0600);
  if (!file.Open() || !WriteAll(file.Fd(), bytes)) {
    reason = Reason(errno);
    return {};
  }
  for (int n = 1; n < 1000; ++n) {
    std::string path = BackupName(dir, stamp, n);
    if (file.CommitNew(path)) return path;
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
  // A card that a card file carries is kept as one (the window reads it too); any
  // other in the backup's own form, which holds every byte.
  std::string text;
  if (RecordsAreDigits()) {
    if (!CardText(text)) {
      reason = Reason(errno);
      return false;
    }
  } else {
    text = BackupForm();
  }
  if (!named.empty()) {
    path = named;
    return SaveWhole(path, text, 0666, reason);
  }
  std::string dir = BackupDirectory(reason);
  if (dir.empty()) return false;
  path = NewBackupFile(dir, text, reason);
  return !path.empty();
}

}  // namespace cli
