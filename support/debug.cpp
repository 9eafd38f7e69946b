#include "support/debug.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int NajwiecejKawalkow = 18;
constexpr size_t NajdluzszyLiteral = 18;
constexpr size_t NajdluzszyKomunikat = 200;
constexpr size_t NajdluzszyArgument = 149;
constexpr size_t NajdluzszaNazwaPliku = 15;

constexpr char Znacznik[] = "***DEBUG*";
constexpr char LogDomyslny[] = "debug.txt";
constexpr char ZaDuzoKawalkow[] = "ERROR: funkcji Printf, za duzo parametrow !!!";

// One conversion with the literal text after it. The leading literal text of a format
// is a piece with the conversion 0.
struct Kawalek {
  char konwersja;
  uint8_t szerokosc;
  char literal[NajdluzszyLiteral + 1];
};

// A bounded text: appending past the capacity drops the rest.
template <size_t N>
struct Tekst {
  char znaki[N + 1] = {};
  size_t dlugosc = 0;

  void Dopisz(const char *s, size_t n) {
    n = n < N - dlugosc ? n : N - dlugosc;
    std::memcpy(znaki + dlugosc, s, n);
    dlugosc += n;
    znaki[dlugosc] = '\0';
  }
  void Dopisz(const char *s) { Dopisz(s, std::strlen(s)); }
};

// Cuts the format into pieces. Returns the number of pieces, or NajwiecejKawalkow + 1
// as soon as there are too many.
int PocieciePlanu(const char *format, Kawalek *kawalki) {
  int n = 0;
  const char *p = format;
  while (*p != '\0') {
    if (n == NajwiecejKawalkow) return n + 1;
    Kawalek &k = kawalki[n++];
    k.konwersja = 0;
    k.szerokosc = 0;
    if (*p == '%') {
      ++p;
      // A lone "%" at the end is a conversion like any unknown one.
      k.konwersja = *p != '\0' ? *p++ : '%';
      if (k.konwersja == 'd' || k.konwersja == 's') {
        for (int i = 0; i < 2 && *p >= '0' && *p <= '9'; ++i, ++p) {
          k.szerokosc = static_cast<uint8_t>(k.szerokosc * 10 + (*p - '0'));
        }
      }
    }
    size_t dlugosc = std::strcspn(p, "%");
    const size_t kopia = dlugosc < NajdluzszyLiteral ? dlugosc : NajdluzszyLiteral;
    std::memcpy(k.literal, p, kopia);
    k.literal[kopia] = '\0';
    p += dlugosc;
  }
  return n;
}

// Appends `text` and one line end to the log file, every LF written as CR LF, in one
// write so that traces of several processes in one directory do not interleave. A
// file that cannot be opened is skipped silently.
void DopisanieDoLogu(const char *nazwa, const char *text) {
  char bufor[2 * (NajdluzszyKomunikat + 1)];
  size_t n = 0;
  for (const char *p = text;; ++p) {
    const char c = *p != '\0' ? *p : '\n';
    if (c == '\n') bufor[n++] = '\r';
    bufor[n++] = c;
    if (*p == '\0') break;
  }
  const int fd = open(nazwa, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return;
  for (size_t zapisano = 0; zapisano < n;) {
    const ssize_t r = write(fd, bufor + zapisano, n - zapisano);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    zapisano += static_cast<size_t>(r);
  }
  close(fd);
}

int NaWyjscie(const char *text) {
  const size_t n = std::strlen(text);
  std::fwrite(text, 1, n, stdout);
  std::fflush(stdout);
  return static_cast<int>(n);
}

const char *TekstZListy(void *kontekst) { return va_arg(*static_cast<va_list *>(kontekst), const char *); }

int LiczbaZListy(void *kontekst) { return va_arg(*static_cast<va_list *>(kontekst), int); }

}  // namespace

int PrintfZArgumentow(const char *format, const ArgumentyPrintf &argumenty) {
  if (format == nullptr) format = "";
  Tekst<NajdluzszaNazwaPliku> nazwa;
  nazwa.Dopisz(LogDomyslny);
  Tekst<NajdluzszyKomunikat> komunikat;
  komunikat.Dopisz(Znacznik);

  if (std::strchr(format, '%') == nullptr) {
    komunikat.Dopisz(format);
    const int n = NaWyjscie(komunikat.znaki);
    DopisanieDoLogu(nazwa.znaki, komunikat.znaki);
    return n;
  }

  Kawalek kawalki[NajwiecejKawalkow];
  const int liczbaKawalkow = PocieciePlanu(format, kawalki);
  if (liczbaKawalkow > NajwiecejKawalkow) return NaWyjscie(ZaDuzoKawalkow);

  for (int i = 0; i < liczbaKawalkow; ++i) {
    const Kawalek &k = kawalki[i];
    switch (k.konwersja) {
      case 0:
        break;
      case 's': {
        Tekst<NajdluzszyArgument> argument;
        const char *s = argumenty.tekst(argumenty.kontekst);
        argument.Dopisz(s != nullptr ? s : "");
        komunikat.Dopisz(argument.znaki);
        break;
      }
      case 'd': {
        char liczba[12];
        komunikat.Dopisz(LiczbaNaTekst(argumenty.liczba(argumenty.kontekst), liczba, k.szerokosc));
        break;
      }
      case 'c': {
        // The message is a zero-terminated text: a zero character adds nothing.
        const char c = static_cast<char>(argumenty.liczba(argumenty.kontekst));
        if (c != '\0') komunikat.Dopisz(&c, 1);
        break;
      }
      case 'F': {
        // The argument names a file beside "debug.txt": a "/" could lead it out of the
        // current directory, so it is left out.
        const char *s = argumenty.tekst(argumenty.kontekst);
        for (; s != nullptr && *s != '\0'; ++s) {
          if (*s != '/') nazwa.Dopisz(s, 1);
        }
        continue;
      }
      default:
        continue;
    }
    komunikat.Dopisz(k.literal);
  }

  const int n = NaWyjscie(komunikat.znaki);
  DopisanieDoLogu(nazwa.znaki, komunikat.znaki);
  // A pause on a console: the trace waits for Enter.
  std::getchar();
  std::fflush(stdout);
  DopisanieDoLogu(nazwa.znaki, "\n");
  return n;
}

int Printf(const char *format, ...) {
  va_list lista;
  va_start(lista, format);
  const ArgumentyPrintf argumenty{TekstZListy, LiczbaZListy, &lista};
  const int n = PrintfZArgumentow(format, argumenty);
  va_end(lista);
  return n;
}

char *LiczbaNaTekst(int32_t value, char *text, uint8_t width) {
  char *p = text;
  if (value == 0 && width == 0) {
    std::strcpy(text, "0");
    return text;
  }
  // The magnitude in unsigned arithmetic, so that the most negative value has one too.
  uint32_t reszta = static_cast<uint32_t>(value);
  if (value < 0) {
    *p++ = '-';
    reszta = 0u - reszta;
  }
  bool pisane = false;
  uint32_t rzad = 1000000000;
  for (int pozycja = 10; pozycja >= 1; --pozycja, rzad /= 10) {
    const uint32_t cyfra = reszta / rzad;
    reszta %= rzad;
    if (cyfra != 0) pisane = true;
    if (pisane || pozycja <= width) *p++ = static_cast<char>('0' + cyfra);
  }
  *p = '\0';
  return text;
}

uint32_t IdentyfikatorProcesu() { return static_cast<uint32_t>(getpid()); }
