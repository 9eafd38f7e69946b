// Reading lines. The reader takes one byte at a time, as if it read each with its own
// read call after an end-of-file test; the bytes come from a read-ahead buffer so that a
// line costs no system call. The position that callers see stays where one-byte reads
// would have left it (plikiliniowe_wew.h).
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/napisy.h"
#include "support/plikiliniowe.h"
#include "support/plikiliniowe_wew.h"

namespace {

// A handle without a buffer of its own reads ahead this much within one line and hands
// the rest back: a line is at most 255 characters and its line end.
constexpr uint32_t RozmiarChwilowy = 512;

// The bytes of one line read, from the handle's buffer or from a buffer of this read.
class Zrodlo {
 public:
  explicit Zrodlo(int fd) : fd_(fd), bufor_(BuforUchwytu(fd)) {
    if (bufor_) {
      dane_ = bufor_->dane.get();
      rozmiar_ = RozmiarBufora;
      poczatek_ = bufor_->poczatek;
      koniec_ = bufor_->koniec;
    } else {
      dane_ = chwilowy_;
      rozmiar_ = RozmiarChwilowy;
      // Without a position there is no end-of-file test: such a handle is at its end.
      ma_pozycje_ = fd >= 0 && lseek(fd, 0, SEEK_CUR) >= 0;
    }
  }

  ~Zrodlo() {
    if (bufor_) {
      bufor_->poczatek = poczatek_;
      bufor_->koniec = koniec_;
    } else if (koniec_ > poczatek_) {
      lseek(fd_, -static_cast<off_t>(koniec_ - poczatek_), SEEK_CUR);
    }
  }

  Zrodlo(const Zrodlo &) = delete;
  Zrodlo &operator=(const Zrodlo &) = delete;

  // Takes ordinary text straight from the buffer: the bytes before the next one equal to
  // stop, until limit characters have been added (zero bytes add none). Returns the
  // characters added to dst; zuzyte gets the bytes taken. Only what is in the buffer.
  size_t Tekst(unsigned char stop, char *dst, size_t limit, size_t &zuzyte) {
    size_t dodane = 0;
    zuzyte = 0;
    while (dodane < limit && poczatek_ < koniec_) {
      const unsigned char *p = dane_ + poczatek_;
      size_t dostepne = koniec_ - poczatek_;
      if (dostepne > limit - dodane) dostepne = limit - dodane;
      const void *stopP = std::memchr(p, stop, dostepne);
      size_t odcinek = stopP ? static_cast<size_t>(static_cast<const unsigned char *>(stopP) - p) : dostepne;
      char *d = dst + dodane;
      std::memcpy(d, p, odcinek);
      size_t n = odcinek;
      if (std::memchr(d, 0, odcinek)) {
        n = 0;
        for (size_t i = 0; i < odcinek; ++i)
          if (d[i] != 0) d[n++] = d[i];
      }
      dodane += n;
      poczatek_ += static_cast<uint32_t>(odcinek);
      zuzyte += odcinek;
      if (stopP) break;
    }
    return dodane;
  }

  // 1: a byte in c. 0: the position is the end of the file. -1: the read failed.
  int Bajt(unsigned char &c) {
    if (poczatek_ < koniec_) {
      c = dane_[poczatek_++];
      return 1;
    }
    return Uzupelnienie(c);
  }

 private:
  int Uzupelnienie(unsigned char &c) {
    if (!ma_pozycje_) return 0;
    poczatek_ = koniec_ = 0;
    ssize_t n;
    do n = read(fd_, dane_, rozmiar_);
    while (n < 0 && errno == EINTR);
    if (n > 0) {
      koniec_ = static_cast<uint32_t>(n);
      c = dane_[poczatek_++];
      return 1;
    }
    // Nothing came: either the position is the end, or the read failed (a handle not
    // open for reading, a position beyond the end, an I/O error).
    return KoniecPliku(fd_) ? 0 : -1;
  }

  int fd_;
  BuforOdczytu *bufor_;
  unsigned char *dane_ = nullptr;
  uint32_t rozmiar_ = 0;
  uint32_t poczatek_ = 0;
  uint32_t koniec_ = 0;
  bool ma_pozycje_ = true;
  unsigned char chwilowy_[RozmiarChwilowy];
};

}  // namespace

