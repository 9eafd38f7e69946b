// Windows-1250, the system's 8-bit code page, at the edges where text meets Unicode.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace cp1250 {

namespace detail {

// Unicode code points of bytes 0x80 to 0xFF; 0xFFFD where the code page has a hole.
inline constexpr char16_t Upper[128] = {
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

// Decodes one UTF-8 sequence at s[i]; malformed input yields U+FFFD and one byte.
constexpr char32_t NextCodePoint(std::string_view s, size_t &i) {
  auto b = static_cast<unsigned char>(s[i]);
  size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t c = len == 1 ? b : b & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (cb & 0x3F);
  }
  i += len;
  return c;
}

// The byte of a character in the code page; -1 when the code page lacks it.
constexpr int ByteOf(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  if (c == 0xFFFD) return -1;
  for (int k = 0; k < 128; ++k)
    if (Upper[k] == c) return 0x80 + k;
  return -1;
}

// A string literal as a template argument.
template <size_t N>
struct Literal {
  char text[N]{};
  consteval Literal(const char (&s)[N]) {
    for (size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};

// UTF-8 text to Windows-1250 bytes, at compile time: malformed UTF-8 or a character
// the code page lacks is no constant expression, so the program does not compile.
template <size_t N>
consteval std::array<char, N> FromUtf8Literal(const char (&utf8)[N]) {
  std::array<char, N> out{};
  const std::string_view s(utf8, N - 1);
  size_t o = 0;
  for (size_t i = 0; i < s.size();) {
    int b = ByteOf(NextCodePoint(s, i));
    if (b < 0) throw "not UTF-8 text of Windows-1250 characters";
    out[o++] = static_cast<char>(b);
  }
  return out;  // the rest stays zero: the bytes end with a terminator
}

template <Literal S>
inline constexpr std::array Bytes = FromUtf8Literal(S.text);

}  // namespace detail

// "Błąd zapisu"_cp1250: the system's texts are written as readable UTF-8 in the
// source and become Windows-1250 bytes at compile time, a terminated text in static
// storage (with `using namespace cp1250::literals;`).
namespace literals {
template <detail::Literal S>
consteval const char *operator""_cp1250() {
  return detail::Bytes<S>.data();
}
}  // namespace literals

// Windows-1250 bytes to UTF-8. Bytes with no character in the code page become U+FFFD.
std::string ToUtf8(std::string_view bytes);

// UTF-8 to Windows-1250 bytes; a character the code page lacks becomes '?'.
std::string FromUtf8(std::string_view utf8);

// Windows-1250 bytes as the terminal shows them: UTF-8 unless the locale's character
// set says otherwise (then the bytes go as they are).
std::string ToTerminal(std::string_view bytes);

}  // namespace cp1250
