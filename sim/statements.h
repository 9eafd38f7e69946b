// The statement reader of the simulated devices' files (the register file, the
// multiplexer file): one statement a line, words apart by blanks, "#" outside quotes
// ending the line, a CR before the line end ignored. A part of a word between double
// quotes keeps its blanks and "#", with \" \\ and \xHH (a raw byte) inside; the quotes
// themselves are dropped ("a b"c is the one word a bc).
//
// Each file gives its statements as a table: the statement's name, how many words may
// follow it and the function that takes them. The reader finds a line's statement and
// counts its words; the error of a line names it ("line 12: ..."), the error of a file
// names the file as well ("register file kasa.txt, line 12: ...").
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace sim {

using Words = std::vector<std::string>;

// What the words' text becomes: the file's UTF-8 as written (file names), or
// Windows-1250, the bytes a register sends. A \xHH byte is taken as it is either way.
enum class WordText { AsWritten, Cp1250 };

// The words of one line; false with error ("a quote is not closed", "unknown escape
// \q") when the line is malformed.
bool SplitWords(const std::string &line, WordText text, Words &words, std::string &error);

// One statement of a file: its name, the fewest and most words after it, what takes
// them (words[0] is the name; false with error when they are wrong) and what the words
// should be, for a person ("a number and a name").
template <class Parser>
struct Statement {
  const char *name;
  size_t fewest, most;
  bool (Parser::*take)(const Words &words, std::string &error);
  const char *usage;
};

// Calls `line` with the words of every line that has any; stops at the first line that
// is malformed or refused, with error "line N: why".
bool ReadStatements(const std::string &text, WordText wordText,
                    const std::function<bool(const Words &, std::string &)> &line, std::string &error);

// ReadStatements over a table: a line's first word picks its statement. `unknown`
// makes the error of a line whose statement is not in the table; `count` that of a
// statement with too few or too many words.
template <class Parser, size_t N>
bool ReadStatements(const std::string &text, WordText wordText, Parser &parser,
                    const Statement<Parser> (&table)[N], std::string (*unknown)(const Words &),
                    std::string (*count)(const Statement<Parser> &), std::string &error) {
  return ReadStatements(
      text, wordText,
      [&](const Words &w, std::string &why) {
        for (const Statement<Parser> &s : table) {
          if (w[0] != s.name) continue;
          if (w.size() - 1 < s.fewest || w.size() - 1 > s.most) {
            why = count(s);
            return false;
          }
          return (parser.*s.take)(w, why);
        }
        why = unknown(w);
        return false;
      },
      error);
}

// Reads the file at `path` whole and hands its text to `parse`; false with error
// "KIND PATH: reason" when it cannot be read, "KIND PATH, " and parse's error when
// parse refuses it. `kind` names the file for a person ("register file").
bool LoadStatementFile(const std::string &path, const char *kind,
                       const std::function<bool(const std::string &text, std::string &error)> &parse,
                       std::string &error);

}  // namespace sim
