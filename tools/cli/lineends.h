// Card files edited on Linux (nano, sed, a script's echo) end their lines in LF alone,
// where the data file's reader wants CR LF and would take the whole file for one
// over-long line. The write command loads such a file through a copy in memory whose
// lines end in CR LF; the file itself is not touched.
#pragma once

#include <string>

namespace cli {

// An anonymous in-memory file that holds the named file with every LF not preceded by
// CR turned into CR LF; its lines already ending in CR LF stay as they are, so a file
// of mixed line ends reads as the same card as one written by the editor. The file is
// opened like any data file (so its share locks apply). Returns the descriptor and
// sets path to a name that opens it; -1 when the file cannot be opened or read, in
// which case the caller loads the file itself and its loader says why.
int CrLfCopy(const std::string &name, std::string &path);

}  // namespace cli
