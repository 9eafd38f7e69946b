// Serial ports on Linux ttys (termios). Internal to the platform; exposed for tests.
//
// The tty runs raw, 5 to 8 data bits, parity PARENB/PARODD (mark and space through
// CMSPAR), CSTOPB, receiver on, modem lines ignored for hang-up (CLOCAL). Received
// line errors are marked in the byte stream (INPCK with PARMRK) and told apart by the
// driver's error counters (TIOCGICOUNT). Output flow control is done by the comm layer
// byte by byte on the CTS read from TIOCMGET, not by CRTSCTS, which would also make
// the kernel drive RTS, a line the software sets itself.
#pragma once

#include <cstdint>

namespace win::detail {

// Undoes PARMRK marking: 0xFF 0xFF is a data byte 0xFF; 0xFF 0x00 x is x received
// with a parity or framing error, or a break when x is 0 (the error counters decide).
class MarkDecoder {
 public:
  enum Result { Pending, Byte, Marked };
  // Takes one received byte; Byte and Marked put the data byte in out.
  Result Feed(uint8_t in, uint8_t &out);
  void Reset() { state_ = 0; }

 private:
  int state_ = 0;
};

}  // namespace win::detail
