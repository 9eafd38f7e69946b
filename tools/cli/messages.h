// The editor's message boxes on a terminal: one line on standard error, caption and
// text in the terminal's encoding, and the message's number kept for the exit status.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win/messagebox.h"
#include "support/kodywyniku.h"

namespace cli {

class InterruptWatch;

// The numbers of the write command's own messages, which the shared numbering of
// results has no number for; they lie above it (Wynik::Najwyzszy), so that no status
// of this tool means one thing here and another in that numbering.
constexpr uint8_t NumerKomunikatuNumeruSieci = Wynik::Najwyzszy + 1;   // network number out of range
constexpr uint8_t NumerKomunikatuRekordu = Wynik::Najwyzszy + 2;       // a record is not 13 digits
constexpr uint8_t NumerWeryfikacjiNumeruSieci = Wynik::Najwyzszy + 3;  // network number read back differs
constexpr uint8_t NumerWeryfikacjiRekordu = Wynik::Najwyzszy + 4;      // a record read back differs
// The reader went away while the card was being written: a status of its own, since
// the card may now be partly written (the tool's other outcomes are +5 to +8, cli.h).
constexpr uint8_t NumerUtratyCzytnikaPodczasZapisu = Wynik::Najwyzszy + 9;
// "błąd zapisu do p.wy.": standard output.
constexpr uint8_t NumerBleduWyjscia = Wynik::BladZapisuWy;
// A failure shown without a number: EX_SOFTWARE of sysexits.h, a number the shared
// numbering does not use.
constexpr uint8_t NumerBleduWewnetrznego = 70;
constexpr uint8_t NumerBleduPortu = Wynik::NiezainicjowanyPortCzytnika;  // "Nie zainicjowano portu dla czytnika"

// The number of a failure message shown now: the write command's own by its text,
// otherwise the editor's last result, KodBledu.
uint8_t NumerKomunikatu(const char *text);

// Installs itself as the message-box handler for its lifetime. Failures shown after a
// signal has arrived are the interruption's own doing and are not shown. A port that
// did not open gets the system's reason on a second line (PrintPortReason), and so does
// a reader that went away (PrintGoneReason).
class TerminalMessages {
 public:
  explicit TerminalMessages(const InterruptWatch &watch);
  ~TerminalMessages();
  TerminalMessages(const TerminalMessages &) = delete;
  TerminalMessages &operator=(const TerminalMessages &) = delete;

  // The number of the last failure shown; NumerBleduWewnetrznego when none was.
  uint8_t Numer() const { return numer_ != 0 ? numer_ : NumerBleduWewnetrznego; }
  // Forgets the failures shown so far (before the next card of a stack).
  void Forget() { numer_ = 0; }

 private:
  vcl::MessageBoxHandler previous_;
  uint8_t numer_ = 0;
};

// One line on standard error: caption and text (Windows-1250) in the terminal's
// encoding, then `suffix` as it is (a file name from the command line).
void PrintMessage(const char *caption, const char *text, std::string_view suffix = {});

// The system's reason why the reader's port did not open: the port-map value and what
// went wrong, as "morvidt-cli: port 1, MORVIDT_COM1=/dev/ttyUSB9: no such device".
void PrintPortReason();

// The system's reason when the reader's device went away mid-command: the port-map
// value and what happened, as "morvidt-cli: port 1, MORVIDT_COM1=/dev/ttyUSB0: the
// device went away ...".
void PrintGoneReason();

// After a write that the reader's going away cut short: the card may be partly written,
// and how to put it back from its backup (none: say that there is none).
void PrintRestoreHint(const std::string &backup, uint8_t port);

// The port-map value and the device it resolved to, two lines for standard output;
// empty when no port was opened.
std::string PortLines();

// Text from outside (a path, a port-map value) safe for a terminal: control bytes
// become '?'.
std::string Printable(std::string text);

// A data file failure, with the file's name: the editor's text for the number.
// Returns the number.
uint8_t FileFailure(uint8_t numer, const std::string &name);

// Writes all of bytes to a descriptor; false when it could not.
bool WriteAll(int fd, std::string_view bytes);

// Card bytes as the terminal shows them: every control byte (TAB, CR and LF too) as
// \xHH and a backslash as \\, so that no card can send the terminal a control
// sequence and every byte shows; the rest in the terminal's encoding.
std::string ForTerminal(std::string_view bytes);

}  // namespace cli
