// Windows-1250, the system's 8-bit code page, at the edges where text meets Unicode.
#pragma once

#include <string>
#include <string_view>

namespace cp1250 {

// Windows-1250 bytes to UTF-8. Bytes with no character in the code page become U+FFFD.
std::string ToUtf8(std::string_view bytes);

// UTF-8 to Windows-1250 bytes; a character the code page lacks becomes '?'.
std::string FromUtf8(std::string_view utf8);

// Windows-1250 bytes as the terminal shows them: UTF-8 unless the locale's character
// set says otherwise (then the bytes go as they are).
std::string ToTerminal(std::string_view bytes);

}  // namespace cp1250
