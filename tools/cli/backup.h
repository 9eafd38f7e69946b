// Keeping a card as it was before it is written: the card data as the data file's
// bytes, saved whole in a file of its own, by default a new one under this tool's
// state directory.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "editor/stan.h"

namespace cli {

// The card data (NrSieciTekst, Rekordy) as the data file's twenty lines.
bool CardText(std::string &text);

// Why the card data cannot go to a card file as it is: a TAB, CR, LF or zero byte
// would split or cut a record's line, and the file would read back as another card
// (or not at all). Empty when it can; otherwise how many records hold such bytes and
// the first of them, its bytes shown as ForTerminal does.
std::string RecordsAFileCannotCarry();

// After a write's verification (ZapisanieKarty), which compares records as texts and
// so stops at a zero byte: the records read back compared byte for byte, for a card put
// back from a backup. Shows the record's verification message when one differs.
bool VerifiedBytes();

// Whether the card data is a blank card's: network number 0 and every record byte zero.
bool CardIsBlank();

// The card data in the data file's layout for a terminal: every byte of the card
// shown, control bytes escaped (ForTerminal).
std::string CardForTerminal();

// A copy of the card data, for a command that reads a card between taking its data
// from a file and writing it.
struct CardData {
  char nrSieci[sizeof NrSieciTekst] = {};
  char rekordy[LiczbaRekordow][DlugoscRekordu + 1] = {};

  void Keep();           // from the card data
  void Restore() const;  // back into the card data
};

// This tool's state directory, $XDG_STATE_HOME/morvidt or ~/.local/state/morvidt
// (an XDG_STATE_HOME that is not an absolute path is ignored, as the XDG base
// directory rules ask). Empty, with the reason, when neither variable gives one.
std::string StateDirectory(std::string &reason);

// Creates the directory and any parents missing (new ones rwx------). False, with the
// reason, when it is not there afterwards.
bool MakeDirectory(const std::string &dir, std::string &reason);

// Where a backup goes when no file is named: the state directory's "backups".
std::string BackupDirectory(std::string &reason);

// Saves bytes as a new file in dir named card-YYYY-MM-DD-HHMMSS.txt after the local
// time now, with -2, -3 ... added while the name is taken (rw-------). The name is
// taken only by the whole file, synced. Its path; empty, with the reason, when none
// could be made.
std::string NewBackupFile(const std::string &dir, std::string_view bytes, std::string &reason);

// Replaces the file at path with bytes, whole (platform::SaveFile). False, with the
// reason, when it could not; the old file is then as it was.
bool SaveWhole(const std::string &path, std::string_view bytes, mode_t newFileMode,
               std::string &reason);

// Saves the card data as a backup: in `named` when it is not empty, else in a new file
// of BackupDirectory(). A card of 13-digit records is kept as a card file, any other in
// the backup's own form (backupform.h). path gets the file (also when saving failed, if
// it was known).
bool SaveBackup(const std::string &named, std::string &path, std::string &reason);

}  // namespace cli
