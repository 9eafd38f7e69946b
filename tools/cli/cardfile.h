// Card files as the commands take them: read whole, with a size no card file passes, so
// that a file of another kind or a device that never ends (/dev/zero) is refused at
// once; then loaded as the data file's reader loads it, or in a backup's own form.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

enum class CardFileRead : uint8_t { Read, CannotOpen, TooLarge, ReadError };

// Reads the named file whole into bytes, opened as any data file is (its share locks
// apply): no more than NajwiekszyPlikDanych bytes (editor/plikdanych.h). errno is set
// for CannotOpen and ReadError.
CardFileRead ReadCardFile(const std::string &name, std::string &bytes);

// Loads card data from a card file's bytes into the card data (NrSieciTekst, Rekordy):
// a backup's own form (backupform.h) as it is, any other through the data file's
// reader (its lines may end in LF alone, lineends.h). False with numer (6, 11, 12) and
// the reason (which line, what is wrong) when they do not load. backup: the bytes were
// a backup's own form, whose records need not be digits.
bool LoadCardBytes(const std::string &bytes, uint8_t &numer, std::string &reason, bool &backup);

}  // namespace cli
