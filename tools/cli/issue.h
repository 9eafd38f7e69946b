// issue: the card data written to one card after another at a counter. It waits for a
// card (the reader's status byte), keeps the card's backup, writes and verifies it,
// tells the person to take it out, waits until it is out, and counts. It ends after
// the count, at the end of standard input (Ctrl-D) or on a signal, always between
// cards: a signal that comes while a card is being written is acted on once that card
// is done. Each card's outcome is appended to a log in the state directory.
#pragma once

#include <cstdint>

#include "tools/cli/options.h"

namespace cli {

class InterruptWatch;
class TerminalMessages;

// How often the reader's status is asked while a card is awaited or being taken out.
constexpr int StatusPollMilliseconds = 200;

// The log's name in the state directory (backup.h).
inline constexpr const char *IssueLogName = "issue.log";

// Runs the stack with the card data already taken from the file and checked; the
// watch must defer. Returns the exit status (cli.h). The port is left open.
int Issue(const Options &o, const InterruptWatch &watch, TerminalMessages &messages);

}  // namespace cli
