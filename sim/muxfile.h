// The multiplexer file: a simulated multiplexer described as text, one statement a
// line, read as the register file is (statements.h): "#" starts a comment outside
// quotes; a text goes in double quotes when it holds spaces, with \" \\ and \xHH
// inside. Texts and file names are taken as written (UTF-8), not converted.
//
//   text "MUX8 2.1"       the answer to control frame 1, at most 12 characters
//                         (default "MORVIDT MUX8")
//   password 12345678     the access password, exactly 8 characters (default 00000000)
//   password-wanted yes   command frames get status 0x10 until control frame 3 brings
//                         the password (default no)
//   channel 3 kasa.txt    a register on channel 1 ... 8, described by a register file
//                         (sim/registerfile.h); a relative name is taken from the
//                         multiplexer file's directory. A channel without a line has
//                         no register: its commands get status 6 (no answer).
//   late 1500             every answer frame goes out this many milliseconds late,
//                         after the register's time (default 0)
//   stray 0x00,0xFF       these bytes go out at once after every frame from the host,
//                         before the answer frame (noise on the line)
//
// Anything else is an error naming the line.
#pragma once

#include <string>
#include <vector>

#include "sim/cashregister.h"

namespace sim {

struct MuxData {
  std::string text = "MORVIDT MUX8";
  std::string password = "00000000";
  bool passwordWanted = false;
  int lateMs = 0;
  std::vector<uint8_t> stray;
  bool present[8] = {};
  RegisterData registers[8];
};

// Parses multiplexer text; register files are read from `directory`. False with error
// ("line N: ...") when it or a register file is malformed.
bool ParseMuxText(const std::string &text, const std::string &directory, MuxData &out,
                  std::string &error);

// Reads and parses a multiplexer file; false with error naming the file.
bool LoadMuxFile(const std::string &path, MuxData &out, std::string &error);

}  // namespace sim
