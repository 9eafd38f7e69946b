// Line files: opening, closing, writing lines, positions. Reading is in
// plikiliniowe_odczyt.cpp, the read-ahead table in plikiliniowe_bufory.cpp, the
// share-mode locks in plikiliniowe_blokady.cpp.
#include "support/plikiliniowe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/napisy.h"
#include "support/plikiliniowe_wew.h"

char KoniecLinii[256] = "\r\n";
int UchwytPlikuWyjscia = -1;
bool NadpisywanieWyjscia = false;
uint8_t WspoldzielenieWyjscia = WspoldzielenieBrak;
const char *NazwaPlikuWyjscia = nullptr;
const char *SciezkaPlikuBufora = nullptr;
char TekstyNaglowka[3][256];
void (*RaportLiczbyLiniiHak)(int, uint8_t) = nullptr;
long (*HakZapisu)(int, uint32_t) = nullptr;

namespace {

bool NazwaPoprawna(const char *name) { return name && strnlen(name, RozmiarNapisu) <= NajdluzszyNapis; }

bool RownaNazwie(const char *name, const char *wzor) { return wzor && wzor[0] && std::strcmp(name, wzor) == 0; }

// What others may do with the file while this opener has it: decided by its name alone,
// exactly as the caller spelled it.
uint8_t WspoldzielenieDla(const char *name) {
  if (RownaNazwie(name, SciezkaPlikuBufora)) return WspoldzielenieCalkowite;
  if (RownaNazwie(name, NazwaPlikuWyjscia))
    return WspoldzielenieWyjscia <= WspoldzielenieCalkowite ? WspoldzielenieWyjscia : WspoldzielenieBrak;
  return WspoldzielenieBrak;
}

bool Zapis(int handle, const char *bytes, size_t count) {
  WyrownaniePozycji(handle);
  size_t dozwolone = count;
  if (HakZapisu) {
    long limit = HakZapisu(handle, static_cast<uint32_t>(count));
    if (limit >= 0 && static_cast<size_t>(limit) < count) dozwolone = static_cast<size_t>(limit);
  }
  size_t zapisane = 0;
  while (zapisane < dozwolone) {
    ssize_t n = write(handle, bytes + zapisane, dozwolone - zapisane);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    zapisane += static_cast<size_t>(n);
  }
  // A write the hook cut short fails as on a full disk.
  if (zapisane < count) errno = ENOSPC;
  return zapisane == count;
}

bool Odczyt(int handle, char *bytes, size_t count) {
  WyrownaniePozycji(handle);
  size_t odczytane = 0;
  while (odczytane < count) {
    ssize_t n = read(handle, bytes + odczytane, count - odczytane);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    odczytane += static_cast<size_t>(n);
  }
  return true;
}

// Writes mark (if not '\0'), text and the line end with one write.
bool ZapisLinii(int handle, char mark, const char *text) {
  if (!text) return false;
  size_t dlZnaku = mark ? 1 : 0;
  size_t dl = strnlen(text, RozmiarNapisu);
  if (dlZnaku + dl > NajdluzszyNapis) return false;
  const char *koniecLinii = KoniecLinii[0] ? KoniecLinii : "\r\n";
  size_t dlKonca = strnlen(koniecLinii, NajdluzszyNapis);
  char linia[2 * RozmiarNapisu];
  if (mark) linia[0] = mark;
  std::memcpy(linia + dlZnaku, text, dl);
  std::memcpy(linia + dlZnaku + dl, koniecLinii, dlKonca);
  if (!Zapis(handle, linia, dlZnaku + dl + dlKonca)) return false;
  // Appended output lines reach the disk one by one, so that a run cut short keeps them.
  if (UchwytPlikuWyjscia >= 0 && handle == UchwytPlikuWyjscia && !NadpisywanieWyjscia) UtrwaleniePliku(handle);
  return true;
}

}  // namespace

