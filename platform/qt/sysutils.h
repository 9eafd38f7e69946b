// Text to number as the class library converts it (StrToInt).
#pragma once

namespace vcl {

// Leading blanks, an optional sign and decimal digits, nothing after them, within the
// range of int. False, and value untouched, for anything else.
bool TryStrToInt(const char *text, int &value);

}  // namespace vcl
