// Append-only files of lines: one line in one write, a fresh line after a last line
// without its end, a cut line moved aside, a failed append cut back, a synced append.
#include "support/dopisywanie.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/plikiliniowe.h"
#include "support/plikiliniowe_wew.h"

const char *const RozszerzenieUcietych = ".uciete";

namespace {
constexpr size_t RozmiarNapisuDokonczenia = 256;
}

namespace {

// The line reader's matcher of the line end, byte by byte: k is how much of the line end
// the bytes just read make up. A byte that does not go on with it ends the match
// without being looked at again (after CR CR the match starts only at the next byte).
struct Dopasowanie {
  size_t k = 0;
  bool zakonczona = true;  // the last byte completed a line end (or nothing was read)
  uint32_t linie = 0;      // line ends completed
  int64_t poczatekLinii = 0;  // where the line after the last line end starts
};

void Krok(Dopasowanie &m, unsigned char b, const char *koniec, size_t dl, int64_t pozycja) {
  if (b != 0 && b == static_cast<unsigned char>(koniec[m.k])) {
    if (m.k + 1 < dl) {
      ++m.k;
      m.zakonczona = false;
      return;
    }
    m.k = 0;
    m.zakonczona = true;
    ++m.linie;
    m.poczatekLinii = pozycja + 1;
    return;
  }
  m.k = 0;
  m.zakonczona = false;
}

void Kroki(Dopasowanie &m, const char *bajty, size_t n, const char *koniec, size_t dl, int64_t od = 0) {
  for (size_t i = 0; i < n; ++i) Krok(m, static_cast<unsigned char>(bajty[i]), koniec, dl, od + static_cast<int64_t>(i));
}

bool Czytanie(int fd, char *bufor, size_t n, int64_t od) {
  size_t przeczytane = 0;
  while (przeczytane < n) {
    ssize_t r = pread(fd, bufor + przeczytane, n - przeczytane, static_cast<off_t>(od) + static_cast<off_t>(przeczytane));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    przeczytane += static_cast<size_t>(r);
  }
  return true;
}

// The matcher over the whole file, from its first byte to `rozmiar`.
bool CalyPlik(int fd, int64_t rozmiar, const char *koniec, size_t dl, Dopasowanie &m) {
  m = Dopasowanie{};
  char bufor[65536];
  for (int64_t od = 0; od < rozmiar;) {
    const size_t n = static_cast<size_t>(rozmiar - od < int64_t{sizeof bufor} ? rozmiar - od : int64_t{sizeof bufor});
    if (!Czytanie(fd, bufor, n, od)) return false;
    Kroki(m, bufor, n, koniec, dl, od);
    od += static_cast<int64_t>(n);
  }
  return true;
}

// The matcher's state at the end of the file. After a byte that is no byte of the line
// end the match stands at 0, so only the bytes after the last such byte need reading
// (at the end of a file of lines: the line end alone).
bool StanKonca(int fd, int64_t rozmiar, const char *koniec, size_t dl, Dopasowanie &m) {
  m = Dopasowanie{};
  if (rozmiar <= 0) return true;
  char bufor[4096];
  const int64_t od = rozmiar > int64_t{sizeof bufor} ? rozmiar - int64_t{sizeof bufor} : 0;
  const size_t n = static_cast<size_t>(rozmiar - od);
  if (!Czytanie(fd, bufor, n, od)) return false;
  for (size_t i = n; i-- > 0;) {
    if (bufor[i] == '\0' || !std::memchr(koniec, bufor[i], dl)) {
      m.zakonczona = false;
      Kroki(m, bufor + i + 1, n - i - 1, koniec, dl, od + static_cast<int64_t>(i) + 1);
      return true;
    }
  }
  if (od == 0) {
    Kroki(m, bufor, n, koniec, dl);
    return true;
  }
  return CalyPlik(fd, rozmiar, koniec, dl, m);
}

// What ends the line that is open after the matcher's state: the rest of the line end
// whose first k bytes were just read (all of it after a byte that broke a match);
// nothing after a line end.
const char *Dokonczenie(const Dopasowanie &m, const char *koniec) { return m.zakonczona ? "" : koniec + m.k; }

void Niepowodzenie(TDopisywanie &d, const char *krok) {
  if (d.nieudane) return;
  d.nieudane = true;
  d.blad = errno;
  d.krok = krok;
}

// Up to this much of an append waits for one write.
constexpr size_t NajwiecejCzekajacych = size_t{1} << 20;

// One write of the bytes; a failure fails the append.
bool Zapis(TDopisywanie &d, std::string &bajty) {
  errno = 0;
  const bool ok =
      bajty.size() <= UINT32_MAX && PrzeslanoBajty(1, d.fd, bajty.data(), static_cast<uint32_t>(bajty.size()));
  bajty.clear();
  if (!ok) Niepowodzenie(d, "cannot be written");
  return ok;
}

// Writes bytes as one line: the line ends the file still needs, the bytes, and as many
// line ends as make the reader read the line as ended.
bool ZapisLinii(TDopisywanie &d, const char *tekst, size_t n) {
  if (d.fd < 0 || d.nieudane) return false;
  const size_t dl = std::strlen(d.koniecLinii);
  std::string linia(d.przedLinia);
  linia.append(tekst, n);
  linia.append(d.koniecLinii, dl);
  // Text that ends in part of a line end (a CR before CR LF) breaks the match of the
  // line end after it: the rest of one more ends the line.
  Dopasowanie m;
  Kroki(m, tekst, n, d.koniecLinii, dl);
  Kroki(m, d.koniecLinii, dl, d.koniecLinii, dl);
  linia += Dokonczenie(m, d.koniecLinii);
  d.przedLinia[0] = '\0';
  if (d.naRaz) {
    d.czekajace += linia;
    return d.czekajace.size() < NajwiecejCzekajacych || Zapis(d, d.czekajace);
  }
  return Zapis(d, linia);
}

bool Otwarcie(TDopisywanie &d) {
  // Read access too: the end of the file is looked at through the same descriptor.
  for (int proba = 0; proba < 4; ++proba) {
    d.fd = open(d.nazwa, O_RDWR | O_APPEND | O_CLOEXEC);
    if (d.fd >= 0 || errno != ENOENT) break;
    d.fd = open(d.nazwa, O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (d.fd >= 0) {
      d.utworzony = true;
      break;
    }
    if (errno != EEXIST) break;
  }
  if (d.fd < 0) return false;
  struct stat st {};
  const bool zbadany = fstat(d.fd, &st) == 0;
  if (!zbadany || !S_ISREG(st.st_mode)) {
    // A device or a pipe is no file to append lines to and cut back.
    if (zbadany) errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(d.fd);
    d.fd = -1;
    return false;
  }
  return true;
}

// The file's last line has no line end: a whole one is ended by the first write, one cut
// short goes to the file of cut lines and off this file.
bool OstatniaLinia(TDopisywanie &d, const Dopasowanie &koniec, TestCalejLinii calaLinia) {
  const size_t dl = std::strlen(d.koniecLinii);
  Dopasowanie m;
  if (!CalyPlik(d.fd, d.poczatek, d.koniecLinii, dl, m)) {
    Niepowodzenie(d, "cannot be read");
    return false;
  }
  d.ucietaLinia = m.linie + 1;
  const int64_t od = m.poczatekLinii;
  std::string linia(static_cast<size_t>(d.poczatek - od), '\0');
  if (!Czytanie(d.fd, linia.data(), linia.size(), od)) {
    Niepowodzenie(d, "cannot be read");
    return false;
  }
  // Bytes that begin a line end are no text: ended, the line reads without them.
  if (!calaLinia || calaLinia(linia.data(), linia.size() - koniec.k)) {
    std::snprintf(d.przedLinia, sizeof d.przedLinia, "%s", Dokonczenie(koniec, d.koniecLinii));
    return true;
  }
  std::snprintf(d.odlozonaDo, sizeof d.odlozonaDo, "%s%s", d.nazwa, RozszerzenieUcietych);
  TDopisywanie odlozone;
  if (!RozpoczetoDopisywanie(odlozone, d.odlozonaDo, d.koniecLinii, nullptr) ||
      !ZapisLinii(odlozone, linia.data(), linia.size()) || !ZakonczonoDopisywanie(odlozone, true)) {
    ZakonczonoDopisywanie(odlozone, false);
    errno = odlozone.blad;
    Niepowodzenie(d, "has a line cut short that cannot be moved aside");
    return false;
  }
  if (ftruncate(d.fd, static_cast<off_t>(od)) != 0 || fdatasync(d.fd) != 0) {
    Niepowodzenie(d, "has a line cut short that cannot be cut off");
    return false;
  }
  d.odlozona = true;
  d.poczatek = od;
  return true;
}

}  // namespace

bool OstatniaLiniaZakonczona(int fd, const char *koniecLinii) {
  const char *koniec = koniecLinii && koniecLinii[0] ? koniecLinii : "\r\n";
  struct stat st;
  Dopasowanie m;
  return fstat(fd, &st) == 0 && StanKonca(fd, st.st_size, koniec, std::strlen(koniec), m) && m.zakonczona;
}

bool RozpoczetoDopisywanie(TDopisywanie &d, const char *nazwa, const char *koniecLinii, TestCalejLinii calaLinia) {
  d = TDopisywanie{};
  if (!nazwa || !nazwa[0] || std::strlen(nazwa) >= sizeof d.nazwa) {
    errno = ENAMETOOLONG;
    Niepowodzenie(d, "cannot be opened for appending");
    d.nieotwarty = true;
    return false;
  }
  std::strcpy(d.nazwa, nazwa);
  std::snprintf(d.koniecLinii, sizeof d.koniecLinii, "%s", koniecLinii && koniecLinii[0] ? koniecLinii : "\r\n");
  errno = 0;
  if (!Otwarcie(d)) {
    Niepowodzenie(d, "cannot be opened for appending");
    d.nieotwarty = true;
    return false;
  }
  struct stat st;
  Dopasowanie koniec;
  bool ok = ZalozonoBlokadeDopisywania(d.fd);
  // An appender that made the file and failed removes it again before it lets go: then
  // this one opened a file that no name leads to any more, and opens the name again.
  for (int proba = 0; ok && fstat(d.fd, &st) == 0 && st.st_nlink == 0 && proba < 4; ++proba) {
    close(d.fd);
    d.utworzony = false;
    ok = Otwarcie(d) && ZalozonoBlokadeDopisywania(d.fd);
  }
  if (!ok) {
    Niepowodzenie(d, "is being appended to by another program that does not let go");
    d.nieotwarty = true;
    if (d.fd < 0) return false;
  } else if (fstat(d.fd, &st) != 0) {
    Niepowodzenie(d, "cannot be read");
    ok = false;
  } else {
    d.poczatek = st.st_size;
    if (!StanKonca(d.fd, d.poczatek, d.koniecLinii, std::strlen(d.koniecLinii), koniec)) {
      Niepowodzenie(d, "cannot be read");
      ok = false;
    } else if (!koniec.zakonczona) {
      ok = OstatniaLinia(d, koniec, calaLinia);
    }
  }
  if (ok) return true;
  close(d.fd);
  d.fd = -1;
  return false;
}

bool DopisanoLinie(TDopisywanie &d, const char *tekst) {
  return tekst && ZapisLinii(d, tekst, std::strlen(tekst));
}

bool ZakonczonoDopisywanie(TDopisywanie &d, bool utrwalenie) {
  if (d.fd < 0) return !d.nieudane;
  if (!d.nieudane && !d.czekajace.empty()) Zapis(d, d.czekajace);
  d.czekajace.clear();
  if (!d.nieudane && utrwalenie) {
    errno = 0;
    if (fdatasync(d.fd) != 0 || (d.utworzony && !UtrwalenieKatalogu(d.nazwa)))
      Niepowodzenie(d, "cannot be synced to the disk");
  }
  // What this append wrote goes again: a reader finds the file as it was before it, and
  // a file this append made goes too, while its name still leads to it.
  if (d.nieudane && d.poczatek >= 0) {
    struct stat st, podNazwa;
    if (fstat(d.fd, &st) == 0 && st.st_size > d.poczatek && ftruncate(d.fd, static_cast<off_t>(d.poczatek)) == 0)
      (void)fdatasync(d.fd);
    if (d.utworzony && d.poczatek == 0 && fstat(d.fd, &st) == 0 && lstat(d.nazwa, &podNazwa) == 0 &&
        st.st_dev == podNazwa.st_dev && st.st_ino == podNazwa.st_ino)
      unlink(d.nazwa);
  }
  close(d.fd);
  d.fd = -1;
  return !d.nieudane;
}

bool DopisanoDoPliku(TDopisywanie &d, const char *nazwa, const char *tekst, const char *koniecLinii,
                     TestCalejLinii calaLinia, bool utrwalenie) {
  if (!RozpoczetoDopisywanie(d, nazwa, koniecLinii, calaLinia)) return false;
  DopisanoLinie(d, tekst);
  return ZakonczonoDopisywanie(d, utrwalenie);
}

void OpisUcietejLinii(const TDopisywanie &d, char *tekst, size_t rozmiar) {
  if (!tekst || rozmiar == 0) return;
  tekst[0] = '\0';
  if (d.ucietaLinia == 0) return;
  if (d.odlozona)
    std::snprintf(tekst, rozmiar, "%s, line %u: cut short (no line end), moved to %s", d.nazwa, d.ucietaLinia,
                  d.odlozonaDo);
  else
    std::snprintf(tekst, rozmiar, "%s, line %u: had no line end; it is ended now", d.nazwa, d.ucietaLinia);
}

size_t CzescKoncaLinii(const char *tekst, size_t dlugosc, const char *koniecLinii) {
  const char *koniec = koniecLinii && koniecLinii[0] ? koniecLinii : "\r\n";
  Dopasowanie m;
  Kroki(m, tekst, dlugosc, koniec, std::strlen(koniec));
  return m.zakonczona ? 0 : m.k;
}

void DokonczenieOstatniejLinii(const char *nazwa, const char *koniecLinii, char *dokonczenie) {
  dokonczenie[0] = '\0';
  const char *koniec = koniecLinii && koniecLinii[0] ? koniecLinii : "\r\n";
  const int fd = nazwa ? open(nazwa, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) return;
  struct stat st;
  Dopasowanie m;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && StanKonca(fd, st.st_size, koniec, std::strlen(koniec), m))
    std::snprintf(dokonczenie, RozmiarNapisuDokonczenia, "%s", Dokonczenie(m, koniec));
  close(fd);
}
