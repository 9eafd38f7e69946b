#include "driver/powod.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/postep.h"
#include "driver/stanprzebiegu.h"
#include "driver/wynik.h"
#include "platform/text/cp1250.h"
#include "platform/trace/portopening.h"
#include "support/plikiliniowe.h"

namespace {

char powod[1024];
// The result that the reason belongs to: a reason left from a failure that a later
// step cleared (the first exchange's retry, a record passed over) never explains
// another result.
uint8_t kodPowodu = 0;

// Appends after the text already in `tekst`, which must therefore be null-terminated; what does
// not fit is cut, and a full buffer stays as it is.
void Dopisanie(char *tekst, size_t rozmiar, const char *format, va_list argumenty) {
  const size_t n = std::strlen(tekst);
  if (n + 1 >= rozmiar) return;
  std::vsnprintf(tekst + n, rozmiar - n, format, argumenty);
}

// The processes other than this one that have the file open: their numbers and names,
// from /proc (only those of the same user, unless we are root). Empty when none shows.
std::string ProcesyZPlikiem(const char *nazwa) {
  struct stat plik;
  if (stat(nazwa, &plik) != 0) return {};
  std::string wynik;
  DIR *procesy = opendir("/proc");
  if (!procesy) return {};
  const long wlasny = static_cast<long>(getpid());
  int znalezione = 0;
  while (const dirent *p = readdir(procesy)) {
    char *koniec = nullptr;
    const long pid = std::strtol(p->d_name, &koniec, 10);
    // Entries of /proc that are not wholly a number, such as "self", leave *koniec at a letter and
    // are passed over.
    if (*koniec != '\0' || pid <= 0 || pid == wlasny) continue;
    const std::string katalog = std::string("/proc/") + p->d_name;
    DIR *deskryptory = opendir((katalog + "/fd").c_str());
    if (!deskryptory) continue;
    bool ma = false;
    while (const dirent *d = readdir(deskryptory)) {
      struct stat st;
      if (d->d_name[0] == '.') continue;
      // stat follows the descriptor's link to the open file itself, so device and inode match even
      // when the process opened it under another name.
      if (stat((katalog + "/fd/" + d->d_name).c_str(), &st) == 0 && st.st_dev == plik.st_dev &&
          st.st_ino == plik.st_ino) {
        ma = true;
        break;
      }
    }
    closedir(deskryptory);
    if (!ma) continue;
    char komenda[64] = {};
    if (FILE *f = std::fopen((katalog + "/comm").c_str(), "r")) {
      if (std::fgets(komenda, sizeof komenda, f)) komenda[std::strcspn(komenda, "\n")] = '\0';
      std::fclose(f);
    }
    // Four processes are named; a fifth only adds ", ..." and ends the search.
    if (++znalezione > 4) {
      wynik += ", ...";
      break;
    }
    wynik += wynik.empty() ? "" : ", ";
    wynik += "process " + std::to_string(pid);
    if (komenda[0]) wynik += std::string(" (") + komenda + ")";
  }
  closedir(procesy);
  return wynik;
}

}  // namespace

// The old text is emptied before the new one is formatted, so no argument may point into the text
// PowodBledu returned.
void UstawieniePowodu(const char *format, ...) {
  powod[0] = '\0';
  kodPowodu = KodWyniku;
  va_list argumenty;
  va_start(argumenty, format);
  Dopisanie(powod, sizeof powod, format, argumenty);
  va_end(argumenty);
}

void PoprzedzeniePowodu(const char *format, ...) {
  char przed[sizeof powod] = {};
  va_list argumenty;
  va_start(argumenty, format);
  Dopisanie(przed, sizeof przed, format, argumenty);
  va_end(argumenty);
  const size_t n = std::strlen(przed);
  if (n + 1 >= sizeof powod) return;
  // Makes room for the prefix: with 10 characters, 1013 bytes move to offsets 10 to 1022 and byte
  // 1023 becomes the terminator, so a long reason loses its end.
  std::memmove(powod + n, powod, sizeof powod - n - 1);
  powod[sizeof powod - 1] = '\0';
  std::memcpy(powod, przed, n);
}

void DopisanieDoPowodu(const char *format, ...) {
  va_list argumenty;
  va_start(argumenty, format);
  Dopisanie(powod, sizeof powod, format, argumenty);
  va_end(argumenty);
}

