/*
 * Turns the editor's message-box calls into lines on standard error and remembers the number of
 * the last failure for the exit status. While a TerminalMessages lives, a box reaches its handler,
 * which finds the number from the text, prints the line and, for a port or reader failure, adds a
 * second line built from what portmap recorded about the last opening. The Print functions all
 * send their line through WriteAll, the one place that deals with interrupted and partial writes.
 */
#include "tools/cli/messages.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "editor/komunikaty.h"
#include "editor/stan.h"
#include "editor/zapis.h"
#include "platform/ports/portmap.h"
#include "platform/text/cp1250.h"
#include "platform/trace/portopening.h"
#include "serial/comm.h"
#include "tools/cli/interrupt.h"

namespace cli {

// A message box passes only its text, so the text is compared by content with the write command's
// own messages. For another text the number is whatever KodBledu holds at that moment, so this has
// to run before a later result replaces it.
uint8_t NumerKomunikatu(const char *text) {
  const struct {
    const char *tekst;
    uint8_t numer;
  } wlasne[] = {
      {KomunikatNumeruSieci, NumerKomunikatuNumeruSieci},
      {KomunikatRekorduWirgowego, NumerKomunikatuRekordu},
      {KomunikatWeryfikacjiNumeruSieci, NumerWeryfikacjiNumeruSieci},
      {KomunikatWeryfikacjiRekordu, NumerWeryfikacjiRekordu},
      {KomunikatUtratyCzytnikaPodczasZapisu, NumerUtratyCzytnikaPodczasZapisu},
  };
  for (const auto &w : wlasne)
    if (std::strcmp(text, w.tekst) == 0) return w.numer;
  return KodBledu;
}

TerminalMessages::TerminalMessages(const InterruptWatch &watch) {
  // The handler keeps this object's address and a reference to the watch, so the watch must
  // outlive the object.
  previous_ = vcl::SetMessageBoxHandler([this, &watch](const char *text, const char *caption, unsigned flags) {
    const bool failure = (flags & vcl::MB_ICONERROR) != 0;
    // Returning before numer_ is set keeps the number of an earlier failure, so the interruption
    // does not replace it.
    if (failure && watch.Aborts() && watch.Signal() != 0) return vcl::IDOK;
    if (failure) numer_ = NumerKomunikatu(text);
    PrintMessage(caption, text);
    if (failure && numer_ == NumerBleduPortu) PrintPortReason();
    if (failure && (numer_ == Wynik::UtraconyCzytnik || numer_ == NumerUtratyCzytnikaPodczasZapisu))
      PrintGoneReason();
    return vcl::IDOK;
  });
}

TerminalMessages::~TerminalMessages() { vcl::SetMessageBoxHandler(std::move(previous_)); }

void PrintMessage(const char *caption, const char *text, std::string_view suffix) {
  std::string line = cp1250::ToTerminal(caption) + ": " + cp1250::ToTerminal(text);
  if (!suffix.empty()) line.append(": ").append(suffix);
  line += '\n';
  WriteAll(STDERR_FILENO, line);
}

std::string Printable(std::string text) {
  for (char &c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

void PrintPortReason() {
  const portmap::Opening o = portmap::LastOpening();
  if (o.value.empty() && o.reason.empty()) return;  // no port opened yet
  std::string reason = o.reason;
  if (o.problem == portmap::Problem::None) {
    // It opened; setting it up for the reader failed.
    reason = "opened";
    if (!o.device.empty()) reason += " " + o.device;
    // The last error must still be that of the failed setup when this runs.
    reason += ", but setting it up failed: " + cp1250::ToTerminal(LastErrorText().c_str()) + " (error " +
              std::to_string(LastErrorCode()) + ")";
  }
  WriteAll(STDERR_FILENO, "morvidt-cli: port " + std::to_string(o.port) + ", " + Printable(portmap::Where(o)) + ": " +
                              Printable(reason) + "\n");
}

void PrintGoneReason() {
  const portmap::Opening o = portmap::LastOpening();
  std::string where = o.value.empty()
                          ? "the reader's port"
                          : "port " + std::to_string(o.port) + ", " + Printable(portmap::Where(o));
  // The device is added only when it says more than the value, as when a by-id name resolved to
  // /dev/ttyUSB0.
  if (!o.device.empty() && o.device != o.value) where += " (" + Printable(o.device) + ")";
  const std::string how = portmap::LastGoneReason();
  WriteAll(STDERR_FILENO,
           "morvidt-cli: " + where + ": the device went away mid-command (" +
               (how.empty() ? std::string("unplugged, switched off, or the network serial server's connection lost")
                            : Printable(how)) +
               ")\n");
}

void PrintRestoreHint(const std::string &backup, uint8_t port) {
  if (backup.empty()) {
    WriteAll(
        STDERR_FILENO,
        "morvidt-cli: the card may be partly written, and it has no backup; write it again once "
        "the reader is back\n");
    return;
  }
  std::string command = "morvidt-cli write";
  // Port 1 is the default of --port, so the printed command leaves it out.
  if (port != 1) command += " --port " + std::to_string(port);
  WriteAll(
      STDERR_FILENO,
      "morvidt-cli: the card may be partly written; once the reader is back, put it back as it "
      "was with: " +
          command + " '" + Printable(backup) + "'\n");
}

std::string PortLines() {
  const portmap::Opening o = portmap::LastOpening();
  if (o.value.empty() || o.problem != portmap::Problem::None) return {};
  return "port map: " + Printable(portmap::Where(o)) + "\ndevice: " + Printable(o.device.empty() ? o.value : o.device) +
         "\n";
}

uint8_t FileFailure(uint8_t numer, const std::string &name) {
  PrintMessage(TytulBledu, OpisBledu(numer), name);
  return numer;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that moves nothing counts as a failure, since retrying it could loop without end.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string ForTerminal(std::string_view bytes) {
  std::string safe;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      // Room for a backslash, x, two hex digits and the closing zero: TAB becomes \x09.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      safe += hex;
    } else if (c == '\\') {
      safe += "\\\\";
    } else {
      safe += c;
    }
  }
  // Escaping comes first, on single Windows-1250 bytes; bytes from 0x80 up pass through it and are
  // converted here.
  return cp1250::ToTerminal(safe);
}

}  // namespace cli
