// How a character looks on the wire: its time and its parity bit.
#include <bit>

#include "platform/ports/simdevice.h"
#include "platform/win/win32.h"

namespace sim {

std::chrono::nanoseconds CharacterTime(const LineSettings &s) {
  if (s.baudRate == 0) return std::chrono::nanoseconds{0};
  // Counted in half bits, for one and a half stop bits.
  uint64_t halfBits = 2 * (1 + uint64_t{s.dataBits} + (s.parity != win::NOPARITY ? 1 : 0));
  halfBits += s.stopBits == win::ONESTOPBIT ? 2 : s.stopBits == win::ONE5STOPBITS ? 3 : 4;
  return std::chrono::nanoseconds(halfBits * 1000000000ull / (2ull * s.baudRate));
}

bool ParityBit(uint8_t byte, uint8_t dataBits, uint8_t parity) {
  unsigned mask = dataBits >= 8 ? 0xFFu : (1u << dataBits) - 1;
  bool oddOnes = std::popcount(static_cast<unsigned>(byte) & mask) % 2 != 0;
  switch (parity) {
    case win::ODDPARITY: return !oddOnes;  // makes the count of ones odd
    case win::EVENPARITY: return oddOnes;  // makes it even
    case win::MARKPARITY: return true;
    default: return false;  // space, none
  }
}

uint32_t ReceiveErrors(uint8_t byte, const LineSettings &sender, const LineSettings &receiver) {
  if (sender.baudRate != receiver.baudRate || sender.dataBits != receiver.dataBits)
    return win::CE_FRAME;
  if (receiver.parity == win::NOPARITY) {
    // The receiver takes the sender's parity bit for its stop bit.
    bool bit = sender.parity == win::NOPARITY || ParityBit(byte, sender.dataBits, sender.parity);
    return bit ? 0 : win::CE_FRAME;
  }
  // Without a parity bit the receiver reads the stop bit (1) in its place.
  bool sent = sender.parity == win::NOPARITY || ParityBit(byte, sender.dataBits, sender.parity);
  return sent == ParityBit(byte, receiver.dataBits, receiver.parity) ? 0 : win::CE_RXPARITY;
}

}  // namespace sim