namespace {

// A control byte as \xHH, any other as it is.
void DopisanieBajtu(std::string &tekst, char z) {
  const auto b = static_cast<unsigned char>(z);
  if (b >= 0x20 && b != 0x7F) {
    tekst += z;
    return;
  }
  char hex[5];
  std::snprintf(hex, sizeof hex, "\\x%02x", b);
  tekst += hex;
}

}  // namespace

std::string WidocznyTekst(const char *tekst) {
  std::string wynik;
  for (const char *z = tekst; *z; ++z) {
    switch (*z) {
      case '\t': wynik += "\\t"; break;
      case '\r': wynik += "\\r"; break;
      case '\n': wynik += "\\n"; break;
      default: DopisanieBajtu(wynik, *z);
    }
  }
  return wynik;
}

std::string WidocznaLiniaWyniku(const char *linia) {
  std::string wynik;
  for (const char *z = linia; *z; ++z) {
    if (*z == '\t') wynik += '\t';
    else DopisanieBajtu(wynik, *z);
  }
  return cp1250::ToTerminal(wynik);
}

void Zawiadomienie(const char *format, ...) {
  char tekst[sizeof powod] = {};
  va_list argumenty;
  va_start(argumenty, format);
  Dopisanie(tekst, sizeof tekst, format, argumenty);
  va_end(argumenty);
  // A progress line on the terminal goes first; the dump draws it again under the notice.
  PostepWyczyszczenie();
  std::fprintf(stderr, "%s: %s\n", Sloty[0][0] ? Sloty[0] : "driver", WidocznyTekst(tekst).c_str());
  std::fflush(stderr);
}

const char *PowodBledu() { return KodWyniku != Wynik::Sukces && kodPowodu == KodWyniku ? powod : ""; }

void ZerowaniePowodu() {
  powod[0] = '\0';
  kodPowodu = 0;
}

// `blad` is an errno value, with 0 standing for a name refused before any system error.
const char *PowodOtwarcia(int blad, const char *nazwa) {
  static std::string tekst;
  if (blad == EBUSY) {
    tekst = "in use by another run";
    const std::string procesy = ProcesyZPlikiem(nazwa);
    if (!procesy.empty()) tekst += " (" + procesy + ")";
  } else if (blad == 0) {
    tekst = "the name is not valid";
  } else {
    tekst = std::strerror(blad);
  }
  return tekst.c_str();
}

const char *PowodZapisu(int blad) { return blad ? std::strerror(blad) : "the write failed"; }

const char *UwagaOKoncachLinii(const char *nazwa) {
  static char uwaga[256];
  uwaga[0] = '\0';
  const char *koniec = KoniecLinii[0] ? KoniecLinii : "\r\n";
  const int fd = open(nazwa, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return uwaga;
  // The head of the file tells: a file of lines has a line end in its first lines.
  char bufor[65536];
  ssize_t n;
  do n = read(fd, bufor, sizeof bufor - 1);
  while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return uwaga;
  bufor[n] = '\0';
  // The search goes by length, so a null byte in the file does not end it early.
  const bool maKoniec = memmem(bufor, static_cast<size_t>(n), koniec, std::strlen(koniec)) != nullptr;
  const bool maLf = std::memchr(bufor, '\n', static_cast<size_t>(n)) != nullptr;
  // A head with no LF at all may be one long line, so it gets no remark.
  if (maKoniec || !maLf) return uwaga;
  std::string zapis;
  // Writes the expected line end as decimal codes: CR LF gives "13:10".
  for (const char *z = koniec; *z; ++z)
    zapis += (zapis.empty() ? "" : ":") + std::to_string(static_cast<unsigned char>(*z));
  if (zapis == "13:10") zapis += " (CR LF)";
  std::snprintf(uwaga, sizeof uwaga, "; its lines end in LF without the line end %s, so it reads as one line",
                zapis.c_str());
  return uwaga;
}

const char *PowodPortu() {
  static std::string tekst;
  tekst.clear();
  const portmap::Opening o = portmap::LastOpening();
  if (o.value.empty() && o.reason.empty()) return tekst.c_str();
  tekst = "port " + std::to_string(o.port) + ", " + portmap::Where(o) + ": " +
          (o.problem == portmap::Problem::None ? std::string("opened, but setting it up failed") : o.reason);
  return tekst.c_str();
}

const char *OpisPortu() {
  static std::string tekst;
  tekst = "port " + std::to_string(NumerPortu);
  const portmap::Opening o = portmap::LastOpening();
  if ((!o.value.empty() || !o.reason.empty()) && o.port == NumerPortu) tekst += " (" + portmap::Where(o) + ")";
  return tekst.c_str();
}
