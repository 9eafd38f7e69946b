/*
 * Brings a card from a file into the card data in two steps. ReadCardFile takes the whole file
 * into memory, up to a size limit; LoadCardBytes then tells a backup's own form from a plain card
 * file and hands the bytes to the matching loader. The plain loader wants a path, so it gets that
 * of a copy in memory.
 */
#include "tools/cli/cardfile.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "editor/plikdanych.h"
#include "editor/stan.h"
#include "support/kodywyniku.h"
#include "support/plikiliniowe.h"
#include "tools/cli/backupform.h"
#include "tools/cli/lineends.h"
#include "tools/cli/messages.h"

namespace cli {

namespace {

// What the data file's reader says when it refuses a file, for the line it stopped at.
std::string LineReason(uint8_t numer, uint32_t line, bool ended) {
  // An early end comes before the error number, as there is no faulty line to describe.
  if (ended)
    return "it ends at line " + std::to_string(line) +
           ", before the card's twenty lines (three # lines, the network number, the records $1 to $16)";
  const std::string where = line > 0 ? "line " + std::to_string(line) + ": " : "";
  if (numer == Wynik::NiepoprawneDaneWe)
    return where + "a value a card does not take (a network number 0 to 15, records of 13 digits)";
  return where + "not where a card file has it (three # lines, a $ line with the network number, the records "
                 "$1 to $16 with TAB and 13 digits, lines of at most 255 characters)";
}

}  // namespace

CardFileRead ReadCardFile(const std::string &name, std::string &bytes) {
  bytes.clear();
  int plik = -1;
  if (!OtwartoPlik(&plik, name.c_str(), TrybOdczyt)) return CardFileRead::CannotOpen;
  CardFileRead result = CardFileRead::Read;
  struct stat st {};
  // Refuses a big regular file before reading any of it. If fstat fails, st stays zero and the
  // file is read like a pipe.
  if (fstat(plik, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > NajwiekszyPlikDanych) {
    result = CardFileRead::TooLarge;
  } else {
    char chunk[65536];
    for (;;) {
      // pread leaves the handle's position alone, which only the line layer moves; a
      // pipe or device has none, and is read on.
      ssize_t n = S_ISREG(st.st_mode) ? pread(plik, chunk, sizeof chunk, static_cast<off_t>(bytes.size()))
                                      : read(plik, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result = CardFileRead::ReadError;
        break;
      }
      if (n == 0) break;
      bytes.append(chunk, static_cast<size_t>(n));
      // Needed for pipes, which have no size to ask beforehand, and for a file that grows
      // meanwhile. A file of exactly the limit is accepted.
      if (static_cast<long long>(bytes.size()) > NajwiekszyPlikDanych) {
        result = CardFileRead::TooLarge;
        break;
      }
    }
  }
  // Closing may change errno, which a caller needs to explain a ReadError.
  const int saved = errno;
  ZamknieciePliku(&plik);
  errno = saved;
  if (result != CardFileRead::Read) bytes.clear();
  return result;
}

bool LoadCardBytes(const std::string &bytes, uint8_t &numer, std::string &reason, bool &backup) {
  // Set before loading, so the caller knows the form even when the load fails.
  backup = IsBackupForm(bytes);
  if (backup) return LoadBackupForm(bytes, numer, reason);
  std::string path;
  int copy = CrLfCopy(bytes, path);
  if (copy < 0) {
    numer = Wynik::BladOtwarciaWe;
    reason = "its copy in memory could not be made (/proc is needed to load it)";
    return false;
  }
  const bool loaded = WczytanieDanychZPliku(path.c_str());
  // Closed only after the load, which reaches the copy through its path.
  close(copy);
  if (loaded) return true;
  // The loader leaves its error in globals, so they are read before another load can change them.
  numer = KodBledu;
  reason = LineReason(numer, LiniaBleduPlikuDanych, PlikDanychUrwany);
  return false;
}

}  // namespace cli
