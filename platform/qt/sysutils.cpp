/*
 * Parses in one pass and writes value only after the whole text has been accepted.
 */
#include "platform/qt/sysutils.h"

#include <climits>

namespace vcl {

bool TryStrToInt(const char *text, int &value) {
  if (text == nullptr) return false;
  const char *p = text;
  while (*p == ' ') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  long long n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    // Stops long digit strings before n can overflow, yet lets 2147483648 through, which is valid
    // after a minus sign.
    if (n > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (*p != '\0') return false;
  if (negative) n = -n;
  if (n < INT_MIN || n > INT_MAX) return false;
  value = static_cast<int>(n);
  return true;
}

}  // namespace vcl
