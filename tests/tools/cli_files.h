// Card data files and expected message lines shared by the morvidt-cli tests.
#pragma once

#include <string>

#include "editor/stan.h"
#include "platform/text/cp1250.h"

namespace clitest {

// The data file's twenty lines for a card, as the editor writes them.
inline std::string CardFile(int net, const std::string (&records)[LiczbaRekordow]) {
  std::string s = "#\r\n#\r\n#\r\n$" + std::to_string(net) + "\r\n";
  for (int i = 0; i < LiczbaRekordow; ++i) s += "$" + std::to_string(i + 1) + "\t" + records[i] + "\r\n";
  return s;
}

// A message line on standard error: caption and text (Windows-1250) in UTF-8, then
// the file named, if any.
inline std::string Line(const std::string &caption, const std::string &text, const std::string &file = "") {
  std::string s = cp1250::ToUtf8(caption) + ": " + cp1250::ToUtf8(text);
  if (!file.empty()) s += ": " + file;
  return s + "\n";
}

// A data file that fails to load for its layout: three data lines where seventeen belong.
inline const std::string kOldFile = "#\r\n#\r\n#\r\n$3\r\n$1\t0000000000001\r\n";

}  // namespace clitest
