// The register file: a simulated cash register described as text (UTF-8; texts and
// names become Windows-1250 bytes as the register sends them). One statement a line;
// "#" starts a comment outside quotes; numbers are decimal or 0x hexadecimal; a text
// goes in double quotes when it holds spaces, with \" \\ and \xHH (a raw byte) inside.
//
//   type 0x16                 type byte (required)
//   version 3                 version number, 0 ... 255
//   letter A                  version letter, one character; "none" (the default) for 0
//   identifier "ABC12345678"  the 0x71 answer as the register sends it (required)
//   number 07                 device number, the two characters of the 0xC0 answer
//   speed 9600                the register's line speed, 8N1 (default 9600)
//   refuse-fe yes             0xFE answered with NAK; identified by 0xFF and 0x5B
//   capacity 1000             article numbers 1 ... capacity belong to the table: a
//                             number without an article gets status 102, a number
//                             past it status 5 (default: the highest article number)
//   article 5 "MASLO 200G" group=2 dept=1 rate=1 unit=1 flag=0 amount=699 code=5900001 flag2=0
//                             one article; fields left out take the defaults group=1
//                             dept=1 rate=0 unit=1 flag=0 amount=0 code=0 flag2=0
//   articles 10-259 "TOWAR {n}" amount=100 step=5 ...
//                             a run of articles: {n} in the name is the article's
//                             number; amount grows by step from one to the next; code
//                             is the article's number unless given
//   gap 20-29                 no articles at these numbers (a single number too)
//   text 1 "DZIEKUJEMY"       text 1 of 0x9D, 40 characters; add `narrow` for 20
//   status 0x9B 0x00          the status byte of 0x9B, 0x94, 0x95 or 0x96 (default 0)
//   figure 0x05 1234          the 16-bit figure of 0x05, 0x15 or 0x91 (default 0)
//   reply04 3                 the reply length of 0x04, 1 (default) or 3
//   command 0x47 answer=0x06,0x01 data=0 reply=0,1,2
//                             a command answered with these bytes, built-in or not
//   think answer=600 reply=600
//                             milliseconds the register thinks before the first byte
//                             of its first answer and of its reply (default 0)
//   fickle 2 present=1        a register that contradicts itself: probes of number 2
//                             (0xE6, 0xAC) find it present the first `present` times
//                             (default 1), past the end from then on
//
// Later statements override earlier ones (an article after a run of articles replaces
// that one). Anything else is an error naming the line.
#pragma once

#include <string>

#include "sim/cashregister.h"

namespace sim {

// Parses register text; false with error ("line N: ...") when it is malformed.
bool ParseRegisterText(const std::string &text, RegisterData &out, std::string &error);

// Reads and parses a register file; false with error naming the file when it is
// missing, unreadable or malformed.
bool LoadRegisterFile(const std::string &path, RegisterData &out, std::string &error);

}  // namespace sim
