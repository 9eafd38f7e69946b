// A backup's own form, for a card that a card file cannot carry as it is: a record of
// anything but 13 digits (a blank card's zero bytes, a TAB, a damaged card's bytes).
// It keeps the card file's layout, so that a person reads it as one:
//
//   #morvidt-cli backup: a record that is not 13 digits is its 13 bytes in hex
//   #
//   #
//   $0
//   $1	hex:00000000000000000000000000
//   $2	0000000000002
//   ...
//
// The first line marks the form. A record of 13 digits stands as it is, any other as
// "hex:" and its 13 bytes as 26 hex digits. The window's loader refuses such a file
// (a record of another length, 11), so it never shows a card it cannot hold; write,
// issue and diff take it and put back every byte.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

// The first line of the form, without its mark "#".
inline constexpr const char *BackupFormTitle =
    "morvidt-cli backup: a record that is not 13 digits is its 13 bytes in hex";

// Whether every record of the card data is 13 digits, which a plain card file carries.
bool RecordsAreDigits();

// The card data in the backup's own form.
std::string BackupForm();

// Whether bytes are in the backup's own form (the first line that is not empty and no
// comment is the form's title).
bool IsBackupForm(const std::string &bytes);

// Loads the card data from the form: empty lines and comments are skipped as in a card
// file, the network number is a decimal number from 0 to 15, and the records $1 to $16
// come in order. False with numer 11 (layout) or 12 (a value) and the reason naming
// the line.
bool LoadBackupForm(const std::string &bytes, uint8_t &numer, std::string &reason);

}  // namespace cli
