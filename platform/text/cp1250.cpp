/*
 * Converts between Windows-1250 and UTF-8 one character at a time; the header's table serves both
 * ways, indexed by byte towards UTF-8 and searched by code point coming back.
 */
#include "platform/text/cp1250.h"

#include <clocale>
#include <cstdint>
#include <cstring>
#include <langinfo.h>

namespace cp1250 {

namespace {

void AppendUtf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+0141 becomes 0xC5 0x81: 0x141 >> 6 is 5, the low six bits are 1.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the ASCII test below.
    auto b = static_cast<unsigned char>(ch);
    AppendUtf8(out, b < 0x80 ? b : detail::Upper[b - 0x80]);
  }
  return out;
}

std::string FromUtf8(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    // Moves i on, by one byte if malformed, so a stray byte costs one '?' and the loop ends.
    int b = detail::ByteOf(detail::NextCodePoint(utf8, i));
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

std::string ToTerminal(std::string_view bytes) {
  const char *codeset = nl_langinfo(CODESET);
  // ANSI_X3.4-1968 is glibc's name for ASCII, the C locale's character set.
  bool utf8 = codeset == nullptr || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
              std::strcmp(codeset, "UTF-8") == 0;
  // A program that never called setlocale reports ASCII; terminals here speak UTF-8.
  if (utf8) return ToUtf8(bytes);
  return std::string(bytes);
}

}  // namespace cp1250
