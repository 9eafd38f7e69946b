// The commands of morvidt-cli, each the sequence of the window's command built from
// the same editor steps; only where the result goes differs.
#include "tools/cli/cli.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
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
#include "tools/cli/backup.h"
#include "tools/cli/backupform.h"
#include "tools/cli/cardfile.h"
#include "tools/cli/diff.h"
#include "tools/cli/interrupt.h"
#include "tools/cli/issue.h"
#include "tools/cli/messages.h"
#include "tools/cli/options.h"
#include "tools/cli/ports.h"

namespace cli {

namespace {

// The port every card command opens. Once a signal has arrived no port opens any
// more (unless the command defers signals): the reader link refuses port 0, and the
// command ends at its first step.
class PortSource {
 public:
  PortSource(uint8_t port, const InterruptWatch &watch)
      : previous_(UstawienieZrodlaNumeruPortu(
            [port, &watch] { return watch.Aborts() && watch.Signal() != 0 ? uint8_t{0} : port; })) {}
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

// The port opening and status test with which every card command starts.
bool Status() {
  if (OtwarciePortuCzytnika()) return true;
  PokazanieBledu();
  return false;
}

// The card data from a data file (default morvidt.txt), checked as the file load
// checks it and then as the window checks its fields; a backup in its own form
// (backupform.h) is the card as it was, taken as it is. Its lines may end in LF alone
// (lineends.h). False with wynik set for a file failure (its message followed by the
// reason: the line, or the size), or 0 when the check's message has been shown.
bool DaneZPliku(const Options &o, uint8_t &wynik) {
  const std::string nazwa = o.hasFile ? o.file : NazwaPlikuDanych;
  auto powod = [&nazwa](const std::string &tekst) {
    WriteAll(STDERR_FILENO, "morvidt-cli: " + Printable(nazwa) + ": " + Printable(tekst) + "\n");
  };
  std::string bajty;
  switch (ReadCardFile(nazwa, bajty)) {
    case CardFileRead::Read: break;
    case CardFileRead::CannotOpen:
      wynik = FileFailure(NumerBledu(Wynik::BladOtwarciaWe), nazwa);
      return false;
    case CardFileRead::TooLarge:
      wynik = FileFailure(NumerBledu(Wynik::NiepoprawnyFormatWe), nazwa);
      powod("larger than any card file (" + std::to_string(NajwiekszyPlikDanych >> 20) + " MiB at most); not read on");
      return false;
    case CardFileRead::ReadError:
      wynik = FileFailure(NumerBledu(Wynik::BladOtwarciaWe), nazwa);
      powod(std::strerror(errno));
      return false;
  }
  uint8_t numer = 0;
  std::string tekst;
  bool kopia = false;
  if (!LoadCardBytes(bajty, numer, tekst, kopia)) {
    wynik = FileFailure(NumerBledu(numer), nazwa);
    powod(tekst);
    return false;
  }
  if (kopia) return true;
  int nrSieci = 0;
  if (!NumerSieciZTekstu(NrSieciTekst, nrSieci)) {
    wynik = FileFailure(NumerBledu(Wynik::NiepoprawneDaneWe), nazwa);
    powod("the network number " + ForTerminal(NrSieciTekst) + " is no number");
    return false;
  }
  std::string teksty[LiczbaRekordow];
  std::string_view pola[LiczbaRekordow];
  for (int k = 0; k < LiczbaRekordow; ++k) {
    teksty[k] = Rekordy[k];
    pola[k] = teksty[k];
  }
  return PrzyjetoDaneKarty(nrSieci, pola);
}

// The card as it is, kept before it is written: read whole and saved, with the port
// opened for the write (Zapis). A card that cannot be read is not written. The card
// data is as it was on return.
bool KopiaKarty(const Options &o, const InterruptWatch &watch, uint8_t &wynik, std::string &plik) {
  CardData dane;
  dane.Keep();
  if (OdczytanieKarty() != Wynik::Sukces) {
    if (watch.Signal() == 0)
      WriteAll(STDERR_FILENO,
               "morvidt-cli: the card could not be read for its backup, so it was not written; "
               "--no-backup writes it without one\n");
    return false;
  }
  std::string powod;
  if (!SaveBackup(o.backup == Backup::Named ? o.backupFile : std::string(), plik, powod)) {
    FileFailure(Wynik::BladOtwarciaWy, plik.empty() ? "backup" : plik);
    WriteAll(STDERR_FILENO, "morvidt-cli: the backup could not be saved (" + Printable(powod) +
                                "), so the card was not written\n");
    wynik = ExitBackupNotSaved;
    return false;
  }
  dane.Restore();
  // Where it went; a standard output that cannot be written does not stop the write.
  WriteAll(STDOUT_FILENO, "backup: " + Printable(plik) + "\n");
  return true;
}

// "Zapisz" without the window: the card data comes from a data file, and the card as
// it was goes to its backup first. The port stays open from the backup's read to the
// verification's end, so that no other program takes the reader in between.
bool Zapis(const Options &o, const InterruptWatch &watch, const TerminalMessages &messages,
           uint8_t &wynik) {
  if (!DaneZPliku(o, wynik)) return false;
  if (watch.Signal() != 0) return false;
  // No reader or no card is told as the window's write tells it.
  if (!Status()) return false;
  std::string kopia;
  if (o.backup != Backup::None) {
    if (!KopiaKarty(o, watch, wynik, kopia)) return false;
    if (watch.Signal() != 0) return false;
    // The card may have been changed for another while its backup was saved.
    if (!SprawdzenieStatusuKarty()) {
      PokazanieBledu();
      return false;
    }
  }
  if (!ZapisanieKarty() || !VerifiedBytes()) {
    // Gone at the opening's status test, the reader wrote nothing; gone while the card
    // was being stored, it may have written part of it.
    if (messages.Numer() == NumerUtratyCzytnikaPodczasZapisu) PrintRestoreHint(kopia, o.port);
    return false;
  }
  // morvidt.txt holds the last card written, as a card file: a card that one cannot
  // carry (put back from a backup) leaves it as it was.
  if (!RecordsAreDigits()) {
    WriteAll(STDERR_FILENO, std::string("morvidt-cli: the card is written and verified; ") + NazwaPlikuDanych +
                                " is left as it was, as a card file cannot hold this card's records\n");
    return true;
  }
  if (!ZapisanieDanychDoPliku(NazwaPlikuDanych)) {
    vcl::MessageBox(KomunikatZapisuDoPliku, TytulBledu, vcl::MB_OK | vcl::MB_ICONERROR | vcl::MB_TASKMODAL);
    // Only the data file sets 8 once the card is being written: the card itself is
    // written and verified, and writing it again would change nothing.
    WriteAll(STDERR_FILENO, std::string("morvidt-cli: the card is written and verified; only ") + NazwaPlikuDanych +
                                " in the working directory could not be saved\n");
    return false;
  }
  vcl::MessageBox(KomunikatPoprawnegoZapisu, TytulKomunikatu, vcl::MB_OK | vcl::MB_ICONINFORMATION | vcl::MB_TASKMODAL);
  return true;
}

// The card compared with a data file: the differences, empty when there are none.
bool Porownanie(const Options &o, uint8_t &wynik, std::string &roznice) {
  if (!DaneZPliku(o, wynik)) return false;
  CardData plik;
  plik.Keep();
  if (!OdczytanoKarte()) return false;
  roznice = Differences(plik, o.hasFile ? o.file : NazwaPlikuDanych, isatty(STDOUT_FILENO) != 0);
  return true;
}

// The verdict, then where the port map pointed and the device found there.
uint8_t WynikStatusu(uint8_t port) {
  char linia[128];
  std::snprintf(linia, sizeof linia, "port %u: reader present, card present and accessible (status byte 0x%02X)\n",
                static_cast<unsigned>(port), static_cast<unsigned>(BajtStatusu));
  return WriteAll(STDOUT_FILENO, linia + PortLines()) ? 0 : FileFailure(NumerBleduWyjscia, "standard output");
}

// Where "Odczytaj" fills the window, the card goes to standard output or to a file.
// A terminal is shown every byte, escaped; a file or pipe gets the card file's bytes,
// which must read back as the same card: a record they cannot carry stops the read
// with nothing written.
uint8_t WynikOdczytu(const Options &o) {
  const bool terminal = !o.hasFile && isatty(STDOUT_FILENO) != 0;
  if (!terminal) {
    if (const std::string powod = RecordsAFileCannotCarry(); !powod.empty()) {
      FileFailure(NumerBledu(Wynik::BladZapisuWy), o.hasFile ? o.file : "standard output");
      WriteAll(STDERR_FILENO, "morvidt-cli: " + powod + "; nothing was written (on a terminal, read shows them)\n");
      return ExitRecordNotCarried;
    }
  }
  if (o.hasFile) {
    if (!ZapisanieDanychDoPliku(o.file.c_str())) return FileFailure(KodBledu, o.file);
    return 0;
  }
  std::string tekst;
  if (terminal)
    tekst = CardForTerminal();
  else if (!CardText(tekst))
    return FileFailure(NumerBleduWyjscia, "standard output");
  if (!WriteAll(STDOUT_FILENO, tekst)) return FileFailure(NumerBleduWyjscia, "standard output");
  return 0;
}

// What diff prints: the differences, or that there are none.
uint8_t WynikPorownania(const Options &o, const std::string &roznice) {
  std::string tekst = roznice;
  if (tekst.empty()) tekst = "the card equals " + Printable(o.hasFile ? o.file : NazwaPlikuDanych) + "\n";
  if (!WriteAll(STDOUT_FILENO, tekst)) return FileFailure(NumerBleduWyjscia, "standard output");
  return roznice.empty() ? 0 : ExitDiffers;
}

const char *SkutekPrzerwania(Command c) {
  switch (c) {
    case Command::Read: return "nothing was saved";
    case Command::Write: return "morvidt.txt is unchanged; the card may be partly written";
    case Command::Diff: return "nothing was compared";
    case Command::Status:
    case Command::Issue:
    case Command::Ports:
    case Command::PortsSet: break;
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
    case Parsed::Version:
      return WriteAll(STDOUT_FILENO, "morvidt-cli " MORVIDT_VERSION "\n") ? 0 : NumerBleduWyjscia;
    case Parsed::Bad:
      // One line: what is wrong, and where to look.
      WriteAll(STDERR_FILENO, "morvidt-cli: " + Printable(error) + " (try 'morvidt-cli --help')\n");
      return ExitUsage;
    case Parsed::Run:
      break;
  }
  if (o.command == Command::Ports) return ListPorts();
  if (o.command == Command::PortsSet) return SetPort(o.setPort, o.setValue);

  // First: the port's workers inherit its signal mask. A stack of cards is never
  // stopped in the middle of a card.
  InterruptWatch watch(o.command == Command::Issue ? InterruptWatch::Mode::Defer : InterruptWatch::Mode::Abort);
  TerminalMessages messages(watch);
  PortSource port(o.port, watch);
  ZerowanieStanuEdytora();

  uint8_t wynik = 0;
  if (o.command == Command::Issue) {
    int status = DaneZPliku(o, wynik) ? Issue(o, watch, messages) : wynik != 0 ? wynik : messages.Numer();
    OdinicjowanoPortSzeregowyDlaDKW();
    return status;
  }
  bool dobrze = false;
  std::string roznice;
  switch (o.command) {
    case Command::Read: dobrze = OdczytanoKarte(); break;
    case Command::Write: dobrze = Zapis(o, watch, messages, wynik); break;
    case Command::Status: dobrze = Status(); break;
    case Command::Diff: dobrze = Porownanie(o, wynik, roznice); break;
    case Command::Issue:
    case Command::Ports:
    case Command::PortsSet: break;
  }
  OdinicjowanoPortSzeregowyDlaDKW();

  if (!dobrze && wynik == 0) wynik = messages.Numer();
  // A command that got to its end stands; one cut short, or a card read not yet put
  // out, ends here.
  if (int sygnal = watch.Signal(); sygnal != 0 && (!dobrze || o.command == Command::Read || o.command == Command::Diff)) {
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
    case Command::Diff: return WynikPorownania(o, roznice);
    case Command::Write:
    case Command::Issue:
    case Command::Ports:
    case Command::PortsSet: break;
  }
  return 0;
}

}  // namespace cli
