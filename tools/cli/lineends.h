// Card files edited on Linux (nano, sed, a script's echo) end their lines in LF alone,
// where the data file's reader wants CR LF and would take the whole file for one
// over-long line. The commands load such a file through a copy in memory whose lines
// end in CR LF; the file itself is not touched.
#pragma once

#include <string>

namespace cli {

// An anonymous in-memory file that holds bytes with every LF not preceded by CR turned
// into CR LF; lines already ending in CR LF stay as they are, so a file of mixed line
// ends reads as the same card as one written by the editor. Returns the descriptor and
// sets path to a name that opens it (through /proc); -1 when it could not be made.
int CrLfCopy(const std::string &bytes, std::string &path);

}  // namespace cli
