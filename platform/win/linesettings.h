// The settings of a serial line in the codes of the Windows DCB. One type for every
// side that speaks of them: the comm layer and its port backends, the simulated
// devices (sim::LineSettings names it too) and the network serial port.
#pragma once

#include <cstdint>

namespace win {

struct LineSettings {
  uint32_t baudRate = 9600;
  uint8_t parity = 0;    // NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY, SPACEPARITY
  uint8_t dataBits = 8;  // 5 to 8
  uint8_t stopBits = 0;  // ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS
  // Some of the values above are only assumed: the device did not tell them (a network
  // serial server that leaves questions unanswered). Such settings equal none asked
  // for, so that asking for any settings sends them.
  bool assumed = false;

  bool operator==(const LineSettings &) const = default;
};

}  // namespace win
