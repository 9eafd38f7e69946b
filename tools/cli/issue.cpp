#include "tools/cli/issue.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "editor/komunikaty.h"
#include "editor/kroki.h"
#include "editor/odczyt.h"
#include "editor/plikdanych.h"
#include "editor/stan.h"
#include "editor/zapis.h"
#include "platform/text/cp1250.h"
#include "support/kodywyniku.h"
#include "tools/cli/backup.h"
#include "tools/cli/backupform.h"
#include "tools/cli/cli.h"
#include "tools/cli/interrupt.h"
#include "tools/cli/logline.h"
#include "tools/cli/messages.h"

namespace cli {

namespace {

// The end of standard input (Ctrl-D at a terminal, the writer of a pipe gone). Other
// kinds of input (/dev/null, a file) are not watched: they would end the stack before
// its first card. What is typed is read and dropped.
class InputEnd {
 public:
  InputEnd() {
    struct stat st {};
    watched_ = isatty(STDIN_FILENO) ||
               (fstat(STDIN_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)));
  }
  bool Ended() const { return ended_; }

  // Waits up to ms for input, its end or wake becoming readable.
  void Wait(int ms, int wake) {
    pollfd fds[2];
    nfds_t n = 0;
    if (watched_ && !ended_) fds[n++] = {STDIN_FILENO, POLLIN, 0};
    if (wake >= 0) fds[n++] = {wake, POLLIN, 0};
    if (poll(fds, n, ms) <= 0 || !watched_ || ended_ || fds[0].revents == 0) return;
    char chunk[256];
    ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) ended_ = true;
  }

 private:
  bool watched_ = false;
  bool ended_ = false;
};

void Say(const std::string &text) { WriteAll(STDOUT_FILENO, text + "\n"); }

bool CardFailure(uint8_t numer) {
  return numer >= Wynik::BrakKarty && numer <= Wynik::DostepDoKartyZablokowany;
}

// Why a card was refused, for the person and the log.
std::string Refusal(uint8_t numer, bool written) {
  switch (numer) {
    case NumerWeryfikacjiNumeruSieci:
      return "verification failed: the network number read back differs";
    case NumerWeryfikacjiRekordu: return "verification failed: a record read back differs";
    case Wynik::BrakKarty:
      return written ? "taken out during the write: it may be partly written"
                     : "taken out before it was written";
    case Wynik::DostepDoKartyZablokowany:
      return written ? "card locked during the write" : "card locked";
    case NumerUtratyCzytnikaPodczasZapisu:
      return "the reader went away during the write: the card may be partly written";
    case Wynik::UtraconyCzytnik:
      return written ? "the reader went away during its verification" : "the reader went away";
    default: break;
  }
  if (CardFailure(numer)) return "card of the wrong type";
  return "reader failure (" + cp1250::ToUtf8(OpisBledu(numer)) + ")" +
         (written ? ": the card may be partly written" : "");
}

class Stack {
 public:
  Stack(const Options &o, const InterruptWatch &watch, TerminalMessages &messages)
      : o_(o), watch_(watch), messages_(messages), name_(o.hasFile ? o.file : NazwaPlikuDanych) {}

  int Run();

 private:
  bool OpenLog();
  // One line: the time, the outcome, the file written, the backup ("-": none) and what
  // the card held before ("blank", or "-": cards that were not, or were not read).
  void Log(const std::string &outcome, const std::string &backup);
  bool Stopping() { return watch_.Signal() != 0 || input_.Ended(); }
  void Pause() { input_.Wait(StatusPollMilliseconds, watch_.WakeFd()); }
  // The reader's verdict now: 0 a card in and accessible, else the message number.
  uint8_t CardNow();
  // A reader failure in the middle of a card may be the card's doing: one that left
  // between a status test and the next block gets a NAK. The reader's status says.
  uint8_t Blame(uint8_t numer) {
    if (CardFailure(numer) || numer == NumerWeryfikacjiNumeruSieci ||
        numer == NumerWeryfikacjiRekordu)
      return numer;
    const uint8_t now = CardNow();
    return CardFailure(now) ? now : numer;
  }
  // Waits for a card or its removal; false when the stack ends meanwhile (end_ set
  // for a reader failure).
  bool AwaitCard();
  bool AwaitRemoval();
  // One card, once it is in.
  void Card();
  void Refuse(uint8_t numer, bool written, const std::string &backup);
  int Summary();

