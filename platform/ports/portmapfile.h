// The text of a port map file, as a person writes it:
//
//   # the reader at the counter
//   COM1 = /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0
//   COM2 = rfc2217://10.0.0.7:4001
//
// One port a line, COM1 to COM255 in any case, "=", the value (what MORVIDT_COM<n>
// would hold) up to the end of the line, blanks around either trimmed. A line whose
// first non-blank is "#" is a comment; blank lines are nothing. A "#" after a value
// belongs to the value: a path may hold one. A second line for the same port is a
// mistake, not an override, since one of the two would be silently wrong.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace portmap {

struct FileEntry {
  unsigned port = 0;
  std::string value;
  unsigned line = 0;
};

struct MapText {
  std::vector<FileEntry> entries;
  unsigned badLine = 0;  // the first line that is none of the above; 0 when none is
  std::string problem;   // what is wrong with it
};

MapText ParseMapText(std::string_view text);

// The text with port's line set to value: the port's line replaced where there is
// one (comments and other lines kept as they are), else a line added at the end.
std::string WithEntry(std::string_view text, unsigned port, const std::string &value);

}  // namespace portmap
