/*
 * Turns the card data held in the globals NrSieciTekst and Rekordy into a backup's text and back.
 * BackupForm writes the text, and IsBackupForm recognises it by its title line, so that a caller
 * can choose the loader. LoadBackupForm takes the lines one by one from Lines and fills local
 * buffers, which reach the globals only once the sixteenth record has passed. A refused text
 * therefore leaves the card data as it was.
 */
#include "tools/cli/backupform.h"

#include <cstring>
#include <string_view>

#include "editor/stan.h"
#include "support/kodywyniku.h"

namespace cli {

namespace {

constexpr std::string_view HexPrefix = "hex:";
constexpr char HexDigits[] = "0123456789abcdef";

bool Digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The form's lines, one at a time, with their numbers; the line end (LF, CR LF) goes.
class Lines {
 public:
  // Keeps a reference, and Next hands out views into the same string: it must outlive both.
  explicit Lines(const std::string &bytes) : bytes_(bytes) {}
  // The next line that is neither empty nor a comment; false at the end.
  bool Next(std::string_view &line) {
    while (at_ < bytes_.size()) {
      size_t end = bytes_.find('\n', at_);
      if (end == std::string::npos) end = bytes_.size();
      line = std::string_view(bytes_).substr(at_, end - at_);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // For a last line without LF this lands one past the size, which the loop's < takes as the
      // end. Skipped lines are counted as well, so the number matches the one an editor shows.
      at_ = end + 1;
      ++number_;
      if (!line.empty() && line[0] != ';') return true;
    }
    return false;
  }
  uint32_t Number() const { return number_; }

 private:
  const std::string &bytes_;
  size_t at_ = 0;
  uint32_t number_ = 0;
};

// Its result is always false, so a caller can return it directly. At the end of the text the
// number is that of the last line there was; for an empty text it is 0 and the prefix is left out.
bool Fail(uint8_t kod, const Lines &lines, const std::string &what, uint8_t &numer, std::string &reason) {
  numer = kod;
  reason = (lines.Number() > 0 ? "line " + std::to_string(lines.Number()) + ": " : std::string()) + what +
           " (a backup of morvidt-cli)";
  return false;
}

}  // namespace

bool RecordsAreDigits() {
  // The strlen test catches a zero byte among the 13 and a missing terminator after them.
  for (const auto &rekord : Rekordy)
    if (std::strlen(rekord) != DlugoscRekordu || !Digits(rekord)) return false;
  return true;
}

std::string BackupForm() {
  std::string text = std::string("#") + BackupFormTitle + "\r\n#\r\n#\r\n$" + NrSieciTekst + "\r\n";
  for (int i = 0; i < LiczbaRekordow; ++i) {
    const std::string_view rekord(Rekordy[i], DlugoscRekordu);
    text += "$" + std::to_string(i + 1) + "\t";
    if (Digits(rekord)) {
      text += rekord;
    } else {
      text += HexPrefix;
      // Unsigned, or a byte from 0x80 up could give a negative index: 0xC5 gives digits 12 and 5,
      // written "c5".
      for (unsigned char b : rekord) {
        text += HexDigits[b >> 4];
        text += HexDigits[b & 15];
      }
    }
    text += "\r\n";
  }
  return text;
}

bool IsBackupForm(const std::string &bytes) {
  Lines lines(bytes);
  std::string_view first;
  return lines.Next(first) && first.size() > 1 && first[0] == '#' && first.substr(1) == BackupFormTitle;
}

bool LoadBackupForm(const std::string &bytes, uint8_t &numer, std::string &reason) {
  Lines lines(bytes);
  std::string_view line;
  for (int i = 0; i < 3; ++i)
    if (!lines.Next(line) || line[0] != '#') return Fail(Wynik::NiepoprawnyFormatWe, lines, "three # lines first", numer, reason);

  if (!lines.Next(line) || line[0] != '$') return Fail(Wynik::NiepoprawnyFormatWe, lines, "the network number's $ line", numer, reason);
  const std::string_view nr = line.substr(1);
  // The length is tested before stoi, which thus never sees a number too big for it. "0" and "15"
  // pass; "16", "07" and an empty field do not.
  if (!Digits(nr) || nr.size() > 2 || std::stoi(std::string(nr)) > 15 || (nr.size() == 2 && nr[0] == '0'))
    return Fail(Wynik::NiepoprawneDaneWe, lines, "the network number is 0 to 15", numer, reason);
  char nrSieci[sizeof NrSieciTekst] = {};
  std::memcpy(nrSieci, nr.data(), nr.size());

  char rekordy[LiczbaRekordow][DlugoscRekordu + 1] = {};
  for (int n = 1; n <= LiczbaRekordow; ++n) {
    // The TAB is part of the mark, so "$1" does not match the line of "$10".
    const std::string mark = "$" + std::to_string(n) + "\t";
    if (!lines.Next(line) || !line.starts_with(mark))
      return Fail(Wynik::NiepoprawnyFormatWe, lines, "record " + mark.substr(0, mark.size() - 1) + " and a TAB", numer, reason);
    std::string_view field = line.substr(mark.size());
    char *rekord = rekordy[n - 1];
    if (field.size() == DlugoscRekordu && Digits(field)) {
      std::memcpy(rekord, field.data(), DlugoscRekordu);
      continue;
    }
    // 4 + 2 * 13 = 30 characters exactly, so the pairs read below stay inside the field.
    if (!field.starts_with(HexPrefix) || field.size() != HexPrefix.size() + 2 * DlugoscRekordu)
      return Fail(Wynik::NiepoprawnyFormatWe, lines, "a record is 13 digits or hex: and 26 hex digits", numer, reason);
    field.remove_prefix(HexPrefix.size());
    for (int k = 0; k < DlugoscRekordu; ++k) {
      const int high = HexValue(field[2 * k]), low = HexValue(field[2 * k + 1]);
      if (high < 0 || low < 0)
        return Fail(Wynik::NiepoprawneDaneWe, lines, "a record in hex holds a character that is no hex digit", numer, reason);
      rekord[k] = static_cast<char>(high * 16 + low);
    }
  }
  // Nothing after this point can fail, so the number and the records change together.
  std::memcpy(NrSieciTekst, nrSieci, sizeof nrSieci);
  std::memcpy(Rekordy, rekordy, sizeof rekordy);
  return true;
}

}  // namespace cli