  const Options &o_;
  const InterruptWatch &watch_;
  TerminalMessages &messages_;
  const std::string name_;
  CardData wanted_;
  InputEnd input_;
  std::string logPath_;
  int log_ = -1;
  int logLost_ = 0;  // outcomes that did not reach the log
  bool portOpen_ = false;
  bool dataFileSaved_ = false;
  bool dataFileFailed_ = false;
  int cards_ = 0;
  int verified_ = 0;
  std::vector<std::string> refused_;
  bool blank_ = false;    // the card in hand was blank when it was read for its backup
  int end_ = 0;           // the exit status of a failure that ended the stack
  bool cardOut_ = false;  // the card in hand has already left the reader
};

bool Stack::OpenLog() {
  std::string reason;
  std::string dir = StateDirectory(reason);
  if (!dir.empty() && MakeDirectory(dir, reason)) {
    logPath_ = dir + "/" + IssueLogName;
    log_ = open(logPath_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (log_ >= 0) return true;
    reason = std::strerror(errno);
  }
  FileFailure(Wynik::BladOtwarciaWy, logPath_.empty() ? std::string(IssueLogName) : logPath_);
  WriteAll(STDERR_FILENO,
           "morvidt-cli: the log of issued cards cannot be written: " + Printable(reason) + "\n");
  return false;
}

void Stack::Log(const std::string &outcome, const std::string &backup) {
  const time_t now = time(nullptr);
  tm local{};
  char stamp[40] = "?";
  if (localtime_r(&now, &local) != nullptr)
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S %z", &local);
  std::string line = std::string(stamp) + "\t" + outcome + "\t" + Printable(name_) + "\t" +
                     (backup.empty() ? "-" : Printable(backup)) + "\t" + (blank_ ? "blank" : "-") + "\n";
  if (AppendLine(log_, line)) return;
  ++logLost_;
  if (logLost_ > 1) return;
  const int error = errno;
  FileFailure(Wynik::BladOtwarciaWy, logPath_);
  WriteAll(STDERR_FILENO, "morvidt-cli: " + Printable(logPath_) + ": the log cannot be written: " +
                              std::strerror(error) + "; the cards go on, and the summary counts the lines lost\n");
}

uint8_t Stack::CardNow() {
  bool ok = portOpen_ ? SprawdzenieStatusuKarty() : OtwarciePortuCzytnika();
  if (ok || KodBledu != Wynik::NiezainicjowanyPortCzytnika) portOpen_ = true;
  return ok ? 0 : KodBledu;
}

bool Stack::AwaitCard() {
  for (;;) {
    if (Stopping()) return false;
    uint8_t numer = CardNow();
    if (numer != Wynik::BrakKarty && !CardFailure(numer) && numer != 0) {
      PokazanieBledu();
      end_ = numer;
      return false;
    }
    if (numer != Wynik::BrakKarty) return true;
    Pause();
  }
}

bool Stack::AwaitRemoval() {
  for (;;) {
    if (Stopping()) return false;
    uint8_t numer = CardNow();
    if (numer == Wynik::BrakKarty) return true;
    if (numer != 0 && !CardFailure(numer)) {
      PokazanieBledu();
      end_ = numer;
      return false;
    }
    Pause();
  }
}

void Stack::Refuse(uint8_t numer, bool written, const std::string &backup) {
  std::string why = Refusal(numer, written);
  refused_.push_back("card " + std::to_string(cards_) + ": " + why);
  Log("refused: " + why, backup);
  Say("Card " + std::to_string(cards_) + " NOT issued: " + why + "." +
      (numer == Wynik::BrakKarty ? "" : " Take it out."));
  cardOut_ = numer == Wynik::BrakKarty;
}

void Stack::Card() {
  ++cards_;
  cardOut_ = false;
  blank_ = false;
  messages_.Forget();
  // The status test that found the card left its verdict here.
  if (KodBledu != Wynik::Sukces) {
    PokazanieBledu();
    Refuse(KodBledu, false, "");
    return;
  }
  std::string backup;
  if (o_.backup != Backup::None) {
    if (OdczytanieKarty() != Wynik::Sukces) {
      uint8_t numer = Blame(messages_.Numer());
      WriteAll(STDERR_FILENO,
               "morvidt-cli: the card could not be read for its backup, so it was not written\n");
      if (!CardFailure(numer)) {
        end_ = numer;
        refused_.push_back("card " + std::to_string(cards_) + ": " + Refusal(numer, false));
        Log("refused: " + Refusal(numer, false), "");
        return;
      }
      Refuse(numer, false, "");
      return;
    }
    blank_ = CardIsBlank();
    std::string reason;
    if (!SaveBackup({}, backup, reason)) {
      FileFailure(Wynik::BladOtwarciaWy, backup.empty() ? "backup" : backup);
      WriteAll(STDERR_FILENO, "morvidt-cli: the backup could not be saved (" + Printable(reason) +
                                  "), so the card was not written\n");
      end_ = ExitBackupNotSaved;
      refused_.push_back("card " + std::to_string(cards_) +
                         ": not written: its backup could not be saved");
      Log("refused: its backup could not be saved", "");
      return;
    }
    wanted_.Restore();
    Say("backup: " + Printable(backup));
  }

  // A signal now waits until the card is written and verified.
  if (!ZapisanieKarty() || !VerifiedBytes()) {
    uint8_t numer = Blame(messages_.Numer());
    if (numer != NumerWeryfikacjiNumeruSieci && numer != NumerWeryfikacjiRekordu &&
        !CardFailure(numer)) {
      end_ = numer;
      if (numer == NumerUtratyCzytnikaPodczasZapisu) PrintRestoreHint(backup, o_.port);
      refused_.push_back("card " + std::to_string(cards_) + ": " + Refusal(numer, true));
      Log("refused: " + Refusal(numer, true), backup);
      return;
    }
    Refuse(numer, true, backup);
    return;
  }
  ++verified_;
  Log("written and verified", backup);
  if (!dataFileSaved_ && !dataFileFailed_) {
    // morvidt.txt holds the last card written and verified, as after write; a card
    // that a card file cannot carry (from a backup) leaves it as it was.
    if (!RecordsAreDigits()) {
      dataFileSaved_ = true;
      WriteAll(STDERR_FILENO, std::string("morvidt-cli: ") + NazwaPlikuDanych +
                                  " is left as it was, as a card file cannot hold this card's records\n");
    } else if (ZapisanieDanychDoPliku(NazwaPlikuDanych)) {
      dataFileSaved_ = true;
    } else {
      dataFileFailed_ = true;
      FileFailure(KodBledu, NazwaPlikuDanych);
    }
  }
  std::string done = "Card " + std::to_string(cards_) + " written and verified";
  if (o_.count > 0)
    done += " (" + std::to_string(verified_) + " of " + std::to_string(o_.count) + ")";
  Say(done + ". Take it out.");
}

int Stack::Summary() {
  std::string s = "Cards written and verified: " + std::to_string(verified_) + "\n";
  s += "Cards refused: " + std::to_string(refused_.size()) + "\n";
  for (const std::string &r : refused_) s += "  " + r + "\n";
  s += "Log: " + Printable(logPath_);
  if (logLost_ > 0) s += " (" + std::to_string(logLost_) + (logLost_ == 1 ? " line" : " lines") + " not written)";
  s += "\n";
  WriteAll(STDOUT_FILENO, s);
  if (int signal = watch_.Signal(); signal != 0) {
    WriteAll(STDERR_FILENO, "morvidt-cli: stopped by a signal between cards; the port is closed\n");
    return ExitInterrupted + signal;
  }
  if (end_ != 0) return end_;
  if (!refused_.empty()) return ExitCardsRefused;
  if (dataFileFailed_ || logLost_ > 0) return Wynik::BladOtwarciaWy;
  return 0;
}

int Stack::Run() {
  wanted_.Keep();
  if (!OpenLog()) return Wynik::BladOtwarciaWy;
  Say("Writing " + Printable(name_) + " to cards in the reader on port " + std::to_string(o_.port) +
      ". Ctrl-D or Ctrl-C ends, between cards.");
  while (o_.count == 0 || verified_ < o_.count) {
    std::string prompt = "Put a card in the reader";
    if (o_.count > 0)
      prompt += " (" + std::to_string(verified_ + 1) + " of " + std::to_string(o_.count) + ")";
    Say(prompt + ".");
    if (!AwaitCard()) break;
    Card();
    if (end_ != 0) break;
    if (o_.count > 0 && verified_ >= o_.count) break;
    if (!cardOut_ && !AwaitRemoval()) break;
  }
  close(log_);
  return Summary();
}

}  // namespace

int Issue(const Options &o, const InterruptWatch &watch, TerminalMessages &messages) {
  Stack stack(o, watch, messages);
  return stack.Run();
}

}  // namespace cli
