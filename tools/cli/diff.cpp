/*
 * Compares the global card data, which must already hold the card just read, with the caller's
 * copy of the file's data, gathering differing rows before any heading.
 */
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
  auto shown = [terminal](const char *bytes) {
    return terminal ? ForTerminal(bytes) : std::string(bytes);
  };
  constexpr size_t FieldWidth = 14;  // "network number"
  std::string lines;
  if (std::strcmp(NrSieciTekst, file.nrSieci) != 0)
    lines += Column("network number", FieldWidth) + Column(shown(NrSieciTekst), DlugoscRekordu) +
             file.nrSieci + "\n";
  for (int i = 0; i < LiczbaRekordow; ++i) {
    if (std::strcmp(Rekordy[i], file.rekordy[i]) == 0) continue;
    lines += Column("record " + std::to_string(i + 1), FieldWidth) +
             Column(shown(Rekordy[i]), DlugoscRekordu) + file.rekordy[i] + "\n";
  }
  // No heading here: the caller takes an empty result as equality and exits with 0.
  if (lines.empty()) return lines;
  return Column("field", FieldWidth) + Column("card", DlugoscRekordu) + Printable(fileName) + "\n" +
         lines;
}

}  // namespace cli
