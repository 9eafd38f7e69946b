/*
 * Converts text between Windows-1250 and UTF-8 around one table, Upper; bytes below 0x80 are the
 * same in both. ToUtf8 indexes the table by byte and encodes the result, while FromUtf8 decodes a
 * code point and searches the table for it. Neither reports an error: what cannot be converted
 * becomes a replacement character. ToTerminal chooses by the locale's character set whether to
 * convert at all.
 */
#include "platform/cp1250.h"

#include <clocale>
#include <cstdint>
#include <cstring>
#include <langinfo.h>

namespace cp1250 {

namespace {

// Unicode code points of bytes 0x80 to 0xFF; 0xFFFD where the code page has a hole.
constexpr char16_t Upper[128] = {
    0x20AC, 0xFFFD, 0x201A, 0xFFFD, 0x201E, 0x2026, 0x2020, 0x2021,
    0xFFFD, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

void AppendUtf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+0104 gives 0xC4 0x84: the top five bits go into the lead byte, the low six into the next.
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

// Decodes one UTF-8 sequence at s[i]; malformed input yields U+FFFD and one byte.
char32_t NextCodePoint(std::string_view s, size_t &i) {
  auto b = static_cast<unsigned char>(s[i]);
  // The lead byte's high bits give the length: 0xC4 >> 5 is 6, so two bytes. A stray continuation
  // byte such as 0x84 matches no pattern and gets 0.
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  // Strips the length marker; for two bytes the mask is 0x1F, so 0xC4 leaves 4.
  char32_t c = len == 1 ? b : b & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xC0) != 0x80) {
      // Skips only the lead byte, so the byte that broke the sequence is decoded on its own: 0xC4
      // 0x41 gives U+FFFD, then "A".
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (cb & 0x3F);
  }
  i += len;
  return c;
}

}  // namespace

std::string ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    // Where char is signed, 0xA5 would be negative and index before the table.
    auto b = static_cast<unsigned char>(ch);
    AppendUtf8(out, b < 0x80 ? b : Upper[b - 0x80]);
  }
  return out;
}

std::string FromUtf8(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    char32_t c = NextCodePoint(utf8, i);
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    char mapped = '?';
    for (int k = 0; k < 128; ++k) {
      // U+FFFD also marks the table's holes, so without this exclusion malformed input would come
      // out as byte 0x81 instead of "?".
      if (Upper[k] == c && c != 0xFFFD) {
        mapped = static_cast<char>(0x80 + k);
        break;
      }
    }
    out += mapped;
  }
  return out;
}

std::string ToTerminal(std::string_view bytes) {
  const char *codeset = nl_langinfo(CODESET);
  bool utf8 = codeset == nullptr || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
              std::strcmp(codeset, "UTF-8") == 0;
  // A program that never called setlocale reports ASCII; terminals here speak UTF-8.
  if (utf8) return ToUtf8(bytes);
  return std::string(bytes);
}

}  // namespace cp1250
