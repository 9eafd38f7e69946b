// Comparing the card in the reader with a card data file, field by field.
#pragma once

#include <string>

#include "tools/cli/backup.h"

namespace cli {

// The fields in which the card data (the card just read) differs from `file`: empty
// when none does, otherwise a heading and one line for each differing field (the
// network number, then "record N" for the file's line $N), the card's value and the
// file's side by side; records are compared in all their 13 bytes. terminal: the bytes
// of both sides (a backup may hold any) are shown as read shows them on a terminal (in
// its encoding, control bytes as \xHH); otherwise as they are.
std::string Differences(const CardData &file, const std::string &fileName, bool terminal);

}  // namespace cli
