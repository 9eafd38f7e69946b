/*
 * Opens a login file, checks through its descriptor that it is a small regular file of the current
 * user with no access for others, then cuts the user and the password out of its text. The checks
 * after the open report through `ok`, so that the descriptor is closed in one place. The caller's
 * Logowanie is assigned last, so a refusal leaves it as it was.
 */
#include "tools/supervisor/siec/logowanie.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace siec {

namespace {

// The mask drops the file type: a mode of 0100640 comes out as 0640.
std::string Osemkowo(mode_t m) {
  char t[8];
  std::snprintf(t, sizeof t, "%04o", static_cast<unsigned>(m & 07777));
  return t;
}

}  // namespace

bool OdczytanieLogowania(const std::string &plik, Logowanie &logowanie, std::string &blad) {
  // The checks are made on the file opened, so that it cannot be swapped between them.
  const int fd = ::open(plik.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    blad = "nie można otworzyć pliku logowania " + plik + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  std::string tresc;
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) {
    blad = "nie można sprawdzić pliku logowania " + plik + ": " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    blad = "plik logowania " + plik + " nie jest zwykłym plikiem";
    ok = false;
  } else if (st.st_uid != ::geteuid()) {
    blad = "plik logowania " + plik + " należy do innego użytkownika";
    ok = false;
  } else if ((st.st_mode & 077) != 0) {
    blad = "plik logowania " + plik + " ma uprawnienia " + Osemkowo(st.st_mode) +
           ": inni mogą go czytać; potrzebne 0600 (chmod 600 " + plik + ")";
    ok = false;
  } else if (st.st_size > 4096) {
    blad = "plik logowania " + plik + " jest za duży";
    ok = false;
  } else {
    char bufor[4097];
    ssize_t n = 0;
    // The file may have grown since fstat, so the loop itself stops adding once more than 4096
    // bytes are held.
    while ((n = ::read(fd, bufor, sizeof bufor)) > 0 && tresc.size() <= 4096)
      tresc.append(bufor, static_cast<size_t>(n));
    if (n < 0) {
      blad = "nie można czytać pliku logowania " + plik + ": " + std::strerror(errno);
      ok = false;
    }
  }
  ::close(fd);
  if (!ok) return false;

  // Cuts the line at `od` and moves `od` past it: from "ab\r\nc d\n" the first call gives "ab" and
  // sets 4. At the end of the text it gives an empty string, so a one-line file is refused below.
  auto Wiersz = [&tresc](size_t &od) {
    const size_t nl = tresc.find('\n', od);
    std::string w = tresc.substr(od, nl == std::string::npos ? std::string::npos : nl - od);
    od = nl == std::string::npos ? tresc.size() : nl + 1;
    if (!w.empty() && w.back() == '\r') w.pop_back();
    return w;
  };
  size_t od = 0;
  Logowanie l;
  l.uzytkownik = Wiersz(od);
  l.haslo = Wiersz(od);
  if (l.uzytkownik.empty() || l.haslo.empty()) {
    blad = "plik logowania " + plik + " ma mieć dwa wiersze: użytkownik, potem hasło";
    return false;
  }
  logowanie = l;
  return true;
}

}  // namespace siec
