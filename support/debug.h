// The trace log: one message per call, composed in a small format language of its own,
// printed on standard output and appended to "debug.txt" in the current directory.
//
// Format: literal text and conversions, each conversion a "%" and a letter:
//   %s  a text (one or two digits after it are read and ignored)
//   %d  an int in decimal; one or two digits after it give the least number of digits
//   %c  one character, passed as an int
//   %F  a text appended to the log file's name for this call; the literal text after
//       it is dropped
//   %x  any other letter, "%%" too: takes no argument, outputs nothing, and the
//       literal text after it is dropped
// The literal text after a conversion is cut to 18 characters, a format may hold at
// most 18 pieces (a leading literal text is one), a text argument is cut to 149
// characters, the message to 200 and the log file's name to 15.
//
// A message with at least one conversion is followed by the read of one character from
// standard input (a pause on a console) and two more line ends in the log file. The log
// file is written with CR LF line ends.
#pragma once

#include <cstdint>

int Printf(const char *format, ...);

// Where the composing takes the values of its conversions from: for %s and %F `tekst`,
// for %d and %c `liczba`, in the order of the conversions.
struct ArgumentyPrintf {
  const char *(*tekst)(void *kontekst);
  int (*liczba)(void *kontekst);
  void *kontekst;
};

// Printf with its values from `argumenty`; Printf itself reads them from its variable
// argument list. Returns the number of characters written on standard output.
int PrintfZArgumentow(const char *format, const ArgumentyPrintf &argumenty);

// Decimal text of `value` in `text` (at least 12 characters); at least `width` digits
// (0 to 10, more acts as 10), padded with leading zeros. Returns `text`.
char *LiczbaNaTekst(int32_t value, char *text, uint8_t width);

// The operating system's number of this process.
uint32_t IdentyfikatorProcesu();
