// The commands of morvidt-cli, each the sequence of the window's command built from
// the same editor steps; only where the result goes differs.
#include "tools/cli/cli.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "editor/komunikaty.h"
#include "editor/kroki.h"
#include "editor/odczyt.h"
#include "editor/plikdanych.h"
#include "editor/stan.h"
#include "editor/zapis.h"
#include "morvidt.h"
#include "support/kodywyniku.h"
#include "tools/cli/interrupt.h"
#include "tools/cli/lineends.h"
#include "tools/cli/messages.h"
#include "tools/cli/options.h"

namespace cli {

namespace {

// The port every card command opens. Once a signal has arrived no port opens any
// more: the reader link refuses port 0, and the command ends at its first step.
class PortSource {
 public:
  PortSource(uint8_t port, const InterruptWatch &watch)
      : previous_(UstawienieZrodlaNumeruPortu(
            [port, &watch] { return watch.Signal() != 0 ? uint8_t{0} : port; })) {}
  ~PortSource() { UstawienieZrodlaNumeruPortu(std::move(previous_)); }
  PortSource(const PortSource &) = delete;
  PortSource &operator=(const PortSource &) = delete;

 private:
  ZrodloNumeruPortu previous_;
};

// The network number text of a loaded file as a number, as the window's spin edit
// takes it: blanks, a sign and digits, nothing after them. The file's check has
// already held its leading number to 0..15.
bool NumerSieciZTekstu(const char *tekst, int &nrSieci) {
  char *koniec = nullptr;
  long n = std::strtol(tekst, &koniec, 10);
  if (koniec == tekst || *koniec != '\0') return false;
  nrSieci = static_cast<int>(n);
  return true;
}

// The card data in the data file's format, as bytes.
bool TekstKarty(std::string &tekst) {
  int plik = memfd_create("morvidt-card", MFD_CLOEXEC);
  if (plik < 0) return false;
  bool dobrze = ZapisanieDanychDoOtwartegoPliku(plik) && lseek(plik, 0, SEEK_SET) == 0;
  char bufor[4096];
  ssize_t n;
  while (dobrze && (n = read(plik, bufor, sizeof bufor)) != 0) {
    if (n < 0) dobrze = errno == EINTR;
    else tekst.append(bufor, static_cast<size_t>(n));
  }
  close(plik);
  return dobrze;
}

// "Zapisz" without the window: the card data comes from a data file, checked as the
// file load checks it and then as the window checks its fields. Its lines may end in
// LF alone (lineends.h).
bool Zapis(const Options &o, const InterruptWatch &watch, uint8_t &wynik) {
  const std::string nazwa = o.hasFile ? o.file : NazwaPlikuDanych;
  std::string kopia;
  int plikKopii = CrLfCopy(nazwa, kopia);
  bool wczytano = WczytanieDanychZPliku(plikKopii >= 0 ? kopia.c_str() : nazwa.c_str());
  if (plikKopii >= 0) close(plikKopii);
  if (!wczytano) {
    wynik = FileFailure(KodBledu, nazwa);
    return false;
  }
  int nrSieci = 0;
  if (!NumerSieciZTekstu(NrSieciTekst, nrSieci)) {
    wynik = FileFailure(NumerBledu(Wynik::NiepoprawneDaneWe), nazwa);
    return false;
  }
  std::string teksty[LiczbaRekordow];
  std::string_view pola[LiczbaRekordow];
  for (int k = 0; k < LiczbaRekordow; ++k) {
    teksty[k] = Rekordy[k];
    pola[k] = teksty[k];
  }
  if (!PrzyjetoDaneKarty(nrSieci, pola)) return false;
  if (watch.Signal() != 0) return false;
  return ZapisanoKarteIPlik();
}

// The port opening and status test with which every card command starts.
bool Status() {
  if (OtwarciePortuCzytnika()) return true;
  PokazanieBledu();
  return false;
}

// The verdict, then where the port map pointed and the device found there.
uint8_t WynikStatusu(uint8_t port) {
  char linia[128];
  std::snprintf(linia, sizeof linia, "port %u: reader present, card present and accessible (status byte 0x%02X)\n",
                static_cast<unsigned>(port), static_cast<unsigned>(BajtStatusu));
  return WriteAll(STDOUT_FILENO, linia + PortLines()) ? 0 : FileFailure(NumerBleduWyjscia, "standard output");
}

// Where "Odczytaj" fills the window, the card goes to standard output or to a file.
uint8_t WynikOdczytu(const Options &o) {
  if (o.hasFile) {
    if (!ZapisanieDanychDoPliku(o.file.c_str())) return FileFailure(KodBledu, o.file);
    return 0;
  }
  std::string tekst;
  if (!TekstKarty(tekst) || !WriteAll(STDOUT_FILENO, isatty(STDOUT_FILENO) ? ForTerminal(tekst) : tekst))
    return FileFailure(NumerBleduWyjscia, "standard output");
  return 0;
}

const char *SkutekPrzerwania(Command c) {
  switch (c) {
    case Command::Read: return "nothing was saved";
    case Command::Write: return "morvidt.txt is unchanged; the card may be partly written";
    case Command::Status: break;
  }
  return "";
}

}  // namespace

int Main(int argc, char **argv) {
  Options o;
  std::string error;
  switch (ParseOptions(argc, argv, o, error)) {
    case Parsed::Help:
      return WriteAll(STDOUT_FILENO, std::string(Synopsis) + Details) ? 0 : NumerBleduWyjscia;
    case Parsed::Bad: {
      std::string linia = "morvidt-cli: " + error + "\n" + Synopsis + "Try 'morvidt-cli --help' for more.\n";
      WriteAll(STDERR_FILENO, linia);
      return ExitUsage;
    }
    case Parsed::Run:
      break;
  }

  InterruptWatch watch;  // first: the port's workers inherit its signal mask
  TerminalMessages messages(watch);
  PortSource port(o.port, watch);
  ZerowanieStanuEdytora();

  uint8_t wynik = 0;
  bool dobrze = false;
  switch (o.command) {
    case Command::Read: dobrze = OdczytanoKarte(); break;
    case Command::Write: dobrze = Zapis(o, watch, wynik); break;
    case Command::Status: dobrze = Status(); break;
  }
  OdinicjowanoPortSzeregowyDlaDKW();

  if (!dobrze && wynik == 0) wynik = messages.Numer();
  // A command that got to its end stands; one cut short, or a card read not yet put
  // out, ends here.
  if (int sygnal = watch.Signal(); sygnal != 0 && (!dobrze || o.command == Command::Read)) {
    std::string linia = "morvidt-cli: stopped by a signal; the port is closed";
    if (const char *skutek = SkutekPrzerwania(o.command); *skutek) linia.append(", ").append(skutek);
    WriteAll(STDERR_FILENO, linia + "\n");
    return ExitInterrupted + sygnal;
  }
  if (!dobrze) {
    // The status of a port that opened, but whose reader or card failed, still says
    // which device it was (a port that did not open has its reason under the message).
    if (o.command == Command::Status && wynik != NumerBleduPortu) WriteAll(STDOUT_FILENO, PortLines());
    return wynik;
  }
  switch (o.command) {
    case Command::Read: return WynikOdczytu(o);
    case Command::Status: return WynikStatusu(o.port);
    case Command::Write: break;
  }
  return 0;
}

}  // namespace cli