bool LiniaZakonczona = false;

bool Moje_feof(int handle) {
  if (handle < 0) return true;
  if (NieprzeczytaneWBuforze(handle)) return false;
  return KoniecPliku(handle);
}

bool OdczytanoZPlikuLinie(int handle, char *line) {
  ZerowanieNapisu(line);
  // An empty line end would never end a line; the files then go by CR LF.
  const char *koniecLinii = KoniecLinii[0] ? KoniecLinii : "\r\n";
  const size_t dlKonca = strnlen(koniecLinii, NajdluzszyNapis);

  // The text so far, and at its end the bytes that match the beginning of the line end
  // (k of them), which become text when the match breaks.
  char tekst[2 * RozmiarNapisu];
  size_t dl = 0;
  size_t k = 0;
  bool zakonczona = false;
  Zrodlo zrodlo(handle);
  // A line counts once any byte of it was taken, however the read ends.
  struct Licznik {
    int fd;
    bool wziety = false;
    ~Licznik() {
      if (wziety) PoliczenieLinii(fd);
    }
  } licznik{handle};
  const auto poczatekKonca = static_cast<unsigned char>(koniecLinii[0]);
  for (;;) {
    if (k == 0) {
      // The common case, ordinary text, in runs; the same as the byte steps below.
      size_t zuzyte;
      dl += zrodlo.Tekst(poczatekKonca, tekst + dl, RozmiarNapisu - dl, zuzyte);
      if (zuzyte > 0) {
        LiniaZakonczona = false;
        licznik.wziety = true;
      }
      if (dl > NajdluzszyNapis) return false;
    }
    unsigned char c;
    int wynik = zrodlo.Bajt(c);
    if (wynik == 0) break;
    LiniaZakonczona = false;
    if (wynik < 0) break;
    licznik.wziety = true;
    if (c == static_cast<unsigned char>(koniecLinii[k])) {
      tekst[dl + k] = static_cast<char>(c);
      if (++k == dlKonca) {
        LiniaZakonczona = true;
        k = 0;
        zakonczona = true;
        break;
      }
      continue;
    }
    // A zero byte adds nothing; any other byte joins the pending bytes as text.
    if (c != 0) tekst[dl + k++] = static_cast<char>(c);
    dl += k;
    k = 0;
    if (dl > NajdluzszyNapis) return false;  // the position stays just after this byte
  }
  dl += k;  // a line end begun just before the end of the file stays in the text
  // 255 characters and a lone CR at the very end of the file: too long, like any other.
  if (dl > NajdluzszyNapis) return false;
  std::memcpy(line, tekst, dl);
  return zakonczona || dl > 0;
}

bool OdczytanoZPlikuKonkretnaLinie(int handle, char mark, char *line, uint8_t *wrongLine) {
  uint8_t zbedny;
  if (!wrongLine) wrongLine = &zbedny;
  for (;;) {
    if (!OdczytanoZPlikuLinie(handle, line)) {
      *wrongLine = 0;
      return false;
    }
    if (line[0] == '\0') continue;
    if (line[0] == mark) {
      // The rest of the buffer is zero already: moving the text and its terminator will do.
      std::memmove(line, line + 1, std::strlen(line));
      *wrongLine = 0;
      return true;
    }
    if (line[0] == ZnakKomentarza) continue;
    ZerowanieNapisu(line);
    *wrongLine = 1;
    return false;
  }
}

bool OdczytanoZPlikuLinieDanych(int handle, char *line, uint8_t *wrongLine) {
  if (!OdczytanoZPlikuKonkretnaLinie(handle, ZnakDanych, line, wrongLine)) return false;
  if (RaportLiczbyLiniiHak) RaportLiczbyLiniiHak(handle, KierunekWejscie);
  return true;
}

bool OdczytanoZPlikuLinieNaglowka(int handle, char *line, uint8_t *wrongLine) {
  return OdczytanoZPlikuKonkretnaLinie(handle, ZnakNaglowka, line, wrongLine);
}
