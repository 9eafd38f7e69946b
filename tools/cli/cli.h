// The command-line card tool: the editor's read and write commands and the reader's
// status test, a card compared with a file, and a stack of cards written one after
// another, with every message on standard error and the message number as the exit
// status.
#pragma once

#include "support/kodywyniku.h"

namespace cli {

// Exit statuses beyond the editor's message numbers (0 success, 6..12 the data files,
// 17 standard output, 44..56 the reader and the card, 58 the reader gone, 233..236 and
// 241 the write command's own messages; see messages.h). The first two follow the
// conventions of sysexits.h and of the shell; all are numbers the shared numbering of
// results does not use.
constexpr int ExitUsage = 64;          // wrong arguments (EX_USAGE)
constexpr int ExitInterrupted = 128;   // plus the signal's number, as a shell reports it
// The tool's own outcomes, above the write command's messages (messages.h).
constexpr int ExitDiffers = Wynik::Najwyzszy + 5;         // diff: the card and the file differ
constexpr int ExitBackupNotSaved = Wynik::Najwyzszy + 6;  // the backup failed: the card was not written
constexpr int ExitCardsRefused = Wynik::Najwyzszy + 7;    // issue: a card or more were refused
// read: a record holds a byte that would split or cut its line in a card file, so
// that the file would not read back as the card; nothing was written.
constexpr int ExitRecordNotCarried = Wynik::Najwyzszy + 8;

// Runs one command line (argv[0] is the program's name) and returns its exit status.
// Restores on return what it changes in the process: the message-box handler, the port
// number source, the signal mask; the reader's port is closed.
int Main(int argc, char **argv);

}  // namespace cli