bool OtwartoPlik(int *handle, const char *name, uint8_t mode) {
  if (!handle) return false;
  *handle = -1;
  if (!NazwaPoprawna(name)) return false;
  int flagi;
  switch (mode) {
    case TrybOdczyt: flagi = O_RDONLY; break;
    case TrybNowy: flagi = O_WRONLY | O_CREAT; break;  // emptied only once the locks allow it
    case TrybDopisanie: flagi = O_WRONLY | O_CREAT | O_APPEND; break;
    case TrybOdczytZapis: flagi = O_RDWR | O_CREAT; break;
    default: return false;
  }
  int fd;
  do fd = open(name, flagi | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  // A directory opens for reading on Linux, but it is no file of lines.
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    return false;
  }
  bool czyta = mode == TrybOdczyt || mode == TrybOdczytZapis;
  bool pisze = mode != TrybOdczyt;
  // Share modes guard a file's lines; a device (/dev/null, /dev/full, a terminal) has
  // none, and many openers may use it at once, as on Windows. Its marks would stand on
  // one inode for the whole machine, so that two runs writing to /dev/null refused
  // each other.
  if (S_ISREG(st.st_mode) && !ZalozonoBlokadyWspoldzielenia(fd, czyta, pisze, WspoldzielenieDla(name))) {
    ZdjecieBlokadWspoldzielenia(fd);
    close(fd);
    errno = EBUSY;
    return false;
  }
  if (mode == TrybNowy && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
    const int blad = errno;
    ZdjecieBlokadWspoldzielenia(fd);
    close(fd);
    errno = blad;
    return false;
  }
  PrzyjecieUchwytu(fd);
  *handle = fd;
  return true;
}

void ZamknieciePliku(int *handle) {
  if (!handle || *handle < 0) return;
  ZwolnienieUchwytu(*handle);
  ZdjecieBlokadWspoldzielenia(*handle);
  // Linux releases the descriptor even when close reports an error, except for a
  // descriptor that was not open: only then does the handle keep its value.
  if (close(*handle) == 0 || errno != EBADF) *handle = -1;
}

char ZnakPola(char c) {
  if (c == '\0' || c == '\t' || c == '\r' || c == '\n') return ' ';
  const char *koniecLinii = KoniecLinii[0] ? KoniecLinii : "\r\n";
  return std::memchr(koniecLinii, c, strnlen(koniecLinii, NajdluzszyNapis)) ? ' ' : c;
}

void ZamianaZnakowPodzialu(char *text) {
  if (!text) return;
  for (char *z = text; *z; ++z) *z = ZnakPola(*z);
}

bool MoznaOtworzycPlik(const char *name, uint8_t mode) {
  int plik = -1;
  bool wynik = OtwartoPlik(&plik, name, mode);
  ZamknieciePliku(&plik);
  return wynik;
}

bool ZapisanoDoPlikuLinie(int handle, const char *text) { return ZapisLinii(handle, '\0', text); }

bool ZapisanoDoPlikuLinieDanych(int handle, const char *text) {
  if (!ZapisLinii(handle, ZnakDanych, text)) return false;
  if (RaportLiczbyLiniiHak) RaportLiczbyLiniiHak(handle, KierunekWyjscie);
  return true;
}

bool ZapisanoDoPlikuNaglowek(int handle) {
  for (const char *tekst : TekstyNaglowka)
    if (!ZapisLinii(handle, ZnakNaglowka, tekst)) return false;
  return true;
}

bool UstawieniePozycjiWPliku(int handle, uint8_t origin, int32_t offset, int32_t *position) {
  int32_t zbedna;
  if (!position) position = &zbedna;
  *position = -1;
  int skad;
  switch (origin) {
    case OdPoczatku: skad = SEEK_SET; break;
    case OdBiezacej: skad = SEEK_CUR; break;
    case OdKonca: skad = SEEK_END; break;
    default: return false;
  }
  if (handle < 0) return false;
  WyrownaniePozycji(handle);
  ZerowanieLiczbyLinii(handle);
  off_t nowa = lseek(handle, offset, skad);
  if (nowa < 0 || nowa > INT32_MAX) return false;
  *position = static_cast<int32_t>(nowa);
  return true;
}

bool UsunietoPlik(const char *name) { return NazwaPoprawna(name) && unlink(name) == 0; }

bool UtrwaleniePliku(int handle) { return handle >= 0 && fsync(handle) == 0; }

bool UtrwalenieKatalogu(const char *name) {
  if (!NazwaPoprawna(name)) return false;
  char katalog[RozmiarNapisu];
  const char *ukosnik = std::strrchr(name, '/');
  if (!ukosnik) {
    std::strcpy(katalog, ".");
  } else {
    const size_t n = ukosnik == name ? 1 : static_cast<size_t>(ukosnik - name);
    std::memcpy(katalog, name, n);
    katalog[n] = '\0';
  }
  const int fd = open(katalog, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  const int blad = errno;
  close(fd);
  errno = blad;
  return ok;
}

bool PrzeslanoBajty(uint8_t direction, int handle, void *bytes, uint32_t count) {
  if (handle < 0 || (!bytes && count > 0)) return false;
  if (direction == 0) return Odczyt(handle, static_cast<char *>(bytes), count);
  if (direction == 1) return Zapis(handle, static_cast<const char *>(bytes), count);
  return false;
}
