// Lines appended to a log that other programs (and other runs) append to as well:
// each line whole or not at all, each on a line of its own, and on the disk before it
// counts as written.
#pragma once

#include <string_view>

namespace cli {

// Appends line (its line end included) to the log open at fd (O_RDWR | O_APPEND): in
// one write, after a line end of its own when the log does not end with one (a line
// that a full disk or a crash cut short stays, and the next line does not glue onto
// it), then fdatasync. A write that moves only part of the line is taken back, so the
// log never ends with a part of this line. Writers of the log that use this function
// take turns (flock). False, with errno, when the line is not in the log or did not
// reach the disk.
bool AppendLine(int fd, std::string_view line);

}  // namespace cli
