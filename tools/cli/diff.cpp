#include "tools/cli/diff.h"

#include <cstring>

#include "tools/cli/messages.h"

namespace cli {

namespace {

// A column as wide as a record, and two spaces.
std::string Column(std::string text, size_t width) {
  // Longer text stays whole, as the unsigned subtraction would wrap; "record 1" in width 14 gets 6
  // spaces, then the 2 below.
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text + "  ";
}

}  // namespace

std::string Differences(const CardData &file, const std::string &fileName, bool terminal) {
  // A record from a backup may hold any bytes, zero bytes too: every one is compared,
  // and shown as the card's are.
  auto shown = [terminal](const char *bytes) {
    const std::string_view record(bytes, std::strlen(bytes));
    return terminal ? ForTerminal(record) : std::string(record);
  };
  auto shownRecord = [terminal](const char *bytes) {
    const std::string_view record(bytes, DlugoscRekordu);
    return terminal ? ForTerminal(record) : std::string(record);
  };
  constexpr size_t FieldWidth = 14;  // "network number"
  std::string lines;
  if (std::strcmp(NrSieciTekst, file.nrSieci) != 0)
    lines += Column("network number", FieldWidth) + Column(shown(NrSieciTekst), DlugoscRekordu) +
             shown(file.nrSieci) + "\n";
  for (int i = 0; i < LiczbaRekordow; ++i) {
    if (std::memcmp(Rekordy[i], file.rekordy[i], DlugoscRekordu) == 0) continue;
    lines += Column("record " + std::to_string(i + 1), FieldWidth) +
             Column(shownRecord(Rekordy[i]), DlugoscRekordu) + shownRecord(file.rekordy[i]) + "\n";
  }
  if (lines.empty()) return lines;
  return Column("field", FieldWidth) + Column("card", DlugoscRekordu) + Printable(fileName) + "\n" +
         lines;
}

}  // namespace cli
